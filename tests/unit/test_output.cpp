// Output streams and the formatter: conversions, flags, width and precision, buffer
// overflow into caller buffers, memory streams, flushing and write failures.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "output.h"

static std::string formatted(const char* fmt, ...) SH_PRINTFLIKE(1, 2);
static std::string formatted(const char* fmt, ...) {
    char buf[256];
    outstream s = {buf, sizeof buf, buf, sizeof buf, FDSTRING, 0};
    va_list args;
    va_start(args, fmt);
    vformat(&s, fmt, args);
    va_end(args);
    EXPECT_EQ(0, s.flags & OUTERR);
    return std::string(buf, s.nextpos - buf);
}

struct intcase {
    const char* fmt;
    int value;
    const char* expected;
};

TEST(Format, IntegerConversions) {
    const intcase cases[] = {
        {"%d", 42, "42"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", 42, "   42"},   // a leading 0 is part of the width, not zero fill
        {"%.3d", 42, "042"},
        {"%.0d", 0, ""},
        {"%d", 0, "0"},
        {"%3.0d|", 0, "   |"},
        {"%d", -7, "-7"},
        {"%5d", -7, "   -7"},
        {"%-5d|", -7, "-7   |"},
        {"%.3d", -7, "-007"},
        {"%6.3d", -7, "  -007"},
        {"%d", INT_MIN, "-2147483648"},
        {"%d", INT_MAX, "2147483647"},
        {"%u", -1, "4294967295"},
        {"%o", 8, "10"},
        {"%#o", 8, "010"},
        {"%#o", 0, "0"},
        {"%#.4o", 8, "0010"},
        {"%#5o", 8, "  010"},
        {"%x", 255, "FF"},
        {"%X", 255, "FF"},
        {"%#x", 255, "FF"},   // '#' adds nothing to hexadecimal
        {"%x", -1, "FFFFFFFF"},
        {"%ld", 12, "12"},         // one 'l' is skipped
        {"%2d", 12345, "12345"},   // width smaller than the number: no cut
    };
    for (const intcase& c : cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(c.expected, formatted(c.fmt, c.value));
    }
}

struct strcase {
    const char* fmt;
    const char* value;
    const char* expected;
};

TEST(Format, StringConversions) {
    const strcase cases[] = {
        {"%s", "hello", "hello"},       {"%.2s", "hello", "he"},         {"%7s|", "hello", "  hello|"},
        {"%-7s|", "hello", "hello  |"}, {"%7.2s|", "hello", "     he|"}, {"%-7.2s|", "hello", "he     |"},
        {"%.9s", "hello", "hello"},     {"%3s", "hello", "hello"},       {"%s", "", ""},
    };
    for (const strcase& c : cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(c.expected, formatted(c.fmt, c.value));
    }
    EXPECT_EQ("interactive     on\n", formatted("%-16s%s\n", "interactive", "on"));
}

TEST(Format, StarArgumentsAndOtherConversions) {
    EXPECT_EQ("   ab", formatted("%*s", 5, "ab"));
    EXPECT_EQ("abc", formatted("%.*s", 3, "abcdef"));
    EXPECT_EQ("ab   |", formatted("%-*s|", 5, "ab"));
    EXPECT_EQ("  007", formatted("%*.*d", 5, 3, 7));
    EXPECT_EQ("x", formatted("%c", 'x'));
    EXPECT_EQ("100%", formatted("100%%"));
    const char* unknown = "%q";   // kept from the compiler's format check
    EXPECT_EQ("q", formatted(unknown));
    EXPECT_EQ("a1b", formatted("a%db", 1));
    const char* dangling = "ab%";
    EXPECT_EQ("ab", formatted(dangling));   // a format ending after '%' writes nothing for it
}

TEST(Format, MessagesEscapeControlBytesOfStringsAndCharacters) {
    EXPECT_EQ("\x1b[2J -\x01", formatted("%s -%c", "\x1b[2J", 1));   // no escapes wanted: as given
    ctlescapes escapes;
    EXPECT_EQ("a\\033[2J\\177\x7f -\\001 -\\033 -x \x1b\n",
              formatted("%s\x7f -%c -%c -%c \x1b\n", "a\x1b[2J\x7f", 1, 0x1b, 'x'));
    EXPECT_EQ("\\011\\n", formatted("%c%s", '\t', "\\n"));
}

TEST(Format, FormatbufCutsAndTerminates) {
    char buf[12];
    formatbuf(buf, sizeof buf, "error %d", 7);
    EXPECT_STREQ("error 7", buf);

    char small[5];
    formatbuf(small, sizeof small, "%s", "123456789");
    EXPECT_STREQ("1234", small);

    // Exactly len - 1 characters fit; len characters lose the last one.
    char exact[5];
    formatbuf(exact, sizeof exact, "%s", "abcd");
    EXPECT_STREQ("abcd", exact);
    formatbuf(exact, sizeof exact, "%s", "abcde");
    EXPECT_STREQ("abcd", exact);

    // Far more output than the buffer: the rest goes to the spill area, the buffer stays intact.
    char guarded[16];
    memset(guarded, 'Z', sizeof guarded);
    formatbuf(guarded, 8, "%s%s%s", "0123456789", "0123456789", "0123456789");
    EXPECT_STREQ("0123456", guarded);
    EXPECT_EQ('Z', guarded[8]);
}

// Widths and precisions of more digits than an int holds are read without overflowing
// (the sanitizer build reports an overflow); the padding is simply very wide.
TEST(Format, OverlongWidthDigits) {
    char buf[8];
    char wide[] = "%99999999999d|";   // not a literal: the compiler would refuse the width
    formatbuf(buf, sizeof buf, wide, 5);
    EXPECT_STREQ("       ", buf);
    char precise[] = "%.99999999999s|";
    formatbuf(buf, sizeof buf, precise, "abc");
    EXPECT_STREQ("abc|", buf);
}

TEST(OutStream, MemoryStreamDoubles) {
    outstream s = {nullptr, 0, nullptr, 64, FDMEMORY, 0};
    std::string expected;
    std::vector<int> sizes;
    for (int i = 0; i < 200; i++) {
        outchar('a' + i % 26, &s);
        expected += static_cast<char>('a' + i % 26);
        if (sizes.empty() || sizes.back() != s.bufsize) sizes.push_back(s.bufsize);
    }
    EXPECT_EQ((std::vector<int>{64, 128, 256}), sizes);
    EXPECT_EQ(expected, std::string(s.buf, s.nextpos - s.buf));
    EXPECT_EQ(256 - 200, s.room);
    free(s.buf);
}

// A pipe for a stream of its own to write to, and what it received.
struct pipesink {
    int fds[2];
    pipesink() { EXPECT_EQ(0, pipe(fds)); }
    ~pipesink() {
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    std::string drain() {
        close(fds[1]);
        fds[1] = -1;
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, n);
        return out;
    }
};

TEST(OutStream, BuffersUntilFullThenWritesBlocks) {
    pipesink p;
    outstream s = {nullptr, 0, nullptr, 16, static_cast<int16_t>(p.fds[1]), 0};
    for (int i = 0; i < 20; i++)
        outchar('0' + i % 10, &s);
    // The first 16 bytes went out when the 17th arrived; 4 are still buffered.
    EXPECT_EQ(4, s.nextpos - s.buf);
    flushstream(&s);
    EXPECT_EQ(s.buf, s.nextpos);
    EXPECT_EQ(16, s.room);
    EXPECT_EQ("01234567890123456789", p.drain());
    free(s.buf);
}

TEST(OutStream, OutstringFlushesOnlyTheErrorStream) {
    pipesink p;
    outstream s = {nullptr, 0, nullptr, 100, static_cast<int16_t>(p.fds[1]), 0};
    outstream* savederr = curerr;
    outstring("kept", &s);
    EXPECT_EQ(4, s.nextpos - s.buf);   // not curerr: stays buffered
    curerr = &s;
    outstr2(" sent");
    curerr = savederr;
    EXPECT_EQ(s.buf, s.nextpos);
    EXPECT_EQ("kept sent", p.drain());
    free(s.buf);
}

TEST(OutStream, FailedWriteSetsErrorAndDiscards) {
    pipesink p;
    int fd = dup(p.fds[1]);
    close(fd);   // a descriptor number that is now closed
    outstream s = {nullptr, 0, nullptr, 8, static_cast<int16_t>(fd), 0};
    for (int i = 0; i < 12; i++)
        outchar('x', &s);   // the first block fails on the way
    EXPECT_TRUE(s.flags & OUTERR);
    EXPECT_EQ(4, s.nextpos - s.buf);
    flushstream(&s);
    EXPECT_EQ(s.buf, s.nextpos);
    EXPECT_EQ(8, s.room);
    free(s.buf);
}

TEST(OutStream, DropStdoutBufferStartsAFreshOne) {
    outchar('x', stdoutstream);
    ASSERT_NE(nullptr, stdoutstream->buf);
    stdoutstream->nextpos = stdoutstream->buf;   // discard rather than print
    dropstdoutbuf();
    EXPECT_EQ(nullptr, stdoutstream->buf);
    EXPECT_EQ(0, stdoutstream->room);
    fdcapture out(1);
    outstr1("fresh");
    EXPECT_EQ(512, stdoutstream->bufsize);
    EXPECT_EQ("fresh", out.text());
}

TEST(WriteAll, WritesEverythingOrReportsFailure) {
    pipesink p;
    std::string big(100000, 'b');
    std::string got;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(p.fds[0]);
        _exit(writeall(p.fds[1], big.data(), static_cast<int>(big.size())) == static_cast<int>(big.size())
                  ? 0
                  : 1);
    }
    got = p.drain();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(0, status);
    EXPECT_EQ(big, got);
    EXPECT_EQ(-1, writeall(-1, "x", 1));
}
