// exec.h — command lookup, the builtin table, the command hash table and program execution.
#pragma once
#include <cstdint>

union cmdnode;

// Command types of hash entries and lookup results.
enum : int {
    CTNONE = -1,
    CTPROGRAM = 0,
    CTBUILTIN = 1,
    CTFUNCTION = 2,
};

// The builtin table, one row per builtin, in number order.  BUILTIN(constant, handler, name)
// gives the builtin the next number and its first name; BUILTINNAME(constant, name) adds
// another name for a builtin already listed.  Names are searched in the order of the rows.
//
// To add a builtin: declare its handler in its module's header, include that header in
// exec.cpp, and add one BUILTIN row (and any BUILTINNAME rows) after the last row here.
// Existing numbers and the order of existing rows never change: new rows go at the end.
// If the builtin may run in the shell itself inside a command substitution, give it a
// case in eval.cpp's substinshell.
#define SH_BUILTINS(BUILTIN, BUILTINNAME) \
    BUILTIN(BLTCOMMAND, commandbltin, "command") \
    BUILTIN(BLTBREAK, breakbltin, "break") \
    BUILTINNAME(BLTBREAK, "continue") \
    BUILTIN(BLTCD, cdbltin, "cd") \
    BUILTINNAME(BLTCD, "chdir") \
    BUILTIN(BLTDOT, dotbltin, ".") \
    BUILTIN(BLTECHO, echobltin, "echo") \
    BUILTIN(BLTEVAL, evalbltin, "eval") \
    BUILTIN(BLTEXEC, execbltin, "exec") \
    BUILTIN(BLTEXIT, exitbltin, "exit") \
    BUILTIN(BLTEXP, expbltin, "exp") \
    BUILTINNAME(BLTEXP, "let") \
    BUILTIN(BLTEXPORT, exportbltin, "export") \
    BUILTINNAME(BLTEXPORT, "readonly") \
    BUILTIN(BLTFC, histcmd, "fc") \
    BUILTIN(BLTGETOPTS, getoptsbltin, "getopts") \
    BUILTIN(BLTHASH, hashbltin, "hash") \
    BUILTIN(BLTJOBID, jobidbltin, "jobid") \
    BUILTIN(BLTJOBS, jobsbltin, "jobs") \
    BUILTIN(BLTLOCAL, localbltin, "local") \
    BUILTIN(BLTPRINTF, printfbltin, "printf") \
    BUILTIN(BLTPWD, pwdbltin, "pwd") \
    BUILTIN(BLTREAD, readbltin, "read") \
    BUILTIN(BLTRETURN, returnbltin, "return") \
    BUILTIN(BLTSET, setbltin, "set") \
    BUILTIN(BLTSETVAR, setvarbltin, "setvar") \
    BUILTIN(BLTSHIFT, shiftbltin, "shift") \
    BUILTIN(BLTTRAP, trapcmd, "trap") \
    BUILTIN(BLTTRUE, truebltin, ":") \
    BUILTINNAME(BLTTRUE, "true") \
    BUILTIN(BLTUMASK, umaskbltin, "umask") \
    BUILTIN(BLTUNALIAS, unaliasbltin, "unalias") \
    BUILTIN(BLTUNSET, unsetbltin, "unset") \
    BUILTIN(BLTWAIT, waitbltin, "wait") \
    BUILTIN(BLTALIAS, aliasbltin, "alias") \
    BUILTIN(BLTZELNAR, zelnarbltin, "zelnar") \
    BUILTIN(BLTTEST, testbltin, "test") \
    BUILTINNAME(BLTTEST, "[") \
    BUILTIN(BLTFALSE, falsebltin, "false") \
    BUILTIN(BLTFG, fgbltin, "fg") \
    BUILTIN(BLTBG, bgbltin, "bg") \
    BUILTIN(BLTKILL, killbltin, "kill") \
    BUILTIN(BLTTYPE, typebltin, "type") \
    BUILTIN(BLTTIMES, timesbltin, "times") \
    BUILTIN(BLTULIMIT, ulimitbltin, "ulimit")

