// jobs.cpp — the job table, forking and waiting for children, job listings and job builtins.
#include "jobs.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "error.h"
#include "holders.h"
#include "input.h"
#include "main.h"
#include "memalloc.h"
#include "mystring.h"
#include "nodes.h"
#include "options.h"
#include "output.h"
#include "redir.h"
#include "trap.h"
#include "host.h"

constinit jobent *jobtable = nullptr;
constinit int jobcount = 0;
constinit int lastbgpid = -1;
constinit int stopwarned = 0;
// A child runs on with a copy of its parent's catch frames; a frame that resumes work after
// an error compares this with its value at entry, so that only the process that made the
// frame resumes there and an error in a child still ends the child.
constinit int forkdepth = 0;
constinit int jobcontrol = 0;

// Job control: the terminal (a descriptor of the shell's own), the shell's process group,
// the group that had the terminal before the shell took it, and the process that took it.
static constinit int ttyfd = -1;
static constinit pid_t shellpgrp = 0;
static constinit pid_t origpgrp = 0;
static constinit pid_t ttyowner = 0;
static constinit termios shellmodes{};   // the shell's terminal modes while a job runs
static constinit int jobseq = 0;         // counts background starts and stops, for the current job
static constinit int jobsigson = 0;      // the job-control signals are ignored (interactive, monitor)
static constinit int notifyon = 0;       // SIGCHLD is caught for the notify option
static constinit jobent *waitbltinjob = nullptr;   // the job wait is waiting for: not released under it
// Children of the job table not known to have ended, so that reapfinished asks the system
// only when one may have.  It starts at one for the children that the program this shell
// replaces may have left (execve keeps them); a wait that finds no child at all sets it to
// 0, as does fork in the child.  It may count too many (a job released while its process
// runs; the next wait puts that right), never too few.
static constinit int unreaped = 1;

// Command text of processes that have none; never freed.
static char noprocmd[] = "";

int *ttyfdholder(int fd) {
    return ttyfd >= 0 && ttyfd == fd ? &ttyfd : nullptr;
}

// Message for a signal number from the host table, or null when the signal has none.
static const char *signalmessage(int sig) {
    return sig > 0 && sig < HOSTNSIG ? sigmessages[sig] : nullptr;
}

jobent *makejob(cmdnode *, int nprocs) {
    int slot = 0;
    while (slot < jobcount && jobtable[slot].used)
        slot++;
    intholdguard hold;
    if (slot == jobcount) {
        // Grow by 4 slots; jobs whose process array is their own record follow the copy.
        jobent *grown = static_cast<jobent *>(mustalloc((jobcount + 4) * sizeof(jobent)));
        for (int k = 0; k < jobcount; k++) {
            grown[k] = jobtable[k];
            if (jobtable[k].procs == &jobtable[k].firstproc) grown[k].procs = &grown[k].firstproc;
        }
        for (int k = jobcount; k < jobcount + 4; k++) {
            std::memset(&grown[k], 0, sizeof(jobent));
            grown[k].procs = &grown[k].firstproc;
        }
        free(jobtable);
        jobtable = grown;
        jobcount += 4;
    }
    jobent *jp = &jobtable[slot];
    jp->state = JSRUNNING;
    jp->used = 1;
    jp->changed = 0;
    jp->ownpgrp = 0;
    jp->hasmodes = 0;
    jp->pipefail = pipefailflag;
    jp->recent = 0;
    jp->nprocs = 0;
    jp->procs = &jp->firstproc;
    if (nprocs >= 2) {
        onunwind unused([jp] { jp->used = 0; });
        jp->procs = static_cast<procstat *>(mustalloc(nprocs * sizeof(procstat)));
    }
    return jp;
}

void releasejob(jobent *jp) {
    holdints();
    for (int i = 0; i < jp->nprocs; i++) {
        if (jp->procs[i].cmd != noprocmd) free(jp->procs[i].cmd);
        jp->procs[i].cmd = noprocmd;
    }
    if (jp->procs != &jp->firstproc) free(jp->procs);
    jp->procs = &jp->firstproc;
    jp->nprocs = 0;
    jp->used = 0;
    releaseints();
}

// The shell's record of a child it started.
static void addproc(jobent *jp, cmdnode *node, int pid) {
    if (jp == nullptr) return;
    procstat *ps = &jp->procs[jp->nprocs];
    ps->pid = pid;
    ps->status = -1;
    ps->cmd = noprocmd;
    jp->nprocs++;
    unreaped++;
    if (iflag && rootshell && node != nullptr) ps->cmd = rendercmd(node);
}

// Makes pgrp the terminal's foreground group.  SIGTTOU is blocked meanwhile: the caller may
// already be outside the foreground group, and a trap on it must not stop the call.
static void settermgroup(pid_t pgrp) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(ttyfd, pgrp);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Hands the terminal to a foreground job that has just started.  An interrupt typed while
// the terminal was still the shell's reached the shell alone: it is meant for the job, and
// comes back to the shell when the job ends of it.
static void giveterminal(pid_t pgrp) {
    settermgroup(pgrp);
    if (intwaiting) {
        intwaiting = 0;
        killpg(pgrp, SIGINT);
    }
}

