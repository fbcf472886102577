// var.cpp — the variable table, built-in variables and their hooks, the environment,
// function locals, and the builtins export, readonly, local, unset and setvar.
#include "var.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "error.h"
#include "holders.h"
#include "eval.h"
#include "exec.h"
#include "expand.h"
#include "histedit.h"
#include "mail.h"
#include "memalloc.h"
#include "mystring.h"
#include "options.h"
#include "output.h"
#include "parser.h"

// Default texts of the built-in records.  They are never written through (but for the
// value part of LINENO's, below); a record holding one carries VFTEXTSTATIC.
static char defhistsize[] = "HISTSIZE=";
static char defifs[] = "IFS= \t\n";
static char defmail[] = "MAIL=";
static char defmailpath[] = "MAILPATH=";
static char defpath[] = "PATH=:/bin:/usr/bin";
// With the effective user id 0 the current directory is left out of the default
// search path, so that no file lying in the current directory can stand in for a
// system command run by the superuser.
static char defrootpath[] = "PATH=/bin:/usr/bin";
static char defps2[] = "PS2=> ";
static char defps4[] = "PS4=+ ";
static char defps1[] = "PS1=$ ";
static char defrootps1[] = "PS1=# ";

constinit shellvar varhistsize = {nullptr, VFSTATIC | VFTEXTSTATIC | VFUNSET, defhistsize};
constinit shellvar varifs = {nullptr, VFSTATIC | VFTEXTSTATIC, defifs};
constinit shellvar varmail = {nullptr, VFSTATIC | VFTEXTSTATIC | VFUNSET, defmail};
constinit shellvar varmailpath = {nullptr, VFSTATIC | VFTEXTSTATIC | VFUNSET, defmailpath};
constinit shellvar varpath = {nullptr, VFSTATIC | VFTEXTSTATIC, defpath};
constinit shellvar varps2 = {nullptr, VFSTATIC | VFTEXTSTATIC, defps2};
constinit shellvar varps4 = {nullptr, VFSTATIC | VFTEXTSTATIC, defps4};
constinit shellvar varps1 = {nullptr, VFSTATIC | VFTEXTSTATIC, defps1};

// LINENO has this buffer as its text for as long as it keeps its meaning: the value, the
// line of the command being run, is written into it only when the variable is read.
// Assigning or unsetting LINENO gives the record a text of its own, and from then on it is
// an ordinary variable; a local LINENO gets the buffer back when its function returns.
static char deflineno[sizeof "LINENO=" + 11] = "LINENO=";
constinit shellvar varlineno = {nullptr, VFSTATIC | VFTEXTSTATIC, deflineno};

static void writelineno() {
    if (varlineno.text == deflineno && (varlineno.flags & VFUNSET) == 0)
        formatbuf(deflineno + 7, static_cast<int>(sizeof deflineno) - 7, "%d", cmdlineno);
}

constinit shellvar* vartable[VARBUCKETS] = {};
constinit savedvar* savedvars = nullptr;

struct vardefault {
    shellvar* var;
    char* text;
    int flags;
};

// In the order initvars links them; PS1 follows separately (its text depends on the user).
static const vardefault vardefaults[] = {
    {&varhistsize, defhistsize, VFSTATIC | VFTEXTSTATIC | VFUNSET},
    {&varifs, defifs, VFSTATIC | VFTEXTSTATIC},
    {&varmail, defmail, VFSTATIC | VFTEXTSTATIC | VFUNSET},
    {&varmailpath, defmailpath, VFSTATIC | VFTEXTSTATIC | VFUNSET},
    {&varpath, defpath, VFSTATIC | VFTEXTSTATIC},
    {&varps2, defps2, VFSTATIC | VFTEXTSTATIC},
    {&varps4, defps4, VFSTATIC | VFTEXTSTATIC},
    {&varlineno, deflineno, VFSTATIC | VFTEXTSTATIC},
};

// Length of the name at the start of s (up to '=' or the end).
static int namelength(const char* s) {
    const char* p = s;
    while (*p != '\0' && *p != '=')
        p++;
    return static_cast<int>(p - s);
}

