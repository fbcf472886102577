// trap.h — signal dispositions, the trap builtin, due traps, and the shell's exit path.
#pragma once
#include <csignal>

#include "host.h"   // the host signal numbering and sigmessages, the killed-process texts

// Slot 0 is the EXIT trap; slots 1 to NSIG-1 are the host's signal numbers.
constexpr int TRAPSLOTS = HOSTNSIG;

// What the shell has installed for a signal.
enum : unsigned char {
    SGNONE = 0,         // not examined yet
    SGDEFAULT = 1,      // default action
    SGCATCH = 2,        // onsig
    SGIGNORE = 3,       // ignored by the shell
    SGHARDIGNORE = 4,   // ignored at start-up (or forced in a background child): stays ignored
    SGINHERITED = 5,    // some handler other than ignore was in place when first examined
};

using sighandler = void (*)(int);

int trapcmd(int argc, char** argv);        // the trap builtin
int setsignal(int signo);                  // install what signo needs now; sigaction's result or 0
void onsig(int signo);                     // handler for caught signals: records only
void runtraps();                           // run the traps of the signals that arrived; keeps $?
[[noreturn]] void exitshell(int status);   // EXIT trap, final flush, _exit(status)
void resettraps();                         // drop every trap that has a command (ignores stay)
void forceignore(int signo);               // ignore for good (background children)
void setintsigs(int on);                   // interactive handling of SIGINT, SIGQUIT, SIGTERM
sighandler currenthandler(int signo);      // handler now installed; "Sigaction system call failed"
void hardenignores();                      // shell restart: every SGIGNORE becomes SGHARDIGNORE

// module state
extern char* traptext[TRAPSLOTS];                     // heap; null = none, "" = ignore
extern unsigned char sigstate[TRAPSLOTS];             // SGNONE ... SGINHERITED
extern volatile sig_atomic_t sigarrived[TRAPSLOTS];   // a caught signal's trap is due
extern volatile sig_atomic_t trappending;             // at least one trap is due
extern volatile sig_atomic_t trapexitstatus;          // $? before the running trap action, or -1
