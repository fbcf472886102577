// histedit.cpp — the interactive command history (libedit's history facility) and fc.
#include "histedit.h"

// libedit's header carries the same name as this module's; it is reached through the
// directory libedit installs beside it.
#include <editline/../histedit.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error.h"
#include "eval.h"
#include "input.h"
#include "jobs.h"
#include "main.h"
#include "memalloc.h"
#include "mystring.h"
#include "options.h"
#include "output.h"
#include "var.h"
#include "krv_paths.h"

History* cmdhistory = nullptr;
int fcdepth = 0;
int fcecho = 0;
char fcfile[FCFILESIZE];

static constexpr int DEFHISTSIZE = 100;

void histsetup() {
    if (iflag && cmdhistory == nullptr) {
        {
            intholdguard hold;
            cmdhistory = history_init();
        }
        if (cmdhistory == nullptr)
            outstr2("sh: can't initialize history\n");
        else
            applyhistsize();
    } else if (!iflag && cmdhistory != nullptr) {
        intholdguard hold;
        history_end(cmdhistory);
        cmdhistory = nullptr;
    }
}

void applyhistsize() {
    if (cmdhistory == nullptr)
        return;
    int size = DEFHISTSIZE;
    const char* v = valueof("HISTSIZE");
    if (v != nullptr && *v != '\0') {
        size = atoi(v);
        if (size < 0)
            size = DEFHISTSIZE;
    }
    HistEvent he;
    history(cmdhistory, &he, H_SETSIZE, size);
}

void histenter(const char* text) {
    if (cmdhistory == nullptr)
        return;
    intholdguard hold;
    HistEvent he;
    history(cmdhistory, &he, H_ENTER, text);
}

void histappend(const char* text) {
    if (cmdhistory == nullptr)
        return;
    intholdguard hold;
    HistEvent he;
    // libedit appends to its current event; make that the newest one.
    history(cmdhistory, &he, H_FIRST);
    history(cmdhistory, &he, H_ADD, text);
}

// An optional '-' followed by digits: an fc operand rather than an option.
static bool isnumber(const char* s) {
    if (*s == '-')
        s++;
    return alldigits(s) != 0;
}

int fcevent(const char* text, int islast) {
    HistEvent he;
    int rc = history(cmdhistory, &he, H_FIRST);
    const char* s = text;
    bool relative = false;
    if (*s == '+') {
        s++;
    } else if (*s == '-') {
        relative = true;
        s++;
    }
    if (alldigits(s)) {
        int num = atoi(s);
        if (relative) {
            for (int i = 0; rc == 0 && i < num; i++)
                rc = history(cmdhistory, &he, H_NEXT);   // one event older
            if (rc != 0)
                rc = history(cmdhistory, &he, H_LAST);   // the oldest
        } else {
            rc = history(cmdhistory, &he, H_NEXT_EVENT, num);   // searches toward older events
            if (rc != 0)
                rc = history(cmdhistory, &he, islast ? H_FIRST : H_LAST);
        }
        if (rc != 0)
            error("history number %s not found (internal error)", text);
    } else {
        if (rc == 0)
            rc = history(cmdhistory, &he, H_PREV_STR, text);   // searches toward older events
        if (rc != 0)
            error("history pattern not found: %s", text);
    }
    return he.num;
}

char* fcsubst(const char* text, char* old, const char* repl) {
    size_t oldlen = strlen(old);
    char* p = startstring();
    for (const char* t = text; *t;) {
        if (oldlen != 0 && *t == *old && strncmp(t, old, oldlen) == 0) {
            for (const char* r = repl; *r; r++)
                stputc(*r, p);
            t += oldlen;
            *old = '\0';   // replace once per fc run
            oldlen = 0;
            continue;
        }
        stputc(*t++, p);
    }
    stputc('\0', p);
    return grabstring();
}

