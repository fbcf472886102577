// eval.cpp — evaluation of parse trees, command substitution start-up and the simple-command runner.
#include "eval.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "alias.h"
#include "cd.h"
#include "error.h"
#include "exec.h"
#include "expand.h"
#include "histedit.h"
#include "holders.h"
#include "host.h"
#include "input.h"
#include "jobs.h"
#include "main.h"
#include "memalloc.h"
#include "mystring.h"
#include "nodes.h"
#include "options.h"
#include "output.h"
#include "parser.h"
#include "redir.h"
#include "trap.h"
#include "var.h"

constinit int skipmode = 0;
constinit int skiplevels = 0;
constinit int loopdepth = 0;
constinit int funcdepth = 0;
constinit int dotdepth = 0;
constinit int returnbare = 0;
constinit wordfield *cmdassigns = nullptr;
constinit int noerrexit = 0;
constinit int cmdlineno = 0;

// Command substitutions run so far; a command of assignments only compares the count.
static constinit int backcmdruns = 0;

static void evalwhileuntil(cmdnode *n);
static void evalforloop(cmdnode *n);
static void evalcasenode(cmdnode *n, int flags);
static void evalchild(cmdnode *n, int flags);

// A condition: the test of if, elif, while or until, a command of an && or || list other
// than the last, or a pipeline after !.  errexit does not apply to it, nor to the
// functions, eval strings and . files it runs.
static void evalcond(cmdnode *n) {
    struct guard {
        int saved = noerrexit;
        guard() { noerrexit++; }
        ~guard() { noerrexit = saved; }
    } exempt;
    evaltree(n, EVCOND);
}

// errexit applies to commands whose status is their own; a compound command's status came
// from a command inside it, to which the rule applied already (or that was exempt).
static bool errexitapplies(const cmdnode *n) {
    return n != nullptr && (n->kind == NSIMPLE || n->kind == NPIPELINE || n->kind == NSUBSHELL);
}

// Evaluation recurses once per level of function calls, eval strings, . files and nested
// commands. Past what the process stack can hold, the command fails instead of the shell
// crashing; a part of the stack stays in reserve for expansion and the error's unwinding.
static void checkstackroom() {
    static uintptr_t base = 0;
    static uintptr_t room = 0;
    uintptr_t here = stackaddress();
    if (base == 0) {
        uintptr_t limit = uintptr_t{256} << 20;
        if (size_t hostlimit = stacklimit(); hostlimit < limit) limit = hostlimit;
        uintptr_t reserve = limit / 8 > (uintptr_t{512} << 10) ? limit / 8 : uintptr_t{512} << 10;
        base = here;
        room = limit > 2 * reserve ? limit - reserve : limit / 2;
    }
    if (base > here && base - here > room) error("Nesting too deep");
}

void evaltree(cmdnode *n, int flags) {
    checkints();
    checkstackroom();
    bool ownstatus = false;   // a compound command failed on its own, at its redirections
    if (n == nullptr) {
        laststatus = 0;
    } else if (noexecuting()) {
        // Read but not run: set -n stops the rest of the command it is part of too.
    } else {
        fcecho = 1;
        switch (n->kind) {
        case NSEQ:
            evaltree(n->npair.left, 0);
            if (skipmode == 0) evaltree(n->npair.right, flags);
            break;
        case NSIMPLE: evalcommand(n, flags, nullptr); break;
        case NPIPELINE: evalpipe(n); break;
        case NREDIRECTED: {
            // The expanded names are needed only until the redirections are applied; in a
            // loop they would otherwise pile up on the stack for as long as the loop runs.
            stackmarkguard mark;
            cmdlineno = n->nredir.lineno;
            expandredirnames(n->nredir.redirs);
            if (!tryredirs(n->nredir.redirs, REDIRSAVE)) {
                laststatus = 1;
                ownstatus = true;
                break;
            }
            evaltree(n->nredir.body, flags);
            undoredirs();
            break;
        }
        case NASYNC:
        case NSUBSHELL: evalchild(n, flags); break;
        case NANDIF:
            evalcond(n->npair.left);
            if (skipmode == 0 && laststatus == 0) evaltree(n->npair.right, flags);
            break;
        case NORIF:
            evalcond(n->npair.left);
            if (skipmode == 0 && laststatus != 0) evaltree(n->npair.right, flags);
            break;
        case NIF: {
            evalcond(n->nif.cond);
            if (skipmode != 0) break;
            int s = 0;
            if (laststatus == 0) {
                evaltree(n->nif.thenpart, flags);
                s = laststatus;
            } else if (n->nif.elsepart != nullptr) {
                evaltree(n->nif.elsepart, flags);
                s = laststatus;
            }
            laststatus = s;
            break;
        }
        case NWHILE:
        case NUNTIL: evalwhileuntil(n); break;
        case NFOR: evalforloop(n); break;
        case NCASE: evalcasenode(n, flags); break;
        case NFUNCDEF:
            definefunc(n->nfuncdef.name, n->nfuncdef.body);
            laststatus = 0;
            break;
        case NNEGATE:
            evalcond(n->nnot.body);
            // A return in the pipeline leaves the function with its own status.
            if (skipmode != LEAVEFUNC) laststatus = laststatus == 0 ? 1 : 0;
            break;
        case NCASEITEM:   // the kinds below are parts of commands, never commands
        case NWORD:
        case NTOFILE:
        case NFROMFILE:
        case NAPPENDFILE:
        case NCLOBBER:
        case NRDWR:
        case NDUPOUT:
        case NDUPIN:
        case NHEREDOC:
        case NHEREDOCX:
            format1("Node type = %d\n", n->kind);
            flushstream(stdoutstream);
            break;
        }
    }
    if (trappending) runtraps();
    if ((flags & EVLAST) ||
        (eflag && laststatus != 0 && !(flags & EVCOND) && noerrexit == 0 && (ownstatus || errexitapplies(n))))
        exitshell(laststatus);
}

