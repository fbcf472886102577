// exec.cpp — command lookup, the builtin table, the command hash table and program execution.
#include "exec.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "cd.h"
#include "echo.h"
#include "error.h"
#include "eval.h"
#include "histedit.h"
#include "host.h"
#include "input.h"
#include "jobs.h"
#include "main.h"
#include "memalloc.h"
#include "miscbltin.h"
#include "mystring.h"
#include "nodes.h"
#include "options.h"
#include "output.h"
#include "trap.h"
#include "var.h"
#include "alias.h"
#include "arith.h"
#include "printf/printf.h"
#include "test/test.h"
#include "umask/umask.h"

// Name rows, in the order the table is searched.
constinit const builtinent builtinnames[] = {
#define BUILTIN(constant, handler, name) {name, constant},
#define BUILTINNAME(constant, name) {name, constant},
    SH_BUILTINS(BUILTIN, BUILTINNAME)
#undef BUILTIN
#undef BUILTINNAME
        {nullptr, 0},
};

// Handlers by builtin number.
constinit const builtinfunc builtinfuncs[] = {
#define BUILTIN(constant, handler, name) handler,
#define BUILTINNAME(constant, name)
    SH_BUILTINS(BUILTIN, BUILTINNAME)
#undef BUILTIN
#undef BUILTINNAME
        nullptr,
};
static_assert(sizeof builtinfuncs / sizeof builtinfuncs[0] == NBUILTINS + 1);

constinit hashcmd *cmdhash[CMDBUCKETS] = {};
constinit int builtinpathidx = -1;
constinit const char *pathoption = nullptr;
static constinit hashcmd **lastlink = nullptr;

// Nesting of #! interpreters run through the shell's own rule; deeper chains go to execve.
static constinit int interpdepth = 0;

// Bodies of the function calls now running, innermost last. A body replaced or removed while
// it runs (a function that redefines or unsets itself) is freed only when its last call ends.
struct runningbody {
    cmdnode *body;
    int dropped;
};
static constinit runningbody *runningbodies = nullptr;
static constinit int nrunning = 0;
static constinit int runningroom = 0;

void holdfuncbody(cmdnode *body) {
    intholdguard hold;
    if (nrunning == runningroom) {
        int room = runningroom == 0 ? 8 : runningroom * 2;
        runningbodies = static_cast<runningbody *>(mustrealloc(runningbodies, room * sizeof(runningbody)));
        runningroom = room;
    }
    runningbodies[nrunning].body = body;
    runningbodies[nrunning].dropped = 0;
    nrunning++;
}

void releasefuncbody(cmdnode *body) {
    holdints();
    if (nrunning > 0 && runningbodies[nrunning - 1].body == body) {
        int dropped = runningbodies[--nrunning].dropped;
        if (dropped) {
            int k = nrunning;
            while (--k >= 0 && runningbodies[k].body != body) {}
            if (k >= 0)
                runningbodies[k].dropped = 1;
            else
                freefunctree(body);
        }
    }
    releaseints();
}

// Free a function body that the table no longer holds, unless a call of it is running.
static void dropfuncbody(cmdnode *body) {
    for (int k = nrunning; --k >= 0;) {
        if (runningbodies[k].body == body) {
            runningbodies[k].dropped = 1;
            return;
        }
    }
    freefunctree(body);
}

static const char *pathvalue() {
    const char *p = valueof("PATH");
    return p != nullptr ? p : "";
}

const char *defaultpath() {
    // The system's standard utility path; read once.
    static char buf[256];
    if (buf[0] == '\0') {
        size_t n = confstr(_CS_PATH, buf, sizeof buf);
        if (n == 0 || n > sizeof buf) strcpy(buf, "/bin:/usr/bin");
    }
    return buf;
}

int searchprogram(const char *name, const char *path) {
    int idx = -1;
    char *c;
    while ((c = pathnext(&path, name)) != nullptr) {
        stunalloc(c);
        idx++;
        if (pathoption != nullptr) continue;
        struct stat st;
        if (stat(c, &st) == 0 && S_ISREG(st.st_mode)) return idx;
    }
    return -1;
}

char *pathentryname(const char *name, const char *path, int index) {
    char *c = nullptr;
    for (int i = 0; i <= index; i++) {
        if (c != nullptr) stunalloc(c);
        c = pathnext(&path, name);
        if (c == nullptr) break;
    }
    return c;
}

