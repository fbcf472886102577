// options.cpp — the option table, the command line, set, the positional parameters with
// shift and getopts, and nextflag, the option scanner of builtins.
#include "options.h"

#include <cstdlib>
#include <cstring>

#include "error.h"
#include "histedit.h"
#include "host.h"
#include "input.h"
#include "jobs.h"
#include "memalloc.h"
#include "mystring.h"
#include "output.h"
#include "trap.h"
#include "var.h"

constinit optentry opttable[NOPTS] = {
#define OPTION(flag, letter, name) {name, letter, 0},
    SH_OPTIONS(OPTION)
#undef OPTION
};

constinit posparams curparams = {0, 0, nullptr, nullptr, nullptr};
constinit char** argcursor = nullptr;
constinit char* cmdstring = nullptr;
constinit char* dollarzero = nullptr;
constinit char* flagcursor = nullptr;
constinit char* flagarg = nullptr;

static char* emptyargs[] = {nullptr};

void startoptions(int argc, char** argv) {
    argcursor = argc > 0 ? argv + 1 : argv;
    for (optentry& o : opttable) o.value = 2;
    readoptions(1);
    if (*argcursor == nullptr && cmdstring == nullptr) sflag = 1;
    if (iflag == 2 && sflag == 1 && isatty2(0) && isatty2(1)) iflag = 1;
    if (mflag == 2) mflag = iflag;
    for (optentry& o : opttable)
        if (o.value == 2) o.value = 0;
    dollarzero = argv[0];
    if (sflag == 0 && cmdstring == nullptr) {
        dollarzero = *argcursor++;
        msgprefix = dollarzero;
        openinputfile(dollarzero, 0);
    }
    curparams.owned = 0;
    curparams.args = argcursor;
    curparams.count = 0;
    while (argcursor[curparams.count] != nullptr) curparams.count++;
    curparams.optword = nullptr;
    curparams.optchar = nullptr;
    applyoptions();
}

void readoptions(int cmdline) {
    if (cmdline) cmdstring = nullptr;
    while (*argcursor != nullptr) {
        char* word = *argcursor++;
        int value;
        if (word[0] == '-') {
            value = 1;
            if (word[1] == '\0' || (word[1] == '-' && word[2] == '\0')) {
                if (!cmdline) {
                    if (word[1] == '\0') {
                        xflag = 0;
                        vflag = 0;
                    } else if (*argcursor == nullptr) {
                        replaceparams(emptyargs);
                    }
                }
                return;
            }
        } else if (word[0] == '+') {
            value = 0;
        } else {
            argcursor--;
            return;
        }
        for (char* p = word + 1; *p != '\0'; p++) {
            if (*p == 'c' && cmdline) {
                if (*argcursor == nullptr || cmdstring != nullptr) error("Bad -c option");
                cmdstring = *argcursor++;
            } else if (*p == 'o') {
                char* name = *argcursor;
                if (name != nullptr) argcursor++;
                namedoption(name, value);
            } else {
                letteroption(static_cast<unsigned char>(*p), value);
            }
        }
    }
}

void namedoption(const char* name, int value) {
    if (name == nullptr) {
        outstr1("Current option settings\n");
        // On the command line a value may still be 2 (not given), which is off.
        for (const optentry& o : opttable) format1("%-16s%s\n", o.name, o.value == 1 ? "on" : "off");
        return;
    }
    for (const optentry& o : opttable) {
        if (strcmp(o.name, name) == 0) {
            letteroption(static_cast<unsigned char>(o.letter), value);
            return;
        }
    }
    error("Illegal option -o %s", name);
}

void letteroption(int letter, int value) {
    for (optentry& o : opttable) {
        if (o.letter == letter) {
            o.value = static_cast<char>(value);
            if (value) {
                if (letter == 'V') Eflag = 0;
                if (letter == 'E') Vflag = 0;
            }
            return;
        }
    }
    error("Illegal option -%c", letter);
}

void applyoptions() {
    setintsigs(iflag);
    histsetup();
    setmonitor(mflag);
}

