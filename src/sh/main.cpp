// main.cpp — the shell's spine: start-up stages, the outermost catch frame and the command loop.
#include "main.h"

#include <csignal>
#include <unistd.h>

#include "error.h"
#include "memalloc.h"
#include "output.h"

constinit int rootshell = 0;
constinit int shellpid = 0;
constinit int laststatus = 0;

static char ppidtext[12];   // the parent's process id, the value of PPID

// Start-up stages; an exception resumes with the work that follows its stage.
enum : int {
    STAGESTART = 0,       // before any start-up file
    STAGESYSPROFILE = 1,  // running the system profile
    STAGEPROFILE = 2,     // running the personal profile
    STAGEENV = 3,         // running the ENV file
    STAGECOMMANDS = 4,    // running commands
};

int shellmain(int argc, char** argv) {
    (void)argc;
    (void)argv;
    stkmark topmark{};   // the allocator returns here after every exception
    int stage = STAGESTART;
    for (;;) {
        try {
            switch (stage) {
            case STAGESTART:
                shellpid = getpid();
                rootshell = 1;
                // FIXME: initshell() here (input buffer, built-in variables, environment import).
                markstack(&topmark);
                // FIXME: startoptions(argc, argv) here.
                formatbuf(ppidtext, sizeof ppidtext, "%d", static_cast<int>(getppid()));
                // FIXME: assignvar("PPID", ppidtext, 0); with the login option on, stage =
                // STAGESYSPROFILE and run the system profile (rootpath("/etc/profile")).
                [[fallthrough]];
            case STAGESYSPROFILE:
                // FIXME: with the login option on, stage = STAGEPROFILE; runprofile(".profile").
                [[fallthrough]];
            case STAGEPROFILE:
                stage = STAGEENV;
                // FIXME: run the ENV file when valueof("ENV") is set and non-empty.
                [[fallthrough]];
            case STAGEENV:
                stage = STAGECOMMANDS;
                // FIXME: evaltext(cmdstring) when a -c string was given.
                [[fallthrough]];
            default:
                // FIXME: the command loop goes here: cmdloop(1) when the stdin option is on or
                // there is no -c string; then exitshell(laststatus).
                flushboth();
                _exit(laststatus);
            }
        } catch (shellexception&) {
            if (exkind == EXCRESTART) {
                shellpid = getpid();
                rootshell = 1;
                stage = STAGEENV;
            } else if (stage == STAGESTART || rootshell == 0 /* FIXME: || the interactive option is off */) {
                flushboth();   // FIXME: exitshell(2)
                _exit(2);
            }
            // FIXME: resetshell() here.
            if (exkind == EXCINTR) {
                outchar('\n', curerr);
                flushstream(stderrstream);
            }
            releasestack(&topmark);
            clearintholds();
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
        }
    }
}