// 1 when the names at the start of a and b (each up to '=' or the end) are equal.
static int samename(const char* a, const char* b) {
    while (*a == *b && *a != '\0' && *a != '=') {
        a++;
        b++;
    }
    return (*a == '\0' || *a == '=') && (*b == '\0' || *b == '=');
}

int varhash(const char* name) {
    const signed char* p = reinterpret_cast<const signed char*>(name);
    // Unsigned, so that a name of many megabytes wraps instead of overflowing; the bits are
    // those of the signed sum.
    uint32_t h = static_cast<uint32_t>(*p) * 16;
    while (*p != '\0' && *p != '=')
        h += static_cast<uint32_t>(*p++);
    return static_cast<int>(h % VARBUCKETS);
}

int goodname(const char* name) {
    if (!isnamestart(static_cast<signed char>(*name))) return 0;
    for (const char* p = name + 1; *p != '\0' && *p != '='; p++)
        if (!isnamechar(static_cast<signed char>(*p))) return 0;
    return 1;
}

// The 39 buckets give the order of the listings; with many variables their chains
// grow long, so lookups go through an index: an open-addressing table of the records
// in vartable, keyed by a full hash of the name, doubled when half full.  Every link
// and unlink in vartable updates it, and initvars rebuilds it from the buckets.
static shellvar** varindex = nullptr;
static uint32_t indexmask = 0;   // slots - 1; 0 while there is no index
static uint32_t indexcount = 0;

static uint32_t namehash(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p != '\0' && *p != '='; p++)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h;
}

static void indexput(shellvar* vp) {
    uint32_t k = namehash(vp->text) & indexmask;
    while (varindex[k] != nullptr)
        k = (k + 1) & indexmask;
    varindex[k] = vp;
}

static void indexgrow() {
    shellvar** old = varindex;
    uint32_t oldslots = old != nullptr ? indexmask + 1 : 0;
    uint32_t slots = oldslots != 0 ? oldslots * 2 : 64;
    varindex = static_cast<shellvar**>(mustalloc(slots * sizeof(shellvar*)));
    memset(varindex, 0, slots * sizeof(shellvar*));
    indexmask = slots - 1;
    for (uint32_t k = 0; k < oldslots; k++)
        if (old[k] != nullptr) indexput(old[k]);
    free(old);
}

static void indexadd(shellvar* vp) {
    if ((indexcount + 1) * 2 > indexmask + 1 || varindex == nullptr) indexgrow();
    indexput(vp);
    indexcount++;
}

static void indexremove(shellvar* vp) {
    if (varindex == nullptr) return;
    uint32_t k = namehash(vp->text) & indexmask;
    while (varindex[k] != vp) {
        if (varindex[k] == nullptr) return;
        k = (k + 1) & indexmask;
    }
    // Move later records of the probe run back so that none is cut off from its home slot.
    uint32_t hole = k;
    for (uint32_t j = (k + 1) & indexmask; varindex[j] != nullptr; j = (j + 1) & indexmask) {
        uint32_t home = namehash(varindex[j]->text) & indexmask;
        if (((j - home) & indexmask) >= ((j - hole) & indexmask)) {
            varindex[hole] = varindex[j];
            hole = j;
        }
    }
    varindex[hole] = nullptr;
    indexcount--;
}

static void indexrebuild() {
    if (varindex != nullptr) memset(varindex, 0, (indexmask + 1) * sizeof(shellvar*));
    indexcount = 0;
    for (shellvar* head : vartable)
        for (shellvar* vp = head; vp != nullptr; vp = vp->next)
            indexadd(vp);
}

// The link that points at the record named by name, or at the null ending its bucket.
static shellvar** findlink(const char* name) {
    shellvar** link = &vartable[varhash(name)];
    while (*link != nullptr && !samename((*link)->text, name))
        link = &(*link)->next;
    return link;
}

shellvar* findvar(const char* name) {
    if (varindex == nullptr) return *findlink(name);
    for (uint32_t k = namehash(name) & indexmask; varindex[k] != nullptr; k = (k + 1) & indexmask)
        if (samename(varindex[k]->text, name)) return varindex[k];
    return nullptr;
}

