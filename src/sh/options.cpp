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
#include "lineedit.h"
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
    for (optentry& o : opttable)
        o.value = 2;
    readoptions(1);
    // -c makes the first operand the command string and the next one $0; the operands
    // after those are the positional parameters, never options.
    if (cmdstring != nullptr) {
        if (*argcursor == nullptr) error("Bad -c option");
        cmdstring = *argcursor++;
    }
    if (*argcursor == nullptr && cmdstring == nullptr) sflag = 1;
    if (iflag == 2 && sflag == 1 && isatty2(0) && isatty2(1)) iflag = 1;
    if (mflag == 2) mflag = iflag;
    for (optentry& o : opttable)
        if (o.value == 2) o.value = 0;
    dollarzero = argv[0];
    if (cmdstring != nullptr && *argcursor != nullptr) {
        dollarzero = *argcursor++;
    } else if (sflag == 0 && cmdstring == nullptr) {
        dollarzero = *argcursor++;
        msgprefix = dollarzero;
        openinputfile(dollarzero, 0);
    }
    curparams.owned = 0;
    curparams.args = argcursor;
    curparams.count = 0;
    while (argcursor[curparams.count] != nullptr)
        curparams.count++;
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
                static char cflag[] = "-c";   // stands in until the options end
                cmdstring = cflag;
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

// Gives row o the value; switching vi or emacs on turns the other off.
static void setoption(optentry& o, int value) {
    o.value = static_cast<char>(value);
    if (value) {
        if (&o == &opttable[OPTROW_Vflag]) Eflag = 0;
        if (&o == &opttable[OPTROW_Eflag]) Vflag = 0;
    }
}

void namedoption(const char* name, int value) {
    // On the command line a value may still be 2 (not given), which is off.
    if (name == nullptr && value) {
        outstr1("Current option settings\n");
        for (const optentry& o : opttable)
            format1("%-16s%s\n", o.name, o.value == 1 ? "on" : "off");
        return;
    }
    if (name == nullptr) {
        // Commands that set every option back as it is now: saved=$(set +o); eval "$saved".
        for (const optentry& o : opttable)
            format1("set %co %s\n", o.value == 1 ? '-' : '+', o.name);
        return;
    }
    for (optentry& o : opttable) {
        if (strcmp(o.name, name) == 0) {
            setoption(o, value);
            return;
        }
    }
    error("Illegal option -o %s", name);
}

void letteroption(int letter, int value) {
    for (optentry& o : opttable) {
        if (o.letter != '\0' && o.letter == letter) {
            setoption(o, value);
            return;
        }
    }
    error("Illegal option -%c", letter);
}

void applyoptions() {
    setintsigs(iflag);
    histsetup();
    editorsetup();
    setmonitor(mflag);
}