// Consume a break or continue that reached a loop. Returns 1 when the loop goes on with its
// next iteration, 0 when it ends (the jump may stay in force for enclosing constructs).
static int loopjump() {
    if (skipmode == NEXTITER) {
        if (--skiplevels <= 0) {
            skipmode = 0;
            return 1;
        }
    } else if (skipmode == LEAVELOOP) {
        if (--skiplevels <= 0) skipmode = 0;
    }
    return 0;
}

static void evalwhileuntil(cmdnode *n) {
    loopdepth++;
    int s = 0;
    for (;;) {
        evalcond(n->npair.left);
        if (skipmode != 0) {
            if (skipmode == LEAVEFUNC) {
                s = laststatus;   // the status that return gave
                break;
            }
            if (loopjump()) continue;
            break;
        }
        if ((laststatus == 0) != (n->kind == NWHILE)) break;
        evaltree(n->npair.right, 0);
        s = laststatus;
        if (skipmode != 0) {
            if (loopjump()) continue;
            break;
        }
    }
    loopdepth--;
    laststatus = s;
}

static void evalforloop(cmdnode *n) {
    stkmark mark;
    markstack(&mark);
    fieldlist list;
    initfieldlist(&list);
    cmdlineno = n->nfor.lineno;
    for (cmdnode *w = n->nfor.words; w != nullptr; w = w->nword.next) {
        expandword(w, &list, XF_FIELDS | XF_TILDE);
        if (skipmode != 0) {
            releasestack(&mark);
            return;
        }
    }
    laststatus = 0;
    loopdepth++;
    for (wordfield *f = list.head; f != nullptr; f = f->next) {
        assignvar(n->nfor.var, f->text, 0);
        evaltree(n->nfor.body, 0);
        if (skipmode != 0 && !loopjump()) break;
    }
    loopdepth--;
    releasestack(&mark);
}

static void evalcasenode(cmdnode *n, int flags) {
    stkmark mark;
    markstack(&mark);
    fieldlist list;
    initfieldlist(&list);
    cmdlineno = n->ncase.lineno;
    expandword(n->ncase.subject, &list, XF_TILDE);
    const char *subject = list.head != nullptr ? list.head->text : "";
    for (cmdnode *item = n->ncase.items; item != nullptr && skipmode == 0; item = item->ncaseitem.next) {
        int matched = 0;
        for (cmdnode *p = item->ncaseitem.patterns; p != nullptr; p = p->nword.next) {
            if (matchcasepattern(p, subject)) {
                matched = 1;
                break;
            }
        }
        if (matched) {
            if (skipmode == 0) evaltree(item->ncaseitem.body, flags);
            break;
        }
    }
    releasestack(&mark);
}

// Whether this process holds something that a subshell does not get: a trap with a
// command (reset in a subshell) or a job (a subshell has none).
static bool holdsparentstate() {
    for (int i = 0; i < TRAPSLOTS; i++)
        if (traptext[i] != nullptr && *traptext[i] != '\0') return true;
    for (int i = 0; i < jobcount; i++)
        if (jobtable[i].used) return true;
    return false;
}

static void evalchild(cmdnode *n, int flags) {
    int background = n->kind == NASYNC;
    stackmarkguard mark;   // the expanded redirection names, as for NREDIRECTED
    if (n->nredir.redirs != nullptr) cmdlineno = n->nredir.lineno;
    expandredirnames(n->nredir.redirs);
    if (!background && (flags & EVLAST) && !rootshell && !holdsparentstate()) {
        // A child that ends with this subshell, and holds nothing the subshell would drop,
        // is the subshell: `(cd dir && make) | tee log` forks once per member, not twice.
        if (!tryredirs(n->nredir.redirs, 0)) exitshell(1);
        evaltree(n->nredir.body, flags);
        return;
    }
    jobent *jp = makejob(n, 1);
    int pid;
    {
        onunwind release([jp] { releasejob(jp); });
        pid = forkshell(jp, n, background ? MODEBG : MODEFG);
    }
    if (pid == 0) {
        runchild([&] {
            if (background) {
                flags &= ~EVCOND;
                noerrexit = 0;
            }
            if (!tryredirs(n->nredir.redirs, 0)) exitshell(1);
            evaltree(n->nredir.body, flags | EVLAST);
        });
    }
    if (!background) {
        holdints();
        laststatus = waitforjob(jp);
        releaseints();
    } else {
        bgstarted(jp);
    }
}

