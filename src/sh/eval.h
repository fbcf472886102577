// eval.h — evaluation of parse trees, command substitution start-up and the simple-command runner.
#pragma once

union cmdnode;
struct jobent;
struct wordfield;

// Evaluation flags passed down the tree.
enum : int {
    EVLAST = 1,   // the process ends with the node's status as soon as the node is done
    EVCOND = 2,   // the node's status is being tested; errexit does not apply
    EVSUBST = 4,  // the node is the command of a command substitution
};

// Jumps in progress (skipmode).
enum : int {
    LEAVELOOP = 1,  // break
    NEXTITER = 2,   // continue
    LEAVEFUNC = 3,  // return
};

// What a command substitution gives to word expansion.
struct cmdcapture {
    int fd;       // read end of the pipe carrying the output, -1 when none
    char *buf;    // output captured in memory (heap, the reader frees it), null when none
    int nleft;    // bytes in buf
    jobent *jp;   // forked child to wait for, null when none
};

void evaltree(cmdnode *n, int flags);
void evaltext(const char *s);
void evalbackcmd(cmdnode *n, cmdcapture *capture);
void evalcommand(cmdnode *cmd, int flags, cmdcapture *capture);
void evalpipe(cmdnode *n);
void expandredirnames(cmdnode *list);

int evalbltin(int argc, char **argv);
int breakbltin(int argc, char **argv);
int returnbltin(int argc, char **argv);
int commandbltin(int argc, char **argv);
int execbltin(int argc, char **argv);
int truebltin(int argc, char **argv);
int falsebltin(int argc, char **argv);

// module state
extern int skipmode;            // 0, LEAVELOOP, NEXTITER or LEAVEFUNC
extern int skiplevels;          // loops the break/continue still has to pass
extern int loopdepth;           // for/while/until loops running
extern int funcdepth;           // shell function calls running
extern wordfield *cmdassigns;   // expanded prefix assignments of the builtin being run
extern int noerrexit;           // conditions being evaluated: errexit is held off while above 0