static int hashbucket(const char *name) {
    // The sum of the signed bytes, kept in unsigned arithmetic: a name of many megabytes
    // would overflow an int. Modulo 2^32 the bits are those of the signed sum.
    uint32_t h = static_cast<uint32_t>(static_cast<signed char>(name[0])) * 16;
    for (const char *p = name; *p != '\0'; p++)
        h += static_cast<uint32_t>(static_cast<signed char>(*p));
    return static_cast<int>((h & 0x7FFF) % CMDBUCKETS);
}

hashcmd *hashlookup(const char *name, int create) {
    hashcmd **link = &cmdhash[hashbucket(name)];
    for (hashcmd *e = *link; e != nullptr; e = *link) {
        if (strcmp(e->name, name) == 0) {
            lastlink = link;
            return e;
        }
        link = &e->next;
    }
    lastlink = link;
    if (!create) return nullptr;
    intholdguard hold;
    size_t len = strlen(name);
    hashcmd *e = static_cast<hashcmd *>(mustalloc(offsetof(hashcmd, name) + len + 1));
    e->next = nullptr;
    e->param.index = 0;
    e->cmdtype = CTNONE;
    e->stale = 0;
    memcpy(e->name, name, len + 1);
    *link = e;
    return e;
}

void unlinkhashentry() {
    holdints();
    hashcmd *e = *lastlink;
    if (e != nullptr) {
        *lastlink = e->next;
        free(e);
    }
    releaseints();
}

void sethashentry(const char *name, const lookupresult *result) {
    intholdguard hold;
    hashcmd *e = hashlookup(name, 1);
    if (e->cmdtype == CTFUNCTION) {
        dropfuncbody(e->param.func);
        e->param.func = nullptr;
    }
    e->cmdtype = static_cast<int16_t>(result->cmdtype);
    e->param = result->param;
}

int builtinlookup(const char *name) {
    for (const builtinent *b = builtinnames; b->name != nullptr; b++)
        if (b->name[0] == name[0] && strcmp(b->name, name) == 0) return b->number;
    return -1;
}

char *pathnext(const char **pathcursor, const char *name) {
    const char *start = *pathcursor;
    if (start == nullptr) return nullptr;
    const char *end = start;
    while (*end != '\0' && *end != ':' && *end != '%')
        end++;
    size_t dirlen = end - start;
    size_t namelen = strlen(name);
    char *c = static_cast<char *>(stackalloc(dirlen + 1 + namelen + 1));
    memcpy(c, start, dirlen);
    char *p = c + dirlen;
    if (dirlen != 0) *p++ = '/';
    memcpy(p, name, namelen + 1);
    pathoption = nullptr;
    if (*end == '%') {
        pathoption = end + 1;
        while (*end != '\0' && *end != ':')
            end++;
    }
    *pathcursor = *end == ':' ? end + 1 : nullptr;
    return c;
}

static void enterentry(const char *name, int cmdtype, int index) {
    lookupresult r;
    r.cmdtype = cmdtype;
    r.param.index = index;
    sethashentry(name, &r);
}

void searchexec(const char *name, lookupresult *result, int printerr) {
    if (strchr(name, '/') != nullptr) {
        result->cmdtype = CTPROGRAM;
        result->param.index = 0;
        return;
    }
    hashcmd *e = hashlookup(name, 0);
    if (e == nullptr || e->stale) {
        int b;
        if (builtinpathidx == -1 && (b = builtinlookup(name)) >= 0) {
            enterentry(name, CTBUILTIN, b);
            goto found;
        }
        int prev = -1;
        if (e != nullptr) prev = e->cmdtype == CTBUILTIN ? builtinpathidx : e->param.index;
        const char *cursor = pathvalue();
        int err = ENOENT;
        int idx = -1;
        char *c;
        while ((c = pathnext(&cursor, name)) != nullptr) {
            stunalloc(c);
            idx++;
            int isfunc = 0;
            if (pathoption != nullptr) {
                if (hasprefix("builtin", pathoption)) {
                    if ((b = builtinlookup(name)) >= 0) {
                        enterentry(name, CTBUILTIN, b);
                        goto found;
                    }
                    continue;
                }
                if (!hasprefix("func", pathoption)) continue;
                isfunc = 1;
            }
            if (c[0] == '/' && idx <= prev) {
                if (idx < prev) continue;
                goto found;
            }
            struct stat st;
            if (stat(c, &st) < 0) {
                if (errno != ENOENT && errno != ENOTDIR) err = errno;
                continue;
            }
            err = EACCES;
            if (!S_ISREG(st.st_mode)) continue;
            if (isfunc) {
                char *file = static_cast<char *>(stackalloc(strlen(c) + 1));
                if (file != c) memmove(file, c, strlen(c) + 1);
                readcmdfile(file);
                hashcmd *f = hashlookup(name, 0);
                if (f == nullptr || f->cmdtype != CTFUNCTION) error("%s not defined in %s", name, file);
                goto found;
            }
            enterentry(name, CTPROGRAM, idx);
            goto found;
        }
        if (e != nullptr) {
            hashlookup(name, 0);
            unlinkhashentry();
        }
        if (printerr) {
            ctlescapes escapes;
            formatto(curerr, "%s: %s\n", name, errnomsg(err, FOREXEC));
            flushstream(curerr);
        }
        result->cmdtype = CTNONE;
        result->param.index = 0;
        return;
    }
found:
    e = hashlookup(name, 0);
    e->stale = 0;
    result->cmdtype = e->cmdtype;
    result->param = e->param;
}

