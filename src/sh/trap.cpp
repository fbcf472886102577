// trap.cpp — signal dispositions, the trap builtin, due traps, and the shell's exit path.
#include "trap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "error.h"
#include "eval.h"
#include "jobs.h"
#include "main.h"
#include "memalloc.h"
#include "mystring.h"
#include "options.h"
#include "output.h"
#include "redir.h"

constinit char* traptext[TRAPSLOTS] = {};
constinit unsigned char sigstate[TRAPSLOTS] = {};
constinit volatile sig_atomic_t sigarrived[TRAPSLOTS] = {};
constinit volatile sig_atomic_t trappending = 0;

static constinit int intsigson = 0;   // the interactive state last passed to setintsigs
// runtraps is active further up the call chain.  Volatile because g++ 12 at -O2 drops the
// store that runningtrapsguard's destructor makes on the path that unwinds an exception
// (dead-store elimination before _Unwind_Resume): a trap command that failed left the
// runner busy and no later trap ran.  tests/unit/test_unwind.cpp keeps the pattern.
static constinit volatile sig_atomic_t runningtraps = 0;

// $? as it was before the trap action that runs now, or -1 outside trap actions: `exit`
// without an operand ends the shell with it.  Volatile for the same reason as runningtraps.
constinit volatile sig_atomic_t trapexitstatus = -1;

static int installaction(int signo, int action) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no SA_RESTART: blocking calls return EINTR and the caller checks
    // Caught only for the notify option, SIGCHLD must not cut short the reads and writes
    // of builtins; the prompt waits in poll, which it interrupts all the same.
    if (signo == SIGCHLD && action == SGCATCH && traptext[SIGCHLD] == nullptr) sa.sa_flags = SA_RESTART;
    sa.sa_handler = action == SGCATCH ? onsig : action == SGIGNORE ? SIG_IGN : SIG_DFL;
    // SIGCHLD set to "ignore" would make the system reap children by itself, and the shell
    // and the programs it runs would lose their children's statuses.  Its default action
    // already ignores the signal, so an ignore trap installs the default.
    if (signo == SIGCHLD && action == SGIGNORE) sa.sa_handler = SIG_DFL;
    return sigaction(signo, &sa, nullptr);
}

sighandler currenthandler(int signo) {
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) < 0) error("Sigaction system call failed");
    return old.sa_handler;
}

int setsignal(int signo) {
    int want = SGDEFAULT;
    if (const char* t = traptext[signo]) want = *t ? SGCATCH : SGIGNORE;
    if (want == SGDEFAULT && rootshell && iflag) {
        if (signo == SIGINT)
            want = SGCATCH;
        else if (signo == SIGQUIT || signo == SIGTERM)
            want = SGIGNORE;
        else if (mflag && (signo == SIGTSTP || signo == SIGTTIN || signo == SIGTTOU))
            want = SGIGNORE;   // the shell itself never stops
        else if (bflag && signo == SIGCHLD)
            want = SGCATCH;   // wakes the prompt to report a finished job (notify)
    }
    if (sigstate[signo] == SGNONE) {
        if (currenthandler(signo) == SIG_IGN) {
            bool jobsig = signo == SIGTSTP || signo == SIGTTIN || signo == SIGTTOU;
            sigstate[signo] = mflag && jobsig ? SGIGNORE : SGHARDIGNORE;
        } else {
            sigstate[signo] = SGINHERITED;
        }
    }
    if (sigstate[signo] == SGHARDIGNORE || sigstate[signo] == want) return 0;
    sigstate[signo] = static_cast<unsigned char>(want);
    return installaction(signo, want);
}

// Runs in signal-handler context: it only records.  The handler stays installed
// (sigaction without SA_RESETHAND), so it need not be installed again here.
void onsig(int signo) {
    if (signo == SIGINT && traptext[SIGINT] == nullptr) {
        // An untrapped interrupt: an interactive top-level shell abandons the command at
        // its next safe point (checkints); any other shell ends here.
        if (rootshell && iflag)
            intwaiting = intwaiting + 1;
        else
            _exit(INTRSTATUS);
        return;
    }
    sigarrived[signo] = 1;
    trappending = 1;
}

// Clears the nesting flag of runtraps however the trap commands end.  When a trap
// command ends by an exception, traps still due stay announced for the next safe point.
struct runningtrapsguard {
    runningtrapsguard() { runningtraps = 1; }
    ~runningtrapsguard() {
        runningtraps = 0;
        for (int signo = 1; signo < TRAPSLOTS; ++signo)
            if (sigarrived[signo]) trappending = 1;
    }
};

// Sets trapexitstatus for one trap action and puts the previous value back.
struct trapstatusguard {
    int saved = trapexitstatus;
    explicit trapstatusguard(int status) { trapexitstatus = status; }
    ~trapstatusguard() { trapexitstatus = saved; }
    trapstatusguard(const trapstatusguard&) = delete;
    trapstatusguard& operator=(const trapstatusguard&) = delete;
};

// Frees a heap string on every way out of a scope.
struct heapstring {
    char* s;
    ~heapstring() { free(s); }
};