// The temporary file's name: "_sh" and six characters in the first existing directory of
// TMPDIR, the install root's tmp, //C/temp and /; the characters are the process id's
// digits, stepped through letters while the name is taken.  0 when no name can be made.
static int maketempname(char* out, size_t size) {
    char* roottmp = rootpath("/tmp");
    const char* dirs[] = {getenv("TMPDIR"), roottmp, "//C/temp", "/"};
    char name[FCFILESIZE];
    int found = 0;
    for (const char* dir : dirs) {
        struct stat st;
        if (dir == nullptr || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        size_t len = strlen(dir);
        const char* sep = len > 0 && dir[len - 1] == '/' ? "" : "/";
        int n = snprintf(name, sizeof name, "%s%s_shXXXXXX", dir, sep);
        if (n < 0 || static_cast<size_t>(n) >= sizeof name || static_cast<size_t>(n) >= size)
            continue;   // a directory name too long for the buffer is passed over
        found = 1;
        break;
    }
    free(roottmp);
    if (!found)
        return 0;
    char* end = name + strlen(name);
    char* first = end - 6;
    unsigned pid = static_cast<unsigned>(getpid());
    for (char* x = end; x > first;) {
        *--x = static_cast<char>('0' + pid % 10);
        pid /= 10;
    }
    for (;;) {
        struct stat st;
        if (lstat(name, &st) != 0 && errno == ENOENT)
            break;
        char* x = first;
        for (; x < end; x++) {
            if (*x >= '0' && *x <= '9') {
                *x = 'a';
                break;
            }
            if (*x < 'z') {
                ++*x;
                break;
            }
            *x = 'a';
        }
        if (x == end)
            return 0;
    }
    strcpy(out, name);
    return 1;
}

int histcmd(int argc, char** argv) {
    if (cmdhistory == nullptr)
        error("history not active");
    if (argc <= 1)
        error("missing history argument");

    const char* editor = nullptr;
    int listopt = 0, nonumopt = 0, reverseopt = 0, reexecopt = 0;
    int i = 1;
    while (i < argc && argv[i][0] == '-' && argv[i][1] != '\0' && !isnumber(argv[i])) {
        char* word = argv[i++];
        if (strcmp(word, "--") == 0)
            break;
        for (char* f = word + 1; *f; f++) {
            switch (*f) {
            case 'e':
                if (f[1] != '\0') {
                    editor = f + 1;
                } else if (i < argc) {
                    editor = argv[i++];
                } else {
                    error("option -%c expects argument", 'e');
                }
                f = word + strlen(word) - 1;   // the rest of the word was the argument
                break;
            case 'l': listopt = 1; break;
            case 'n': nonumopt = 1; break;
            case 'r': reverseopt = 1; break;
            case 's': reexecopt = 1; break;
            default: error("unknown option: -%c", *f);
            }
        }
    }
    char** ops = argv + i;
    int nops = argc - i;
    bool listing = listopt && editor == nullptr && !reexecopt;

    // The editing form's own temporary file; fcfile names the file of the innermost fc.
    char tmpname[FCFILESIZE] = "";
    int depth = forkdepth;
    try {
        if (!listing) {
            fcfile[0] = '\0';
            if (++fcdepth > FCMAXDEPTH) {
                fcdepth = 0;
                fcecho = 0;
                error("called recursively too many times");
            }
            if (!reexecopt) {
                if (editor == nullptr)
                    editor = builtinvalue("FCEDIT");
                if (editor == nullptr)
                    editor = builtinvalue("EDITOR");
                if (editor == nullptr)
                    editor = "ed";
                if (strcmp(editor, "-") == 0) {
                    reexecopt = 1;
                    editor = nullptr;
                }
            }
        }
        char* old = nullptr;
        const char* repl = nullptr;
        if (!listing && nops > 0) {
            char* eq = strchr(ops[0], '=');
            if (eq != nullptr) {
                *eq = '\0';
                old = ops[0];
                repl = eq + 1;
                ops++;
                nops--;
            }
        }
        const char* firstop;
        const char* lastop;
        if (nops == 0) {
            firstop = listing ? "-16" : "-1";
            lastop = "-1";
        } else if (nops == 1) {
            firstop = ops[0];
            lastop = listing ? "-1" : ops[0];
        } else if (nops == 2) {
            firstop = ops[0];
            lastop = ops[1];
        } else {
            error("too many args");
        }
        int first = fcevent(firstop, 0);
        int last = fcevent(lastop, 1);
        if (reverseopt) {
            int t = first;
            first = last;
            last = t;
        }
        int step = first < last ? H_PREV : H_NEXT;   // libedit: H_PREV is newer, H_NEXT older
        bool editing = !listing && !reexecopt;

        FILE* out = nullptr;
        if (editing) {
            holdints();
            if (!maketempname(tmpname, sizeof tmpname))
                error("can't create temporary file %s", "_shXXXXXX");
            int fd = open(tmpname, O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) {
                char name[FCFILESIZE];
                strcpy(name, tmpname);
                tmpname[0] = '\0';
                error("can't create temporary file %s", name);
            }
            strcpy(fcfile, tmpname);
            out = fdopen(fd, "w");
            if (out == nullptr) {
                close(fd);
                error("can't allocate stdio buffer for temp\n");
            }
        }

        HistEvent he;
        history(cmdhistory, &he, H_FIRST);
        int rc = history(cmdhistory, &he, H_NEXT_EVENT, first);
        while (rc == 0) {
            int num = he.num;
            if (listing) {
                if (!nonumopt)
                    format1("%5d ", num);
                outstr1(he.str);
            } else {
                char* cmd;
                if (old != nullptr) {
                    cmd = fcsubst(he.str, old, repl);
                } else {
                    cmd = static_cast<char*>(stackalloc(static_cast<int>(strlen(he.str)) + 1));
                    strcpy(cmd, he.str);
                }
                if (reexecopt) {
                    if (fcecho)
                        outstr2(cmd);
                    evaltext(cmd);
                    if (fcecho && cmdhistory != nullptr)
                        histenter(cmd);
                    // Running the command may have moved libedit's cursor or ended the history.
                    if (cmdhistory == nullptr)
                        break;
                    history(cmdhistory, &he, H_FIRST);
                    if (history(cmdhistory, &he, H_NEXT_EVENT, num) != 0)
                        break;
                } else {
                    fputs(cmd, out);
                }
            }
            if (num == last)
                break;
            rc = history(cmdhistory, &he, step);
        }

        if (editing) {
            fclose(out);
            const char* fmt = "%s %s";
            int len = static_cast<int>(strlen(editor) + strlen(tmpname)) + 2;
            char* edcmd = static_cast<char*>(stackalloc(len));
            snprintf(edcmd, len, fmt, editor, tmpname);
            evaltext(edcmd);
            releaseints();
            // The edited commands are read from the file removed beforehand, so that no way
            // out of them (an exit or exec among them) leaves the file behind.
            openinputfile(tmpname, 1);
            unlink(tmpname);
            tmpname[0] = '\0';
            fcfile[0] = '\0';
            runsource();
        }
    } catch (shellexception&) {
        fcdepth = 0;
        if (tmpname[0] != '\0' && forkdepth == depth)   // not in the editor's child
            unlink(tmpname);
        fcfile[0] = '\0';
        throw;
    }
    if (!listing && fcdepth > 0)
        fcdepth--;
    fcecho = 0;
    return 0;
}
