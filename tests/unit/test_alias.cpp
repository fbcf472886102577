// The alias table and builtins, and busy entries while their text is being read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "alias.h"
#include "capture.h"
#include "input.h"
#include "options.h"
#include "output.h"

namespace {

// Runs a builtin as the builtin runner does: argcursor past the name.
int run(int (*bltin)(int, char**), std::initializer_list<const char*> words) {
    // The words live in static storage because argcursor still points into argv after the return.
    // The next call overwrites them, and there is room for 16 words of up to 63 characters.
    static char storage[16][64];
    static char* argv[17];
    int argc = 0;
    for (const char* w : words) {
        strcpy(storage[argc], w);
        argv[argc] = storage[argc];
        argc++;
    }
    argv[argc] = nullptr;
    argcursor = argv + 1;
    flagcursor = nullptr;
    return bltin(argc, argv);
}

// Empties the table after each test, since the table outlives the test object, and checks that no
// bucket still holds an entry.
class alias : public ::testing::Test {
protected:
    void TearDown() override {
        removeallaliases();
        for (aliasent* b : aliastable)
            EXPECT_EQ(b, nullptr);
    }
};

// A new alias is stored with a space added at its end, while a redefinition keeps its text as
// given.
TEST_F(alias, newvaluegetsaspacereplacedonedoesnot) {
    definealias("ll", "ls -l");
    EXPECT_STREQ(findalias("ll", 0)->value, "ls -l ");
    definealias("ll", "ls -la");
    EXPECT_STREQ(findalias("ll", 0)->value, "ls -la");
    fdcapture out(1);
    EXPECT_EQ(run(aliasbltin, {"alias", "ll"}), 0);
    EXPECT_EQ(out.text(), "alias ll='ls -la'\n");
}

TEST_F(alias, listinginbucketorder) {
    const char* names[] = {"zz", "a", "b", "ll", "x1"};
    for (const char* n : names)
        definealias(n, n);
    std::string expect;
    // The expected text comes from walking the table itself, so it follows the bucket order and
    // the stored values, added spaces included.
    for (aliasent* b : aliastable)
        for (aliasent* ap = b; ap; ap = ap->next)
            expect += std::string("alias ") + ap->name + "='" + ap->value + "'\n";
    fdcapture out(1);
    EXPECT_EQ(run(aliasbltin, {"alias"}), 0);
    EXPECT_EQ(out.text(), expect);
    // bucket of "a": ('a' * 16 + 'a') % 39 = 1649 % 39 = 11
    EXPECT_EQ(aliastable[11] != nullptr && strcmp(aliastable[11]->name, "a") == 0, true);
}

TEST_F(alias, builtinoperandsandstatus) {
    fdcapture err(2);
    fdcapture out(1);
    // Operands take effect in order: "a" prints what "a=b=c" has just defined, split at the first
    // '='. "=x" has no name before the '=' and is looked up as a whole.
    EXPECT_EQ(run(aliasbltin, {"alias", "a=b=c", "=x", "a", "nope"}), 1);
    EXPECT_EQ(out.text(), "alias a='b=c '\n");
    EXPECT_EQ(err.text(), "alias: =x not found\nalias: nope not found\n");
    EXPECT_EQ(findalias("", 0), nullptr);
}

TEST_F(alias, unaliasstatusisthatofthelastoperand) {
    definealias("y", "1");
    EXPECT_EQ(run(unaliasbltin, {"unalias", "x", "y"}), 0);
    definealias("x", "1");
    // y went in the run before, so the last operand fails although x is there to remove.
    EXPECT_EQ(run(unaliasbltin, {"unalias", "x", "y"}), 1);
    EXPECT_EQ(run(unaliasbltin, {"unalias"}), 0);
    definealias("p", "1");
    definealias("q", "2");
    EXPECT_EQ(run(unaliasbltin, {"unalias", "-a", "nothere"}), 0);
    EXPECT_EQ(findalias("p", 0), nullptr);
    EXPECT_EQ(findalias("q", 0), nullptr);
}

// Pushes the alias's value as the lexer does, then changes the table while the text is read.
TEST_F(alias, busytextstaysvaliduntilread) {
    // Round 0 removes the alias, round 1 redefines it and round 2 empties the table, each while
    // its text is partly read.
    for (int how = 0; how < 3; how++) {
        definealias("x", "echo busy");
        aliasent* ap = findalias("x", 1);
        ASSERT_NE(ap, nullptr);
        char rest[] = ";";
        useinputstring(rest, 1);
        pushinputstr(ap->value, static_cast<int>(strlen(ap->value)), ap);
        EXPECT_EQ(findalias("x", 1), nullptr);   // busy: not substituted again
        EXPECT_EQ(pnextc(), 'e');
        if (how == 0) {
            EXPECT_EQ(removealias("x"), 0);
        }
        if (how == 1) definealias("x", "other");
        if (how == 2) removeallaliases();
        if (how == 1) {
            EXPECT_STREQ(findalias("x", 1)->value, "other");
        } else {
            EXPECT_EQ(findalias("x", 0), nullptr);
        }
        fdcapture out(1);
        run(aliasbltin, {"alias"});
        EXPECT_EQ(out.text(), how == 1 ? "alias x='other'\n" : "");
        std::string read;
        for (int c; (c = pnextc()) != INPUTEOF;)
            read += static_cast<char>(c);
        // The 'e' was read before the table changed, and the space after "busy" is the one a new
        // alias gets.
        EXPECT_EQ(read, "cho busy ;") << how;
        popinputsrc();
        // x must be gone before the next round, or definealias would replace it and add no space.
        removeallaliases();
    }
}

}   // namespace