static void freetext(shellvar* vp) {
    if ((vp->flags & (VFTEXTSTATIC | VFONSTACK)) == 0) free(vp->text);
}

static void linkdefault(shellvar* vp, char* text, int flags) {
    // initvars may run on a table that still holds the record (a test harness calling it
    // twice); never link a record into its bucket a second time.
    shellvar** link = findlink(text);
    if (*link == vp) *link = vp->next;
    int bucket = varhash(text);
    vp->text = text;
    vp->flags = flags;
    vp->next = vartable[bucket];
    vartable[bucket] = vp;
}

// Links the built-in records; the index is then made anew from the buckets, so that
// it also holds after the buckets were emptied by hand.
void initvars() {
    for (const vardefault& d : vardefaults) {
        if (d.var->flags & VFEXPORT) continue;
        char* text = d.text;
        if (d.var == &varpath && geteuid() == 0) text = defrootpath;
        linkdefault(d.var, text, d.flags);
    }
    if ((varps1.flags & VFEXPORT) == 0)
        linkdefault(&varps1, geteuid() == 0 ? defrootps1 : defps1, VFSTATIC | VFTEXTSTATIC);
    indexrebuild();
}

// IFS is not taken from the environment: a caller's IFS would change how every word of
// every script is split. The shell starts with the default.  Nor is PS4 when the shell runs
// as the superuser: its command substitutions would run a caller's commands with those
// rights whenever a script traces itself.  Nor is LINENO: a value from the environment
// would take its meaning away.
void importenviron(char** envp) {
    bool root = geteuid() == 0;
    for (char** e = envp; *e != nullptr; e++)
        if (strchr(*e, '=') != nullptr && !hasprefix("IFS=", *e) && !hasprefix("LINENO=", *e) &&
            !(root && hasprefix("PS4=", *e)))
            definevar(*e, VFEXPORT | VFTEXTSTATIC);
}

[[noreturn]] static void readonlyerror(const char* name) {
    error("%.*s: is read only", namelength(name), name);
}

void definevar(char* text, int flags) {
    // allexport: every variable given a value is exported.
    if (aflag && (flags & VFUNSET) == 0) flags |= VFEXPORT;
    shellvar* vp = findvar(text);
    if (vp != nullptr) {
        if (vp->flags & VFREADONLY) readonlyerror(text);
        intholdguard hold;
        if (vp == &varpath) pathchanged(text + 5);
        freetext(vp);
        vp->flags &= ~(VFTEXTSTATIC | VFONSTACK | VFUNSET);
        vp->flags |= flags;
        vp->text = text;
        if (vp == &varmailpath || (vp == &varmail && (varmailpath.flags & VFUNSET))) ckmail(1);
        if (vp == &varhistsize) applyhistsize();
        return;
    }
    intholdguard hold;
    vp = static_cast<shellvar*>(mustalloc(sizeof(shellvar)));
    vp->flags = flags;
    vp->text = text;
    int bucket = varhash(text);
    vp->next = vartable[bucket];
    vartable[bucket] = vp;
    indexadd(vp);
}

// A heap text "name=value" for the name at the start of name (up to '=').
static char* maketext(const char* name, int len, const char* value) {
    size_t vlen = value != nullptr ? strlen(value) : 0;
    char* text = static_cast<char*>(mustalloc(len + 1 + vlen + 1));
    memcpy(text, name, len);
    text[len] = '=';
    if (vlen != 0) memcpy(text + len + 1, value, vlen);
    text[len + 1 + vlen] = '\0';
    return text;
}

static void definenew(char* text, int flags) {
    // Held across the call: an interrupt waiting when definevar's own hold ends is
    // delivered below, after the table owns the text, not inside the catch that frees it.
    intholdguard hold;
    heapholder owned(text);
    definevar(text, flags);
    owned.release();   // the table owns it now
}