void expandredirnames(cmdnode *list) {
    for (cmdnode *r = list; r != nullptr; r = r->nfile.next) {
        if ((r->kind == NDUPOUT || r->kind == NDUPIN) && r->ndup.dupfd == DUPEXPANDED) {
            fieldlist fl;
            initfieldlist(&fl);
            expandword(r->ndup.target, &fl, XF_TILDE | XF_REDIRNAME);
            r->ndup.expanded = fl.head != nullptr ? fl.head->text : const_cast<char *>("");
            continue;
        }
        if (r->kind != NTOFILE && r->kind != NFROMFILE && r->kind != NAPPENDFILE && r->kind != NCLOBBER &&
            r->kind != NRDWR)
            continue;
        fieldlist fl;
        initfieldlist(&fl);
        expandword(r->nfile.target, &fl, XF_TILDE | XF_REDIRNAME);
        r->nfile.expanded = fl.head != nullptr ? fl.head->text : const_cast<char *>("");
    }
}

// Name the command of a pipeline member once in the shell, so the children find it hashed.
static void prelookup(cmdnode *member) {
    if (member == nullptr || member->kind != NSIMPLE || member->nsimple.args == nullptr) return;
    const char *text = member->nsimple.args->nword.text;
    if (!isvalidname(text)) return;
    lookupresult r;
    searchexec(text, &r, 0);
}

// Move descriptor from onto to (which is closed first) and close from.
static void movefd(int from, int to) {
    if (from == to) return;
    close(to);
    dupatleast(from, to);
    close(from);
}

// Starts the processes of a pipeline of count commands, interrupts held throughout, and
// returns its job.
static jobent *startpipeline(cmdnode *n, int count, int mode) {
    intholdguard hold;
    jobent *jp = makejob(n, count);
    int prevfd = -1;
    for (treelist *t = n->npipe.cmds; t != nullptr; t = t->next) {
        int pip[2] = {-1, -1};
        if (t->next != nullptr && pipe(pip) < 0) {
            if (prevfd >= 0) close(prevfd);
            // Children already started see their pipe close and end; do not leave them behind.
            if (jp->nprocs > 0 && mode == MODEFG)
                waitforjob(jp);
            else if (jp->nprocs == 0)
                releasejob(jp);
            error("Pipe call failed");
        }
        int pid;
        try {
            pid = forkshell(jp, t->tree, mode);
        } catch (shellexception &) {
            if (prevfd >= 0) close(prevfd);
            if (pip[0] >= 0) {
                close(pip[0]);
                close(pip[1]);
            }
            if (jp->nprocs > 0 && mode == MODEFG)
                waitforjob(jp);
            else if (jp->nprocs == 0)
                releasejob(jp);
            throw;
        }
        if (pid == 0) {
            runchild([&] {
                releaseints();
                if (prevfd > 0) movefd(prevfd, 0);
                if (pip[1] >= 0) {
                    close(pip[0]);
                    movefd(pip[1], 1);
                }
                evaltree(t->tree, EVLAST);
            });
        }
        if (prevfd >= 0) close(prevfd);
        prevfd = pip[0];
        if (pip[1] >= 0) close(pip[1]);
    }
    return jp;
}

void evalpipe(cmdnode *n) {
    int count = 0;
    for (treelist *t = n->npipe.cmds; t != nullptr; t = t->next) {
        count++;
        prelookup(t->tree);
    }
    int mode = n->npipe.background ? MODEBG : MODEFG;
    jobent *jp = startpipeline(n, count, mode);
    if (mode == MODEFG) {
        holdints();
        laststatus = waitforjob(jp);
        releaseints();
    } else {
        bgstarted(jp);
    }
}

// Whether expanding the words of a simple command could change or end the shell that expands
// them: a ${name=word} assigns, ${name?word} and arithmetic can fail, so can any reference
// under nounset, and so can a file redirection. Such a command of a command substitution is expanded in the child instead.
// So is one that redirects a descriptor above 9, which the capture into memory does not follow.
static int wordsneedchild(cmdnode *cmd) {
    for (cmdnode *r = cmd->nsimple.redirs; r != nullptr; r = r->nfile.next)
        if (r->kind == NTOFILE || r->kind == NFROMFILE || r->kind == NAPPENDFILE || r->kind == NCLOBBER ||
            r->kind == NRDWR || ((r->kind == NDUPOUT || r->kind == NDUPIN) && r->ndup.dupfd == DUPEXPANDED) ||
            r->nfile.fd >= REDIRFDS || ((r->kind == NDUPOUT || r->kind == NDUPIN) && r->ndup.dupfd >= REDIRFDS))
            return 1;
    for (cmdnode *w = cmd->nsimple.args; w != nullptr; w = w->nword.next) {
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(w->nword.text); *p != '\0';
             p++) {
            if (*p == CTLLIT) {
                if (*++p == '\0') break;
            } else if (*p == CTLARI) {
                return 1;
            } else if (*p == CTLPARAM) {
                int kind = p[1] & PARAMKINDMASK;
                // Under nounset any reference can fail, which must end only the child.
                if (kind == PARAMDEFSET || kind == PARAMERROR || uflag) return 1;
            }
        }
    }
    return 0;
}