void runtraps() {
    // A trap command finishing its nodes calls back in here; the outer loop below picks up
    // what arrives meanwhile, so bursts of signals never nest trap runs.
    if (runningtraps) return;
    runningtrapsguard guard;
    for (;;) {
        // Cleared before the scan: a signal arriving during the scan raises it again.
        trappending = 0;
        int signo = 1;
        while (signo < TRAPSLOTS && !sigarrived[signo])
            ++signo;
        if (signo == TRAPSLOTS) return;
        sigarrived[signo] = 0;
        if (traptext[signo] == nullptr) continue;
        // The trap may replace its own text while it runs: evaluate a copy.
        heapstring text{dupstring(traptext[signo])};
        int status = laststatus;
        // The action may arrive while a break, continue or return is on its way out; it
        // runs whole, and the jump goes on after it unless the action makes one of its own.
        int jump = skipmode;
        int levels = skiplevels;
        skipmode = 0;
        {
            trapstatusguard exitstatus(status);
            evaltext(text.s);
        }
        if (skipmode == LEAVEFUNC) {
            // A return ends the function or . file that the action interrupted, with its
            // operand, or without one with the status from before the action.
            if (returnbare) laststatus = status;
        } else {
            laststatus = status;
            if (skipmode == 0) {
                skipmode = jump;
                skiplevels = levels;
            }
        }
    }
}

[[noreturn]] void exitshell(int status) {
    try {
        char* text = traptext[0];
        if (text && *text) {
            // Taken out first, so it runs once even when it calls exit itself.
            traptext[0] = nullptr;
            skipmode = 0;   // a return on its way out of a function must not cut the action short
            // The trap runs with the shell's own descriptors, not with those of a
            // command whose redirections failed or that called exit while redirected.
            undoredirsto(nullptr);
            laststatus = status;   // $? in the trap is the status the shell ends with
            trapexitstatus = status;
            heapstring owned{text};
            evaltext(owned.s);
        }
    } catch (shellexception&) {
        // An error or interrupt in the EXIT trap abandons the rest of the trap only.
    }
    try {
        flushboth();
    } catch (shellexception&) {}
    restoreterminal();
    _exit(status);
}

void resettraps() {
    runningtraps = 0;      // a child forked by a trap command runs its own traps
    trapexitstatus = -1;   // and its exit ends the child, not the trap action
    for (int slot = 0; slot < TRAPSLOTS; ++slot) {
        if (traptext[slot] == nullptr || *traptext[slot] == '\0') continue;
        intholdguard hold;
        free(traptext[slot]);
        traptext[slot] = nullptr;
        if (slot != 0) setsignal(slot);
    }
}

void forceignore(int signo) {
    if (sigstate[signo] != SGIGNORE && sigstate[signo] != SGHARDIGNORE) installaction(signo, SGIGNORE);
    sigstate[signo] = SGHARDIGNORE;
}

void setintsigs(int on) {
    if (on == intsigson) return;
    setsignal(SIGINT);
    setsignal(SIGQUIT);
    setsignal(SIGTERM);
    intsigson = on;
}

void hardenignores() {
    for (int signo = 1; signo < TRAPSLOTS; ++signo)
        if (sigstate[signo] == SGIGNORE) sigstate[signo] = SGHARDIGNORE;
}

// The slot a trap condition names: a number, EXIT, or a signal name with or without its
// SIG prefix, in either case.  Anything else is a bad trap.
static int trapslot(const char* cond) {
    int slot;
    if (alldigits(cond))
        slot = strlen(cond) <= 9 ? atoi(cond) : TRAPSLOTS;   // nine digits fit an int
    else if (strcasecmp(cond, "EXIT") == 0 || strcasecmp(cond, "SIGEXIT") == 0)
        slot = 0;
    else
        slot = signumber(cond);
    if (slot < 0 || slot >= TRAPSLOTS) error("%s: bad trap", cond);
    return slot;
}

// trap -l: one line for every signal the host names, its number and its name.
static void listsignals() {
    for (int signo = 1; signo < HOSTNSIG; ++signo)
        if (signames[signo]) format1("%d %s\n", signo, signames[signo]);
}

// The name trap -p gives a slot: EXIT, the signal name without SIG, or the number of a
// signal the host leaves unnamed.
static void outslotname(int slot) {
    if (slot == 0)
        outstr1("EXIT");
    else if (signames[slot])
        outstr1(signames[slot]);
    else
        format1("%d", slot);
}

// trap -p: the command that sets the slot back as it is now.  A slot at its default
// gives "trap -- - NAME", so that a saved listing of named conditions also resets them.
static void printtrap(int slot) {
    const char* text = traptext[slot];
    stackmarkguard mark;
    outstr1("trap -- ");
    outstr1(text ? quotedword(text) : "-");
    outstr1(" ");
    outslotname(slot);
    outstr1("\n");
}

int trapcmd(int, char**) {
    int list = 0;
    int reinput = 0;
    for (int c; (c = nextflag("lp")) != 0;)
        (c == 'l' ? list : reinput) = 1;
    char** ap = argcursor;
    if (list) {
        listsignals();
        return 0;
    }
    if (reinput) {
        if (*ap == nullptr) {
            for (int slot = 0; slot < TRAPSLOTS; ++slot)
                if (traptext[slot]) printtrap(slot);
        }
        for (; *ap; ++ap)
            printtrap(trapslot(*ap));
        return 0;
    }
    if (*ap == nullptr) {
        for (int slot = 0; slot < TRAPSLOTS; ++slot)
            if (traptext[slot]) format1("%d: %s\n", slot, traptext[slot]);
        return 0;
    }
    const char* action = nullptr;
    // A lone operand is a condition to reset, as is every operand when the first is a
    // number; "-" as the action resets the conditions after it.
    if (ap[1] != nullptr && !alldigits(*ap)) {
        action = *ap++;
        if (strcmp(action, "-") == 0) action = nullptr;
    }
    for (; *ap; ++ap) {
        int slot = trapslot(*ap);
        // A number the host cannot handle at all is refused before anything is stored,
        // so that no child later fails to reset it.
        if (slot != 0) currenthandler(slot);
        intholdguard hold;
        char* copy = action ? dupstring(action) : nullptr;
        free(traptext[slot]);
        traptext[slot] = copy;
        if (slot != 0) setsignal(slot);
    }
    return 0;
}