void pathchanged(const char *newvalue) {
    const char *oldp = pathvalue();
    const char *newp = newvalue;
    int firstchange = 9999;
    int idx = 0;
    int bltin = -1;
    int comparing = 1;
    for (; *newp != '\0'; newp++) {
        if (comparing) {
            if (*oldp != *newp) {
                firstchange = idx;
                if ((*oldp == ':' && *newp == '\0') || (*oldp == '\0' && *newp == ':')) firstchange++;
                comparing = 0;
            } else {
                oldp++;
            }
        }
        if (*newp == '%' && bltin == -1 && hasprefix("builtin", newp + 1)) bltin = idx;
        if (*newp == ':') idx++;
    }
    if (comparing && *oldp != '\0') {
        // The new value is a prefix of the old one: entries were removed at the end.
        firstchange = idx + (*oldp == ':' ? 1 : 0);
    }
    int dots = 0;
    if (*newvalue != '\0') {
        const char *p = newvalue;
        for (;;) {
            const char *end = p;
            while (*end != '\0' && *end != ':')
                end++;
            // Any entry that is not an absolute directory name is looked up relative to
            // wherever the shell happens to be. A lone %option entry names no directory.
            if (*p != '/' && *p != '%') dots++;
            if (*end == '\0') break;
            p = end + 1;
        }
    }
    if (dots > 0 && geteuid() == 0) outstr2("sh: warning: running as root with dot in PATH\n");
    if (builtinpathidx == -1 && bltin >= 0) builtinpathidx = bltin;
    if (builtinpathidx >= 0 && bltin == -1) firstchange = 0;
    dropcmdentries(firstchange);
    builtinpathidx = bltin;
}

void dropcmdentries(int first) {
    holdints();
    for (int i = 0; i < CMDBUCKETS; i++) {
        hashcmd **link = &cmdhash[i];
        while (*link != nullptr) {
            hashcmd *e = *link;
            if ((e->cmdtype == CTPROGRAM && e->param.index >= first) ||
                (e->cmdtype == CTBUILTIN && builtinpathidx >= first)) {
                *link = e->next;
                free(e);
            } else {
                link = &e->next;
            }
        }
    }
    releaseints();
}

void markstale() {
    for (int i = 0; i < CMDBUCKETS; i++)
        for (hashcmd *e = cmdhash[i]; e != nullptr; e = e->next)
            if (e->cmdtype == CTPROGRAM || (e->cmdtype == CTBUILTIN && builtinpathidx >= 0)) e->stale = 1;
}

void definefunc(const char *name, cmdnode *body) {
    intholdguard hold;
    // The copy belongs to the table once entered; an entry that could not be made frees it.
    std::unique_ptr<cmdnode, void (*)(cmdnode *)> copy(copyfunctree(body), freefunctree);
    lookupresult r;
    r.cmdtype = CTFUNCTION;
    r.param.func = copy.get();
    sethashentry(name, &r);
    copy.release();
}

int removefunc(const char *name) {
    hashcmd *e = hashlookup(name, 0);
    if (e == nullptr || e->cmdtype != CTFUNCTION) return 1;
    holdints();
    dropfuncbody(e->param.func);
    e->param.func = nullptr;
    unlinkhashentry();
    releaseints();
    return 0;
}

