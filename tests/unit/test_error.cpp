// Errors and interrupts: errno texts, error messages and their prefix, the order of flushing,
// and the delivery of interrupts held, waiting and dropped.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>

#include "capture.h"
#include "error.h"
#include "output.h"

// Checks the texts for errno values, then how errors and interrupts travel through shellexception
// and the globals intholds, intwaiting and exkind. An interrupt that comes while intholds is
// nonzero only sets intwaiting; releasing the last hold, clearintholds or checkints raises it
// later. When it is delivered, the intrtoprompt callback decides between raising EXCINTR and
// ending the process. error leaves one hold behind, which the catcher has to clear. The fixture
// resets these globals around each test, since a leftover would change the next one.
TEST(Errnomsg, TextDependsOnTheAction) {
    struct row {
        int errnum;
        int action;
        const char* expected;
    };
    // A number without a text for the given action falls back to "error N": E2BIG has a text for
    // FOREXEC only, so FOROPEN gives "error 7", its value on Linux.
    const row rows[] = {
        {ENOENT, FOROPEN, "no such file"},
        {ENOENT, FORCREATE, "directory nonexistent"},
        {ENOENT, FOREXEC, "not found"},
        {ENOTDIR, FOROPEN, "no such file"},
        {ENOTDIR, FORCREATE, "directory nonexistent"},
        {ENOTDIR, FOREXEC, "not found"},
        {EACCES, FOREXEC, "permission denied"},
        {EACCES, FOROPEN, "permission denied"},
        {EINTR, FORCREATE, "interrupted"},
        {EIO, FOROPEN, "I/O error"},
        {EISDIR, FORCREATE, "is a directory"},
        {ENFILE, FOROPEN, "file table overflow"},
        {ENOSPC, FORCREATE, "file system full"},
        {ENXIO, FOROPEN, "no such device or address"},
        {EROFS, FORCREATE, "read-only file system"},
        {ENOMEM, FOREXEC, "not enough memory"},
        {E2BIG, FOREXEC, "argument list too long"},
        {E2BIG, FOROPEN, "error 7"},
        {EEXIST, FOROPEN, "error 17"},
        {EEXIST, FOREXEC, "error 17"},
        {0, FOROPEN, "error 0"},
        {999, FOREXEC, "error 999"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.errnum);
        EXPECT_STREQ(r.expected, errnomsg(r.errnum, r.action));
    }
}

// The interrupt policy these tests install: what the shell above would answer.
static bool toprompt = false;
static bool testpolicy() {
    // Read at the time of the call, so a test can change toprompt after SetUp has installed the
    // function.
    return toprompt;
}

class ErrorTest : public ::testing::Test {
protected:
    const char* savedprefix = nullptr;
    void SetUp() override {
        savedprefix = msgprefix;
        intholds = 0;
        intwaiting = 0;
        intrtoprompt = testpolicy;
    }
    void TearDown() override {
        msgprefix = savedprefix;
        intholds = 0;
        // Cleared by hand, because clearintholds would deliver a waiting interrupt and throw out
        // of TearDown.
        intwaiting = 0;
        intrtoprompt = nullptr;
        toprompt = false;
    }
};

TEST_F(ErrorTest, MessageCarriesThePrefixAndFlushesStdoutFirst) {
    // Both descriptors go into one capture, so the text shows which stream was written first.
    fdcapture cap({1, 2});
    msgprefix = "script";
    outstr1("pending output\n");
    // No expected kind is -1, so the check below also fails when nothing was thrown.
    int kind = -1;
    try {
        error("%s: %s", "cmd", "not found");
    } catch (shellexception& e) {
        kind = e.kind;
    }
    EXPECT_EQ(EXCFAIL, kind);
    EXPECT_EQ(EXCFAIL, exkind);
    EXPECT_EQ(1, intholds);   // left for the catcher
    clearintholds();
    EXPECT_EQ("pending output\nscript: cmd: not found\n", cap.text());
}

TEST_F(ErrorTest, NoPrefixOutsideScriptsAndBuiltins) {
    fdcapture cap({1, 2});
    msgprefix = nullptr;
    EXPECT_THROW(errorpair("Illegal number", "x"), shellexception);
    clearintholds();
    EXPECT_EQ("Illegal number: x\n", cap.text());
}

