// The path arithmetic of cd: how the shell's current directory follows a change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sh/cd.h"
#include "sh/memalloc.h"
#include "sh/var.h"

// Starts from `from` (or an unknown directory when null), applies `dir` and returns curdir.
static std::string after(const char* from, const char* dir) {
    // curdir and prevdir are heap strings, so the old ones are freed before being replaced; free
    // accepts null, which covers an unknown directory.
    free(curdir);
    free(prevdir);
    curdir = from ? strdup(from) : nullptr;
    prevdir = nullptr;
    stkmark mark;
    // The mark lets whatever updatepwd leaves on the stack allocator be dropped at once. curdir is
    // read after the release, so it must not point there.
    markstack(&mark);
    updatepwd(dir);
    releasestack(&mark);
    return curdir ? curdir : "(null)";
}

struct pathcase {
    const char* from;
    const char* dir;
    const char* result;
};

TEST(updatepwd, appliescomponents) {
    // An absolute dir ignores the start. In the first row b is added and then removed by "..",
    // while "." and the empty component add nothing, leaving /a/c/d. Going up from the root stays
    // at the root.
    const pathcase cases[] = {
        {"/home/u", "/a/./b/../c//d", "/a/c/d"},
        {"/home/u", "/..", "/"},
        {"/home/u", "/", "/"},
        {"/", "a", "/a"},
        {"/x/", "a/", "/x/a"},
        {"/home/u", "..", "/home"},
        {"/home/u", "../..", "/"},
        {"/home/u", "../../../..", "/"},
        {"/home/u", "sub/./deeper/..", "/home/u/sub"},
        {"/home/u", ".", "/home/u"},
        {nullptr, "/abs/path", "/abs/path"},
        {nullptr, "rel", "(null)"},   // relative while unknown: nothing is learned
    };
    for (const pathcase& c : cases)
        EXPECT_EQ(after(c.from, c.dir), c.result) << (c.from ? c.from : "(null)") << " + " << c.dir;
}

TEST(updatepwd, drivespecifiers) {
    // A leading //X acts as the root: "/tmp" keeps the current drive, and ".." cannot climb above
    // "//C/".
    const pathcase cases[] = {
        {"//C/users", "/tmp", "//C/tmp"},
        {"//C/users", "//D", "//D/"},
        {"//C/users", "//D/x", "//D/x"},
        {"//C/users", "..", "//C/"},
        {"//C/users", "../..", "//C/"},
        {"//C/users", "docs/./a", "//C/users/docs/a"},
        {"//C/", "a", "//C/a"},
        {"/plain", "//E/y/../z", "//E/z"},
        {"//C/users", "///triple", "//C/triple"},   // three slashes: no new drive specifier
        {nullptr, "//F/dir", "//F/dir"},
    };
    for (const pathcase& c : cases)
        EXPECT_EQ(after(c.from, c.dir), c.result) << (c.from ? c.from : "(null)") << " + " << c.dir;
}

TEST(updatepwd, movesoldcurdirtoprevdirandsetspwd) {
    after("/first", "/second");
    ASSERT_NE(prevdir, nullptr);
    EXPECT_STREQ(prevdir, "/first");
    EXPECT_STREQ(curdir, "/second");
    ASSERT_NE(valueof("PWD"), nullptr);
    EXPECT_STREQ(valueof("PWD"), "/second");
    stkmark mark;
    markstack(&mark);
    // Called directly because after() would reset both directories and hide the move from curdir
    // to prevdir.
    updatepwd("/third");
    releasestack(&mark);
    EXPECT_STREQ(prevdir, "/second");
    EXPECT_STREQ(curdir, "/third");
}

TEST(nextcomponent, splitsatslashes) {
    char text[] = "/a/";
    comppath = text;
    // Two slashes make three components, so the empty ones at both ends are returned and not
    // skipped.
    const char* expect[] = {"", "a", ""};
    for (const char* e : expect) {
        char* c = nextcomponent();
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c, e);
    }
    EXPECT_EQ(nextcomponent(), nullptr);
    // Asking again past the end must keep giving null.
    EXPECT_EQ(nextcomponent(), nullptr);
}