void evalbackcmd(cmdnode *n, cmdcapture *capture) {
    // A command run in the shell sets the line; the words after the substitution belong to
    // the command around it.
    savedglobal<int> keepline(cmdlineno);
    stkmark mark;
    markstack(&mark);
    capture->fd = -1;
    capture->buf = nullptr;
    capture->nleft = 0;
    capture->jp = nullptr;
    laststatus = 0;
    backcmdruns++;
    if (n == nullptr) {
    } else if (n->kind == NSIMPLE && !wordsneedchild(n)) {
        evalcommand(n, EVSUBST, capture);
    } else {
        int pip[2];
        if (pipe(pip) < 0) error("Pipe call failed");
        jobent *jp;
        int pid;
        {
            pipeholder closed(pip);
            jp = makejob(n, 1);
            onunwind release([jp] { releasejob(jp); });
            pid = forkshell(jp, n, MODENOGROUP);
        }
        if (pid == 0) {
            runchild([&] {
                clearintholds();
                close(pip[0]);
                movefd(pip[1], 1);
                evaltree(n, EVLAST);
            });
        }
        close(pip[1]);
        capture->fd = pip[0];
        capture->jp = jp;
    }
    releasestack(&mark);
}

void evaltext(const char *s) {
    savedglobal<int> keepline(cmdlineno);   // the string counts its own lines
    stkmark mark;
    markstack(&mark);
    useinputstring(const_cast<char *>(s), 1);
    {
        onunwind pop([] {
            if (exkind != EXCRESTART) popinputsrc();
        });
        cmdnode *n;
        while ((n = parsecmd(0)) != PARSEEOF) {
            evaltree(n, 0);
            releasestack(&mark);
            // A break, continue or return leaves the rest of the string unread.
            if (skipmode != 0) break;
        }
    }
    popinputsrc();
    releasestack(&mark);
}

int evalbltin(int argc, char **argv) {
    if (argc < 2) return laststatus;
    if (argc == 2) {
        evaltext(argv[1]);
    } else {
        size_t len = 0;
        for (int i = 1; i < argc; i++)
            len += strlen(argv[i]) + 1;
        char *text = static_cast<char *>(stackalloc(static_cast<int>(len)));
        char *p = text;
        for (int i = 1; i < argc; i++) {
            size_t l = strlen(argv[i]);
            memcpy(p, argv[i], l);
            p += l;
            *p++ = i + 1 < argc ? ' ' : '\0';
        }
        evaltext(text);
    }
    return laststatus;
}

int breakbltin(int argc, char **argv) {
    int n = argc > 1 ? tonumber(argv[1]) : 1;
    if (n > loopdepth) n = loopdepth;
    if (n > 0) {
        skipmode = argv[0][0] == 'c' ? NEXTITER : LEAVELOOP;
        skiplevels = n;
    }
    return 0;
}

int returnbltin(int argc, char **argv) {
    int r = argc > 1 ? tonumber(argv[1]) : laststatus;
    returnbare = argc < 2;
    // Outside every function and . file it only sets the status.
    if (funcdepth != 0 || dotdepth != 0) {
        skipmode = LEAVEFUNC;
        skiplevels = 1;
    }
    return r;
}

static const char *pathvalueor(const char *none) {
    const char *p = valueof("PATH");
    return p != nullptr ? p : none;
}

// Writes s in single quotes, each quote in it as '\''.
static void outquoted(const char *s) {
    outchar('\'', curout);
    for (; *s != '\0'; s++) {
        if (*s == '\'')
            outstr1("'\\''");
        else
            outchar(*s, curout);
    }
    outchar('\'', curout);
}

// command -v / -V for one name: what the shell would run for it.  Returns 0 when the
// name means nothing; -V then says so on the error stream.
static int describecommand(const char *name, int verbose, int usedefault) {
    for (const char *k : keywords) {
        if (strcmp(k, name) == 0) {
            format1(verbose ? "%s is a reserved word\n" : "%s\n", name);
            return 1;
        }
    }
    if (aliasent *ap = findalias(name, 0); ap != nullptr) {
        format1(verbose ? "%s is an alias for " : "alias %s=", name);
        outquoted(ap->value);
        outchar('\n', curout);
        return 1;
    }
    const char *file = nullptr;
    if (strchr(name, '/') != nullptr) {
        struct stat st;
        if (stat(name, &st) == 0 && S_ISREG(st.st_mode) && access(name, X_OK) == 0) file = name;
    } else {
        lookupresult r;
        searchexec(name, &r, 0);
        if (r.cmdtype == CTFUNCTION || r.cmdtype == CTBUILTIN) {
            if (!verbose)
                format1("%s\n", name);
            else
                format1(r.cmdtype == CTFUNCTION ? "%s is a function\n" : "%s is a shell builtin\n", name);
            return 1;
        }
        const char *path = valueof("PATH");
        int index = r.cmdtype == CTPROGRAM ? r.param.index : -1;
        if (usedefault) {
            path = defaultpath();
            index = searchprogram(name, path);
        }
        if (index >= 0) file = pathentryname(name, path != nullptr ? path : "", index);
    }
    if (file == nullptr) {
        if (verbose) {
            ctlescapes escapes;
            formatto(curerr, "%s: %s: not found\n", msgprefix, name);
        }
        return 0;
    }
    // A program found through a relative directory is named from the current directory.
    if (file[0] != '/' && curdir == nullptr) runpwdprogram();
    const char *dir = file[0] != '/' && curdir != nullptr ? curdir : nullptr;
    if (verbose) format1("%s is ", name);
    if (dir != nullptr) format1("%s%s", dir, dir[0] != '\0' && dir[strlen(dir) - 1] == '/' ? "" : "/");
    format1("%s\n", file);
    return 1;
}

