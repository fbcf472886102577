// jobs.h — the job table, forking and waiting for children, job listings and job builtins.
#pragma once
#include <cstdint>
#include <termios.h>

#include "error.h"

union cmdnode;

// One process of a job.
struct procstat {
    int pid;
    int16_t status;   // wait status, -1 while the process runs
    char *cmd;        // command text (heap) or the shared empty string
};

enum : int {
    JSRUNNING = 0,
    JSSTOPPED = 1,
    JSDONE = 2,
};

// Fork modes.
enum : int {
    MODEFG = 0,        // the shell waits for the child
    MODEBG = 1,        // background (&)
    MODENOGROUP = 2,   // command substitution or here-document writer: no process group
};

struct jobent {
    procstat firstproc;   // used when the job was made for at most one process
    procstat *procs;      // firstproc or a heap array
    int16_t nprocs;       // processes entered so far
    uint8_t state;        // JSRUNNING, JSSTOPPED or JSDONE
    uint8_t used;         // the slot holds a job
    uint8_t changed;      // state changed and not reported yet
    uint8_t ownpgrp;      // the processes form a process group of their own
    uint8_t hasmodes;     // modes holds the terminal modes the job stopped with
    uint8_t pipefail;     // the pipefail option as the job began: its status is the last failure's
    int recent;           // when it last went to the background or stopped; 0: never
    termios modes;        // the job's terminal modes, given back when it resumes
};

// A free job slot for a job of nprocs processes (node: its command, for listings).  The
// caller gives it back with releasejob if no process is ever entered.
jobent *makejob(cmdnode *node, int nprocs);
// Forks a copy of the shell for a process of jp (null: a process of no job).  Returns the
// child's pid in the shell and 0 in the child, which has rootshell 0, forkdepth one more,
// no jobs, no saved redirections and the signals a child has; the child must end by
// exitshell or _exit, never by returning into the frames of its parent.  Raises "Cannot
// fork" in the shell.  mode: MODEFG, MODEBG or MODENOGROUP.
int forkshell(jobent *jp, cmdnode *node, int mode);
// Ends a forked child through exitshell: with status 2 when failed, else with laststatus.
[[noreturn]] void endchild(bool failed);
// Runs body in the child that forkshell has just made, then ends the child.  An error
// raised in body ends the child here, with status 2 as the top level would end it, so that
// no child unwinds into the frames of its parent and resumes there.  Only a restart (a
// script without #! that this child runs) goes on to the top level, which starts it afresh.
template <class F> [[noreturn]] void runchild(F body) {
    bool failed = false;
    try {
        body();
    } catch (shellexception &) {
        if (exkind == EXCRESTART) throw;
        failed = true;
    }
    endchild(failed);
}
int spawnprogram(jobent *jp, cmdnode *node, const char *file, char **argv, char **envp, const int *pip);
// Where the shell holds its copy of the terminal when that is descriptor fd, else null.
int *ttyfdholder(int fd);
// Waits until jp is no longer running and returns its status (128 + signal for a killed
// last process); a finished job is released, a stopped one kept.  Call with interrupts held.
int waitforjob(jobent *jp);
// Reaps one child (block: wait for one) and records its status in its job.  Returns its
// pid, 0 when none has changed, -1 with errno when there is no child.
int dowait(int block, jobent *job);
// Lists the jobs (onlychanged: those with news only) on curout and releases finished ones,
// except when the listing is captured by a command substitution.
void showjobs(int onlychanged);
// Once per attempt to leave: writes "You have stopped jobs." and returns 1 when a job is
// stopped and the user has not been warned since the last command.
int stoppedwarning();
// The job that a job specification (%n, %%, %+, %-, %text, %?text, pid) names; raises an
// error when there is none.
jobent *findjob(const char *spec);
// Frees a job's process list and command texts and frees its slot.  Holds interrupts.
void releasejob(jobent *jp);
// The command text of a tree as listings show it, cut to 196 characters (heap; caller frees).
char *rendercmd(cmdnode *node);
// Appends the encoded word s as plain text to the text rendercmd is building.
void renderword(const char *s);
// Turns job control on or off as the monitor option says; only an interactive top-level
// shell gets it, and only when it can take the terminal.
void setmonitor(int on);
void initjobs();              // start-up: the shell sees its children end
void bgstarted(jobent *jp);   // a background job has all its processes: "[N] PID"
void restoreterminal();       // give the terminal back to the group that had it
void reclaimterminal();       // an abandoned command: the terminal comes back to the shell
int notifying();              // finished jobs are reported at once (notify)
int notifyjobs();             // reap and report changed background jobs now; how many

int jobsbltin(int argc, char **argv);
int jobidbltin(int argc, char **argv);
int waitbltin(int argc, char **argv);
int fgbltin(int argc, char **argv);
int bgbltin(int argc, char **argv);
int killbltin(int argc, char **argv);

// module state
extern jobent *jobtable;
extern int jobcount;
extern int lastbgpid;    // pid of the last background child, -1 when none
extern int stopwarned;   // 0 not warned, 2 warned just now, 1 warned before the last command
extern int forkdepth;    // forks between this process and the top-level shell
extern int jobcontrol;   // foreground jobs get the terminal; stops are reported