void dropfunctions() {
    holdints();
    for (int i = 0; i < CMDBUCKETS; i++) {
        hashcmd **link = &cmdhash[i];
        while (*link != nullptr) {
            hashcmd *e = *link;
            if (e->cmdtype == CTFUNCTION) {
                dropfuncbody(e->param.func);
                *link = e->next;
                free(e);
            } else {
                link = &e->next;
            }
        }
    }
    releaseints();
}

static void showhashentry(hashcmd *e, int verbose) {
    switch (e->cmdtype) {
    case CTPROGRAM: {
        char *c = pathentryname(e->name, pathvalue(), e->param.index);
        if (c != nullptr) {
            outstr1(c);
            stunalloc(c);
        }
        break;
    }
    case CTBUILTIN: format1("builtin %s", e->name); break;
    case CTFUNCTION:
        format1("function %s", e->name);
        if (verbose) {
            intholdguard hold;
            std::unique_ptr<char, decltype(&free)> text(rendercmd(e->param.func), free);
            outchar(' ', curout);
            outstr1(text.get());
        }
        break;
    default: error("internal error: cmdtype %d", e->cmdtype);
    }
    if (e->stale) outchar('*', curout);
    outchar('\n', curout);
}

int hashbltin(int, char **) {
    int verbose = 0;
    int forget = 0;
    int c;
    while ((c = nextflag("rv")) != '\0') {
        if (c == 'r') {
            dropcmdentries(0);
            forget = 1;
        } else if (c == 'v') {
            verbose++;
        }
    }
    if (*argcursor == nullptr) {
        if (forget) return 0;   // hash -r forgets and lists nothing
        for (int i = 0; i < CMDBUCKETS; i++)
            for (hashcmd *e = cmdhash[i]; e != nullptr; e = e->next)
                showhashentry(e, verbose);
        return 0;
    }
    // The names are walked with a cursor of our own: a %func file read by the lookup runs
    // builtins, which move argcursor over their own arguments.
    for (char **ap = argcursor; *ap != nullptr; ap++) {
        const char *name = *ap;
        hashcmd *e = hashlookup(name, 0);
        if (e != nullptr && (e->cmdtype == CTPROGRAM || (e->cmdtype == CTBUILTIN && builtinpathidx >= 0)))
            unlinkhashentry();
        lookupresult r;
        searchexec(name, &r, 1);
        if (verbose && r.cmdtype != CTNONE) {
            e = hashlookup(name, 0);
            if (e != nullptr) showhashentry(e, verbose);
        }
        flushboth();
    }
    return 0;
}

// Collect the words of a #! line from n buffered bytes after the "#!"; "Bad #! line" when the
// line is unterminated inside the buffer, empty, or has more than five words. Returns the count.
static int interpwords(const char *p, int n, char **words) {
    int count = 0;
    for (;;) {
        while (n > 0 && (*p == ' ' || *p == '\t')) {
            p++;
            n--;
        }
        if (n <= 0) error("Bad #! line");
        if (*p == '\n') break;
        if (count == 5) error("Bad #! line");
        const char *start = p;
        while (n > 0 && *p != ' ' && *p != '\t' && *p != '\n') {
            p++;
            n--;
        }
        char *w = static_cast<char *>(stackalloc(p - start + 1));
        memcpy(w, start, p - start);
        w[p - start] = '\0';
        words[count++] = w;
    }
    if (count == 0) error("Bad #! line");
    return count;
}

// 1 when a #! line of one word names this shell (last path component "sh" or "toq").
static int namesthisshell(int count, char **words) {
    if (count != 1) return 0;
    const char *base = strrchr(words[0], '/');
    base = base != nullptr ? base + 1 : words[0];
    return strcmp(base, "sh") == 0 || strcmp(base, "toq") == 0;
}

// Run the interpreter named by a #! line; returns only when the line names this shell.
static void runinterp(const char *p, int n, char **argv, char **envp) {
    char *words[5];
    int count = interpwords(p, n, words);
    if (namesthisshell(count, words)) return;
    int argc = 0;
    while (argv[argc] != nullptr)
        argc++;
    char **nargv = static_cast<char **>(stackalloc(static_cast<int>((count + argc + 1) * sizeof(char *))));
    for (int i = 0; i < count; i++)
        nargv[i] = words[i];
    for (int i = 0; i <= argc; i++)
        nargv[count + i] = argv[i];
    interpdepth++;
    shellexec(nargv, envp, pathvalue(), 0);
}