// Without words: a command of assignments and redirections only, whose assignments stay.
// With words (evalcommand leaves them here for -v, -V and options it does not know):
// describe each name.
int commandbltin(int argc, char **) {
    if (argc == 0) {
        applyassigns(cmdassigns);
        return laststatus;
    }
    int verbose = 0;
    int usedefault = 0;
    int c;
    while ((c = nextflag("pvV")) != 0) {
        if (c == 'p')
            usedefault = 1;
        else
            verbose = c == 'V';
    }
    int status = 0;
    for (; *argcursor != nullptr; argcursor++)
        if (!describecommand(*argcursor, verbose, usedefault)) status = 1;
    return status;
}

// type: what each name would run, in the sentence command -V writes.
int typebltin(int, char **) {
    nextflag("");
    int status = 0;
    for (; *argcursor != nullptr; argcursor++)
        if (!describecommand(*argcursor, 1, 0)) status = 1;
    return status;
}

int truebltin(int, char **) {
    return 0;
}

int falsebltin(int, char **) {
    return 1;
}

int execbltin(int argc, char **argv) {
    if (argc < 2) return 0;
    // A shell that would end on the failure ends with the status of a command that cannot
    // be found (127) or run (126); an interactive one goes back to its prompt.
    int mayend = !iflag || !rootshell;
    iflag = 0;
    mflag = 0;
    applyoptions();
    // Prefix assignments belong to the environment of the program that replaces the shell.
    for (wordfield *a = cmdassigns; a != nullptr; a = a->next)
        assignvar(a->text, strchr(a->text, '=') + 1, VFEXPORT);
    if (mayend) runprogram(argv + 1, buildenviron(), valueof("PATH"), 0);
    shellexec(argv + 1, buildenviron(), valueof("PATH"), 0);
}

// A word of the form name=... (a name not quoted in any part) is an assignment.
static int isassignword(const char *text) {
    const char *p = text;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_')) return 0;
    for (p++; (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_';
         p++) {}
    return *p == '=';
}

// Whether builtin b can run inside the shell for a command substitution: only builtins that
// cannot change the shell's state do, and the listing builtins only when they just list.
static int substinshell(int b, int argc, char **argv, const wordfield *assigns) {
    switch (b) {
    case BLTECHO:
    case BLTEXP:
    case BLTJOBID:
    case BLTJOBS:
    case BLTPRINTF:
    case BLTPWD:
    case BLTTRUE:
    case BLTZELNAR:
    case BLTTEST:
    case BLTTIMES:   // the shell's own times, which a child would not know
    case BLTFALSE: return 1;
    case BLTEXPORT:   // and readonly
    case BLTALIAS: return argc == 1 && assigns == nullptr;
    case BLTTRAP:   // the listings, so that saved=$(trap) keeps the shell's own traps
        return assigns == nullptr && (argc == 1 || (argc == 2 && strcmp(argv[1], "--") == 0) ||
                                      (argv[1][0] == '-' && argv[1][1] != '\0' &&
                                       strspn(argv[1] + 1, "lp") == strlen(argv[1] + 1)));
    case BLTSET:   // set -o and set +o list the options
        return assigns == nullptr &&
               (argc == 1 || (argc == 2 && (strcmp(argv[1], "-o") == 0 || strcmp(argv[1], "+o") == 0)));
    case BLTHASH: return assigns == nullptr && (argc == 1 || (argc == 2 && strcmp(argv[1], "-v") == 0));
    case BLTUMASK: return assigns == nullptr && (argc == 1 || (argc == 2 && strcmp(argv[1], "-S") == 0));
    case BLTKILL:   // kill -l lists signal names
        return assigns == nullptr && argc >= 2 && strcmp(argv[1], "-l") == 0;
    case BLTULIMIT:   // a limit to set always comes last; without one, ulimit only shows
        return assigns == nullptr && (argc == 1 || argv[argc - 1][0] == '-');
    default: return 0;
    }
}

// The special builtins (':' shares its number with true, which is not one).  Their errors,
// a failed redirection among them, end a shell that is not interactive.
static bool isspecialbuiltin(std::string_view name) {
    static constexpr std::string_view names[] = {
        ":",        ".",      "break", "continue", "eval",  "exec", "exit",  "export",
        "readonly", "return", "set",   "shift",    "times", "trap", "unset",
    };
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

static constinit int expandingps4 = 0;   // commands run by PS4's own expansion are not traced

// Writes the expanded value of PS4 as the trace prefix.  Its command substitutions leave $?
// alone.  When the expansion fails, its message has been written and the value is shown as
// it is written: the command still runs, and a shell whose PS4 is broken stays usable.
static void outps4() {
    const char *ps4 = valueof("PS4");
    if (ps4 == nullptr) return;
    if (strpbrk(ps4, "$`\\") == nullptr) {
        outstring(ps4, stderrstream);
        return;
    }
    struct guard {
        int status = laststatus;
        int runs = backcmdruns;
        guard() { expandingps4 = 1; }
        ~guard() {
            expandingps4 = 0;
            laststatus = status;
            backcmdruns = runs;
        }
    } saved;
    int holds = intholds;
    stackmarkguard mark;
    int len = static_cast<int>(strlen(ps4));
    char *text = static_cast<char *>(stackalloc(len + 1));
    memcpy(text, ps4, static_cast<size_t>(len) + 1);
    try {
        fieldlist list;
        initfieldlist(&list);
        expandword(parsebodytext(text), &list, 0);
        if (list.head != nullptr) outstring(list.head->text, stderrstream);
    } catch (shellexception &) {
        if (exkind != EXCFAIL) throw;
        setintholds(holds);
        outstring(ps4, stderrstream);
    }
}

// Writes one traced word so that the trace line reads back as the same command: as it is
// when it holds only characters that mean nothing to the shell, in single quotes when it
// is empty or holds anything else, and as $'...' when it holds control characters, so
// that a newline or a tab in a word shows and the trace stays one line.  quote: always quote.
static void outtraceword(const char *word, bool quote, outstream *s) {
    bool plain = *word != '\0' && !quote, control = false;
    for (const char *p = word; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f)
            control = true;
        else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
                   strchr("_-+.,/:@%^=", c) != nullptr))
            plain = false;
    }
    if (plain && !control) {
        outstring(word, s);
        return;
    }
    if (!control) {
        outchar('\'', s);
        for (const char *p = word; *p != '\0'; p++) {
            if (*p == '\'')
                outstring("'\\''", s);
            else
                outchar(*p, s);
        }
        outchar('\'', s);
        return;
    }
    outstring("$'", s);
    for (const char *p = word; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n')
            outstring("\\n", s);
        else if (c == '\t')
            outstring("\\t", s);
        else if (c == '\\' || c == '\'')
            formatto(s, "\\%c", c);
        else if (c < 0x20 || c == 0x7f)
            formatto(s, "\\%.3o", c);
        else
            outchar(c, s);
    }
    outchar('\'', s);
}

