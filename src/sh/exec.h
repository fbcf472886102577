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

// Builtin numbers the simple-command runner treats specially.
enum : int {
    BLTCOMMAND = 0,
    BLTDOT = 3,
    BLTEVAL = 5,
    BLTEXEC = 6,
    BLTFC = 10,
    NBUILTINS = 31,
};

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
    uint8_t stale;      // must be confirmed against PATH before use
    char name[1];       // stored inline, NUL-terminated (allocated to its length)
};

struct lookupresult {
    int cmdtype;
    cmdparam param;
};

void searchexec(const char *name, lookupresult *result, int printerr);
int builtinlookup(const char *name);
char *pathnext(const char **pathcursor, const char *name);
[[noreturn]] void shellexec(char **argv, char **envp, const char *path, int index);
char *spawnablefile(char *name, const char *path, int index); // the binary shellexec tries first, or null
void definefunc(const char *name, cmdnode *body);
int removefunc(const char *name);
void dropfunctions();
void pathchanged(const char *newvalue);
void markstale();
hashcmd *hashlookup(const char *name, int create);
void unlinkhashentry();
void sethashentry(const char *name, const lookupresult *result);
void dropcmdentries(int first);
void holdfuncbody(cmdnode *body);
void releasefuncbody(cmdnode *body);

int hashbltin(int argc, char **argv);

// module state
extern const builtinent builtinnames[];         // name rows, in table order, null-terminated
extern const builtinfunc builtinfuncs[];        // handler by builtin number 0..30, then null
extern hashcmd *cmdhash[CMDBUCKETS];
extern int builtinpathidx;                      // first PATH entry with %builtin, -1 when none
extern const char *pathoption;                  // option text of the last pathnext entry, or null