TEST_F(ErrorTest, NullMessageRaisesWithoutWriting) {
    fdcapture cap({1, 2});
    msgprefix = "p";
    // Even with a prefix set, a null message writes nothing at all, not even the prefix.
    EXPECT_THROW(error(nullptr), shellexception);
    EXPECT_EQ(EXCFAIL, exkind);
    clearintholds();
    EXPECT_EQ("", cap.text());
}

TEST_F(ErrorTest, PendingInterruptIsDroppedByAnError) {
    toprompt = true;
    fdcapture cap({1, 2});
    msgprefix = nullptr;
    // The hold is what makes onint record the interrupt instead of raising it on the spot.
    intholds = 1;
    onint();   // arrives while held: waits
    EXPECT_NE(0, intwaiting);
    int kind = -1;
    try {
        error("bad");
    } catch (shellexception& e) {
        kind = e.kind;
    }
    EXPECT_EQ(EXCFAIL, kind);
    EXPECT_EQ(0, intwaiting);
    // This call stands outside any try block, so an interrupt still waiting would throw here and
    // fail the test.
    clearintholds();   // nothing left to deliver
    EXPECT_EQ("bad\n", cap.text());
}

TEST_F(ErrorTest, HeldInterruptArrivesAtTheOutermostRelease) {
    toprompt = true;
    holdints();
    holdints();
    onint();
    EXPECT_NE(0, intwaiting);
    // The count goes from 2 to 1, so nothing may be delivered yet.
    releaseints();   // still held once
    EXPECT_NE(0, intwaiting);
    int kind = -1;
    try {
        releaseints();
    } catch (shellexception& e) {
        kind = e.kind;
    }
    EXPECT_EQ(EXCINTR, kind);
    EXPECT_EQ(EXCINTR, exkind);
    EXPECT_EQ(0, intwaiting);
}

TEST_F(ErrorTest, ClearintholdsDeliversAWaitingInterrupt) {
    toprompt = true;
    // One clearintholds call drops all three holds, unlike releaseints, which drops one.
    intholds = 3;
    onint();
    EXPECT_THROW(clearintholds(), shellexception);
    EXPECT_EQ(0, intholds);
    EXPECT_EQ(EXCINTR, exkind);
}

TEST_F(ErrorTest, CheckintsIsASafePoint) {
    toprompt = true;
    checkints();   // nothing waiting
    intwaiting = 1;
    holdints();
    checkints();   // held: stays waiting
    EXPECT_NE(0, intwaiting);
    // Set directly, since clearintholds would raise the interrupt itself and leave nothing for
    // checkints to find.
    intholds = 0;
    EXPECT_THROW(checkints(), shellexception);
    EXPECT_EQ(0, intwaiting);
}

TEST_F(ErrorTest, GuardDeliversOnNormalExitOnly) {
    toprompt = true;
    int kind = -1;
    try {
        // The guard takes one hold. Leaving the block normally releases it, so the exception comes
        // out of the destructor, which must therefore be allowed to throw.
        intholdguard hold;
        onint();
        EXPECT_EQ(1, intholds);
    } catch (shellexception& e) {
        kind = e.kind;
    }
    EXPECT_EQ(EXCINTR, kind);
    EXPECT_EQ(0, intholds);

    // Unwinding through the guard drops the hold and leaves the interrupt waiting.
    kind = -1;
    try {
        intholdguard hold;
        onint();
        // While this exception unwinds, a second one thrown by the guard would end the program
        // through std::terminate, so the interrupt has to stay pending.
        exraise(EXCFAIL);
    } catch (shellexception& e) {
        kind = e.kind;
    }
    EXPECT_EQ(EXCFAIL, kind);
    EXPECT_EQ(0, intholds);
    EXPECT_NE(0, intwaiting);
    EXPECT_THROW(clearintholds(), shellexception);
}

TEST_F(ErrorTest, InterruptEndsTheProcessWhereThePolicySaysSo) {
    toprompt = false;
    // 128 + SIGINT is 130, the usual shell status for a process stopped by that signal. The call
    // runs in a child process.
    EXPECT_EXIT(onint(), ::testing::ExitedWithCode(128 + SIGINT), "");
}

TEST_F(ErrorTest, InterruptEndsTheProcessWithoutAPolicy) {
    // With no callback installed there is no prompt to return to, so the outcome is the same as
    // for a policy that answers false.
    intrtoprompt = nullptr;
    EXPECT_EXIT(onint(), ::testing::ExitedWithCode(128 + SIGINT), "");
}
