// main.cpp — the shell's spine: start-up stages, the outermost catch frame and the command loop.
#include "main.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "alias.h"
#include "cd.h"
#include "error.h"
#include "holders.h"
#include "eval.h"
#include "exec.h"
#include "expand.h"
#include "histedit.h"
#include "host.h"
#include "input.h"
#include "jobs.h"
#include "krv_paths.h"
#include "mail.h"
#include "memalloc.h"
#include "mystring.h"
#include "nodes.h"
#include "options.h"
#include "output.h"
#include "parser.h"
#include "redir.h"
#include "trap.h"
#include "var.h"

extern char** environ;

constinit int rootshell = 0;
constinit int shellpid = 0;
constinit int laststatus = 0;

static char ppidtext[12];   // the parent's process id, the value of PPID

// A login shell tells the system profile where the package lies: ZELNAR_ROOT is the install
// root as the host opens it, ending in '/'.  Left alone when no root is recorded.
static void setrootvar() {
    if (installroot() == nullptr) return;
    std::unique_ptr<char, decltype(&free)> root(rootpath(""), free);
    if (root != nullptr) assignvar("ZELNAR_ROOT", root.get(), 0);
}

// Start-up stages; an exception resumes with the work that follows its stage.
enum : int {
    STAGESTART = 0,        // before any start-up file
    STAGESYSPROFILE = 1,   // running the system profile
    STAGEPROFILE = 2,      // running the personal profile
    STAGEENV = 3,          // running the ENV file
    STAGECOMMANDS = 4,     // running commands
};

// A shell whose real and effective user or group ids differ was given privileges by a
// set-id bit. It gives them up before it reads any file or runs any command, since its
// input, environment and start-up files are all the caller's to choose; and it still does
// not run a file named by its environment.
static constinit int startedsetid = 0;

static void dropsetid() {
    if (getuid() == geteuid() && getgid() == getegid()) return;
    startedsetid = 1;
    // The saved ids too: with only the effective ones reset, the privileges could be taken
    // back by any command run in the shell itself.
    gid_t gid = getgid();
    uid_t uid = getuid();
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        static const char msg[] = "sh: cannot give up set-id privileges\n";
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
        _exit(2);
    }
}

static int privileged() {
    return startedsetid;
}

// Puts the shell back on its feet after an exception of the given kind reached the outermost
// frame: the restart runs the new script; an interactive top-level shell goes back to its
// prompt; any other shell ends. It runs inside the outermost frame, not in its catch
// handler, so that an interrupt or error arriving while it works is caught like any other
// and recovery simply starts again.
static void recover(int kind, int stage, stkmark* topmark) {
    if (kind == EXCRESTART) {
        shellpid = getpid();
        rootshell = 1;
        cmdstring = nullptr;
        // The restart dropped the unexported PPID; the script sees its parent's
        // (an exported read-only PPID stays as it is).
        shellvar* ppid = findvar("PPID");
        if (ppid == nullptr || (ppid->flags & VFREADONLY) == 0) {
            formatbuf(ppidtext, sizeof ppidtext, "%d", static_cast<int>(getppid()));
            assignvar("PPID", ppidtext, 0);
        }
    } else if (stage == STAGESTART || !iflag || rootshell == 0) {
        exitshell(2);
    } else {
        // The abandoned command failed: $? says so at the next prompt.
        laststatus = kind == EXCINTR ? INTRSTATUS : 2;
    }
    resetshell();
    if (kind == EXCINTR) {
        outstr2("\n");
        flushstream(stderrstream);
    }
    releasestack(topmark);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    clearintholds();   // may deliver an interrupt that arrived meanwhile: recovery runs again
}

// The personal profile of a login shell: $HOME/.profile, never a file of the directory the
// shell happens to start in.
static void runpersonalprofile() {
    const char* home = valueof("HOME");
    if (home == nullptr || *home == '\0') return;
    stackmarkguard mark;
    size_t len = strlen(home);
    char* path = static_cast<char*>(stackalloc(static_cast<int>(len + sizeof "/.profile")));
    memcpy(path, home, len);
    memcpy(path + len, "/.profile", sizeof "/.profile");
    runprofile(path);
}