// Reaps the children that have ended without waiting for any other, so that finished
// background jobs hold no process slot; their statuses stay in the job table.  Never called
// between the processes of one job: a member that had ended would otherwise take the job's
// process group with it before the next member joins it.
static void reapfinished() {
    while (unreaped > 0 && dowait(0, nullptr) > 0) {}
}

void endchild(bool failed) {
    exitshell(failed ? 2 : laststatus);
}

int forkshell(jobent *jp, cmdnode *node, int mode) {
    int firstofjob = jp == nullptr || jp->nprocs == 0;
    if (firstofjob) reapfinished();
    // Under job control a job's processes form a group led by its first process, and a
    // foreground job gets the terminal; substitutions and here-document writers stay in
    // the shell's group.
    int ownterm = jobcontrol && mode != MODENOGROUP;
    int ownpgrp = ownterm || (rootshell && mode == MODEBG && mflag);
    pid_t group = firstofjob ? 0 : jp->procs[0].pid;
    if (ownterm && mode == MODEFG && firstofjob) tcgetattr(ttyfd, &shellmodes);
    // The child may be the terminal's foreground group before it gives the stop signals
    // back their default action (the shell ignores them): blocked until then, a ^Z in that
    // moment waits for it instead of being lost.
    sigset_t stops, mask;
    sigemptyset(&stops);
    if (ownterm) {
        sigaddset(&stops, SIGTSTP);
        sigaddset(&stops, SIGTTIN);
        sigaddset(&stops, SIGTTOU);
    }
    sigprocmask(SIG_BLOCK, &stops, &mask);
    holdints();
    pid_t pid = fork();
    if (pid < 0) {
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        releaseints();
        error("Cannot fork");
    }
    if (pid == 0) {
        int wastop = rootshell;
        rootshell = 0;
        forkdepth++;
        unreaped = 0;
        if (ownpgrp) {
            // Also done by the shell: whichever runs first, the group exists before the
            // child runs a program that could read the terminal.
            setpgid(0, group);
            if (ownterm && mode == MODEFG) settermgroup(getpgrp());
        }
        jobcontrol = 0;
        for (int i = 0; i < jobcount; i++)
            if (jobtable[i].used) releasejob(&jobtable[i]);
        closeinputscript();
        // The shell's saved descriptors are not the child's to restore: its EXIT trap must
        // write where the child's output goes (a pipe, a redirected group), not where the
        // shell's went before.
        forgetredirs();
        releaseints();
        resettraps();
        // Without job control a background job must not take the interrupt key or the
        // input meant for the shell; with it, the job is in a group of its own that the
        // terminal does not signal, and it stops when it reads before fg gives it the terminal.
        if (mode == MODEBG && !ownterm) {
            forceignore(SIGINT);
            forceignore(SIGQUIT);
            if (firstofjob && !stdinredirected()) {
                close(0);
                if (open("/dev/null", O_RDONLY) != 0) error("Can't open /dev/null");
            }
        }
        if (wastop && iflag) {
            setsignal(SIGINT);
            setsignal(SIGQUIT);
            setsignal(SIGTERM);
            setsignal(SIGCHLD);
            // A substitution stays in the shell's group, where nothing could resume it.
            if (mode != MODENOGROUP) {
                setsignal(SIGTSTP);
                setsignal(SIGTTIN);
                setsignal(SIGTTOU);
            }
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        return 0;
    }
    if (ownpgrp) {
        setpgid(pid, group != 0 ? group : pid);
        if (ownterm && mode == MODEFG && firstofjob) giveterminal(pid);
        if (jp != nullptr) jp->ownpgrp = 1;
    }
    if (mode == MODEBG) {
        lastbgpid = pid;
        if (jp != nullptr && firstofjob) jp->recent = ++jobseq;
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    addproc(jp, node, pid);
    releaseints();
    return pid;
}

// Starts a binary program in the foreground as a child of forkshell would, without copying
// the shell: the child shares the shell's memory until it executes the file (vfork), so it
// does only what such a child does before execve: close the script's descriptors, connect
// a substitution's pipe (pip, or null) to standard output, take the terminal under job
// control, and give the signals it would reset their default action.  Returns the pid, or 0
// when the program did not start; then nothing has changed and the caller forks as usual.
int spawnprogram(jobent *jp, cmdnode *node, const char *file, char **argv, char **envp, const int *pip) {
    int fds[17];
    int nfds = inputfds(fds, 16);
    if (nfds < 0) return 0;
    programstart plan{file, argv, envp, fds, nfds, -1, -1, {}};
    if (pip != nullptr) {
        fds[plan.nclose++] = pip[0];
        plan.outfd = pip[1];
    }
    // Under job control the program leads a process group of its own and takes the
    // terminal before it starts; a substitution's program stays in the shell's group.
    int ownterm = jobcontrol && pip == nullptr;
    if (ownterm) plan.termfd = ttyfd;
    // Caught signals get their default action in any case; of the ignored ones, a child of
    // an interactive top-level shell resets those that the shell alone ignores (the stop
    // signals not for a substitution, which stays in the shell's group).
    sigemptyset(&plan.sigdefault);
    for (int sig = 1; sig < HOSTNSIG; sig++)
        if (sigstate[sig] == SGCATCH) sigaddset(&plan.sigdefault, sig);
    if (rootshell && iflag) {
        const int shellonly[] = {SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};
        int n = pip == nullptr ? 5 : 2;
        for (int i = 0; i < n; i++)
            if (traptext[shellonly[i]] == nullptr && sigstate[shellonly[i]] == SGIGNORE)
                sigaddset(&plan.sigdefault, shellonly[i]);
    }
    reapfinished();
    if (ownterm) tcgetattr(ttyfd, &shellmodes);
    holdints();
    int pid = startprogram(&plan);
    if (pid > 0) {
        addproc(jp, node, pid);
        if (ownterm) {
            giveterminal(pid);   // the child took it already
            if (jp != nullptr) jp->ownpgrp = 1;
        }
    } else {
        pid = 0;
    }
    releaseints();
    return pid;
}

// Waits for any child; without block, returns 0 at once while children run and none has
// ended.  Under job control a child that stops is reported too.
static int waitchild(int block, int *status) {
    int flags = (block ? 0 : WNOHANG) | (jobcontrol ? WUNTRACED : 0);
    return waitpid(-1, status, flags);
}

// The kernel has no children left while some processes are still marked running (they were
// reaped elsewhere, e.g. with SIGCHLD ignored): mark them ended so that no wait loop spins.
static void markorphans() {
    holdints();
    for (int i = 0; i < jobcount; i++) {
        jobent *jp = &jobtable[i];
        if (!jp->used || jp->state != JSRUNNING) continue;
        for (int k = 0; k < jp->nprocs; k++)
            if (jp->procs[k].status == -1) jp->procs[k].status = 0;
        jp->state = JSDONE;
        jp->changed = 1;
    }
    releaseints();
}

static int stoppedstatus(int status) {
    return (status & 0xFF) == 0x7F;
}

// Write the report of a process killed by a signal: "pid: " when it is not the awaited job's.
static void reportsignal(int pid, int status, int withpid) {
    int sig = status & 0x7F;
    if (sig == 0 || sig == SIGINT || sig == SIGPIPE || stoppedstatus(status)) return;
    if (withpid) formatto(stderrstream, "%d: ", pid);
    const char *msg = signalmessage(sig);
    if (msg != nullptr)
        formatto(stderrstream, "%s", msg);
    else
        formatto(stderrstream, "Signal %d", sig);
    if (status & 0x80) formatto(stderrstream, " - core dumped");
    formatto(stderrstream, "\n");
    flushstream(stderrstream);
}

static void listjob(outstream *out, jobent *jp, char mark = 0);

// A background job that changed is reported at once with notify, while the shell waits for
// another job: the report goes to the error stream, whatever the shell's output is now.
static void notifynow(jobent *jp) {
    listjob(stderrstream, jp);
    jp->changed = 0;
    if (jp->state == JSDONE) releasejob(jp);
}

int dowait(int block, jobent *job) {
    int status = 0;
    int pid;
    for (;;) {
        pid = waitchild(block, &status);
        if (pid >= 0 || errno != EINTR) break;
        checkints();
    }
    if (pid < 0 && errno == ECHILD) unreaped = 0;
    if (pid <= 0) return pid;
    holdints();
    jobent *thisjob = nullptr;
    int wasalive = 0;
    for (int i = 0; i < jobcount; i++) {
        jobent *jp = &jobtable[i];
        if (!jp->used) continue;
        int running = 0, stopped = 0;
        for (int k = 0; k < jp->nprocs; k++) {
            procstat *ps = &jp->procs[k];
            if (ps->pid == -1) continue;
            if (ps->pid == pid) {
                wasalive = wasalive || ps->status == -1 || stoppedstatus(ps->status);
                ps->status = static_cast<int16_t>(status & 0xFFFF);
                thisjob = jp;
            }
            if (ps->status == -1)
                running = 1;
            else if (stoppedstatus(ps->status))
                stopped = 1;
        }
        if (!running && jp->nprocs > 0) {
            int state = stopped ? JSSTOPPED : JSDONE;
            if (jp->state != state) {
                jp->state = static_cast<uint8_t>(state);
                if (state == JSSTOPPED) jp->recent = ++jobseq;   // a job that stops becomes the current job
            }
        }
    }
    if (wasalive && !stoppedstatus(status) && unreaped > 0) unreaped--;
    if (!rootshell || !iflag || (job != nullptr && job == thisjob)) {
        reportsignal(pid, status, thisjob != job);
    } else if (thisjob != nullptr) {
        thisjob->changed = 1;
        if (block && notifying() && thisjob->recent != 0 && thisjob->state != JSRUNNING &&
            thisjob != waitbltinjob)
            notifynow(thisjob);
    }
    releaseints();
    return pid;
}

// Exit status of a process from its wait status: the code it exited with, or 128 plus the
// signal that ended it.
static int procexitstatus(int status) {
    int st = static_cast<uint16_t>(status);
    if ((st & 0xFF) == 0) return (st >> 8) & 0xFF;
    return (st & 0x7F) + 128;
}

// Exit status of a job from the wait status of its last process, or under pipefail of the
// last process that failed (0 when none did); a stopped job's is 128 plus the signal that
// stopped it.
static int jobstatus(const jobent *jp) {
    if (jp->state == JSSTOPPED) {
        for (int k = jp->nprocs - 1; k >= 0; k--)
            if (stoppedstatus(jp->procs[k].status)) return 128 + ((jp->procs[k].status >> 8) & 0x7F);
    }
    if (jp->nprocs == 0) return 0;
    if (jp->pipefail) {
        for (int k = jp->nprocs - 1; k >= 0; k--) {
            int status = procexitstatus(jp->procs[k].status);
            if (status != 0) return status;
        }
        return 0;
    }
    return procexitstatus(jp->procs[jp->nprocs - 1].status);
}

int waitforjob(jobent *jp) {
    holdints();
    while (jp->state == JSRUNNING) {
        if (jp->nprocs == 0) {   // no process was ever forked (the fork failed)
            jp->state = JSDONE;
            break;
        }
        if (dowait(1, jp) < 0) markorphans();
    }
    int st = jp->nprocs > 0 ? static_cast<uint16_t>(jp->procs[jp->nprocs - 1].status) : 0;
    int result = jobstatus(jp);
    if (jobcontrol && jp->ownpgrp) {
        // The shell takes the terminal back.  A job that stopped keeps its terminal modes for
        // when it resumes; after a stop or a kill the shell's own modes come back, since the
        // program could not restore them.
        settermgroup(shellpgrp);
        if (jp->state == JSSTOPPED) jp->hasmodes = tcgetattr(ttyfd, &jp->modes) == 0;
        if (jp->state == JSSTOPPED || (st & 0x7F) != 0) tcsetattr(ttyfd, TCSADRAIN, &shellmodes);
    }
    intwaiting = 0;
    if (jp->state == JSSTOPPED) {
        // Reported now, on a line of its own after the echoed ^Z.
        outstring("\n", stderrstream);
        listjob(stderrstream, jp);
        jp->changed = 0;
        releaseints();
        return result;
    }
    releasejob(jp);
    if ((st & 0x7F) == SIGINT) kill(getpid(), SIGINT);
    releaseints();
    return result;
}

// The status text of a process in a listing: empty while it runs, "Done" or "Exit N", or
// the message of the signal that killed or stopped it.
static void statustext(char *text, int size, int status) {
    text[0] = '\0';
    if (status == -1) return;
    int st = static_cast<uint16_t>(status);
    int sig = stoppedstatus(st) ? (st >> 8) & 0x7F : st & 0x7F;
    if ((st & 0xFF) == 0) {
        int code = (st >> 8) & 0xFF;
        if (code == 0)
            formatbuf(text, size, "Done");
        else
            formatbuf(text, size, "Exit %d", code);
        return;
    }
    const char *msg = signalmessage(sig);
    if (msg != nullptr)
        formatbuf(text, size, "%s", msg);
    else
        formatbuf(text, size, "Signal %d", sig);
    if (!stoppedstatus(st) && (st & 0x80)) {
        size_t len = strlen(text);
        formatbuf(text + len, size - static_cast<int>(len), " (core dumped)");
    }
}

static int jobnumber(const jobent *jp) {
    return static_cast<int>(jp - jobtable) + 1;
}

// One line per process: "[N] PID " (or the PID indented), the status text, blanks up to
// column 30, the command text.  The long form (mark: '+' for the current job, '-' for the
// previous one, else ' ') has the mark after "[N]" and says "Running" for a running process.
static void listjob(outstream *out, jobent *jp, char mark) {
    for (int k = 0; k < jp->nprocs; k++) {
        procstat *ps = &jp->procs[k];
        char text[64];
        if (k == 0 && mark != 0)
            formatbuf(text, sizeof text, "[%d] %c %d ", jobnumber(jp), mark, ps->pid);
        else if (k == 0)
            formatbuf(text, sizeof text, "[%d] %d ", jobnumber(jp), ps->pid);
        else
            formatbuf(text, sizeof text, mark != 0 ? "      %d " : "    %d ", ps->pid);
        outstring(text, out);
        int col = static_cast<int>(strlen(text));
        statustext(text, sizeof text, ps->status);
        if (mark != 0 && ps->status == -1) formatbuf(text, sizeof text, "Running");
        outstring(text, out);
        col += static_cast<int>(strlen(text));
        do {
            outchar(' ', out);
            col++;
        } while (col < 30);
        outstring(ps->cmd, out);
        outchar('\n', out);
    }
    flushstream(out);
}

void showjobs(int onlychanged) {
    reapfinished();
    // Listed for a command substitution, the jobs stay as they are: a substitution does not
    // change the shell, so a finished job can still be waited for afterwards.
    int keep = curout == memstream;
    for (int i = 0; i < jobcount; i++) {
        jobent *jp = &jobtable[i];
        if (!jp->used) continue;
        if (jp->nprocs == 0) {
            releasejob(jp);
            continue;
        }
        if (onlychanged && !jp->changed) continue;
        listjob(curout, jp);
        if (keep) continue;
        jp->changed = 0;
        if (jp->state == JSDONE) releasejob(jp);
    }
}

int notifying() {
    return bflag && iflag && rootshell;
}

int notifyjobs() {
    reapfinished();
    int reported = 0;
    for (int i = 0; i < jobcount; i++) {
        jobent *jp = &jobtable[i];
        if (jp->used && jp->changed && jp->recent != 0 && jp->nprocs > 0) {
            if (reported++ == 0) outstring("\n", stderrstream);
            notifynow(jp);
        }
    }
    return reported;
}

void bgstarted(jobent *jp) {
    if (iflag && rootshell && jp->nprocs > 0) {
        formatto(stderrstream, "[%d] %d\n", jobnumber(jp), jp->procs[jp->nprocs - 1].pid);
        flushstream(stderrstream);
    }
}

int stoppedwarning() {
    if (stopwarned != 0) return 0;
    for (int i = 0; i < jobcount; i++) {
        if (jobtable[i].used && jobtable[i].state == JSSTOPPED) {
            outstr2("You have stopped jobs.\n");
            stopwarned = 2;
            return 1;
        }
    }
    return 0;
}

// The current job (which 0) or the previous one (which 1): the jobs that stopped come
// before the others, and among those the one that stopped or went to the background last.
static jobent *currentjob(int which) {
    jobent *best[2] = {nullptr, nullptr};
    auto rank = [](const jobent *jp) { return (jp->state == JSSTOPPED ? 1LL << 32 : 0) + jp->recent; };
    for (int i = 0; i < jobcount; i++) {
        jobent *jp = &jobtable[i];
        if (!jp->used || jp->nprocs == 0 || jp->recent == 0) continue;
        if (best[0] == nullptr || rank(jp) > rank(best[0])) {
            best[1] = best[0];
            best[0] = jp;
        } else if (best[1] == nullptr || rank(jp) > rank(best[1])) {
            best[1] = jp;
        }
    }
    return best[which];
}

// Whether the command text of a job holds text.
static int jobmentions(const jobent *jp, const char *text) {
    for (int k = 0; k < jp->nprocs; k++)
        if (strstr(jp->procs[k].cmd, text) != nullptr) return 1;
    return 0;
}

jobent *findjob(const char *spec) {
    if (spec == nullptr) error("No current job");
    if (spec[0] == '%' && spec[1] >= '0' && spec[1] <= '9') {
        int n = tonumber(spec + 1);
        if (n >= 1 && n <= jobcount && jobtable[n - 1].used) return &jobtable[n - 1];
    } else if (spec[0] == '%' &&
               (strcmp(spec, "%%") == 0 || strcmp(spec, "%+") == 0 || strcmp(spec, "%-") == 0)) {
        jobent *jp = currentjob(spec[1] == '-');
        if (jp != nullptr) return jp;
        if (spec[1] != '-') error("No current job");
    } else if (spec[0] == '%') {
        int anywhere = spec[1] == '?';
        jobent *found = nullptr;
        for (int i = 0; i < jobcount; i++) {
            jobent *jp = &jobtable[i];
            if (!jp->used || jp->nprocs == 0) continue;
            if (anywhere ? jobmentions(jp, spec + 2) : hasprefix(spec + 1, jp->procs[0].cmd)) {
                if (found != nullptr) error("%s: ambiguous", spec);
                found = jp;
            }
        }
        if (found != nullptr) return found;
    } else if (alldigits(spec)) {
        int pid = atoi(spec);
        for (int i = 0; i < jobcount; i++) {
            jobent *jp = &jobtable[i];
            if (jp->used && jp->nprocs > 0 && jp->procs[jp->nprocs - 1].pid == pid) return jp;
        }
    }
    error("No such job: %s", spec);
}

// jobs [-l | -p] [job ...]: the jobs named, or every job.  -l writes the long form of the
// listing, -p only the pid of each job's first process (its process group leader under job
// control).  A finished job that is listed is forgotten as showjobs forgets it; -p reports
// no status, so it forgets nothing.
int jobsbltin(int, char **) {
    int form = 0;
    for (int c; (c = nextflag("lp")) != 0;)
        form = c;
    if (form == 0 && *argcursor == nullptr) {
        showjobs(0);
        return 0;
    }
    reapfinished();
    // The operands are all looked up before anything is listed: a bad one lists nothing.
    int njobs = 0;
    jobent **jobs;
    if (*argcursor == nullptr) {
        jobs = static_cast<jobent **>(stackalloc(static_cast<int>(sizeof *jobs) * (jobcount + 1)));
        for (int i = 0; i < jobcount; i++)
            if (jobtable[i].used && jobtable[i].nprocs > 0) jobs[njobs++] = &jobtable[i];
    } else {
        int n = 0;
        while (argcursor[n] != nullptr)
            n++;
        jobs = static_cast<jobent **>(stackalloc(static_cast<int>(sizeof *jobs) * n));
        for (int i = 0; i < n; i++) {
            jobent *jp = findjob(argcursor[i]);
            int seen = jp->nprocs == 0;
            for (int j = 0; j < njobs; j++)
                seen |= jobs[j] == jp;
            if (!seen) jobs[njobs++] = jp;
        }
    }
    const jobent *current = currentjob(0);
    const jobent *previous = currentjob(1);
    int keep = curout == memstream || form == 'p';
    for (int i = 0; i < njobs; i++) {
        jobent *jp = jobs[i];
        if (form == 'p')
            format1("%d\n", jp->procs[0].pid);
        else
            listjob(curout, jp, form == 'l' ? (jp == current ? '+' : jp == previous ? '-' : ' ') : 0);
    }
    if (!keep) {
        for (int i = 0; i < njobs; i++) {
            jobs[i]->changed = 0;
            if (jobs[i]->state == JSDONE) releasejob(jobs[i]);
        }
    }
    return 0;
}

int jobidbltin(int, char **argv) {
    jobent *jp = findjob(argv[1]);
    for (int i = 0; i < jp->nprocs; i++)
        format1(i + 1 < jp->nprocs ? "%d " : "%d\n", jp->procs[i].pid);
    return 0;
}

int waitbltin(int argc, char **argv) {
    jobent *job = argc > 1 ? findjob(argv[1]) : nullptr;
    for (;;) {
        if (job == nullptr) {
            int running = 0;
            for (int i = 0; i < jobcount; i++)
                if (jobtable[i].used && jobtable[i].state == JSRUNNING && jobtable[i].nprocs > 0) running = 1;
            if (!running) return 0;
        } else if (job->state != JSRUNNING || job->nprocs == 0) {
            int status = jobstatus(job);
            if (!iflag) releasejob(job);
            return status;
        }
        struct awaiting {
            explicit awaiting(jobent *jp) { waitbltinjob = jp; }
            ~awaiting() { waitbltinjob = nullptr; }
        } mark(job);
        if (dowait(1, nullptr) < 0) markorphans();
    }
}

// The job named by a builtin's operand, or the current job without one.
// A job whose fork failed has no process to resume or signal.
static jobent *operandjob(const char *spec) {
    jobent *jp = spec != nullptr ? findjob(spec) : currentjob(0);
    if (jp == nullptr) error("No current job");
    if (jp->nprocs == 0) error("No such job: %s", spec);
    return jp;
}

// Writes the command text of a job: its processes' texts joined as a pipeline.
static void jobtext(const jobent *jp) {
    for (int k = 0; k < jp->nprocs; k++) {
        if (k > 0) outstr1(" | ");
        outstr1(jp->procs[k].cmd);
    }
}

// Lets a stopped job go on, in the foreground (with the terminal and the terminal modes
// it stopped with) or in the background.
static void resumejob(jobent *jp, int foreground) {
    intholdguard hold;
    pid_t pgrp = jp->procs[0].pid;
    if (foreground) {
        jp->recent = 0;
        if (jp->ownpgrp) {
            tcgetattr(ttyfd, &shellmodes);
            if (jp->hasmodes) tcsetattr(ttyfd, TCSADRAIN, &jp->modes);
            settermgroup(pgrp);
        }
    } else {
        jp->recent = ++jobseq;
    }
    if (jp->state != JSSTOPPED) return;
    if (jp->ownpgrp) {
        killpg(pgrp, SIGCONT);
    }
    for (int k = 0; k < jp->nprocs; k++) {
        procstat *ps = &jp->procs[k];
        if (!stoppedstatus(ps->status)) continue;
        if (!jp->ownpgrp) kill(ps->pid, SIGCONT);
        ps->status = -1;
    }
    jp->state = JSRUNNING;
    jp->changed = 0;
}

int fgbltin(int argc, char **argv) {
    if (!jobcontrol) error("No job control");
    jobent *jp = operandjob(argc > 1 ? argv[1] : nullptr);
    jobtext(jp);
    outstr1("\n");
    flushstream(curout);
    resumejob(jp, 1);
    return waitforjob(jp);
}

int bgbltin(int argc, char **argv) {
    if (!jobcontrol) error("No job control");
    char **ap = argv + 1;
    do {
        jobent *jp = operandjob(*ap);
        if (jp->state == JSSTOPPED) {
            resumejob(jp, 0);
            format1("[%d] ", jobnumber(jp));
            jobtext(jp);
            outstr1("\n");
        }
    } while (argc > 1 && *++ap != nullptr);
    return 0;
}

// A signal operand of kill: a number, or a name with or without SIG.
static int signaloperand(const char *text) {
    int sig = -1;
    if (alldigits(text))
        sig = strlen(text) <= 9 ? atoi(text) : -1;   // nine digits fit an int
    else
        sig = signumber(text);
    if (sig < 0 || sig >= HOSTNSIG) error("%s: bad signal", text);
    return sig;
}

// kill -l: the names of the signals, or for each operand (a signal number, or an exit
// status above 128 of a process a signal ended) its name, and for a name its number.
static int listsignals(char **ap) {
    if (*ap == nullptr) {
        for (int sig = 1; sig < HOSTNSIG; sig++)
            if (signames[sig] != nullptr) format1("%s\n", signames[sig]);
        return 0;
    }
    for (; *ap != nullptr; ap++) {
        if (!alldigits(*ap)) {
            format1("%d\n", signaloperand(*ap));
            continue;
        }
        int n = strlen(*ap) <= 9 ? atoi(*ap) : -1;
        if (n > 128) n -= 128;
        if (n <= 0 || n >= HOSTNSIG || signames[n] == nullptr) error("%s: bad signal", *ap);
        format1("%s\n", signames[n]);
    }
    return 0;
}

// Sends sig to the processes of a job that have not ended: to its group when it has one.
// A stopped job is also continued after a signal that should end it.
static int signaljob(jobent *jp, int sig) {
    int sent = 0;
    if (jp->ownpgrp && jp->state != JSDONE) {
        sent = killpg(jp->procs[0].pid, sig) == 0;
    } else {
        errno = ESRCH;
        for (int k = 0; k < jp->nprocs; k++) {
            procstat *ps = &jp->procs[k];
            if ((ps->status == -1 || stoppedstatus(ps->status)) && kill(ps->pid, sig) == 0) sent = 1;
        }
    }
    if (sent && jp->state == JSSTOPPED && (sig == SIGTERM || sig == SIGHUP)) return signaljob(jp, SIGCONT);
    if (sent && sig == SIGCONT && jp->state == JSSTOPPED)
        resumejob(jp, 0);   // runs on in the background, as after bg
    return sent;
}

static const char killusage[] = "usage: kill [-s signal | -signal] pid | %job ... or kill -l [status ...]";

int killbltin(int, char **argv) {
    char **ap = argv + 1;
    int sig = SIGTERM;
    if (*ap != nullptr && (*ap)[0] == '-' && (*ap)[1] != '\0') {
        const char *opt = *ap + 1;
        if (strcmp(opt, "l") == 0) return listsignals(ap + 1);
        if (strcmp(opt, "s") == 0) {
            if (ap[1] == nullptr) error("%s", killusage);
            sig = signaloperand(ap[1]);
            ap += 2;
        } else if (strcmp(opt, "-") != 0) {
            sig = signaloperand(opt);
            ap++;
        }
        if (*ap != nullptr && strcmp(*ap, "--") == 0) ap++;
    }
    if (*ap == nullptr) error("%s", killusage);
    int status = 0;
    for (; *ap != nullptr; ap++) {
        const char *op = *ap;
        int sent;
        if (op[0] == '%') {
            sent = signaljob(operandjob(op), sig);
        } else {
            const char *digits = op[0] == '-' ? op + 1 : op;
            if (!alldigits(digits) || *digits == '\0' || strlen(digits) > 10 ||
                strtol(digits, nullptr, 10) > 0x7FFFFFFF)
                error("Illegal number: %s", op);
            pid_t pid = static_cast<pid_t>(strtol(op, nullptr, 10));
            sent = kill(pid, sig) == 0;
        }
        if (!sent) {
            int e = errno;
            formatto(curerr, "%s: %s: %s\n", msgprefix != nullptr ? msgprefix : "kill", op, strerror(e));
            flushstream(curerr);
            status = 1;
        }
    }
    return status;
}

// The signals of job control: ignored by an interactive top-level shell with monitor on
// (setsignal decides), given back their actions otherwise.
static void jobsignals(int on) {
    if (on == jobsigson) return;
    jobsigson = on;
    setsignal(SIGTSTP);
    setsignal(SIGTTIN);
    setsignal(SIGTTOU);
}

// Takes the terminal for job control: waits, stopped, until a shell that started this one
// in the background brings it to the foreground, then makes the shell a process group of
// its own and the terminal's foreground group.  0 when there is no terminal to control.
static int taketerminal() {
    int fd = isatty(2) ? 2 : isatty(0) ? 0 : -1;
    if (fd < 0) return 0;
    if (ttyfd < 0 && (ttyfd = fcntl(fd, F_DUPFD_CLOEXEC, 10)) < 0) return 0;
    for (int tries = 0;; tries++) {
        pid_t fg = tcgetpgrp(ttyfd);
        if (fg < 0) return 0;   // not the controlling terminal of this session
        if (fg == getpgrp()) break;
        if (tries == 100) {
            outstr2("sh: can't access tty; job control turned off\n");
            return 0;
        }
        struct sigaction dfl {
        }, old{};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGTTIN, &dfl, &old);
        kill(0, SIGTTIN);
        sigaction(SIGTTIN, &old, nullptr);
    }
    pid_t pid = getpid();
    origpgrp = getpgrp();
    if (origpgrp != pid && setpgid(0, pid) < 0) return 0;
    settermgroup(pid);
    shellpgrp = pid;
    ttyowner = pid;
    tcgetattr(ttyfd, &shellmodes);
    return 1;
}

void reclaimterminal() {
    if (jobcontrol) settermgroup(shellpgrp);
}

void restoreterminal() {
    if (ttyowner == 0 || ttyowner != getpid()) return;
    ttyowner = 0;
    if (origpgrp != shellpgrp) {
        settermgroup(origpgrp);
        setpgid(0, origpgrp);
    }
}

void setmonitor(int on) {
    int interactive = iflag && rootshell;
    jobsignals(on && interactive);
    int notify = bflag && interactive;
    if (notify != notifyon) {
        notifyon = notify;
        setsignal(SIGCHLD);
    }
    if (on && interactive && !jobcontrol)
        jobcontrol = taketerminal();
    else if (!(on && interactive) && jobcontrol) {
        jobcontrol = 0;
        restoreterminal();
    }
}

void initjobs() {
    // Inherited as ignored, SIGCHLD would make the system reap the children itself: every
    // wait would fail and every command would seem to succeed.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
}

// Rendering of command text: one 200-byte buffer, a budget of 196 characters.
static char *rendpos;
static int rendleft;

static void renderstr(const char *s) {
    renderword(s);
}

static void rendernumber(int n) {
    char digits[12];
    formatbuf(digits, sizeof digits, "%d", n);
    renderstr(digits);
}

void renderword(const char *s) {
    if (rendleft <= 0) return;
    int kind = 0;
    for (; *s != '\0'; s++) {
        int c = static_cast<unsigned char>(*s);
        if (c == CTLCMDSUB || c == CTLCMDSUBQ) continue;
        if (rendleft <= 0) {
            memcpy(rendpos, "...", 3);
            rendpos += 3;
            return;
        }
        if (c == CTLLIT) {
            if (s[1] == '\0') break;
            s++;
            c = static_cast<unsigned char>(*s);
        } else if (c == CTLPARAM) {
            if (s[1] == '\0') break;
            if (s[2] == '=' && static_cast<unsigned char>(s[1]) == (PARAMPLAIN | PARAMINQUOTES)) {
                // A parameter without a name: the mark of an empty pair of quotes.
                for (const char *q = "\"\""; *q != '\0' && rendleft > 0; q++) {
                    *rendpos++ = *q;
                    rendleft--;
                }
                s += 2;
                continue;
            }
            s++;
            kind = static_cast<unsigned char>(*s) & PARAMKINDMASK;
            if (kind < PARAMPLAIN || kind > PARAMTRIMPREFIXMAX) kind = PARAMPLAIN;
            const char *open = kind == PARAMLENGTH ? "${#" : "${";
            for (const char *o = open; *o != '\0' && rendleft > 0; o++) {
                *rendpos++ = *o;
                rendleft--;
            }
            continue;
        } else if (c == '=' && kind != 0) {
            // The operator after the name; the colon flag is not shown.
            static const char *const ops[] = {"", "}", "-", "+", "?", "=", "", "%", "%%", "#", "##"};
            for (const char *op = ops[kind]; *op != '\0' && rendleft > 0; op++) {
                *rendpos++ = *op;
                rendleft--;
            }
            kind = 0;
            continue;
        } else if (c == CTLPARAMEND) {
            c = '}';
        }
        *rendpos++ = static_cast<char>(c);
        rendleft--;
    }
}

static const char *redirop(int kind) {
    switch (kind) {
    case NTOFILE: return ">";
    case NAPPENDFILE: return ">>";
    case NCLOBBER: return ">|";
    case NFROMFILE: return "<";
    case NRDWR: return "<>";
    case NDUPOUT: return ">&";
    case NDUPIN: return "<&";
    default: return "<<...";
    }
}

static void rendernode(cmdnode *n) {
    if (n == nullptr) return;
    switch (n->kind) {
    case NSEQ:
        rendernode(n->npair.left);
        renderstr("; ");
        rendernode(n->npair.right);
        break;
    case NSIMPLE: {
        const char *sep = "";
        for (cmdnode *w = n->nsimple.args; w != nullptr; w = w->nword.next) {
            renderstr(sep);
            rendernode(w);
            sep = " ";
        }
        for (cmdnode *r = n->nsimple.redirs; r != nullptr; r = r->nfile.next) {
            renderstr(" ");
            rendernode(r);
        }
        break;
    }
    case NPIPELINE: {
        const char *sep = "";
        for (treelist *t = n->npipe.cmds; t != nullptr; t = t->next) {
            renderstr(sep);
            rendernode(t->tree);
            sep = " | ";
        }
        break;
    }
    case NREDIRECTED:
    case NASYNC: rendernode(n->nredir.body); break;
    case NSUBSHELL:
        renderstr("(");
        rendernode(n->nredir.body);
        renderstr(")");
        break;
    case NANDIF:
        rendernode(n->npair.left);
        renderstr(" && ");
        rendernode(n->npair.right);
        break;
    case NORIF:
        rendernode(n->npair.left);
        renderstr(" || ");
        rendernode(n->npair.right);
        break;
    case NIF:
        renderstr("if ");
        rendernode(n->nif.cond);
        renderstr("; then ");
        rendernode(n->nif.thenpart);
        renderstr("...");
        break;
    case NWHILE:
    case NUNTIL:
        renderstr(n->kind == NWHILE ? "while " : "until ");
        rendernode(n->npair.left);
        renderstr("; do ");
        rendernode(n->npair.right);
        renderstr("; done");
        break;
    case NFOR:
        renderstr("for ");
        renderstr(n->nfor.var);
        renderstr(" in ...");
        break;
    case NCASE:
        renderstr("case ");
        renderstr(n->ncase.subject->nword.text);
        renderstr(" in ...");
        break;
    case NFUNCDEF:
        renderstr(n->nfuncdef.name);
        renderstr("() ...");
        break;
    case NWORD: renderstr(n->nword.text); break;
    case NTOFILE:
    case NAPPENDFILE:
    case NCLOBBER:
    case NFROMFILE:
    case NRDWR: {
        int deffd = n->kind == NFROMFILE || n->kind == NRDWR ? 0 : 1;
        if (n->nfile.fd != deffd) rendernumber(n->nfile.fd);
        renderstr(redirop(n->kind));
        rendernode(n->nfile.target);
        break;
    }
    case NDUPOUT:
    case NDUPIN: {
        int deffd = n->kind == NDUPIN ? 0 : 1;
        if (n->ndup.fd != deffd) rendernumber(n->ndup.fd);
        renderstr(redirop(n->kind));
        if (n->ndup.dupfd == DUPEXPANDED) {
            rendernode(n->ndup.target);
        } else if (n->ndup.dupfd == -1) {
            renderstr("-");
        } else {
            rendernumber(n->ndup.dupfd);
        }
        break;
    }
    case NHEREDOC:
    case NHEREDOCX: renderstr("<<..."); break;
    case NCASEITEM:
    case NNEGATE: renderstr("???"); break;
    }
}

char *rendercmd(cmdnode *node) {
    char *text = static_cast<char *>(mustalloc(200));
    rendpos = text;
    rendleft = 196;
    rendernode(node);
    *rendpos = '\0';
    return text;
}