void assignvar(const char* name, const char* value, int flags) {
    int len = namelength(name);
    if (len == 0 || !goodname(name)) error("%.*s: bad variable name", len, name);
    // Refuse before building the text, so that nothing is left behind on the heap.
    shellvar* vp = findvar(name);
    if (vp != nullptr && (vp->flags & VFREADONLY)) readonlyerror(name);
    if (value == nullptr) flags |= VFUNSET;
    definenew(maketext(name, len, value), flags);
}

void applyassigns(wordfield* list) {
    intholdguard hold;
    for (wordfield* w = list; w != nullptr; w = w->next)
        definenew(dupstring(w->text), 0);
}

char* valueof(const char* name) {
    shellvar* vp = findvar(name);
    if (vp == nullptr || (vp->flags & VFUNSET)) return nullptr;
    if (vp->text == deflineno) writelineno();
    return strchr(vp->text, '=') + 1;
}

char* builtinvalue(const char* name) {
    for (wordfield* w = cmdassigns; w != nullptr; w = w->next)
        if (samename(w->text, name)) return strchr(w->text, '=') + 1;
    return valueof(name);
}

char** buildenviron() {
    writelineno();
    int n = 0;
    for (shellvar* head : vartable)
        for (shellvar* vp = head; vp != nullptr; vp = vp->next)
            if (vp->flags & VFEXPORT) n++;
    char** env = static_cast<char**>(stackalloc((n + 1) * static_cast<int>(sizeof(char*))));
    char** ep = env;
    for (shellvar* head : vartable)
        for (shellvar* vp = head; vp != nullptr; vp = vp->next)
            if (vp->flags & VFEXPORT) *ep++ = vp->text;
    *ep = nullptr;
    return env;
}

void showvars() {
    writelineno();
    for (shellvar* head : vartable)
        for (shellvar* vp = head; vp != nullptr; vp = vp->next)
            if ((vp->flags & VFUNSET) == 0) format1("%s\n", vp->text);
}

int exportbltin(int argc, char** argv) {
    int flag = argv[0][0] == 'r' ? VFREADONLY : VFEXPORT;
    applyassigns(cmdassigns);
    // -p lists in a form that reads back as the same commands.
    int reusable = argc == 2 && strcmp(argv[1], "-p") == 0;
    if (argc > 1 && !reusable) {
        for (char** ap = argv + 1; *ap != nullptr; ap++) {
            char* eq = strchr(*ap, '=');
            if (eq != nullptr) {
                assignvar(*ap, eq + 1, flag);
                continue;
            }
            shellvar* vp = goodname(*ap) ? findvar(*ap) : nullptr;
            if (vp != nullptr) {
                intholdguard hold;
                vp->flags |= flag;
            } else {
                assignvar(*ap, nullptr, flag);
            }
        }
        return 0;
    }
    writelineno();
    for (shellvar* head : vartable)
        for (shellvar* vp = head; vp != nullptr; vp = vp->next)
            if (vp->flags & flag) {
                int len = namelength(vp->text);
                if (!reusable)
                    format1("%.*s\n", len, vp->text);
                else if (vp->flags & VFUNSET)
                    format1("%s %.*s\n", argv[0], len, vp->text);
                else
                    format1("%s %.*s=%s\n", argv[0], len, vp->text, quotedword(vp->text + len + 1));
            }
    return 0;
}

int localbltin(int argc, char** argv) {
    (void)argc;
    if (funcdepth == 0) error("Not in a function");
    for (char** ap = argv + 1; *ap != nullptr; ap++)
        makelocal(*ap);
    return 0;
}

