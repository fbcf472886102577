// Redirection frames: what is saved, what is restored, and what stays open afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "capture.h"
#include "error.h"
#include "nodes.h"
#include "output.h"
#include "redir.h"

namespace {

// Descriptors open in this process (from /proc/self/fd), without the one used to list them.
std::set<int> openfds() {
    // Probes each number below 1024 with F_GETFD. That opens no descriptor of its own, so nothing
    // has to be filtered out of the set, and a descriptor numbered 1024 or higher would not be
    // seen.
    std::set<int> fds;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) fds.insert(fd);
    return fds;
}

bool isopen(int fd) {
    return fcntl(fd, F_GETFD) >= 0;
}

// Identifies the file behind a descriptor, so a test can tell a restored descriptor from one that
// is merely open again. A closed descriptor gives 0, and two closed ones therefore compare equal.
ino_t inodeof(int fd) {
    struct stat st {};
    if (fstat(fd, &st) < 0) return 0;
    return st.st_ino;
}

std::string readall(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

// Builds redirection lists in fixed storage: used indexes both the next node and the next path
// buffer, so one test can add at most eight redirections.
class RedirTest : public ::testing::Test {
protected:
    char dir[64] = "/tmp/redirtest.XXXXXX";
    cmdnode nodes[8]{};
    char names[8][128]{};
    int used = 0;
    std::set<int> before;

    // Closes 3 up to REDIRFDS - 1, so tests can name these descriptors knowing that they start
    // closed. The baseline is taken afterwards; a test that opens more for itself must take it
    // again.
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir), nullptr);
        for (int fd = 3; fd < REDIRFDS; ++fd)
            close(fd);
        before = openfds();
    }
    // Undoes frames that a test left behind, for example after a failed ASSERT, and puts the
    // output streams back, because both are global and would reach the next test.
    void TearDown() override {
        while (redirstack)
            undoredirs();
        curout = stdoutstream;
        curerr = stderrstream;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    // The buffer is not reserved here: a second call before used advances overwrites the first
    // path. That suits a path passed straight to open, while file() keeps its path by advancing
    // used.
    const char* path(const char* name) {
        snprintf(names[used], sizeof names[used], "%s/%s", dir, name);
        return names[used];
    }
    // Appends one node to the list that starts at nodes[0].
    cmdnode* add(nodekind kind, int fd) {
        cmdnode* n = &nodes[used];
        n->kind = kind;
        n->nfile.fd = fd;
        // The link runs from the previous slot, so used must advance only after the node is filled
        // in. Setting used to 0 and clearing nodes[0] starts a new list.
        if (used > 0) nodes[used - 1].nfile.next = n;
        return n;
    }
    cmdnode* file(nodekind kind, int fd, const char* name) {
        const char* p = path(name);
        cmdnode* n = add(kind, fd);
        n->nfile.expanded = const_cast<char*>(p);
        ++used;
        return n;
    }
    // A from of -1 stands for the closing form. This member hides the system call of the same
    // name, which has to be written ::dup inside the tests.
    cmdnode* dup(nodekind kind, int fd, int from) {
        cmdnode* n = add(kind, fd);
        n->ndup.dupfd = from;
        ++used;
        return n;
    }
    // The marker keeps a file that was never created apart from one that was created and left
    // empty.
    std::string contents(const char* name) {
        int fd = open(path(name), O_RDONLY);
        if (fd < 0) return "<missing>";
        std::string s = readall(fd);
        close(fd);
        return s;
    }
};

TEST_F(RedirTest, SavedDescriptorComesBackAndNoCopyStaysOpen) {
    // SetUp freed 3 and 4, so open returns a number below 5. Were it 5 itself, the close after
    // dup2 would shut the very descriptor under test.
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 5), 0);
    close(orig);
    ino_t ino = inodeof(5);
    before = openfds();

    file(NTOFILE, 5, "a");
    file(NTOFILE, 5, "b");   // the same descriptor again: saved only once
    applyredirs(&nodes[0], REDIRSAVE);
    ASSERT_EQ(write(5, "x", 1), 1);
    ASSERT_NE(redirstack, nullptr);
    // The copy lies at REDIRFDS or above, clear of the low numbers the tests redirect, and is
    // marked close-on-exec so that an executed program does not inherit it.
    EXPECT_GE(savedcopy(redirstack, 5), REDIRFDS);
    EXPECT_NE(fcntl(savedcopy(redirstack, 5), F_GETFD) & FD_CLOEXEC, 0);
    undoredirs();

    EXPECT_EQ(redirstack, nullptr);
    EXPECT_EQ(inodeof(5), ino);
    EXPECT_EQ(openfds(), before);
    // Both files are created, but descriptor 5 ends on the second. A second save would have
    // recorded a instead of orig, and the undo would then restore the wrong file.
    EXPECT_EQ(contents("a"), "");
    EXPECT_EQ(contents("b"), "x");
}