static void xtraceline(const wordfield *assigns, char **argv, int argc) {
    if (expandingps4) return;
    outps4();
    const char *sep = "";
    for (const wordfield *a = assigns; a != nullptr; a = a->next) {
        outstring(sep, stderrstream);
        const char *value = strchr(a->text, '=') + 1;
        formatto(stderrstream, "%.*s", static_cast<int>(value - a->text), a->text);
        outtraceword(value, false, stderrstream);
        sep = " ";
    }
    for (int i = 0; i < argc; i++) {
        outstring(sep, stderrstream);
        // A command name that looks like an assignment is quoted whole, or it would read
        // back as one.
        outtraceword(argv[i], i == 0 && isassignword(argv[0]), stderrstream);
        sep = " ";
    }
    outstring("\n", stderrstream);
    flushstream(stderrstream);
}

// Call a shell function with the command's arguments as its positional parameters.
static void callfunction(cmdnode *cmd, lookupresult *entry, int argc, char **argv, wordfield *assigns,
                         int flags) {
    if (!tryredirs(cmd->nsimple.redirs, REDIRSAVE)) {
        laststatus = 1;
        if (flags & EVLAST) exitshell(laststatus);
        return;
    }
    posparams saved = curparams;
    curparams.count = argc - 1;
    curparams.args = argv + 1;
    curparams.owned = 0;
    curparams.optword = nullptr;
    holdints();
    savedvar *savedlocals = savedvars;
    savedvars = nullptr;
    releaseints();
    {
        // An error gives the caller's parameters and locals back (a restart keeps the
        // function's parameters: they become the new script's).
        onunwind restore([&] {
            if (exkind == EXCRESTART) {
                freeparams(&saved);
            } else {
                freeparams(&curparams);
                curparams = saved;
            }
            restorelocals();
            savedvars = savedlocals;
        });
        for (wordfield *a = assigns; a != nullptr; a = a->next)
            makelocal(a->text);
        funcdepth++;
        holdfuncbody(entry->param.func);
        {
            onunwind release([entry] { releasefuncbody(entry->param.func); });
            evaltree(entry->param.func, 0);
        }
        releasefuncbody(entry->param.func);
        funcdepth--;
    }
    holdints();
    restorelocals();
    savedvars = savedlocals;
    freeparams(&curparams);
    curparams = saved;
    undoredirs();
    releaseints();
    if (skipmode == LEAVEFUNC) {
        skipmode = 0;
        skiplevels = 0;
    }
    if (flags & EVLAST) exitshell(laststatus);
}

// A command that is not found: its message goes where the command's error output would
// go (`cmd 2>/dev/null`, `$(cmd 2>&1)`), so the command's redirections are applied around
// it. byname: the word after `command`, which names no builtin or program.
static void notfound(cmdnode *cmd, const char *name, int byname, int flags, cmdcapture *capture) {
    int capturing = flags == EVSUBST;
    int rflags = REDIRSAVE;
    if (capturing) {
        resetmemstream();
        rflags |= REDIRTOMEM;
    }
    redirframe *rmark = redirstack;
    if (!tryredirs(cmd->nsimple.redirs, rflags)) {
        laststatus = 1;   // the command fails at its redirections, before it is looked for
        return;
    }
    if (byname) {
        ctlescapes escapes;
        formatto(curerr, "%s: not found\n", name);
    } else {
        lookupresult again;
        searchexec(name, &again, 1);
    }
    flushboth();
    curout = stdoutstream;
    curerr = stderrstream;
    undoredirsto(rmark);
    if (capturing) capture->buf = takememstream(&capture->nleft);
    laststatus = NOTFOUNDSTATUS;
}

