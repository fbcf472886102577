// Input sources: buffered reads, NUL removal, end of input and push-back, pushed strings,
// standard input read without reading ahead, and the file and string sources.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alias.h"
#include "capture.h"
#include "error.h"
#include "input.h"
#include "options.h"
#include "output.h"

namespace {

// A file with the given bytes, removed afterwards.
class tempfile {
public:
    std::string name;
    explicit tempfile(const std::string& bytes) {
        char tmpl[] = "/tmp/test_input.XXXXXX";
        int fd = mkstemp(tmpl);
        // mkstemp writes the real name over the X's in tmpl, so the name can be copied only after
        // the call.
        name = tmpl;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    // Writes through a descriptor of its own, so a source that already has the file open keeps its
    // read position and finds the new bytes there.
    void append(const std::string& bytes) {
        int fd = open(name.c_str(), O_WRONLY | O_APPEND);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~tempfile() { unlink(name.c_str()); }
};

// Everything left in the top source, up to the end of input.
std::string readall() {
    std::string out;
    // c stays an int until it has been compared with INPUTEOF. Bytes above 127 come out negative,
    // so a byte 0xff gives -1 and must not be taken for the end.
    for (int c; (c = pnextc()) != INPUTEOF;)
        out += static_cast<char>(c);
    return out;
}

class input : public ::testing::Test {
protected:
    void SetUp() override { initinput(); }
    // A test may leave sources or pushed strings behind. Popping them here keeps them from being
    // read by the next test.
    void TearDown() override {
        popallinputsrcs();
        EXPECT_EQ(cursrc, &baseinputsrc);
    }
};

TEST_F(input, nulbytesareremoved) {
    // The explicit length of 8 keeps the embedded NULs: a constructor given only the pointer would
    // stop after "a".
    tempfile f(std::string("a\0b\0\0c\n\0", 8));
    openinputfile(f.name.c_str(), 1);
    EXPECT_GE(cursrc->fd, 10);
    EXPECT_EQ(readall(), "abc\n");
}

TEST_F(input, ablockofonlynulsisskipped) {
    // A read of INPUTBUFSIZE - 1 bytes would hold nothing once the NULs are removed. An empty
    // buffer must then lead to another read and not be reported as the end of input, or "xy" would
    // be lost.
    std::string bytes(INPUTBUFSIZE - 1, '\0');
    bytes += "xy";
    tempfile f(bytes);
    openinputfile(f.name.c_str(), 1);
    EXPECT_EQ(pnextc(), 'x');
    EXPECT_EQ(readall(), "y");
}

TEST_F(input, bytesabove127comeoutnegative) {
    // Characters are delivered as signed values: 0x81 is 129 - 256 = -127 and 0xff is 255 - 256 =
    // -1. INPUTEOF therefore has to differ from -1.
    char text[] = "\x81\xff";
    useinputstring(text, 1);
    EXPECT_EQ(pnextc(), -127);
    EXPECT_EQ(pnextc(), -1);
    EXPECT_EQ(pnextc(), INPUTEOF);
}

TEST_F(input, endofinputsteppedbackisseenoncemore) {
    tempfile f("");
    openinputfile(f.name.c_str(), 1);
    EXPECT_EQ(pnextc(), INPUTEOF);
    punreadc();
    // The byte is added after the step back, so that a request that wrongly read the file would
    // return 'z' at once and fail the next check.
    f.append("z");
    EXPECT_EQ(pnextc(), INPUTEOF);   // the pushed-back end, no read
    EXPECT_EQ(pnextc(), 'z');        // the next request reads the file again
    EXPECT_EQ(pnextc(), INPUTEOF);
}

TEST_F(input, stringsourceatitsendstaysatend) {
    char text[] = "ab";
    useinputstring(text, 1);
    EXPECT_EQ(readall(), "ab");
    EXPECT_EQ(pnextc(), INPUTEOF);
    // readall has consumed the end once already. Unlike a file, which is read again after its end,
    // a string has nothing more to give, so the end repeats with or without a step back.
    punreadc();
    EXPECT_EQ(pnextc(), INPUTEOF);
    EXPECT_EQ(pnextc(), INPUTEOF);
}

TEST_F(input, pnextline) {
    char text[] = "one\ntwo-long-line\nlast";
    useinputstring(text, 1);
    // Eight bytes hold seven characters and the terminator. "two-long-line\n" is thus split into
    // "two-lon" and "g-line\n", the latter filling the buffer exactly, newline included.
    char line[8];
    EXPECT_STREQ(pnextline(line, sizeof line), "one\n");
    EXPECT_STREQ(pnextline(line, sizeof line), "two-lon");   // len - 1 characters
    EXPECT_STREQ(pnextline(line, sizeof line), "g-line\n");
    EXPECT_STREQ(pnextline(line, sizeof line), "last");   // end of input after some text
    EXPECT_EQ(pnextline(line, sizeof line), nullptr);
}

TEST_F(input, pushedstringsnestandreturn) {
    char text[] = "abc";
    char one[] = "12";
    char two[] = "xy";
    useinputstring(text, 1);
    EXPECT_EQ(pnextc(), 'a');
    pushinputstr(one, 2, nullptr);
    // The first pushed string uses the record embedded in the source. A second one pushed while
    // that is still in use needs another record, hence the opposite check below.
    EXPECT_EQ(cursrc->strtop, &cursrc->basestr);
    EXPECT_EQ(pnextc(), '1');
    pushinputstr(two, 2, nullptr);
    EXPECT_NE(cursrc->strtop, &cursrc->basestr);
    // The latest string is read first, then the unread '2' of the one below, then the text after
    // the 'a'. Reading past the end of each string pops it, so strtop is null again afterwards.
    EXPECT_EQ(readall(), "xy2bc");
    EXPECT_EQ(cursrc->strtop, nullptr);
}

TEST_F(input, sourcesrestorepositionandline) {
    char outer[] = "ab";
    char inner[] = "xy";
    useinputstring(outer, 1);
    EXPECT_EQ(pnextc(), 'a');
    // 7 is a value that reading this text could not produce, so finding it after the pop shows
    // that it was saved and restored, not counted again.
    inputlineno = 7;
    useinputstring(inner, 1);
    EXPECT_EQ(inputlineno, 1);
    EXPECT_EQ(readall(), "xy");
    popinputsrc();
    EXPECT_EQ(inputlineno, 7);
    EXPECT_EQ(readall(), "b");
}

TEST_F(input, popinputsrcclearsaliasbusyflags) {
    definealias("x", "echo");
    aliasent* ap = findalias("x", 0);
    char text[] = "abc";
    useinputstring(text, 1);
    pushinputstr(ap->value, static_cast<int>(strlen(ap->value)), ap);
    EXPECT_EQ(findalias("x", 1), nullptr);
    // No character of the value has been read, so the end of the pushed string was never reached.
    // Popping the whole source must release the alias itself, or it would never be expanded again.
    popinputsrc();
    EXPECT_EQ(findalias("x", 1), ap);
    removeallaliases();
}

TEST_F(input, analiasreadpastitsendstaysbusyuntilthenexttoken) {
    definealias("x", "y");
    definealias("x", "y");   // replaced: no trailing blank
    aliasent* ap = findalias("x", 0);
    char text[] = ";";
    useinputstring(text, 1);
    pushinputstr(ap->value, 1, ap);
    EXPECT_EQ(pnextc(), 'y');
    EXPECT_EQ(pnextc(), ';');   // the read that ends the word "y" pops the value
    // The value is gone from the input, but the word it produced is still being handled. If the
    // alias were free now, one that expands to its own name could be expanded again without end.
    EXPECT_EQ(findalias("x", 1), nullptr);
    releaseheldaliases();
    EXPECT_EQ(findalias("x", 1), ap);
    popinputsrc();
    removeallaliases();
}

TEST_F(input, cantopen) {
    try {
        openinputfile("/nonexistent/file", 1);
        FAIL() << "no error";
    } catch (shellexception&) {
        // The throw may leave interrupt holds in place. They are cleared so that they do not carry
        // over into later tests.
        clearintholds();
    }
    EXPECT_EQ(cursrc, &baseinputsrc);
}

TEST_F(input, outoffiledescriptors) {
    tempfile f("x");
    struct rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit low = saved;
    // With a limit of 10 only descriptors 0 to 9 exist. The file itself can be opened, but the
    // source cannot get a descriptor of 10 or above.
    low.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int before = dup(0);
    close(before);   // the lowest free descriptor
    bool raised = false;
    try {
        openinputfile(f.name.c_str(), 1);
    } catch (shellexception&) {
        clearintholds();
        raised = true;
    }
    // The limit is put back before the checks, so that a failing one cannot leave later tests
    // without descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(raised);
    EXPECT_EQ(cursrc, &baseinputsrc);
    int after = dup(0);   // the descriptor first obtained was closed again
    EXPECT_EQ(after, before);
    close(after);
}

// Makes descriptor 0 read the given file or pipe for the life of the object.
class stdinfrom {
    int saved;

public:
    explicit stdinfrom(int fd) {
        saved = dup(0);
        dup2(fd, 0);
        close(fd);
        useinputfd(0, 0);
    }
    ~stdinfrom() {
        dup2(saved, 0);
        close(saved);
        // Characters still buffered came from the replaced descriptor and must not be delivered
        // once the old standard input is back.
        inputnleft = 0;
    }
};

TEST_F(input, standardinputpipeisnotreadahead) {
    int pip[2];
    ASSERT_EQ(pipe(pip), 0);
    const char text[] = "first\nsecond\n";
    ASSERT_EQ(write(pip[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    // With the last writing end closed, a reader that goes on past the text meets the end of input
    // instead of blocking.
    close(pip[1]);
    stdinfrom in(pip[0]);
    for (char c : std::string("first\n"))
        EXPECT_EQ(pnextc(), c);
    char rest[32] = {};
    EXPECT_EQ(read(0, rest, sizeof rest), 7);   // what the shell left for the commands it runs
    EXPECT_STREQ(rest, "second\n");
}

TEST_F(input, standardinputfileisleftafterthefirstline) {
    tempfile f("one\ntwo\nthree");
    stdinfrom in(open(f.name.c_str(), O_RDONLY));
    EXPECT_EQ(pnextc(), 'o');
    // One request has taken in the whole first line: the offset is 4, just after "one\n", and
    // "ne\n" makes the 3 characters still buffered.
    EXPECT_EQ(lseek(0, 0, SEEK_CUR), 4);
    EXPECT_EQ(inputnleft, 3);
    for (int i = 0; i < 3; i++)
        pnextc();
    // Only now is the second line fetched, moving the offset from 4 to 8. The final "three" has no
    // newline and must still be delivered.
    EXPECT_EQ(pnextc(), 't');
    EXPECT_EQ(lseek(0, 0, SEEK_CUR), 8);
    EXPECT_EQ(readall(), "wo\nthree");
}

TEST_F(input, verboseechoesreadlinesbutnotpushedtext) {
    tempfile f("echo a\n");
    fdcapture err(2);
    vflag = 1;
    openinputfile(f.name.c_str(), 1);
    EXPECT_EQ(pnextc(), 'e');
    char alias[] = "pushed";
    pushinputstr(alias, 6, nullptr);
    // Reads "pushed" first and then the rest of the line. The line appears once in the output, and
    // the pushed text in its middle leaves no trace.
    readall();
    vflag = 0;
    EXPECT_EQ(err.text(), "echo a\n");
}

TEST_F(input, resetdropsthebufferedlineandsources) {
    tempfile f("a\nb\n");
    char text[] = "xyz";
    stdinfrom in(open(f.name.c_str(), O_RDONLY));
    EXPECT_EQ(pnextc(), 'a');
    useinputstring(text, 1);
    EXPECT_EQ(pnextc(), 'x');
    exkind = EXCFAIL;
    resetinput();
    EXPECT_EQ(cursrc, &baseinputsrc);
    // The newline buffered after 'a' and the rest of "xyz" are dropped. The second line survives
    // because it had not yet been read from the descriptor.
    EXPECT_EQ(readall(), "b\n");
}

}   // namespace