// The parameters live in one heap block: the pointer array, then the strings. One
// allocation and one free per `set`, however many parameters; shift only moves pointers.
void replaceparams(char** argv) {
    int n = 0;
    while (argv[n] != nullptr)
        n++;
    // The lengths are measured once; they live on the stack until the command ends.
    size_t* lens = static_cast<size_t*>(stackalloc(static_cast<int>((n + 1) * sizeof(size_t))));
    size_t bytes = 0;
    for (int i = 0; i < n; i++)
        bytes += lens[i] = strlen(argv[i]) + 1;
    intholdguard hold;
    char** args = static_cast<char**>(mustalloc((n + 1) * sizeof(char*) + bytes));
    char* text = reinterpret_cast<char*>(args + n + 1);
    for (int i = 0; i < n; i++) {
        args[i] = static_cast<char*>(memcpy(text, argv[i], lens[i]));
        text += lens[i];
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
    free(params->args);   // the strings are in the same block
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
    // The shifted-out strings stay in the parameters' block until it is freed.
    char** to = curparams.args;
    char** from = curparams.args + n;
    do {
        *to++ = *from;
    } while (*from++ != nullptr);
    curparams.optword = nullptr;
    return 0;
}

// Position of letter c in optstring, or null.  A ':' that follows a letter marks the
// letter as taking an argument and is never itself an option.
static const char* findoptletter(const char* optstring, int c) {
    for (const char* q = optstring; *q != '\0'; q++) {
        if (static_cast<unsigned char>(*q) == c) return q;
        if (q[1] == ':') q++;
    }
    return nullptr;
}

// Where getopts stands in the words it scans: the next word to examine and the position
// inside the current option word (null: between words).
struct optscan {
    char** words;
    char** word;
    char* chr;
};

// getopts over operands of its own: the words are the builtin's arguments, new with every
// call, so the place is kept as numbers.  A call continues the previous scan only while
// OPTIND still holds the value that scan wrote; otherwise it starts at the first operand.
static constinit int opsactive = 0;
static constinit int opsindex = 0;     // next operand to examine
static constinit int opsoffset = -1;   // position inside operand opsindex - 1, -1 none
static constinit char opsoptind[12];   // OPTIND as the last call left it

static optscan operandscan(char** words) {
    optscan sc{words, words, nullptr};
    const char* now = valueof("OPTIND");
    if (!opsactive || now == nullptr || strcmp(now, opsoptind) != 0) return sc;
    int n = 0;
    while (words[n] != nullptr)
        n++;
    if (opsindex > n) return sc;
    sc.word = words + opsindex;
    if (opsoffset >= 0 && opsindex > 0 && static_cast<size_t>(opsoffset) <= strlen(words[opsindex - 1]))
        sc.chr = words[opsindex - 1] + opsoffset;
    return sc;
}

static void keepoperandscan(const optscan& sc, int ended) {
    opsactive = !ended;
    opsindex = static_cast<int>(sc.word - sc.words);
    opsoffset = sc.chr != nullptr && *sc.chr != '\0' ? static_cast<int>(sc.chr - sc.word[-1]) : -1;
    formatbuf(opsoptind, sizeof opsoptind, "%d", opsindex + 1);
    assignvar("OPTIND", opsoptind, 0);
}

// A bad option of the script's own command line, reported on the error stream under the
// script's name, so that it never mixes with what the script prints.
static void reportoption(const char* fmt, int c) {
    char message[32];
    formatbuf(message, sizeof message, fmt, c);
    ctlescapes escapes;
    formatto(curerr, "%s: %s\n", dollarzero != nullptr ? dollarzero : "getopts", message);
}

// One step of getopts over sc.  Returns 1 at the end of the options (the place is left
// on the first word not examined), else 0 with the result letter in *result.
static int getoptstep(optscan& sc, const char* optstring, int silent, char* result) {
    if (sc.chr == nullptr || *sc.chr == '\0') {
        char* word = *sc.word;
        if (word == nullptr || word[0] != '-' || word[1] == '\0') return 1;
        sc.word++;
        if (strcmp(word, "--") == 0) return 1;
        sc.chr = word + 1;
    }
    int c = static_cast<unsigned char>(*sc.chr++);
    const char* q = findoptletter(optstring, c);
    char letter[2] = {static_cast<char>(c), '\0'};
    result[0] = static_cast<char>(c);
    if (q == nullptr) {
        // Silent reporting names the letter in OPTARG instead of writing a message.
        if (silent)
            assignvar("OPTARG", letter, 0);
        else
            reportoption("Illegal option -%c", c);
        result[0] = '?';
    } else if (q[1] == ':') {
        char* optarg = nullptr;
        if (*sc.chr != '\0')
            optarg = sc.chr;
        else if (*sc.word != nullptr)
            optarg = *sc.word++;
        if (optarg == nullptr) {
            if (silent) {
                assignvar("OPTARG", letter, 0);
                result[0] = ':';
            } else {
                reportoption("No arg for -%c option", c);
                result[0] = '?';
            }
        } else {
            sc.chr = nullptr;
            assignvar("OPTARG", optarg, 0);
        }
    }
    return 0;
}

int getoptsbltin(int argc, char** argv) {
    if (argc < 3) error("Usage: getopts optstring var");
    const char* optstring = argv[1];
    int silent = optstring[0] == ':';
    if (silent) optstring++;
    char result[2] = {'\0', '\0'};
    if (argc > 3) {
        optscan sc = operandscan(argv + 3);
        int ended = getoptstep(sc, optstring, silent, result);
        keepoperandscan(sc, ended);
        if (ended) return 1;
        assignvar(argv[2], result, 0);
        return 0;
    }
    if (curparams.optword == nullptr) {
        curparams.optword = curparams.args != nullptr ? curparams.args : emptyargs;
        curparams.optchar = nullptr;
    }
    optscan sc{curparams.optword == emptyargs ? emptyargs : curparams.args, curparams.optword,
               curparams.optchar};
    int ended = getoptstep(sc, optstring, silent, result);
    if (ended) {
        char num[10];
        int index = sc.word == emptyargs ? 0 : static_cast<int>(sc.word - curparams.args);
        formatbuf(num, sizeof num, "%d", index + 1);
        curparams.optword = nullptr;
        curparams.optchar = nullptr;
        assignvar("OPTIND", num, 0);
        return 1;
    }
    curparams.optword = sc.word;
    curparams.optchar = sc.chr;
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