TEST_F(RedirTest, ClosedDescriptorIsClosedAgain) {
    file(NTOFILE, 6, "f");
    applyredirs(&nodes[0], REDIRSAVE);
    EXPECT_TRUE(isopen(6));
    // A saved value of -1 records that 6 was closed before the frame, which tells the undo to
    // close it and not to copy anything back.
    EXPECT_EQ(savedcopy(redirstack, 6), -1);
    undoredirs();
    EXPECT_FALSE(isopen(6));
    EXPECT_EQ(openfds(), before);
}

TEST_F(RedirTest, WithoutSavingTheRedirectionIsPermanent) {
    file(NTOFILE, 7, "perm");
    applyredirs(&nodes[0], 0);
    EXPECT_EQ(redirstack, nullptr);
    EXPECT_TRUE(isopen(7));
    // No frame was pushed, so neither undoredirs nor TearDown would close 7; the test has to.
    close(7);
}

TEST_F(RedirTest, StandardInputCountFollowsTheFrame) {
    // Input redirections need existing files, so both are created empty and closed at once.
    ASSERT_EQ(close(open(path("in1"), O_WRONLY | O_CREAT, 0666)), 0);
    ASSERT_EQ(close(open(path("in2"), O_WRONLY | O_CREAT, 0666)), 0);
    ino_t ino = inodeof(0);
    file(NFROMFILE, 0, "in1");
    file(NFROMFILE, 0, "in2");
    EXPECT_EQ(stdinredirected(), 0);
    applyredirs(&nodes[0], REDIRSAVE);
    EXPECT_NE(stdinredirected(), 0);
    // Two redirections of descriptor 0 belong to one frame, and this single undo must bring the
    // count all the way back to 0.
    undoredirs();
    EXPECT_EQ(stdinredirected(), 0);
    EXPECT_EQ(inodeof(0), ino);
}

TEST_F(RedirTest, FailedOpenLeavesFrameForTheCleanupToUndo) {
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 9), 0);
    close(orig);
    ino_t ino = inodeof(9);
    before = openfds();

    file(NTOFILE, 8, "made");
    file(NFROMFILE, 9, "missing");
    bool raised = false;
    std::string err = captured(
        2, [&] { applyredirs(&nodes[0], REDIRSAVE); }, &raised);
    EXPECT_TRUE(raised);
    EXPECT_NE(err.find("cannot open "), std::string::npos) << err;
    EXPECT_NE(err.find("missing: no such file"), std::string::npos) << err;
    clearintholds();
    // applyredirs raises with its frame still on the stack, holding what was done for 8 before the
    // open for 9 failed. Whoever catches the error has to undo that frame.
    ASSERT_NE(redirstack, nullptr);
    undoredirs();
    EXPECT_EQ(inodeof(9), ino);
    EXPECT_FALSE(isopen(8));
    EXPECT_EQ(openfds(), before);
}

TEST_F(RedirTest, OutOfDescriptorsKeepsTheDescriptorOpen) {
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 9), 0);
    close(orig);
    ino_t ino = inodeof(9);
    // With the limit at 10 no descriptor at or above 10 can be made.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    low.rlim_cur = REDIRFDS;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    file(NTOFILE, 9, "never");
    bool raised = false;
    std::string err = captured(
        2, [&] { applyredirs(&nodes[0], REDIRSAVE); }, &raised);
    EXPECT_TRUE(raised);
    // Put back before the ASSERT on redirstack, whose early return would otherwise leave the
    // following tests with ten descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    clearintholds();

    EXPECT_NE(err.find("Out of file descriptors"), std::string::npos) << err;
    // Checked before the undo as well: when no copy of 9 can be made, the redirection stops before
    // it creates the target or touches 9.
    EXPECT_EQ(inodeof(9), ino);
    EXPECT_EQ(contents("never"), "<missing>");
    ASSERT_NE(redirstack, nullptr);
    undoredirs();
    EXPECT_EQ(inodeof(9), ino);
}