void makelocal(const char* arg) {
    intholdguard hold;
    int haseq = strchr(arg, '=') != nullptr;
    savedvar* sv;
    if (strcmp(arg, "-") == 0) {
        sv = static_cast<savedvar*>(mustalloc(sizeof(savedvar)));
        optentry* copy = static_cast<optentry*>(mustalloc(sizeof opttable));
        memcpy(copy, opttable, sizeof opttable);
        sv->var = nullptr;
        sv->flags = 0;
        sv->text = reinterpret_cast<char*>(copy);
    } else {
        shellvar* vp = goodname(arg) ? findvar(arg) : nullptr;
        if (vp == nullptr) {
            // A new variable, created static so that it stays (unset) after the function.
            if (haseq) {
                int len = namelength(arg);
                if (len == 0 || !goodname(arg)) error("%.*s: bad variable name", len, arg);
                char* text = dupstring(arg);
                definevar(text, VFSTATIC);
            } else {
                assignvar(arg, nullptr, VFSTATIC);
            }
            sv = static_cast<savedvar*>(mustalloc(sizeof(savedvar)));
            sv->var = findvar(arg);
            sv->flags = VFUNSET;
            sv->text = nullptr;
        } else {
            // Refuse a new value for a read-only variable before anything is saved.
            if (haseq && (vp->flags & VFREADONLY)) readonlyerror(arg);
            sv = static_cast<savedvar*>(mustalloc(sizeof(savedvar)));
            sv->var = vp;
            sv->flags = vp->flags;
            sv->text = vp->text;
            vp->flags |= VFSTATIC | VFTEXTSTATIC;
            if (haseq) {
                char* text = dupstring(arg);
                onunwind undo([&] {
                    free(text);
                    vp->flags = sv->flags;
                    free(sv);
                });
                definevar(text, 0);
            }
        }
    }
    sv->next = savedvars;
    savedvars = sv;
}

void restorelocals() {
    intholdguard hold;
    while (savedvars != nullptr) {
        savedvar* sv = savedvars;
        savedvars = sv->next;
        if (sv->var == nullptr) {
            memcpy(opttable, sv->text, sizeof opttable);
            free(sv->text);
        } else if ((sv->flags & (VFUNSET | VFSTATIC)) == VFUNSET) {
            unsetvariable(sv->var->text);
        } else {
            shellvar* vp = sv->var;
            freetext(vp);
            vp->flags = sv->flags;
            vp->text = sv->text;
        }
        free(sv);
    }
}

int unsetvariable(const char* name) {
    shellvar** link = findlink(name);
    shellvar* vp = *link;
    if (vp == nullptr) return 0;   // nothing to unset is no failure
    if (vp->flags & VFREADONLY) return 1;
    intholdguard hold;
    const char* value = strchr(vp->text, '=') + 1;
    // Empty it first so that the hooks see the change.  The record's own name is used
    // as it is: an imported name need not be one the shell would accept.
    if (*value != '\0') definenew(maketext(vp->text, namelength(vp->text), ""), 0);
    vp->flags &= ~VFEXPORT;
    vp->flags |= VFUNSET;
    if ((vp->flags & VFSTATIC) == 0) {
        indexremove(vp);
        freetext(vp);
        *link = vp->next;
        free(vp);
    }
    return 0;
}

int unsetbltin(int argc, char** argv) {
    (void)argc;
    (void)argv;
    int funcs = 0;
    int vars = 0;
    int c;
    while ((c = nextflag("vf")) != 0) {
        if (c == 'f')
            funcs = 1;
        else
            vars = 1;
    }
    if (!funcs) vars = 1;
    int status = 0;
    for (; *argcursor != nullptr; argcursor++) {
        if (funcs) removefunc(*argcursor);   // a name that is no function is no failure
        if (vars) status |= unsetvariable(*argcursor);
    }
    return status;
}

int setvarbltin(int argc, char** argv) {
    if (argc <= 2) return unsetbltin(argc, argv);
    if (argc == 3) {
        assignvar(argv[1], argv[2], 0);
        return 0;
    }
    error("List assignment not implemented");
}

void dropprivatevars() {
    intholdguard hold;
    for (shellvar*& head : vartable) {
        shellvar** link = &head;
        while (*link != nullptr) {
            shellvar* vp = *link;
            if ((vp->flags & VFEXPORT) == 0) {
                indexremove(vp);
                *link = vp->next;
                freetext(vp);
                if ((vp->flags & VFSTATIC) == 0) free(vp);
                continue;
            }
            if (vp->flags & VFONSTACK) {
                vp->text = dupstring(vp->text);
                vp->flags &= ~VFONSTACK;
            }
            link = &vp->next;
        }
    }
    initvars();
}
