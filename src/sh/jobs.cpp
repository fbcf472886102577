// jobs.cpp — the job table, forking and waiting for children, job listings and job builtins.
#include "jobs.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "error.h"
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

// Command text of processes that have none; never freed.
static char noprocmd[] = "";

// Message for a signal number from the host table, or null when the signal has none.
static const char *signalmessage(int sig) {
    return sig > 0 && sig < HOSTNSIG ? sigmessages[sig] : nullptr;
}

jobent *makejob(cmdnode *, int nprocs) {
    int slot = 0;
    while (slot < jobcount && jobtable[slot].used)
        slot++;
    holdints();
    if (slot == jobcount) {
        // Grow by 4 slots; jobs whose process array is their own record follow the copy.
        jobent *grown = static_cast<jobent *>(mustalloc((jobcount + 4) * sizeof(jobent)));
        for (int k = 0; k < jobcount; k++) {
            grown[k] = jobtable[k];
            if (jobtable[k].procs == &jobtable[k].firstproc)
                grown[k].procs = &grown[k].firstproc;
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
    jp->nprocs = 0;
    jp->procs = &jp->firstproc;
    if (nprocs >= 2) {
        try {
            jp->procs = static_cast<procstat *>(mustalloc(nprocs * sizeof(procstat)));
        } catch (shellexception &) {
            jp->used = 0;
            throw;
        }
    }
    releaseints();
    return jp;
}

void releasejob(jobent *jp) {
    holdints();
    for (int i = 0; i < jp->nprocs; i++) {
        if (jp->procs[i].cmd != noprocmd)
            free(jp->procs[i].cmd);
        jp->procs[i].cmd = noprocmd;
    }
    if (jp->procs != &jp->firstproc)
        free(jp->procs);
    jp->procs = &jp->firstproc;
    jp->nprocs = 0;
    jp->used = 0;
    releaseints();
}

// The shell's record of a child it started.
static void addproc(jobent *jp, cmdnode *node, int pid) {
    if (jp == nullptr)
        return;
    procstat *ps = &jp->procs[jp->nprocs];
    ps->pid = pid;
    ps->status = -1;
    ps->cmd = noprocmd;
    jp->nprocs++;
    if (iflag && rootshell && node != nullptr)
        ps->cmd = rendercmd(node);
}

int forkshell(jobent *jp, cmdnode *node, int mode) {
    holdints();
    pid_t pid = fork();
    if (pid < 0) {
        releaseints();
        error("Cannot fork");
    }
    if (pid == 0) {
        int wastop = rootshell;
        int firstofjob = jp == nullptr || jp->nprocs == 0;
        rootshell = 0;
        forkdepth++;
        for (int i = 0; i < jobcount; i++)
            if (jobtable[i].used)
                releasejob(&jobtable[i]);
        closeinputscript();
        // The shell's saved descriptors are not the child's to restore: its EXIT trap must
        // write where the child's output goes (a pipe, a redirected group), not where the
        // shell's went before.
        forgetredirs();
        releaseints();
        resettraps();
        if (mode == MODEBG) {
            forceignore(SIGINT);
            forceignore(SIGQUIT);
            if (firstofjob && !stdinredirected()) {
                close(0);
                if (open("/dev/null", O_RDONLY) != 0)
                    error("Can't open /dev/null");
            }
        }
        if (wastop && iflag) {
            setsignal(SIGINT);
            setsignal(SIGQUIT);
            setsignal(SIGTERM);
        }
        return 0;
    }
    // Only background jobs get a process group of their own: the shell does not hand the
    // terminal to a job, so a foreground child outside the terminal's foreground group could
    // neither read it (it would stop, and a stop is never reported) nor get the interrupt key.
    if (rootshell && mode == MODEBG && mflag) {
        int group = jp != nullptr && jp->nprocs > 0 ? jp->procs[0].pid : pid;
        setpgid(pid, group);
    }
    if (mode == MODEBG)
        lastbgpid = pid;
    addproc(jp, node, pid);
    releaseints();
    return pid;
}

// Starts a binary program in the foreground as a child of forkshell would, without copying
// the shell: the child shares the shell's memory until it executes the file (vfork), so it
// does only what such a child does before execve: close the script's descriptors, connect
// a substitution's pipe (pip, or null) to standard output, and give the signals it would
// reset their default action.  Returns the pid, or 0 when the program did not start; then
// nothing has changed and the caller forks as usual.
int spawnprogram(jobent *jp, cmdnode *node, const char *file, char **argv, char **envp, const int *pip) {
    int fds[16];
    int nfds = inputfds(fds, 16);
    if (nfds < 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return 0;
    }
    int ok = 1;
    for (int i = 0; i < nfds; i++)
        ok = ok && posix_spawn_file_actions_addclose(&actions, fds[i]) == 0;
    if (pip != nullptr) {
        ok = ok && posix_spawn_file_actions_addclose(&actions, pip[0]) == 0;
        if (pip[1] != 1)
            ok = ok && posix_spawn_file_actions_adddup2(&actions, pip[1], 1) == 0 &&
                 posix_spawn_file_actions_addclose(&actions, pip[1]) == 0;
    }
    // Caught signals get their default action in any case; of the ignored ones, a child of
    // an interactive top-level shell resets the two that the shell alone ignores.
    sigset_t deflt;
    sigemptyset(&deflt);
    if (rootshell && iflag) {
        if (traptext[SIGQUIT] == nullptr && sigstate[SIGQUIT] == SGIGNORE)
            sigaddset(&deflt, SIGQUIT);
        if (traptext[SIGTERM] == nullptr && sigstate[SIGTERM] == SGIGNORE)
            sigaddset(&deflt, SIGTERM);
    }
    ok = ok && posix_spawnattr_setsigdefault(&attr, &deflt) == 0 &&
         posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = 0;
    if (ok) {
        holdints();
        if (posix_spawn(&pid, file, &actions, &attr, argv, envp) == 0)
            addproc(jp, node, pid);
        else
            pid = 0;
        releaseints();
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocking wait only: a non-blocking call returns 0 at once.
static int waitchild(int block, int *status) {
    if (!block)
        return 0;
    return wait(status);
}

// The kernel has no children left while some processes are still marked running (they were
// reaped elsewhere, e.g. with SIGCHLD ignored): mark them ended so that no wait loop spins.
static void markorphans() {
    holdints();
    for (int i = 0; i < jobcount; i++) {
        jobent *jp = &jobtable[i];
        if (!jp->used || jp->state != JSRUNNING)
            continue;
        for (int k = 0; k < jp->nprocs; k++)
            if (jp->procs[k].status == -1)
                jp->procs[k].status = 0;
        jp->state = JSDONE;
        jp->changed = 1;
    }
    releaseints();
}

// Write the report of a process killed by a signal: "pid: " when it is not the awaited job's.
static void reportsignal(int pid, int status, int withpid) {
    int sig = status & 0x7F;
    if (sig == 0 || sig == SIGINT || sig == SIGPIPE)
        return;
    if (withpid)
        formatto(stderrstream, "%d: ", pid);
    const char *msg = signalmessage(sig);
    if (msg != nullptr)
        formatto(stderrstream, "%s", msg);
    else
        formatto(stderrstream, "Signal %d", sig);
    if (status & 0x80)
        formatto(stderrstream, " - core dumped");
    formatto(stderrstream, "\n");
    flushstream(stderrstream);
}

int dowait(int block, jobent *job) {
    int status = 0;
    int pid;
    for (;;) {
        pid = waitchild(block, &status);
        if (pid >= 0 || errno != EINTR)
            break;
        checkints();
    }
    if (pid <= 0)
        return pid;
    holdints();
    jobent *thisjob = nullptr;
    for (int i = 0; i < jobcount; i++) {
        jobent *jp = &jobtable[i];
        if (!jp->used)
            continue;
        int running = 0, stopped = 0;
        for (int k = 0; k < jp->nprocs; k++) {
            procstat *ps = &jp->procs[k];
            if (ps->pid == -1)
                continue;
            if (ps->pid == pid) {
                ps->status = static_cast<int16_t>(status & 0xFFFF);
                thisjob = jp;
            }
            if (ps->status == -1)
                running = 1;
            else if ((ps->status & 0xFF) == 0x7F)
                stopped = 1;
        }
        if (!running && jp->nprocs > 0) {
            int state = stopped ? JSSTOPPED : JSDONE;
            if (jp->state != state)
                jp->state = state;
        }
    }
    if (!rootshell || !iflag || (job != nullptr && job == thisjob))
        reportsignal(pid, status, thisjob != job);
    else if (thisjob != nullptr)
        thisjob->changed = 1;
    releaseints();
    return pid;
}

// Exit status of a job from the wait status of its last process.
static int jobstatus(const jobent *jp) {
    int st = jp->nprocs > 0 ? static_cast<uint16_t>(jp->procs[jp->nprocs - 1].status) : 0;
    if ((st & 0xFF) == 0)
        return (st >> 8) & 0xFF;
    return (st & 0x7F) + 128;
}

int waitforjob(jobent *jp) {
    holdints();
    while (jp->state == JSRUNNING) {
        if (jp->nprocs == 0) {  // no process was ever forked (the fork failed)
            jp->state = JSDONE;
            break;
        }
        if (dowait(1, jp) < 0)
            markorphans();
    }
    int st = jp->nprocs > 0 ? static_cast<uint16_t>(jp->procs[jp->nprocs - 1].status) : 0;
    int result = jobstatus(jp);
    releasejob(jp);
    intwaiting = 0;
    if ((st & 0x7F) == SIGINT)
        kill(getpid(), SIGINT);
    releaseints();
    return result;
}

void showjobs(int onlychanged) {
    while (dowait(0, nullptr) > 0) {
    }
    // Listed for a command substitution, the jobs stay as they are: a substitution does not
    // change the shell, so a finished job can still be waited for afterwards.
    int keep = curout == memstream;
    for (int i = 0; i < jobcount; i++) {
        jobent *jp = &jobtable[i];
        if (!jp->used)
            continue;
        if (jp->nprocs == 0) {
            releasejob(jp);
            continue;
        }
        if (onlychanged && !jp->changed)
            continue;
        for (int k = 0; k < jp->nprocs; k++) {
            procstat *ps = &jp->procs[k];
            char text[64];
            if (k == 0)
                formatbuf(text, sizeof text, "[%d] %d ", i + 1, ps->pid);
            else
                formatbuf(text, sizeof text, "    %d ", ps->pid);
            outstr1(text);
            int col = static_cast<int>(strlen(text));
            text[0] = '\0';
            if (ps->status != -1) {
                int st = static_cast<uint16_t>(ps->status);
                if ((st & 0xFF) == 0) {
                    formatbuf(text, sizeof text, "Exit %d", (st >> 8) & 0xFF);
                } else {
                    const char *msg = signalmessage(st & 0x7F);
                    if (msg != nullptr)
                        formatbuf(text, sizeof text, "%s", msg);
                    else
                        formatbuf(text, sizeof text, "Signal %d", st & 0x7F);
                }
                if (st & 0x80) {
                    size_t len = strlen(text);
                    formatbuf(text + len, sizeof text - len, " (core dumped)");
                }
            }
            outstr1(text);
            col += static_cast<int>(strlen(text));
            do {
                outchar(' ', curout);
                col++;
            } while (col < 30);
            outstr1(ps->cmd);
            outchar('\n', curout);
        }
        flushstream(curout);
        if (keep)
            continue;
        jp->changed = 0;
        if (jp->state == JSDONE)
            releasejob(jp);
    }
}

int stoppedwarning() {
    if (stopwarned != 0)
        return 0;
    for (int i = 0; i < jobcount; i++) {
        if (jobtable[i].used && jobtable[i].state == JSSTOPPED) {
            outstr2("You have stopped jobs.\n");
            stopwarned = 2;
            return 1;
        }
    }
    return 0;
}

jobent *findjob(const char *spec) {
    if (spec == nullptr)
        error("No current job");
    if (spec[0] == '%' && spec[1] >= '0' && spec[1] <= '9') {
        int n = tonumber(spec + 1);
        if (n >= 1 && n <= jobcount && jobtable[n - 1].used)
            return &jobtable[n - 1];
    } else if (spec[0] == '%') {
        jobent *found = nullptr;
        for (int i = 0; i < jobcount; i++) {
            jobent *jp = &jobtable[i];
            if (jp->used && jp->nprocs > 0 && hasprefix(spec + 1, jp->procs[0].cmd)) {
                if (found != nullptr)
                    error("%s: ambiguous", spec);
                found = jp;
            }
        }
        if (found != nullptr)
            return found;
    } else if (alldigits(spec)) {
        int pid = atoi(spec);
        for (int i = 0; i < jobcount; i++) {
            jobent *jp = &jobtable[i];
            if (jp->used && jp->nprocs > 0 && jp->procs[jp->nprocs - 1].pid == pid)
                return jp;
        }
    }
    error("No such job: %s", spec);
}

int jobsbltin(int, char **) {
    showjobs(0);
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
                if (jobtable[i].used && jobtable[i].state == JSRUNNING && jobtable[i].nprocs > 0)
                    running = 1;
            if (!running)
                return 0;
        } else if (job->state != JSRUNNING || job->nprocs == 0) {
            int status = jobstatus(job);
            if (!iflag)
                releasejob(job);
            return status;
        }
        if (dowait(1, nullptr) < 0)
            markorphans();
    }
}

void setmonitor(int) {}

// Rendering of command text: one 200-byte buffer, a budget of 196 characters.
static char *rendpos;
static int rendleft;

static void renderstr(const char *s) {
    renderword(s);
}

void renderword(const char *s) {
    if (rendleft <= 0)
        return;
    int kind = 0;
    for (; *s != '\0'; s++) {
        int c = static_cast<unsigned char>(*s);
        if (c == CTLCMDSUB || c == CTLCMDSUBQ)
            continue;
        if (rendleft <= 0) {
            memcpy(rendpos, "...", 3);
            rendpos += 3;
            return;
        }
        if (c == CTLLIT) {
            if (s[1] == '\0')
                break;
            s++;
            c = static_cast<unsigned char>(*s);
        } else if (c == CTLPARAM) {
            if (s[1] == '\0')
                break;
            s++;
            kind = static_cast<unsigned char>(*s) & PARAMKINDMASK;
            if (kind < PARAMPLAIN || kind > PARAMTRIMPREFIXMAX)
                kind = PARAMPLAIN;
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
    case NDUPOUT: return ">&";
    case NDUPIN: return "<&";
    default: return "<<...";
    }
}

static void rendernode(cmdnode *n) {
    if (n == nullptr)
        return;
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
    case NASYNC:
        rendernode(n->nredir.body);
        break;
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
    case NWORD:
        renderstr(n->nword.text);
        break;
    case NTOFILE:
    case NAPPENDFILE:
    case NCLOBBER:
    case NFROMFILE: {
        int deffd = n->kind == NFROMFILE ? 0 : 1;
        if (n->nfile.fd != deffd) {
            char digit[2] = {static_cast<char>('0' + n->nfile.fd), '\0'};
            renderstr(digit);
        }
        renderstr(redirop(n->kind));
        rendernode(n->nfile.target);
        break;
    }
    case NDUPOUT:
    case NDUPIN: {
        int deffd = n->kind == NDUPIN ? 0 : 1;
        if (n->ndup.fd != deffd) {
            char digit[2] = {static_cast<char>('0' + n->ndup.fd), '\0'};
            renderstr(digit);
        }
        renderstr(redirop(n->kind));
        if (n->ndup.dupfd == DUPEXPANDED) {
            rendernode(n->ndup.target);
        } else if (n->ndup.dupfd == -1) {
            renderstr("-");
        } else {
            char digit[2] = {static_cast<char>('0' + n->ndup.dupfd), '\0'};
            renderstr(digit);
        }
        break;
    }
    case NHEREDOC:
    case NHEREDOCX:
        renderstr("<<...");
        break;
    case NCASEITEM:
    case NNEGATE:
        renderstr("???");
        break;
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