// A command's redirections fail as a whole: what was made before the failing one is undone.
TEST_F(RedirTest, DuplicationFromClosedDescriptorFailsAndIsUndoneWithTheFrame) {
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 5), 0);
    close(orig);
    ino_t ino = inodeof(5);
    before = openfds();

    file(NTOFILE, 4, "made");
    file(NTOFILE, 5, "other");
    dup(NDUPOUT, 5, 8);   // 8 is not open
    file(NTOFILE, 6, "never");
    bool raised = false;
    // Starts as true, so a false afterwards can only come from tryredirs returning, not from a
    // call that was cut short.
    bool made = true;
    std::string err = captured(
        2, [&] { made = tryredirs(&nodes[0], REDIRSAVE); }, &raised);
    EXPECT_FALSE(raised);
    EXPECT_FALSE(made);
    EXPECT_NE(err.find("Bad fd number: 8"), std::string::npos) << err;
    // Unlike applyredirs, tryredirs reports failure by its result and cleans up itself: the hold
    // count is back at 0 and the frame is gone without any call from the test.
    EXPECT_EQ(intholds, 0);
    EXPECT_EQ(redirstack, nullptr);
    EXPECT_EQ(inodeof(5), ino);
    EXPECT_FALSE(isopen(4));
    EXPECT_EQ(contents("never"), "<missing>");
    EXPECT_EQ(openfds(), before);
}

// A later redirection that names the number of a saved copy gets it: the copy moves away,
// and each frame's undo restores its own descriptor.
TEST_F(RedirTest, RedirectionOfASavedCopysNumberMovesTheCopy) {
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 5), 0);
    close(orig);
    ino_t ino = inodeof(5);
    before = openfds();

    file(NTOFILE, 5, "outer");
    applyredirs(&nodes[0], REDIRSAVE);
    int copy = savedcopy(redirstack, 5);
    ASSERT_GE(copy, REDIRFDS);
    // This node is also linked behind nodes[0], but that list has already been applied. Starting
    // from inner applies the second node alone, in a frame of its own.
    cmdnode* inner = file(NTOFILE, copy, "inner");
    applyredirs(inner, REDIRSAVE);
    EXPECT_EQ(savedcopy(redirstack, copy), -1);   // closed, as the command saw it
    // The outer frame is now second on the stack, and its record must follow the copy to the new
    // number, or its undo would restore 5 from the inner file.
    int moved = savedcopy(redirstack->next, 5);
    EXPECT_NE(moved, copy);
    EXPECT_EQ(inodeof(moved), ino);
    ASSERT_EQ(write(copy, "i", 1), 1);
    undoredirs();
    EXPECT_FALSE(isopen(copy));
    undoredirs();
    EXPECT_EQ(inodeof(5), ino);
    EXPECT_EQ(openfds(), before);
    EXPECT_EQ(contents("inner"), "i");
}

// exec's frame: kept, its redirections stay and no saved copy is left open.
TEST_F(RedirTest, KeptFrameLeavesTheRedirectionsAndNoCopy) {
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 5), 0);
    close(orig);
    ASSERT_EQ(close(open(path("in"), O_WRONLY | O_CREAT, 0666)), 0);
    // Opened before the baseline is taken, so it counts as expected there and is closed only after
    // the last comparison.
    int savedin = ::dup(0);
    before = openfds();

    file(NTOFILE, 5, "new");
    file(NFROMFILE, 0, "in");
    ASSERT_TRUE(tryredirs(&nodes[0], REDIRSAVE));
    ino_t redirected = inodeof(5);
    ino_t input = inodeof(0);
    keepredirs();
    EXPECT_EQ(redirstack, nullptr);
    EXPECT_EQ(inodeof(5), redirected);
    EXPECT_EQ(inodeof(0), input);
    EXPECT_EQ(openfds(), before);
    EXPECT_NE(stdinredirected(), 0);   // as after a redirection made without a frame
    dup2(savedin, 0);
    close(savedin);
    // No frame is left that could lower the count, so the test resets it by hand together with
    // descriptor 0.
    stdinredirs = 0;
}

