// String helpers: prefix test, digit test and the strict number reader with its error.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "capture.h"
#include "error.h"
#include "mystring.h"

// Checks hasprefix, alldigits and tonumber against small tables of inputs, with a SCOPED_TRACE in
// the loops so that a failure names its row. The rejected texts go through tonumbererror, which
// captures descriptor 2 while tonumber raises. The global msgprefix is set before those calls
// because it becomes part of the message.
TEST(Mystring, Hasprefix) {
    struct row {
        const char* prefix;
        const char* s;
        int expected;
    };
    const row rows[] = {
        {"", "", 1},        {"", "anything", 1}, {"ab", "abc", 1}, {"abc", "abc", 1},
        {"abcd", "abc", 0}, {"b", "abc", 0},     {"ab", "", 0},    {"aB", "ab", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.prefix) + "|" + r.s);
        EXPECT_EQ(r.expected, hasprefix(r.prefix, r.s));
    }
}

TEST(Mystring, Alldigits) {
    struct row {
        const char* s;
        int expected;
    };
    // An empty text has no digits and fails, and a single sign, letter or blank at either end is
    // enough to refuse the whole text.
    const row rows[] = {{"0", 1},  {"0123456789", 1}, {"", 0},   {"-1", 0}, {"+1", 0},
                        {"1x", 0}, {"x1", 0},         {" 1", 0}, {"1 ", 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(r.expected, alldigits(r.s));
    }
}

TEST(Mystring, TonumberReadsDecimalDigits) {
    EXPECT_EQ(7, tonumber("007"));
    EXPECT_EQ(0, tonumber("0"));
    EXPECT_EQ(2147483647, tonumber("2147483647"));
}

// Runs tonumber on a bad text and returns what it wrote to the error stream.
static std::string tonumbererror(const char* text) {
    bool raised = false;
    std::string out = captured(
        2, [&] { tonumber(text); }, &raised);
    EXPECT_TRUE(raised && exkind == EXCFAIL) << text;
    return out;
}

TEST(Mystring, TonumberRejectsEverythingElse) {
    const char* prefix = msgprefix;
    // A null prefix makes the message start directly at "Illegal number: ". The old pointer goes
    // back at the end because the global outlives this test.
    msgprefix = nullptr;
    for (const char* bad : {"", "-1", "1x", "+3", " 4"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(std::string("Illegal number: ") + bad + "\n", tonumbererror(bad));
    }
    msgprefix = "shift";
    EXPECT_EQ("shift: Illegal number: x\n", tonumbererror("x"));
    msgprefix = prefix;
}