// Run builtin b inside the current process under its own catch frame.  special: a special
// builtin, named as such (not through command).
static void runbuiltin(cmdnode *cmd, int b, int argc, char **argv, wordfield *assigns, int flags,
                       cmdcapture *capture, bool special) {
    int rflags = REDIRSAVE;
    int capturing = flags == EVSUBST;
    if (capturing) {
        resetmemstream();
        rflags |= REDIRTOMEM;
    }
    // Undoing back to this mark, rather than one frame, also drops frames that an error
    // caught here left behind (a %func file read by hash, for example).
    redirframe *rmark = redirstack;
    if (special && !capturing) {
        // Its failed redirection is an error of the special builtin, which ends a shell
        // that is not interactive.
        applyredirs(cmd->nsimple.redirs, rflags);
    } else if (!tryredirs(cmd->nsimple.redirs, rflags)) {
        // Inside a command substitution, the special builtin ends just the substitution
        // with the status of a shell that an error ends.
        laststatus = special ? 2 : 1;
        if (flags & EVLAST) exitshell(laststatus);
        return;
    }
    // exec's redirections stay; they were saved only so that a failed one is undone.
    if (b == BLTEXEC) keepredirs();
    const char *savedprefix = msgprefix;
    cmdassigns = assigns;
    int holds = intholds;   // a command substitution holds interrupts around its command
    int e = -1;
    stdoutstream->flags &= ~OUTERR;
    try {
        msgprefix = argv[0];
        argcursor = argc > 0 ? argv + 1 : argv;
        flagcursor = nullptr;
        laststatus = builtinfuncs[b](argc, argv);
        flushboth();
    } catch (shellexception &) {
        e = exkind;
        laststatus = e == EXCINTR ? INTRSTATUS : 2;
    }
    // Output that could not be written is reported once, by the builtin that wrote it; the
    // bytes are gone, so nothing is written twice.
    if ((stdoutstream->flags & OUTERR) && e != EXCRESTART) {
        stdoutstream->flags &= ~OUTERR;
        {
            ctlescapes escapes;
            formatto(stderrstream, "%s: write error: %s\n", argc > 0 ? argv[0] : "sh", strerror(writeerrno));
        }
        flushstream(stderrstream);
        if (e == -1) laststatus = 1;
    }
    cmdassigns = nullptr;
    curout = stdoutstream;
    curerr = stderrstream;
    dropstdoutbuf();
    if (e != EXCRESTART) {
        msgprefix = savedprefix;
        if (flags & EVLAST) exitshell(laststatus);
    }
    if (e != -1) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A child that the builtin forked never gets here: it ends at its fork site
        // (runchild), so what is caught here is the builtin's own error.
        if (e != EXCFAIL || (b == BLTCOMMAND && argc == 0) || b == BLTDOT || b == BLTEVAL || b == BLTEXEC ||
            b == BLTFC)
            exraise(e);
        // Back to the holds the builtin started under: clearing them inside a command
        // substitution would leave the count below zero once the substitution ends.
        setintholds(holds);
    }
    if (b != BLTEXEC) undoredirsto(rmark);
    if (capturing) {
        capture->buf = takememstream(&capture->nleft);
    }
}