TEST_F(RedirTest, DuplicatingADescriptorOntoItselfChangesNothing) {
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 5), 0);
    close(orig);
    ino_t ino = inodeof(5);
    dup(NDUPOUT, 5, 5);
    applyredirs(&nodes[0], REDIRSAVE);
    EXPECT_EQ(inodeof(5), ino);
    // FDNOTSAVED tells the undo to leave 5 alone. It has to differ from -1, which would make the
    // undo close the descriptor.
    EXPECT_EQ(savedcopy(redirstack, 5), FDNOTSAVED);
    undoredirs();
    EXPECT_EQ(inodeof(5), ino);
}

TEST_F(RedirTest, ClosingFormClosesUntilUndone) {
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 5), 0);
    close(orig);
    ino_t ino = inodeof(5);
    dup(NDUPOUT, 5, -1);
    applyredirs(&nodes[0], REDIRSAVE);
    EXPECT_FALSE(isopen(5));
    undoredirs();
    EXPECT_EQ(inodeof(5), ino);
}

TEST_F(RedirTest, MemoryCaptureFollowsDuplications) {
    struct row {
        nodekind kind;
        int fd, from;
        outstream* out;
        outstream* err;
    } rows[] = {
        {NDUPOUT, 2, 1, memstream, memstream},          // 2>&1: errors follow output into memory
        {NDUPOUT, 1, 2, stdoutstream, stderrstream},    // >&2: output goes to descriptor 2
        {NDUPOUT, 1, -1, stdoutstream, stderrstream},   // >&-: nothing is captured
    };
    for (const row& r : rows) {
        used = 0;
        nodes[0] = cmdnode{};
        dup(r.kind, r.fd, r.from);
        applyredirs(&nodes[0], REDIRSAVE | REDIRTOMEM);
        EXPECT_EQ(curout, r.out) << r.fd << ">&" << r.from;
        EXPECT_EQ(curerr, r.err) << r.fd << ">&" << r.from;
        // Reset before the next row: the first row leaves curerr on memstream, while the second
        // expects stderrstream.
        curout = stdoutstream;
        curerr = stderrstream;
        undoredirs();
    }
    used = 0;
    nodes[0] = cmdnode{};
    file(NTOFILE, 1, "out");   // >file: the file gets the output, memory nothing
    applyredirs(&nodes[0], REDIRSAVE | REDIRTOMEM);
    EXPECT_EQ(curout, stdoutstream);
    undoredirs();
}

TEST_F(RedirTest, ShortQuotedHereDocumentIsWrittenByTheShell) {
    cmdnode body{};
    body.kind = NWORD;
    std::string text(HEREDOCINLINE, 'h');
    text[10] = '\n';
    text[11] = static_cast<char>(0x81);   // bytes of a quoted body are never interpreted
    body.nword.text = text.data();
    cmdnode* n = add(NHEREDOC, 5);
    n->nhere.body = &body;
    ++used;
    applyredirs(&nodes[0], REDIRSAVE);
    // readall returns only at end of input or on an error, so if 5 is a pipe this also requires
    // that no write end stays open.
    EXPECT_EQ(readall(5), text);
    undoredirs();
    EXPECT_FALSE(isopen(5));
    EXPECT_EQ(openfds(), before);
}

TEST_F(RedirTest, ForgottenFramesRestoreNothing) {
    int orig = open(path("orig"), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(dup2(orig, 5), 0);
    close(orig);
    before = openfds();
    file(NTOFILE, 5, "new");
    applyredirs(&nodes[0], REDIRSAVE);
    ino_t redirected = inodeof(5);
    forgetredirs();
    EXPECT_EQ(openfds(), before);   // the saved copy is gone
    // With the frames forgotten there is nothing to undo, so 5 must still lead to the new file.
    undoredirs();
    EXPECT_EQ(inodeof(5), redirected);
}

}   // namespace
