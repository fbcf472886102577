// jobs.h — the job table, forking and waiting for children, job listings and job builtins.
#pragma once
#include <cstdint>
#include <termios.h>

union cmdnode;

// One process of a job.
struct procstat {
    int pid;
    int16_t status;     // wait status, -1 while the process runs
    char *cmd;          // command text (heap) or the shared empty string
};

enum : int {
    JSRUNNING = 0,
    JSSTOPPED = 1,
    JSDONE = 2,
};

// Fork modes.
enum : int {
    MODEFG = 0,         // the shell waits for the child
    MODEBG = 1,         // background (&)
    MODENOGROUP = 2,    // command substitution or here-document writer: no process group
};

struct jobent {
    procstat firstproc;     // used when the job was made for at most one process
    procstat *procs;        // firstproc or a heap array
    int16_t nprocs;         // processes entered so far
    uint8_t state;          // JSRUNNING, JSSTOPPED or JSDONE
    uint8_t used;           // the slot holds a job
    uint8_t changed;        // state changed and not reported yet
    uint8_t ownpgrp;        // the processes form a process group of their own
    uint8_t hasmodes;       // modes holds the terminal modes the job stopped with
    int recent;             // when it last went to the background or stopped; 0: never
    termios modes;          // the job's terminal modes, given back when it resumes
};

jobent *makejob(cmdnode *node, int nprocs);
int forkshell(jobent *jp, cmdnode *node, int mode);
int spawnprogram(jobent *jp, cmdnode *node, const char *file, char **argv, char **envp, const int *pip);
int waitforjob(jobent *jp);
int dowait(int block, jobent *job);
void showjobs(int onlychanged);
int stoppedwarning();
jobent *findjob(const char *spec);
void releasejob(jobent *jp);
char *rendercmd(cmdnode *node);
void renderword(const char *s);
void setmonitor(int on);
void initjobs();                // start-up: the shell sees its children end
void bgstarted(jobent *jp);     // a background job has all its processes: "[N] PID"
void restoreterminal();         // give the terminal back to the group that had it
void reclaimterminal();         // an abandoned command: the terminal comes back to the shell
int notifying();                // finished jobs are reported at once (notify)
int notifyjobs();               // reap and report changed background jobs now; how many

int jobsbltin(int argc, char **argv);
int jobidbltin(int argc, char **argv);
int waitbltin(int argc, char **argv);
int fgbltin(int argc, char **argv);
int bgbltin(int argc, char **argv);
int killbltin(int argc, char **argv);

// module state
extern jobent *jobtable;
extern int jobcount;
extern int lastbgpid;       // pid of the last background child, -1 when none
extern int stopwarned;      // 0 not warned, 2 warned just now, 1 warned before the last command
extern int forkdepth;       // forks between this process and the top-level shell
extern int jobcontrol;      // foreground jobs get the terminal; stops are reported