// An interactive shell runs the file that ENV names once its value is expanded as the body
// of a here-document is (ENV='$HOME/.shrc'); scripts and -c strings do not run it.
static void runenvfile() {
    const char* env = valueof("ENV");
    if (env == nullptr || *env == '\0' || !iflag || privileged()) return;
    stackmarkguard mark;
    char* text = static_cast<char*>(stackalloc(static_cast<int>(strlen(env) + 1)));
    strcpy(text, env);
    cmdnode* word = parsebodytext(text);
    fieldlist list;
    initfieldlist(&list);
    expandword(word, &list, 0);
    if (list.head != nullptr && *list.head->text != '\0') runprofile(list.head->text);
}

// An interrupt returns only an interactive top-level shell to its prompt.
static bool interactivetop() {
    return rootshell == 1 && iflag;
}

void installcorehooks() {
    intrtoprompt = interactivetop;
    savederrorfd = savederrfd;
}

int shellmain(int argc, char** argv) {
    installcorehooks();
    stkmark topmark{};   // the allocator returns here after every exception
    int stage = STAGESTART;
    int pending = -1;     // kind of the exception to recover from, or -1
    int recovering = 0;   // set while recover runs
    int failures = 0;     // recoveries in a row that an error (not an interrupt) cut short
    for (;;) {
        try {
            if (pending >= 0) {
                int kind = pending;
                pending = -1;
                if (kind == EXCRESTART) stage = STAGEENV;
                recovering = 1;
                recover(kind, stage, &topmark);
                recovering = 0;
                failures = 0;
            }
            switch (stage) {
            case STAGESTART:
                dropsetid();
                shellpid = getpid();
                rootshell = 1;
                initshell();
                markstack(&topmark);
                startoptions(argc, argv);
                formatbuf(ppidtext, sizeof ppidtext, "%d", static_cast<int>(getppid()));
                assignvar("PPID", ppidtext, 0);
                initpwd();
                if (lflag) {
                    stage = STAGESYSPROFILE;
                    setrootvar();
                    char* profile = rootpath("/etc/profile");
                    if (profile != nullptr) {
                        heapholder owned(profile);
                        runprofile(profile);
                    }
                }
                [[fallthrough]];
            case STAGESYSPROFILE:
                if (lflag) {
                    stage = STAGEPROFILE;
                    runpersonalprofile();
                }
                [[fallthrough]];
            case STAGEPROFILE:
                stage = STAGEENV;
                runenvfile();
                [[fallthrough]];
            case STAGEENV:
                stage = STAGECOMMANDS;
                if (cmdstring != nullptr) evaltext(cmdstring);
                if (sflag || cmdstring == nullptr) cmdloop(1);
                exitshell(laststatus);
            default: cmdloop(1); exitshell(laststatus);
            }
        } catch (shellexception&) {
            // Nothing here may raise: the work of recovering is done at the top of the loop.
            if (recovering && exkind != EXCINTR && ++failures > 8)
                _exit(2);   // recovery itself keeps failing: give up rather than spin
            recovering = 0;
            pending = exkind;
        }
    }
}

void cmdloop(int top) {
    int eofs = 0;
    stkmark mark;
    markstack(&mark);
    for (;;) {
        if (trappending) runtraps();
        if (skipmode != 0 && !top) break;   // a trap action's return
        int interactive = 0;
        if (iflag && top) {
            interactive = 1;
            histload();
            histsave(stdinpartial());
            showjobs(1);
            ckmail(0);
            flushstream(stdoutstream);
        }
        cmdnode* n = parsecmd(interactive);
        if (interactive) histsave(stdinpartial());   // before the command runs, for other shells to see
        if (n == PARSEEOF) {
            if (!top || eofs >= 50) break;
            // ignoreeof holds only a shell that prompts: a script or a pipe ends the loop.
            if (stoppedwarning()) {
                eofs++;
            } else if (!Iflag || !interactive) {
                // End of input typed at the prompt: the parent's prompt starts a line of its own.
                if (interactive && isatty(0)) outstr2("\n");
                break;
            } else {
                outstr2("\nUse \"exit\" to leave shell.\n");
                eofs++;
            }
        } else if (n != nullptr && !noexecuting()) {
            stopwarned = stopwarned == 2 ? 1 : 0;
            eofs = 0;
            evaltree(n, 0);
        }
        releasestack(&mark);
        // A return ends the commands of a . file here, with the rest of the file unread.
        if (skipmode != 0 && !top) break;
    }
    releasestack(&mark);
}

