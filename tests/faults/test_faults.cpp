// Error paths under injected faults: for each kind of failure (a heap allocation, a write,
// a process creation) and each command of the table, the Nth call of that kind fails, for
// N = 1, 2, ... until the command runs without reaching it.  After every run: the message
// is the exact one of the failure; no interrupt hold is left (or, when the error reached
// the top, only the hold that raising it took); the stack is back at its mark; no
// descriptor, job slot or child is left behind; and the shell then runs the same command
// again with its normal output, leaving as many heap blocks as a run that never failed.
// An error that reaches this driver is recovered from as the interactive shell's top
// level does it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "error.h"
#include "eval.h"
#include "faultshim.h"
#include "jobs.h"
#include "main.h"
#include "memalloc.h"
#include "options.h"
#include "output.h"
#include "trap.h"
#include "var.h"

namespace {

struct shellcase {
    const char* name;
    const char* text;
    const char* output;   // standard output when nothing fails
    const char* names;    // the builtins whose name may head a message, blank-separated
};

// A builtin with redirections, a function call, a pipeline, command substitutions and
// here-documents (one body too large for the pipe, so that a writer process is forked).
const shellcase cases[] = {
    {"redirections", "unset x y; echo hello there >\"$T/f\"; read x y <\"$T/f\" 3<&0; echo \"$y\" 3>&1 >&3",
     "there\n", "unset echo read"},
    {"function",
     "unset -f f; f() { local v; v=$1; /bin/echo \"f:$v\"; return 3; }; f arg; echo $?; h=$(hash -v)",
     "f:arg\n3\n", "unset local echo return hash"},
    {"pipeline", "echo a b c | { read x y z; echo \"$y\"; } | cat", "b\n", "echo read"},
    {"substitution", "unset x y; x=$(echo in 2>&1); y=$(echo \"$x\" | cat); echo \"[$x][$y]\"", "[in][in]\n",
     "unset echo"},
    {"heredoc",
     "unset first a b; read -r first <<EOF\n$big\nEOF\nread a b <<'EOF'\none two\nEOF\ncat "
     "<<EOF\n$a\nEOF\necho \"${#first} $b\"",
     "one\n98 two\n", "unset read echo"},
};

struct faultrow {
    faultkind kind;
    const char* message;   // the message of the failure, alone or after the name of a builtin
};

const faultrow faults[] = {
    {faultkind::alloc, "Out of space"},
    {faultkind::fork, "Cannot fork"},
    {faultkind::write, "write error: No space left on device"},
};

int driverpid;
std::filesystem::path scratch;
int outcapture = -1;   // files that receive descriptors 1 and 2 while a command runs
int errcapture = -1;
int savedout = -1;
int savederr = -1;

std::set<int> openfds() {
    std::set<int> fds;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return fds;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d)) fds.insert(atoi(e->d_name));
    closedir(d);
    return fds;
}

