// eval.h — evaluation of parse trees, command substitution start-up and the simple-command runner.
#pragma once

union cmdnode;
struct jobent;
struct wordfield;

// Evaluation flags passed down the tree.
enum : int {
    EVLAST = 1,    // the process ends with the node's status as soon as the node is done
    EVCOND = 2,    // the node's status is being tested; errexit does not apply
    EVSUBST = 4,   // the node is the command of a command substitution
};

// Jumps in progress (skipmode).
enum : int {
    LEAVELOOP = 1,   // break
    NEXTITER = 2,    // continue
    LEAVEFUNC = 3,   // return: leaves the innermost function or . file
};

// What a command substitution gives to word expansion.
struct cmdcapture {
    int fd;       // read end of the pipe carrying the output, -1 when none
    char *buf;    // output captured in memory (heap, the reader frees it), null when none
    int nleft;    // bytes in buf
    jobent *jp;   // forked child to wait for, null when none
};

// Runs a tree (null: status 0) and leaves its status in laststatus; flags are EV* bits.
// Runs due traps afterwards, applies errexit, and with EVLAST ends the process.  Errors
// unwind out of it; a break, continue or return unwinds nothing but sets skipmode.
void evaltree(cmdnode *n, int flags);
// Parses and runs the commands of a string (eval, traps); the stack is released after each.
void evaltext(const char *s);
// Starts the command of a command substitution and fills capture: a builtin that cannot
// change the shell runs in it and leaves its output in buf; anything else runs in a child
// whose output comes through fd.  The caller reads the output and waits for capture->jp.
void evalbackcmd(cmdnode *n, cmdcapture *capture);
// Runs a simple command: expands it, runs assignments, then a function, builtin or program.
// capture is used only with EVSUBST (from evalbackcmd).
void evalcommand(cmdnode *cmd, int flags, cmdcapture *capture);
// Runs a pipeline, one child per member, and waits for it unless it is in the background.
void evalpipe(cmdnode *n);
// Expands the target words of a redirection list into their nodes' expanded fields, on the
// stack: call it (under a stack mark) right before applyredirs.
void expandredirnames(cmdnode *list);

int evalbltin(int argc, char **argv);
int breakbltin(int argc, char **argv);
int returnbltin(int argc, char **argv);
int commandbltin(int argc, char **argv);
int execbltin(int argc, char **argv);
int truebltin(int argc, char **argv);
int falsebltin(int argc, char **argv);
int typebltin(int argc, char **argv);

// module state
extern int skipmode;            // 0, LEAVELOOP, NEXTITER or LEAVEFUNC
extern int skiplevels;          // loops the break/continue still has to pass
extern int loopdepth;           // for/while/until loops running
extern int funcdepth;           // shell function calls running
extern int dotdepth;            // . files running
extern int returnbare;          // the last return had no operand
extern wordfield *cmdassigns;   // expanded prefix assignments of the builtin being run
extern int noerrexit;           // conditions being evaluated: errexit is held off while above 0
extern int cmdlineno;           // line of the command being run: $LINENO