void replaceparams(char** argv) {
    int n = 0;
    while (argv[n] != nullptr) n++;
    intholdguard hold;
    char** args = static_cast<char**>(mustalloc((n + 1) * sizeof(char*)));
    int made = 0;
    try {
        for (; made < n; made++) args[made] = dupstring(argv[made]);
    } catch (shellexception&) {
        while (made > 0) free(args[--made]);
        free(args);
        throw;
    }
    args[n] = nullptr;
    freeparams(&curparams);
    curparams.owned = 1;
    curparams.count = n;
    curparams.args = args;
    curparams.optword = nullptr;
    curparams.optchar = nullptr;
}

void freeparams(posparams* params) {
    if (!params->owned) return;
    for (char** ap = params->args; *ap != nullptr; ap++) free(*ap);
    free(params->args);
}

int setbltin(int argc, char** argv) {
    (void)argv;
    if (argc <= 1) {
        showvars();
        return 0;
    }
    intholdguard hold;
    readoptions(0);
    applyoptions();
    if (*argcursor != nullptr) replaceparams(argcursor);
    return 0;
}

int shiftbltin(int argc, char** argv) {
    int n = argc > 1 ? tonumber(argv[1]) : 1;
    if (n > curparams.count) error("can't shift that many");
    intholdguard hold;
    curparams.count -= n;
    if (curparams.owned)
        for (int i = 0; i < n; i++) free(curparams.args[i]);
    char** to = curparams.args;
    char** from = curparams.args + n;
    do {
        *to++ = *from;
    } while (*from++ != nullptr);
    curparams.optword = nullptr;
    return 0;
}

// Position of letter c in optstring, or null.  A ':' that follows a letter marks the
// letter as taking an argument and is never itself an option; a ':' at the very start
// is an ordinary letter.
static const char* findoptletter(const char* optstring, int c) {
    for (const char* q = optstring; *q != '\0'; q++) {
        if (static_cast<unsigned char>(*q) == c) return q;
        if (q[1] == ':') q++;
    }
    return nullptr;
}

int getoptsbltin(int argc, char** argv) {
    if (argc != 3) error("Usage: getopts optstring var");
    const char* optstring = argv[1];
    if (curparams.optword == nullptr) {
        curparams.optword = curparams.args != nullptr ? curparams.args : emptyargs;
        curparams.optchar = nullptr;
    }
    if (curparams.optchar == nullptr || *curparams.optchar == '\0') {
        char* word = *curparams.optword;
        int end = word == nullptr || word[0] != '-' || word[1] == '\0';
        if (!end) {
            curparams.optword++;
            end = strcmp(word, "--") == 0;
            curparams.optchar = word + 1;
        }
        if (end) {
            char num[10];
            int index = curparams.optword == emptyargs ? 0 : static_cast<int>(curparams.optword - curparams.args);
            formatbuf(num, sizeof num, "%d", index + 1);
            curparams.optword = nullptr;
            curparams.optchar = nullptr;
            assignvar("OPTIND", num, 0);
            return 1;
        }
    }
    int c = static_cast<unsigned char>(*curparams.optchar++);
    const char* q = findoptletter(optstring, c);
    char result[2] = {static_cast<char>(c), '\0'};
    if (q == nullptr) {
        formatto(curout, "Illegal option -%c\n", c);
        result[0] = '?';
    } else if (q[1] == ':') {
        char* optarg = nullptr;
        if (*curparams.optchar != '\0') {
            optarg = curparams.optchar;
        } else if (*curparams.optword != nullptr) {
            optarg = *curparams.optword++;
        }
        if (optarg == nullptr) {
            formatto(curout, "No arg for -%c option\n", c);
            result[0] = '?';
        } else {
            curparams.optchar = nullptr;
            assignvar("OPTARG", optarg, 0);
        }
    }
    assignvar(argv[2], result, 0);
    return 0;
}

int nextflag(const char* optstring) {
    if (flagcursor == nullptr || *flagcursor == '\0') {
        char* word = *argcursor;
        if (word == nullptr || word[0] != '-' || word[1] == '\0') return 0;
        argcursor++;
        if (strcmp(word, "--") == 0) return 0;
        flagcursor = word + 1;
    }
    int c = static_cast<unsigned char>(*flagcursor++);
    const char* q = findoptletter(optstring, c);
    if (q == nullptr) error("Illegal option -%c", c);
    if (q[1] == ':') {
        if (*flagcursor != '\0') {
            flagarg = flagcursor;
        } else if (*argcursor != nullptr) {
            flagarg = *argcursor++;
        } else {
            error("No arg for -%c option", c);
        }
        flagcursor = nullptr;
    }
    return c;
}
