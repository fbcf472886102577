// options.h — the option table, command-line processing, positional parameters and
// the option scanner of builtins.
#pragma once

struct optentry {
    const char* name;
    char letter;
    char value;         // 0 off, 1 on; 2 not given (only while the command line is read)
};

inline constexpr int NOPTS = 16;

struct posparams {
    int count;          // number of positional parameters
    char owned;         // args and its strings are heap copies belonging to the record
    char** args;        // null-terminated
    char** optword;     // getopts: next element of args to examine, null to start again
    char* optchar;      // getopts: position inside the current option word, or null
};

void startoptions(int argc, char** argv);
void readoptions(int cmdline);                     // 1 at start-up, 0 for set
void namedoption(const char* name, int value);     // -o name / +o name; no name: list all
void letteroption(int letter, int value);
void applyoptions();                               // react to changed options
void replaceparams(char** argv);                   // heap copies become the positional parameters
void freeparams(posparams* params);                // frees only owned parameters
int nextflag(const char* optstring);               // next option letter of a builtin, 0 at the end

int setbltin(int argc, char** argv);
int shiftbltin(int argc, char** argv);
int getoptsbltin(int argc, char** argv);

// module state
extern optentry opttable[NOPTS];
extern posparams curparams;
extern char** argcursor;        // next word of the command line or of the running builtin's arguments
extern char* cmdstring;         // the -c string, or null
extern char* dollarzero;        // $0
extern char* flagcursor;        // nextflag: position inside the current option word, or null
extern char* flagarg;           // nextflag: argument of the last option that takes one

#define eflag (opttable[0].value)
#define fflag (opttable[1].value)
#define Iflag (opttable[2].value)
#define iflag (opttable[3].value)
#define mflag (opttable[4].value)
#define nflag (opttable[5].value)
#define sflag (opttable[6].value)
#define xflag (opttable[7].value)
#define vflag (opttable[8].value)
#define Vflag (opttable[9].value)
#define Eflag (opttable[10].value)
#define Cflag (opttable[11].value)
#define aflag (opttable[12].value)
#define bflag (opttable[13].value)
#define uflag (opttable[14].value)
#define lflag (opttable[15].value)
