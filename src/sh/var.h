// var.h — shell variables, the environment, function locals and the variable builtins.
#pragma once

// Variable flags.
enum : int {
    VFEXPORT = 1,       // exported to programs
    VFREADONLY = 2,     // assignments fail, unset refuses
    VFSTATIC = 4,       // the record is static or must not be freed
    VFTEXTSTATIC = 8,   // the text is not a heap block of its own and is never freed
    VFONSTACK = 16,     // the text lives on the stack allocator
    VFUNSET = 32,       // the variable is unset
};

inline constexpr int VARBUCKETS = 39;

// One variable; text is "name=value", the name ends at the first '='.
struct shellvar {
    shellvar* next;   // next record in the same bucket
    int flags;
    char* text;
};

// What makelocal keeps to undo a local (var null: a saved option table).
struct savedvar {
    savedvar* next;
    shellvar* var;
    int flags;
    char* text;   // the old text; for an option set, a heap copy of the option table
};

struct wordfield;

void initvars();                   // link the built-in records with their defaults
void importenviron(char** envp);   // definevar each NAME=value entry, exported, in place
void assignvar(const char* name, const char* value, int flags);   // value null: unset; "bad variable name"
void definevar(char* text, int flags);                            // the table takes the name=value text over
void applyassigns(wordfield* list);     // name=value words become permanent variables
char* valueof(const char* name);        // value of a set variable, or null
char* builtinvalue(const char* name);   // as valueof, the command's prefix assignments first
char** buildenviron();                  // exported texts, null-terminated, on the stack
void showvars();                        // set without arguments
void makelocal(const char* arg);        // local NAME, local NAME=value, local -
void restorelocals();                   // undo every local on savedvars
int unsetvariable(const char* name);    // 0 done; 1 read-only or missing
void dropprivatevars();                 // keep only exported variables, then initvars
shellvar* findvar(const char* name);    // record named by name (up to '='), or null
int varhash(const char* name);          // bucket of a name (up to '=')
int goodname(const char* name);         // 1 for a valid variable name (up to '=')

int exportbltin(int argc, char** argv);   // export, readonly
int localbltin(int argc, char** argv);
int unsetbltin(int argc, char** argv);
int setvarbltin(int argc, char** argv);

// module state
extern shellvar* vartable[VARBUCKETS];
extern savedvar* savedvars;   // locals of the running function calls, newest first
extern shellvar varhistsize;
extern shellvar varifs;   // field splitting reads varifs.text + 4
extern shellvar varmail;
extern shellvar varmailpath;
extern shellvar varpath;
extern shellvar varps2;
extern shellvar varps4;
extern shellvar varps1;
extern shellvar varlineno;   // its value is made when it is read (cmdlineno)