std::string contents(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

void setupshell() {
    driverpid = getpid();
    installcorehooks();
    initshell();
    rootshell = 1;
    shellpid = driverpid;
    static char arg0[] = "sh", arg1[] = "-c", arg2[] = ":";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    startoptions(3, argv);
    char dir[] = "/tmp/shfaults.XXXXXX";
    scratch = mkdtemp(dir);
    assignvar("T", scratch.c_str(), 0);
    // 700 lines of 98 characters each: far more than a pipe holds.
    std::string big;
    for (int i = 0; i < 700; i++)
        big += std::string(98, static_cast<char>('a' + i % 26)) + "\n";
    big.pop_back();
    assignvar("big", big.c_str(), 0);
    outcapture = open((scratch / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    errcapture = open((scratch / "err").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    savedout = dup(1);
    savederr = dup(2);
}

struct outcome {
    bool fired = false;    // the armed call was reached
    bool raised = false;   // an error unwound to this driver
    std::string out, err;
    std::string trouble;   // state left behind, one line per finding
};

// Runs text with the nth call of kind failing, and checks what the run left behind.
outcome runonce(const char* text, faultkind kind, int nth) {
    outcome r;
    flushboth();
    if (ftruncate(outcapture, 0) != 0 || ftruncate(errcapture, 0) != 0 ||
        lseek(outcapture, 0, SEEK_SET) != 0 || lseek(errcapture, 0, SEEK_SET) != 0)
        ADD_FAILURE() << "cannot empty the capture files: " << strerror(errno);
    dup2(outcapture, 1);
    dup2(errcapture, 2);
    std::set<int> fdsbefore = openfds();
    stkmark before;
    markstack(&before);
    int holds = 0;
    armfault(kind, nth);
    try {
        evaltext(text);
        if (getpid() != driverpid) {
            // A forked child came back through its parent's frames: it must have ended.
            close(open((scratch / "resumed").c_str(), O_WRONLY | O_CREAT, 0600));
            _exit(99);
        }
        r.fired = disarmfault();
        holds = intholds;
    } catch (shellexception&) {
        r.fired = disarmfault();
        if (rootshell == 0) exitshell(2);   // a forked child ends as it would at the shell's top level
        r.raised = true;
        holds = intholds;
        resetshell();
        clearintholds();
    }
    flushboth();
    std::set<int> fdsafter = openfds();
    dup2(savedout, 1);
    dup2(savederr, 2);
    r.out = contents(outcapture);
    r.err = contents(errcapture);

    auto note = [&r](const std::string& line) { r.trouble += line + "\n"; };
    // Raising an error takes one hold, which the top level clears; any other is a leak.
    if (holds != (r.raised ? 1 : 0)) note("interrupt holds: " + std::to_string(holds));
    stkmark after;
    markstack(&after);
    if (r.raised)
        releasestack(&before);   // the top level's recovery: it releases to its own mark
    else if (after.depth != before.depth || after.offset != before.offset)
        note("stack at " + std::to_string(after.depth) + "/" + std::to_string(after.offset) + ", mark " +
             std::to_string(before.depth) + "/" + std::to_string(before.offset));
    for (int fd : fdsafter)
        if (fdsbefore.count(fd) == 0) note("descriptor " + std::to_string(fd) + " left open");
    for (int fd : fdsbefore)
        if (fdsafter.count(fd) == 0) note("descriptor " + std::to_string(fd) + " closed");
    for (int i = 0; i < jobcount; i++)
        if (jobtable[i].used) note("job slot " + std::to_string(i) + " left in use");
    int status;
    if (pid_t child = waitpid(-1, &status, WNOHANG); child != -1) note("a child left behind");
    if (std::filesystem::remove(scratch / "resumed")) note("a child resumed the command's caller");
    return r;
}

// Runs every command once, so that what the shell keeps open for good from its first use
// (the read builtin's peek pipe) is open before any run is checked.
void warmup() {
    for (const shellcase& c : cases)
        runonce(c.text, faultkind::none, 0);
}

// Whether err is exactly the message of the failure, alone or after one of the names.
bool isfaultmessage(const std::string& err, const faultrow& f, const char* names) {
    if (err == std::string(f.message) + "\n") return true;
    std::string list = std::string(" ") + names + " ";
    size_t colon = err.find(": ");
    return colon != std::string::npos && list.find(" " + err.substr(0, colon) + " ") != std::string::npos &&
           err.substr(colon + 2) == std::string(f.message) + "\n";
}

// One loop: N = 1, 2, ... for every command, until the command no longer reaches the Nth
// call.  Returns the number of runs in which the fault happened.
int faultloop(const faultrow& f) {
    int faults = 0;
    for (const shellcase& c : cases) {
        runonce(c.text, faultkind::none, 0);
        long heap = liveblocks();   // what the command leaves allocated when it succeeds
        for (int nth = 1;; nth++) {
            SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(nth) + " fails");
            outcome r = runonce(c.text, f.kind, nth);
            EXPECT_EQ(r.trouble, "");
            if (!r.fired) {
                EXPECT_FALSE(r.raised);
                EXPECT_EQ(r.out, c.output);
                EXPECT_EQ(r.err, "");
                break;
            }
            faults++;
            // A failure the shell gets round entirely (a program started by forking when
            // it could not be spawned) leaves no message and the whole output.
            if (!(r.err.empty() && r.out == c.output)) {
                EXPECT_TRUE(isfaultmessage(r.err, f, c.names))
                    << "message: " << r.err << "\noutput: " << r.out;
            }
            // The shell still answers: the same command again, with nothing failing.
            outcome next = runonce(c.text, faultkind::none, 0);
            EXPECT_EQ(next.trouble, "");
            EXPECT_EQ(next.out, c.output);
            EXPECT_EQ(next.err, "");
            EXPECT_EQ(liveblocks() - heap, 0) << "heap blocks lost or freed twice";
            if (::testing::Test::HasFailure()) return faults;
        }
    }
    return faults;
}

class Faults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setupshell();
        warmup();
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(scratch); }
};

TEST_F(Faults, HeapAllocation) {
    EXPECT_GT(faultloop(faults[0]), 0);
}

TEST_F(Faults, ProcessCreation) {
    EXPECT_GT(faultloop(faults[1]), 0);
}

TEST_F(Faults, Write) {
    EXPECT_GT(faultloop(faults[2]), 0);
}

}   // namespace
