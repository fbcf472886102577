// options.h — the option table, command-line processing, positional parameters and
// the option scanner of builtins.
#pragma once

struct optentry {
    const char* name;
    char letter;
    char value;   // 0 off, 1 on; 2 not given (only while the command line is read)
};

// The option table, one row per option: OPTION(flag, letter, name).  The order of the rows
// is the order in which $- lists the letters and set -o lists the names; flag names the
// row's value (0 off, 1 on) everywhere in the shell.  A new option takes a row after the
// last one; existing rows never move.  An option without a letter (letter '\0') is set by
// name only and never shows in $-.
#define SH_OPTIONS(OPTION) \
    OPTION(eflag, 'e', "errexit") \
    OPTION(fflag, 'f', "noglob") \
    OPTION(Iflag, 'I', "ignoreeof") \
    OPTION(iflag, 'i', "interactive") \
    OPTION(mflag, 'm', "monitor") \
    OPTION(nflag, 'n', "noexec") \
    OPTION(sflag, 's', "stdin") \
    OPTION(xflag, 'x', "xtrace") \
    OPTION(vflag, 'v', "verbose") \
    OPTION(Vflag, 'V', "vi") \
    OPTION(Eflag, 'E', "emacs") \
    OPTION(Cflag, 'C', "noclobber") \
    OPTION(aflag, 'a', "allexport") \
    OPTION(bflag, 'b', "notify") \
    OPTION(uflag, 'u', "nounset") \
    OPTION(lflag, 'l', "login") \
    OPTION(pipefailflag, '\0', "pipefail")

// Row numbers of the options.
enum : int {
#define OPTION(flag, letter, name) OPTROW_##flag,
    SH_OPTIONS(OPTION)
#undef OPTION
    NOPTS
};

struct posparams {
    int count;        // number of positional parameters
    char owned;       // args is one heap block, holding the strings too, that belongs to the record
    char** args;      // null-terminated
    char** optword;   // getopts: next element of args to examine, null to start again
    char* optchar;    // getopts: position inside the current option word, or null
};

void startoptions(int argc, char** argv);
void readoptions(int cmdline);                   // 1 at start-up, 0 for set
void namedoption(const char* name, int value);   // -o name / +o name; no name: list all
                                                 // (-o as a table, +o as set commands)
void letteroption(int letter, int value);
void applyoptions();                   // react to changed options
void replaceparams(char** argv);       // heap copies become the positional parameters
void freeparams(posparams* params);    // frees only owned parameters
int nextflag(const char* optstring);   // next option letter of a builtin, 0 at the end

int setbltin(int argc, char** argv);
int shiftbltin(int argc, char** argv);
int getoptsbltin(int argc, char** argv);

// module state
extern optentry opttable[NOPTS];
extern posparams curparams;
extern char** argcursor;   // next word of the command line or of the running builtin's arguments
extern char* cmdstring;    // the -c string, or null
extern char* dollarzero;   // $0
extern char* flagcursor;   // nextflag: position inside the current option word, or null
extern char* flagarg;      // nextflag: argument of the last option that takes one

// The value of each option, by its flag name (eflag, iflag, ...).
#define OPTION(flag, letter, name) inline constexpr char& flag = opttable[OPTROW_##flag].value;
SH_OPTIONS(OPTION)
#undef OPTION

// noexec (-n): commands are read and parsed but not run.  An interactive shell ignores it,
// so that it can still be switched off at the prompt.
inline bool noexecuting() {
    return nflag == 1 && iflag != 1;
}
