// String helpers: prefix test, digit test and the strict number reader with its error.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "error.h"
#include "mystring.h"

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
    const row rows[] = {{"0", 1}, {"0123456789", 1}, {"", 0}, {"-1", 0}, {"+1", 0},
                        {"1x", 0}, {"x1", 0},        {" 1", 0}, {"1 ", 0}};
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
    int saved = dup(2);
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    dup2(fds[1], 2);
    close(fds[1]);
    int kind = -1;
    try {
        tonumber(text);
    } catch (shellexception& e) {
        kind = e.kind;
    }
    clearintholds();
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(EXCFAIL, kind);
    char buf[200];
    ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    return std::string(buf, n > 0 ? n : 0);
}

TEST(Mystring, TonumberRejectsEverythingElse) {
    const char* prefix = msgprefix;
    msgprefix = nullptr;
    for (const char* bad : {"", "-1", "1x", "+3", " 4"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(std::string("Illegal number: ") + bad + "\n", tonumbererror(bad));
    }
    msgprefix = "shift";
    EXPECT_EQ("shift: Illegal number: x\n", tonumbererror("x"));
    msgprefix = prefix;
}
