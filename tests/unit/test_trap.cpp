// Signal dispositions chosen by setsignal, the trap builtin's slots, and what onsig records.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "error.h"
#include "main.h"
#include "options.h"
#include "trap.h"
#include "var.h"

namespace {

// Takes the words by value because argv points into their buffers, which gives trapcmd writable
// text that lives until it returns. The closing null pointer is not counted in the argument count.
int runtrap(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    argcursor = argv.data() + 1;   // as the evaluator sets them before a builtin
    flagcursor = nullptr;
    return trapcmd(static_cast<int>(words.size()), argv.data());
}

int installedflags(int signo) {
    // Passing no new action makes sigaction a pure query, so the check does not disturb the
    // handler.
    struct sigaction sa {};
    sigaction(signo, nullptr, &sa);
    return sa.sa_flags;
}

TEST(Trap, CaughtSignalIsRecordedAndBlockingCallsAreNotRestarted) {
    ASSERT_EQ(runtrap({"trap", "echo got", "10"}), 0);
    EXPECT_STREQ(traptext[SIGUSR1], "echo got");
    EXPECT_EQ(currenthandler(SIGUSR1), onsig);
    EXPECT_EQ(installedflags(SIGUSR1) & SA_RESTART, 0);
    // Both records are cleared first, so what is seen after raise comes from this signal alone;
    // raise returns only after the handler has run.
    sigarrived[SIGUSR1] = 0;
    trappending = 0;
    raise(SIGUSR1);
    EXPECT_EQ(sigarrived[SIGUSR1], 1);
    EXPECT_NE(trappending, 0);
    // Cleared again so that no later run of the traps finds this signal still due.
    sigarrived[SIGUSR1] = 0;
    trappending = 0;
    // A single operand is taken as a condition to reset, not as a command, so the text goes away
    // and the default action returns.
    ASSERT_EQ(runtrap({"trap", "10"}), 0);
    EXPECT_EQ(traptext[SIGUSR1], nullptr);
    EXPECT_EQ(currenthandler(SIGUSR1), SIG_DFL);
}

TEST(Trap, SignalIgnoredAtStartStaysIgnored) {
    // The ignore must be in place before the trap is set, because that is where the shell finds it
    // and records SGHARDIGNORE. From then on neither a trap nor its reset changes the disposition.
    signal(SIGUSR2, SIG_IGN);
    ASSERT_EQ(runtrap({"trap", "echo x", "12"}), 0);
    EXPECT_STREQ(traptext[SIGUSR2], "echo x");   // stored and listed all the same
    EXPECT_EQ(sigstate[SIGUSR2], SGHARDIGNORE);
    EXPECT_EQ(currenthandler(SIGUSR2), SIG_IGN);
    ASSERT_EQ(runtrap({"trap", "12"}), 0);
    EXPECT_EQ(currenthandler(SIGUSR2), SIG_IGN);
}

TEST(Trap, JobControlSignalIgnoredAtStartCanBeTrappedWithMonitor) {
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    // Both signals start out ignored, and mflag at the moment of the trap call makes the
    // difference: set for 22, which gets the handler, and clear for 21, which stays ignored.
    mflag = 1;
    ASSERT_EQ(runtrap({"trap", "echo ttou", "22"}), 0);
    mflag = 0;
    ASSERT_EQ(runtrap({"trap", "echo ttin", "21"}), 0);
    EXPECT_EQ(currenthandler(SIGTTOU), onsig);
    EXPECT_EQ(currenthandler(SIGTTIN), SIG_IGN);
}

TEST(Trap, ResetDropsCommandsAndKeepsIgnores) {
    ASSERT_EQ(runtrap({"trap", "echo bye", "0"}), 0);
    ASSERT_EQ(runtrap({"trap", "", "1"}), 0);   // SIGHUP ignored
    ASSERT_EQ(runtrap({"trap", "echo alrm", "14"}), 0);
    // Slot 0, the exit trap, and the ALRM command are dropped. The empty text for HUP means ignore
    // and survives together with its disposition.
    resettraps();
    EXPECT_EQ(traptext[0], nullptr);
    EXPECT_EQ(traptext[SIGALRM], nullptr);
    EXPECT_EQ(currenthandler(SIGALRM), SIG_DFL);
    ASSERT_NE(traptext[SIGHUP], nullptr);
    EXPECT_STREQ(traptext[SIGHUP], "");
    EXPECT_EQ(currenthandler(SIGHUP), SIG_IGN);
    // An ignore made by trap itself can be lifted again, unlike one found at the start or one made
    // by forceignore.
    ASSERT_EQ(runtrap({"trap", "1"}), 0);
    EXPECT_EQ(currenthandler(SIGHUP), SIG_DFL);
}

TEST(Trap, ForcedIgnoreCannotBeTrapped) {
    forceignore(SIGPROF);
    EXPECT_EQ(currenthandler(SIGPROF), SIG_IGN);
    ASSERT_EQ(runtrap({"trap", "echo prof", "27"}), 0);
    EXPECT_EQ(currenthandler(SIGPROF), SIG_IGN);
}

TEST(Trap, InteractiveTopLevelShellCatchesIntAndIgnoresQuitAndTerm) {
    rootshell = 1;
    iflag = 1;
    setintsigs(1);
    EXPECT_EQ(currenthandler(SIGINT), onsig);
    EXPECT_EQ(currenthandler(SIGQUIT), SIG_IGN);
    EXPECT_EQ(currenthandler(SIGTERM), SIG_IGN);
    // In a child the defaults come back, unless a trap says otherwise.
    ASSERT_EQ(runtrap({"trap", "", "3"}), 0);
    // Clearing rootshell stands in for being a child, and each setsignal call then works out the
    // disposition afresh. iflag is still 1, so it is not enough alone to keep the interactive
    // settings; QUIT stays ignored only because its trap text is empty.
    rootshell = 0;
    setsignal(SIGINT);
    setsignal(SIGQUIT);
    setsignal(SIGTERM);
    EXPECT_EQ(currenthandler(SIGINT), SIG_DFL);
    EXPECT_EQ(currenthandler(SIGQUIT), SIG_IGN);
    EXPECT_EQ(currenthandler(SIGTERM), SIG_DFL);
    rootshell = 1;
    ASSERT_EQ(runtrap({"trap", "3"}), 0);
    iflag = 0;
    // With iflag at 0 and no trap left, all three signals return to their defaults, which also
    // cleans up for the tests that follow.
    setintsigs(0);
    EXPECT_EQ(currenthandler(SIGINT), SIG_DFL);
    EXPECT_EQ(currenthandler(SIGQUIT), SIG_DFL);
    EXPECT_EQ(currenthandler(SIGTERM), SIG_DFL);
}

// Only an interactive top-level shell goes back to its prompt after an interrupt; any other
// shell process ends.
TEST(Trap, OnlyAnInteractiveTopLevelShellSurvivesAnInterrupt) {
    installcorehooks();
    struct row {
        int root, interactive;
        bool toprompt;
    } rows[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {0, 0, false}};
    for (const row& r : rows) {
        rootshell = r.root;
        iflag = static_cast<char>(r.interactive);
        EXPECT_EQ(intrtoprompt(), r.toprompt) << "rootshell " << r.root << " iflag " << r.interactive;
    }
    rootshell = 0;
    iflag = 0;
}

TEST(Trap, InterruptInInteractiveShellWaitsForASafePoint) {
    installcorehooks();
    rootshell = 1;
    iflag = 1;
    setintsigs(1);
    intwaiting = 0;
    raise(SIGINT);   // the handler only records it
    EXPECT_NE(intwaiting, 0);
    // The exception starts here, in ordinary code, and not inside the handler, so the shell
    // chooses where an interrupt may unwind it.
    EXPECT_THROW(checkints(), shellexception);
    EXPECT_EQ(exkind, EXCINTR);
    iflag = 0;
    setintsigs(0);
}

TEST(Trap, TrapsRunInSignalOrderKeepTheStatusAndSurviveAFailingTrap) {
    ASSERT_EQ(runtrap({"trap", "trapped=${trapped}u1; ${unsetvariable?boom}", "10"}), 0);
    ASSERT_EQ(runtrap({"trap", "trapped=${trapped}u2; ! :", "12"}), 0);
    // The slots are marked by hand instead of raising the signals, so both are due at once and the
    // order can come only from runtraps, which takes 10 before 12.
    sigarrived[SIGUSR1] = 1;
    sigarrived[SIGUSR2] = 1;
    trappending = 1;
    laststatus = 7;
    bool raised = false;
    std::string err = captured(
        2, [] { runtraps(); }, &raised);
    EXPECT_TRUE(raised) << "the USR1 trap fails part way";
    EXPECT_NE(err.find("boom"), std::string::npos) << err;
    EXPECT_NE(trappending, 0) << "the USR2 trap is still due";
    EXPECT_EQ(sigarrived[SIGUSR2], 1);
    // Set again because the failed trap may have changed it. The USR2 trap ends with "! :", which
    // gives status 1, so a 7 afterwards shows that the status was put back.
    laststatus = 7;
    runtraps();
    EXPECT_EQ(laststatus, 7);
    EXPECT_EQ(trappending, 0);
    // The first run appended u1 before it failed, and the second appended only u2. Had the USR1
    // slot still been marked, the text would be u1u1.
    EXPECT_STREQ(valueof("trapped"), "u1u2");
    // A number as first operand makes every operand a condition, so this resets both traps.
    ASSERT_EQ(runtrap({"trap", "10", "12"}), 0);
}

TEST(Trap, ConditionsAreNumbersExitOrSignalNames) {
    struct row {
        std::vector<std::string> words;
        int slot;
        const char* text;   // null: reset
    } rows[] = {
        {{"trap", "echo a", "USR1"}, SIGUSR1, "echo a"},
        {{"trap", "echo b", "sigusr1"}, SIGUSR1, "echo b"},
        {{"trap", "-", "SIGUSR1"}, SIGUSR1, nullptr},
        {{"trap", "echo c", "EXIT"}, 0, "echo c"},
        {{"trap", "exit"}, 0, nullptr},
        {{"trap", "--", "echo d", "10"}, SIGUSR1, "echo d"},
        {{"trap", "Usr1"}, SIGUSR1, nullptr},
        {{"trap", "", "HUP"}, SIGHUP, ""},
        {{"trap", "1", "TERM"}, SIGHUP, nullptr},
    };
    for (auto& r : rows) {
        ASSERT_EQ(runtrap(r.words), 0) << r.words[1];
        if (r.text == nullptr)
            EXPECT_EQ(traptext[r.slot], nullptr) << r.words[1];
        else
            EXPECT_STREQ(traptext[r.slot], r.text) << r.words[1];
    }
    // The empty action ignored HUP, and the last row reset it, since its first operand is a
    // number.
    EXPECT_EQ(currenthandler(SIGHUP), SIG_DFL);
}

TEST(Trap, OperandsOutsideTheSlotsAreRefused) {
    struct row {
        std::vector<std::string> words;
        const char* message;
    } rows[] = {
        {{"trap", "echo x", "65"}, "65: bad trap"},
        {{"trap", "echo x", "-1"}, "-1: bad trap"},
        {{"trap", "echo x", "SIGFOO"}, "SIGFOO: bad trap"},
        {{"trap", "echo x", "2", "99999999999"}, "99999999999: bad trap"},
        {{"trap", "echo x"}, "echo x: bad trap"},
        {{"trap", "-x"}, "Illegal option -x"},
    };
    for (auto& r : rows) {
        bool raised = false;
        std::string err = captured(
            2, [&] { runtrap(r.words); }, &raised);
        EXPECT_TRUE(raised) << r.message;
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
    }
}

}   // namespace