// Builtin numbers, from the rows above.
enum : int {
#define BUILTIN(constant, handler, name) constant,
#define BUILTINNAME(constant, name)
    SH_BUILTINS(BUILTIN, BUILTINNAME)
#undef BUILTIN
#undef BUILTINNAME
    NBUILTINS
};
static_assert(BLTECHO == 4 && BLTZELNAR == 30, "builtin numbers never change; add rows at the end");

inline constexpr int CMDBUCKETS = 31;

using builtinfunc = int (*)(int argc, char **argv);

struct builtinent {
    const char *name;   // null ends the table
    int number;
};

// Program: index of the PATH entry; builtin: builtin number; function: its copied body.
union cmdparam {
    int index;
    cmdnode *func;
};

struct hashcmd {
    hashcmd *next;
    cmdparam param;
    int16_t cmdtype;
    uint8_t stale;   // must be confirmed against PATH before use
    char name[1];    // stored inline, NUL-terminated (allocated to its length)
};

struct lookupresult {
    int cmdtype;
    cmdparam param;
};

// Finds what a command name runs: a function, a builtin or a program along PATH (remembered
// in the hash table).  Not found: cmdtype CTNONE, and with printerr a message on curerr.
void searchexec(const char *name, lookupresult *result, int printerr);
int builtinlookup(const char *name);   // builtin number of name, or -1
// The next candidate path for name along the PATH text at *pathcursor (on the stack; the
// caller may stunalloc it), advancing the cursor; null at the end.  Sets pathoption.
char *pathnext(const char **pathcursor, const char *name);
// Replaces the process with the program argv[0] (the index-th PATH candidate when the name
// has no '/'); a file the system cannot execute is run by the shell itself.  Never returns:
// when nothing could be run it raises the error ("name: not found" and the like).
[[noreturn]] void shellexec(char **argv, char **envp, const char *path, int index);
// The same in a process that ends with the program: when it cannot be run, the message is
// written and the process ends with NOTFOUNDSTATUS or CANNOTRUNSTATUS.
[[noreturn]] void runprogram(char **argv, char **envp, const char *path, int index);
inline constexpr int NOTFOUNDSTATUS = 127;               // a command that is nowhere to be found
inline constexpr int CANNOTRUNSTATUS = 126;              // found, but it could not be executed
const char *defaultpath();                               // the system's standard PATH (confstr)
int searchprogram(const char *name, const char *path);   // PATH index of a regular file name, or -1
char *pathentryname(const char *name, const char *path,
                    int index);                                 // candidate at index, on the stack, or null
char *spawnablefile(char *name, const char *path, int index);   // the binary shellexec tries first, or null
// Defines a function with a heap copy of body, replacing an older definition; a body still
// running is freed when its last call ends.
void definefunc(const char *name, cmdnode *body);
int removefunc(const char *name);         // 0 when removed, 1 when there was no function
void dropfunctions();                     // remove every function
void pathchanged(const char *newvalue);   // PATH is about to take newvalue: forget what moved
void markstale();                         // every remembered program must be confirmed again
// The hash table entry for name, or null; with create an empty one (CTNONE) is made.  Also
// remembers the entry's link for unlinkhashentry.
hashcmd *hashlookup(const char *name, int create);
void unlinkhashentry();   // remove the entry hashlookup found last
void sethashentry(const char *name, const lookupresult *result);
void dropcmdentries(int first);   // forget what was found at PATH entry first or later
// A call of a function body begins and ends: a body replaced or removed meanwhile stays
// allocated until the last call that runs it ends.  Pair them on every way out.
void holdfuncbody(cmdnode *body);
void releasefuncbody(cmdnode *body);

int hashbltin(int argc, char **argv);

// module state
extern const builtinent builtinnames[];    // name rows, in table order, null-terminated
extern const builtinfunc builtinfuncs[];   // handler by builtin number, then null
extern hashcmd *cmdhash[CMDBUCKETS];
extern int builtinpathidx;       // first PATH entry with %builtin, -1 when none
extern const char *pathoption;   // option text of the last pathnext entry, or null