// The #! line of the script now buffered as the shell's input.
static void execinterp(char **argv, char **envp) {
    runinterp(inputnextc + 2, inputnleft - 2, argv, envp);
}

// The script cmd is run by this shell itself: the shell restarts on it.
[[noreturn]] static void runscript(char *cmd, char **argv, char **envp) {
    reinitshell();
    openinputfile(cmd, 0);
    // $0 is the path name the search found, as the system gives it to a script it runs
    // itself: scripts read themselves through "$0".
    char *name = dupstring(cmd);
    dollarzero = name;
    msgprefix = name;
    pnextc();
    punreadc();
    if (inputnleft > 2 && inputnextc[0] == '#' && inputnextc[1] == '!') {
        argv[0] = cmd;
        execinterp(argv, envp);
    }
    replaceparams(argv + 1);
    exraise(EXCRESTART);
}

// Before execve: a file that begins with "#!" follows the shell's own interpreter rule, since
// the shell decides how #! lines are read (the system's execve would interpret them itself).
// Files that cannot be read, are not executable, or do not begin with "#!" go to execve.
static void checkinterp(char *cmd, char **argv, char **envp) {
    if (interpdepth >= 4) return;
    int fd = open(cmd, O_RDONLY | O_CLOEXEC | O_NONBLOCK);   // a FIFO must not block the exec
    if (fd < 0) return;
    char buf[512];
    ssize_t n;
    do {
        n = read(fd, buf, 511);
    } while (n < 0 && errno == EINTR);
    if (n < 2 || buf[0] != '#' || buf[1] != '!') {
        close(fd);
        return;
    }
    struct stat st;
    int runnable =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && faccessat(AT_FDCWD, cmd, X_OK, AT_EACCESS) == 0;
    close(fd);
    if (!runnable) return;
    char *words[5];
    const char *saved = msgprefix;
    msgprefix = argv[0];
    int count = interpwords(buf + 2, static_cast<int>(n) - 2, words);
    msgprefix = saved;
    if (namesthisshell(count, words)) runscript(cmd, argv, envp);
    argv[0] = cmd;
    runinterp(buf + 2, static_cast<int>(n) - 2, argv, envp);
}

static void tryexec(char *cmd, char **argv, char **envp) {
    checkinterp(cmd, argv, envp);
    execve(cmd, argv, envp);
    int e = errno;
    if (e == ENOEXEC) runscript(cmd, argv, envp);
    errno = e;
}

// The file shellexec would try first for name, if it is a binary program: a file that
// starts with "#!" or that execve refuses is left to shellexec in a child of its own.
char *spawnablefile(char *name, const char *path, int index) {
    char *file = nullptr;
    if (strchr(name, '/') != nullptr) {
        file = name;
    } else {
        char *c;
        while ((c = pathnext(&path, name)) != nullptr) {
            if (--index < 0 && pathoption == nullptr) {
                file = c;
                break;
            }
            stunalloc(c);
        }
    }
    if (file == nullptr) return nullptr;
    return isbinaryprogram(file) ? file : nullptr;
}

// Tries to run the program argv[0] as shellexec does; returns the errno value that
// stopped it.
static int tryprogram(char **argv, char **envp, const char *path, int index) {
    int err;
    if (strchr(argv[0], '/') == nullptr) {
        err = ENOENT;
        char *c;
        while ((c = pathnext(&path, argv[0])) != nullptr) {
            if (--index < 0 && pathoption == nullptr) {
                tryexec(c, argv, envp);
                if (errno != ENOENT && errno != ENOTDIR) err = errno;
            }
            stunalloc(c);
        }
    } else {
        tryexec(argv[0], argv, envp);
        err = errno;
    }
    return err;
}

void shellexec(char **argv, char **envp, const char *path, int index) {
    int err = tryprogram(argv, envp, path, index);
    errorpair(argv[0], errnomsg(err, FOREXEC));
}

void runprogram(char **argv, char **envp, const char *path, int index) {
    int err = tryprogram(argv, envp, path, index);
    {
        ctlescapes escapes;
        if (msgprefix != nullptr) formatto(curerr, "%s: ", msgprefix);
        formatto(curerr, "%s: %s\n", argv[0], errnomsg(err, FOREXEC));
    }
    exitshell(err == ENOENT || err == ENOTDIR ? NOTFOUNDSTATUS : CANNOTRUNSTATUS);
}