void evalcommand(cmdnode *cmd, int flags, cmdcapture *capture) {
    cmdlineno = cmd->nsimple.lineno;
    stkmark mark;
    markstack(&mark);
    int runs = backcmdruns;
    fieldlist args, assigns;
    initfieldlist(&args);
    initfieldlist(&assigns);
    int seenarg = 0;
    for (cmdnode *w = cmd->nsimple.args; w != nullptr; w = w->nword.next) {
        if (!seenarg && isassignword(w->nword.text)) {
            expandword(w, &assigns, XF_EQTILDE);
        } else {
            seenarg = 1;
            expandword(w, &args, XF_FIELDS | XF_TILDE);
        }
    }
    expandredirnames(cmd->nsimple.redirs);

    int argc = 0;
    for (wordfield *f = args.head; f != nullptr; f = f->next)
        argc++;
    char **argv = static_cast<char **>(stackalloc((argc + 1) * static_cast<int>(sizeof(char *))));
    {
        int i = 0;
        for (wordfield *f = args.head; f != nullptr; f = f->next)
            argv[i++] = f->text;
        argv[i] = nullptr;
    }
    const char *lastarg = iflag && funcdepth == 0 && argc > 0 ? argv[argc - 1] : nullptr;
    if (xflag) xtraceline(assigns.head, argv, argc);

    lookupresult entry;
    const char *cmdpath = nullptr;   // the path of a program run through command -p; null: PATH
    int bycommand = 0;               // named after command, which takes away what is special
    if (argc == 0) {
        // A command of assignments has the status of its last command substitution.
        if (backcmdruns == runs) laststatus = 0;
        entry.cmdtype = CTBUILTIN;
        entry.param.index = BLTCOMMAND;
    } else {
        searchexec(argv[0], &entry, 0);
        if (entry.cmdtype == CTNONE) {
            notfound(cmd, argv[0], 0, flags, capture);
            releasestack(&mark);
            return;
        }
        while (entry.cmdtype == CTBUILTIN && entry.param.index == BLTCOMMAND) {
            bycommand = 1;
            char **word = argv;
            argv++;
            argc--;
            // command's options: -p searches the standard path; -v, -V and any other
            // option leave every word to commandbltin, which describes or refuses.
            int describe = 0;
            int n = 0;
            while (n < argc && argv[n][0] == '-' && argv[n][1] != '\0') {
                if (strcmp(argv[n++], "--") == 0) break;
                for (const char *o = argv[n - 1] + 1; *o != '\0'; o++)
                    if (*o == 'p')
                        cmdpath = defaultpath();
                    else
                        describe = 1;
            }
            if (describe) {
                argv = word;
                argc++;
                break;
            }
            argv += n;
            argc -= n;
            if (argc == 0) break;
            int b = builtinlookup(argv[0]);
            if (b >= 0) {
                entry.param.index = b;
                continue;
            }
            // Not a builtin: a program, never a function.
            int index = 0;
            if (strchr(argv[0], '/') == nullptr &&
                (index = searchprogram(argv[0], cmdpath != nullptr ? cmdpath : pathvalueor(""))) < 0) {
                notfound(cmd, argv[0], 1, flags, capture);
                releasestack(&mark);
                return;
            }
            entry.cmdtype = CTPROGRAM;
            entry.param.index = index;
        }
    }

    // The last command of a child replaces the child, unless the child has an EXIT trap
    // still to run when the program ends.
    int replacechild = (flags & EVLAST) && (traptext[0] == nullptr || *traptext[0] == '\0');
    int mustfork = cmd->nsimple.background || (entry.cmdtype == CTPROGRAM && !replacechild) ||
                   ((flags & EVSUBST) && !(entry.cmdtype == CTBUILTIN && argc > 0 &&
                                           substinshell(entry.param.index, argc, argv, assigns.head)));
    // Runs the command itself, in the shell or in the child forked for it.
    auto run = [&] {
        switch (entry.cmdtype) {
        case CTFUNCTION: callfunction(cmd, &entry, argc, argv, assigns.head, flags); break;
        case CTBUILTIN:
            runbuiltin(cmd, entry.param.index, argc, argv, assigns.head, flags, capture,
                       !bycommand && argc > 0 && isspecialbuiltin(argv[0]));
            break;
        case CTPROGRAM: {
            forgetredirs();
            if (!tryredirs(cmd->nsimple.redirs, 0)) exitshell(1);   // in a process that ends with the program
            const char *path = cmdpath != nullptr ? cmdpath : pathvalueor("");
            if (assigns.head != nullptr) {
                char *copy = static_cast<char *>(stackalloc(static_cast<int>(strlen(path)) + 1));
                strcpy(copy, path);
                path = copy;
            }
            for (wordfield *a = assigns.head; a != nullptr; a = a->next)
                definevar(a->text, VFEXPORT | VFONSTACK);
            runprogram(argv, buildenviron(), path, entry.param.index);
        }
        }
    };
    if (mustfork) {
        int mode = cmd->nsimple.background ? MODEBG : MODEFG;
        // A binary program run in the foreground with nothing to set up in its child is
        // started without copying the shell; its environment is built here instead.
        char *spawnfile = nullptr;
        char **spawnenv = nullptr;
        if (entry.cmdtype == CTPROGRAM && mode != MODEBG && cmd->nsimple.redirs == nullptr &&
            assigns.head == nullptr) {
            const char *path = cmdpath != nullptr ? cmdpath : pathvalueor("");
            spawnfile = spawnablefile(argv[0], path, entry.param.index);
            if (spawnfile != nullptr) spawnenv = buildenviron();
        }
        int pip[2] = {-1, -1};
        if (flags & EVSUBST) {
            mode = MODENOGROUP;
            if (pipe(pip) < 0) error("Pipe call failed");
        }
        jobent *jp;
        int pid;
        {
            pipeholder closed(pip);
            jp = makejob(cmd, 1);
            onunwind release([jp] { releasejob(jp); });
            pid = 0;
            if (spawnfile != nullptr)
                pid = spawnprogram(jp, cmd, spawnfile, argv, spawnenv, (flags & EVSUBST) ? pip : nullptr);
            if (pid == 0) pid = forkshell(jp, cmd, mode);
        }
        if (pid != 0) {
            if (mode == MODEFG) {
                holdints();
                laststatus = waitforjob(jp);
                releaseints();
            } else if (mode == MODENOGROUP) {
                capture->fd = pip[0];
                close(pip[1]);
                capture->jp = jp;
            } else {
                bgstarted(jp);
            }
            goto done;
        }
        runchild([&] {
            if (flags & EVSUBST) {
                clearintholds();
                close(pip[0]);
                movefd(pip[1], 1);
            }
            flags |= EVLAST;
            run();
        });
    }

    run();
done:
    if (lastarg != nullptr) assignvar("_", lastarg, 0);
    releasestack(&mark);
}