// Run the commands of the input source just pushed, then pop it.
void runsource() {
    {
        onunwind pop([] {
            if (exkind != EXCRESTART) popinputsrc();
        });
        cmdloop(0);
    }
    popinputsrc();
}

// Open a file of commands and push it as the input source; 0 when it cannot be opened.
static int pushcmdfile(const char* path) {
    holdints();
    int fd = open(path, O_RDONLY);
    if (fd >= 0) useinputfd(fd, 1);
    releaseints();
    return fd >= 0;
}

void runprofile(const char* path) {
    if (!pushcmdfile(path)) return;
    // Its errors name the file, as a script's do.
    struct prefixguard {
        const char* saved = msgprefix;
        ~prefixguard() { msgprefix = saved; }
    } prefix;
    msgprefix = path;
    runsource();
}

void readcmdfile(const char* path) {
    if (!pushcmdfile(path)) error("Can't open %s", path);
    runsource();
}

// The file that `. name` reads: the name as given, from the current directory; a name
// without a slash that is not there is looked for along PATH (a readable regular file;
// entries that name builtins or function files hold nothing to read).  A name found
// nowhere is left as given, for its open to fail.
static const char* dotfile(const char* name) {
    const char* cursor = valueof("PATH");
    if (strchr(name, '/') != nullptr || cursor == nullptr) return name;
    if (access(name, F_OK) == 0 || errno != ENOENT) return name;
    while (char* c = pathnext(&cursor, name)) {
        struct stat st;
        if (pathoption == nullptr && stat(c, &st) == 0 && S_ISREG(st.st_mode) && access(c, R_OK) == 0)
            return c;
        stunalloc(c);
    }
    return name;
}

int dotbltin(int argc, char** argv) {
    laststatus = 0;
    if (argc < 2) return 0;
    const char* file = dotfile(argv[1]);
    openinputfile(file, 1);
    msgprefix = file;
    // While the file runs, a return ends it, break and continue count only the loops inside
    // it, and the operands after its name, if any, are its positional parameters.
    int ownparams = argc > 2;
    posparams saved = curparams;
    holdints();
    if (ownparams) {
        curparams.count = argc - 2;
        curparams.args = argv + 2;
        curparams.owned = 0;
        curparams.optword = nullptr;
    }
    dotdepth++;
    releaseints();
    {
        savedglobal<int> loops(loopdepth);
        loopdepth = 0;
        // A restart keeps the parameters it installed: they are the new script's.
        onunwind restore([&] {
            dotdepth--;
            if (!ownparams) return;
            if (exkind == EXCRESTART) {
                freeparams(&saved);
            } else {
                freeparams(&curparams);
                curparams = saved;
            }
        });
        runsource();
    }
    holdints();
    dotdepth--;
    if (ownparams) {
        freeparams(&curparams);
        curparams = saved;
    }
    releaseints();
    if (skipmode == LEAVEFUNC) {
        skipmode = 0;
        skiplevels = 0;
    }
    return laststatus;
}

int exitbltin(int argc, char** argv) {
    if (stoppedwarning()) return 1;
    if (argc > 1)
        laststatus = tonumber(argv[1]);
    else if (trapexitstatus >= 0)
        laststatus = trapexitstatus;   // inside a trap action: $? from before the action
    exitshell(laststatus);
}

void initshell() {
    initjobs();
    initinput();
    initvars();
    importenviron(environ);
}

void resetshell() {
    reclaimterminal();   // from a foreground job that an interrupt left unwaited for
    noerrexit = 0;
    skipmode = 0;
    loopdepth = 0;
    funcdepth = 0;
    dotdepth = 0;
    resetinput();
    resetparser();
    while (redirstack != nullptr)
        undoredirs();
    curout = stdoutstream;
    curerr = stderrstream;
    resetmemstream();
}

void reinitshell() {
    removeallaliases();
    laststatus = 0;
    dropfunctions();
    popallinputsrcs();
    for (int i = 0; i < NOPTS; i++)
        opttable[i].value = 0;
    applyoptions();
    forgetredirs();
    resettraps();
    hardenignores();
    dropprivatevars();
    lastbgpid = -1;
}
