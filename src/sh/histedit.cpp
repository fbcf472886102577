// histedit.cpp — the interactive command history (libedit's history facility) and fc.
#include "histedit.h"

// libedit's header carries the same name as this module's; it is reached through the
// directory libedit installs beside it.
#include <editline/../histedit.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error.h"
#include "holders.h"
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
int promptevent = -1;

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

// A HISTSIZE that is not a plain decimal number (unset, empty, negative, "abc") or too
// large for an int means the default.
int histsize() {
    const char* v = valueof("HISTSIZE");
    if (v == nullptr || !alldigits(v) || strlen(v) > 9) return DEFHISTSIZE;
    return atoi(v);
}

void applyhistsize() {
    if (cmdhistory == nullptr) return;
    int size = histsize();
    HistEvent he;
    history(cmdhistory, &he, H_SETSIZE, size);
}

// The newest event has not been written to HISTFILE yet.
static constinit int histunsaved = 0;

int histenter(const char* text) {
    if (cmdhistory == nullptr) return -1;
    intholdguard hold;
    HistEvent he;
    if (history(cmdhistory, &he, H_ENTER, text) < 0 || history(cmdhistory, &he, H_FIRST) != 0)
        return -1;   // HISTSIZE 0 keeps no event
    histunsaved = 1;
    return he.num;
}

int histappend(const char* text) {
    if (cmdhistory == nullptr) return -1;
    intholdguard hold;
    HistEvent he;
    // libedit appends to its current event; make that the newest one.
    if (history(cmdhistory, &he, H_FIRST) != 0) return histenter(text);
    history(cmdhistory, &he, H_ADD, text);
    histunsaved = 1;
    return he.num;
}

int histnextevent() {
    if (cmdhistory == nullptr) return -1;
    HistEvent he;
    if (history(cmdhistory, &he, H_FIRST) != 0) return 1;
    return he.num + 1;
}

// A heap string freed on every way out of a scope.
struct heaptext {
    char* s;
    ~heaptext() { free(s); }
};

// The whole of a file as a heap string, or null when it cannot be read.
static char* readwholefile(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return nullptr;
    size_t len = 0, room = 512;
    char* text = static_cast<char*>(mustalloc(room));
    for (;;) {
        if (len + 1 >= room) text = static_cast<char*>(mustrealloc(text, room *= 2));
        ssize_t n = read(fd, text + len, room - len - 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            free(text);
            return nullptr;
        }
        if (n == 0) break;
        len += static_cast<size_t>(n);
    }
    close(fd);
    text[len] = '\0';
    return text;
}

// ---------------------------------------------------------------------------------------
// The history file: one event per line, its own newlines written as \n and backslashes
// as \\, so that a command of several lines is one event again when read back.

static constinit int histfiledone = 0;     // the file was read (or there was none to read)
static constinit int histfilewarned = 0;   // its one message has been given

static void histfilefault(const char* what, const char* path, int errnum) {
    if (histfilewarned) return;
    histfilewarned = 1;
    formatto(stderrstream, "sh: history file %s: can't %s: %s\n", path, what, strerror(errnum));
    flushstream(stderrstream);
}

// The file line of an event text (its trailing newline dropped), on the heap.
static char* encodeevent(const char* text) {
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n') len--;
    char* line = static_cast<char*>(mustalloc(2 * len + 2));
    char* p = line;
    for (size_t i = 0; i < len; i++) {
        if (text[i] == '\\') {
            *p++ = '\\';
            *p++ = '\\';
        } else if (text[i] == '\n') {
            *p++ = '\\';
            *p++ = 'n';
        } else {
            *p++ = text[i];
        }
    }
    *p++ = '\n';
    *p = '\0';
    return line;
}

// Decodes one line of the file in place, with the event's newline.
static void decodeline(char* line) {
    char* out = line;
    for (char* p = line; *p != '\0'; p++) {
        if (*p == '\\' && p[1] == 'n') {
            *out++ = '\n';
            p++;
        } else if (*p == '\\' && p[1] == '\\') {
            *out++ = '\\';
            p++;
        } else {
            *out++ = *p;
        }
    }
    *out++ = '\n';
    *out = '\0';
}

static bool writeallbytes(int fd, const char* text) {
    size_t len = strlen(text);
    return writeall(fd, text, static_cast<int>(len)) == static_cast<int>(len);
}

// Replaces the file by its last `keep` lines, written to a new file beside it that is
// then renamed over it.
static void trimhistfile(const char* path, char** lines, int nlines, int keep) {
    size_t len = strlen(path);
    char* tmp = static_cast<char*>(mustalloc(len + 16));
    formatbuf(tmp, static_cast<int>(len + 16), "%s.%d", path, static_cast<int>(getpid()));
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL, 0600);
    bool ok = fd >= 0;
    int errnum = errno;
    for (int i = nlines - keep; ok && i < nlines; i++) {
        ok = writeallbytes(fd, lines[i]) && writeallbytes(fd, "\n");
        errnum = errno;
    }
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        errnum = errno;
    }
    if (ok && rename(tmp, path) != 0) {
        ok = false;
        errnum = errno;
    }
    if (!ok) {
        if (fd >= 0) unlink(tmp);
        histfilefault("write", path, errnum);
    }
    free(tmp);
}

void histload() {
    if (histfiledone || cmdhistory == nullptr) return;
    histfiledone = 1;
    const char* name = valueof("HISTFILE");
    if (name == nullptr || *name == '\0') return;
    char* path = dupstring(name);
    heaptext text{readwholefile(path)};
    if (text.s == nullptr) {
        if (errno != ENOENT) histfilefault("read", path, errno);
        free(path);
        return;
    }
    int nlines = 0;
    for (char* p = text.s; *p != '\0'; p++)
        if (*p == '\n') nlines++;
    char** lines = static_cast<char**>(mustalloc((nlines + 1) * sizeof(char*)));
    int n = 0;
    for (char* p = text.s; *p != '\0';) {
        char* nl = strchr(p, '\n');
        if (nl != nullptr) *nl = '\0';
        if (*p != '\0') lines[n++] = p;
        if (nl == nullptr) break;
        p = nl + 1;
    }
    int keep = histsize();
    if (n > keep) trimhistfile(path, lines, n, keep);
    {
        intholdguard hold;
        HistEvent he;
        for (int i = n > keep ? n - keep : 0; i < n; i++) {
            // Decoding makes the text one byte longer: the line's own NUL gives the room.
            char* event = static_cast<char*>(mustalloc(strlen(lines[i]) + 2));
            strcpy(event, lines[i]);
            decodeline(event);
            history(cmdhistory, &he, H_ENTER, event);
            free(event);
        }
    }
    free(lines);
    free(path);
}

void histsave(int inputmidline) {
    if (!histunsaved || inputmidline || cmdhistory == nullptr) return;
    histunsaved = 0;
    const char* name = valueof("HISTFILE");
    if (name == nullptr || *name == '\0') return;
    HistEvent he;
    if (history(cmdhistory, &he, H_FIRST) != 0) return;
    heaptext line{encodeevent(he.str)};
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) {
        histfilefault("write", name, errno);
        return;
    }
    if (!writeallbytes(fd, line.s)) histfilefault("write", name, errno);
    close(fd);
}

// An optional '-' followed by digits: an fc operand rather than an option.
static bool isnumber(const char* s) {
    if (*s == '-') s++;
    return alldigits(s) != 0;
}

// The newest event fc may name: the line that holds the running fc command is never part
// of its own range or search.  0 when the history has nothing else.
static int newestother(HistEvent* he) {
    int rc = history(cmdhistory, he, H_FIRST);
    if (rc == 0 && he->num == promptevent) rc = history(cmdhistory, he, H_NEXT);   // one event older
    return rc == 0;
}

int fcevent(const char* text, int strict) {
    HistEvent he;
    int found = newestother(&he);
    int newest = found ? he.num : 0;
    const char* s = text;
    bool relative = false;
    if (*s == '+') {
        s++;
    } else if (*s == '-') {
        relative = true;
        s++;
    }
    if (alldigits(s)) {
        int num = strlen(s) > 9 ? INT_MAX : atoi(s);
        if (relative) {
            // -1 is the newest of those events; past the oldest, a listing starts there.
            for (int i = 1; found && i < num; i++)
                found = history(cmdhistory, &he, H_NEXT) == 0;
            if (!found && !strict && newest != 0) found = history(cmdhistory, &he, H_LAST) == 0;
        } else if (found) {
            found = history(cmdhistory, &he, H_NEXT_EVENT, num) == 0;   // toward older events
            if (!found && !strict) {
                // A listing range is cut to the events that exist.
                if (num > newest)
                    found = newestother(&he);
                else
                    found = history(cmdhistory, &he, H_LAST) == 0;
            }
        }
        if (!found) error("history number %s not found", text);
    } else {
        if (found) found = history(cmdhistory, &he, H_PREV_STR, text) == 0;   // toward older events
        if (!found) error("no command matches %s", text);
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
        if (dir == nullptr || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        size_t len = strlen(dir);
        const char* sep = len > 0 && dir[len - 1] == '/' ? "" : "/";
        int n = snprintf(name, sizeof name, "%s%s_shXXXXXX", dir, sep);
        if (n < 0 || static_cast<size_t>(n) >= sizeof name || static_cast<size_t>(n) >= size)
            continue;   // a directory name too long for the buffer is passed over
        found = 1;
        break;
    }
    free(roottmp);
    if (!found) return 0;
    char* end = name + strlen(name);
    char* first = end - 6;
    unsigned pid = static_cast<unsigned>(getpid());
    for (char* x = end; x > first;) {
        *--x = static_cast<char>('0' + pid % 10);
        pid /= 10;
    }
    for (;;) {
        struct stat st;
        if (lstat(name, &st) != 0 && errno == ENOENT) break;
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
        if (x == end) return 0;
    }
    strcpy(out, name);
    return 1;
}

int histcmd(int argc, char** argv) {
    if (cmdhistory == nullptr) error("history not active");

    const char* editor = nullptr;
    int listopt = 0, nonumopt = 0, reverseopt = 0, reexecopt = 0;
    int i = 1;
    while (i < argc && argv[i][0] == '-' && argv[i][1] != '\0' && !isnumber(argv[i])) {
        char* word = argv[i++];
        if (strcmp(word, "--") == 0) break;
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
    {
        // An error ends every fc level and removes the file, but not in the editor's child:
        // a child that a restart unwinds through leaves its parent's file alone.
        onunwind cleanup([&] {
            fcdepth = 0;
            if (tmpname[0] != '\0' && forkdepth == depth) unlink(tmpname);
            fcfile[0] = '\0';
        });
        if (!listing) {
            fcfile[0] = '\0';
            if (++fcdepth > FCMAXDEPTH) {
                fcdepth = 0;
                fcecho = 0;
                error("called recursively too many times");
            }
            if (!reexecopt) {
                if (editor == nullptr) editor = builtinvalue("FCEDIT");
                if (editor == nullptr) editor = builtinvalue("EDITOR");
                if (editor == nullptr) editor = "ed";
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
        int first = fcevent(firstop, !listing);
        int last = fcevent(lastop, !listing);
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
            if (!maketempname(tmpname, sizeof tmpname)) error("can't create temporary file %s", "_shXXXXXX");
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
                if (!nonumopt) format1("%5d ", num);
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
                    if (fcecho) outstr2(cmd);
                    evaltext(cmd);
                    if (fcecho && cmdhistory != nullptr) histenter(cmd);
                    // Running the command may have moved libedit's cursor or ended the history.
                    if (cmdhistory == nullptr) break;
                    history(cmdhistory, &he, H_FIRST);
                    if (history(cmdhistory, &he, H_NEXT_EVENT, num) != 0) break;
                } else {
                    fputs(cmd, out);
                }
            }
            if (num == last) break;
            rc = history(cmdhistory, &he, step);
        }

        if (editing) {
            fclose(out);
            // The editor command goes through the parser (FCEDIT may carry options); the
            // file's name is quoted, whatever TMPDIR holds.
            char* quoted = quotedword(tmpname);
            int len = static_cast<int>(strlen(editor) + strlen(quoted)) + 2;
            char* edcmd = static_cast<char*>(stackalloc(len));
            snprintf(edcmd, len, "%s %s", editor, quoted);
            evaltext(edcmd);
            releaseints();
            if (laststatus != 0) error("editor exited with status %d; nothing run", laststatus);
            // The edited commands are taken into memory and the file removed beforehand, so
            // that no way out of them (an exit or exec among them) leaves the file behind.
            heaptext edited{readwholefile(tmpname)};
            unlink(tmpname);
            tmpname[0] = '\0';
            fcfile[0] = '\0';
            if (edited.s == nullptr) error("can't read temporary file");
            outstr2(edited.s);
            if (*edited.s != '\0' && cmdhistory != nullptr) histenter(edited.s);
            useinputstring(edited.s, 1);
            runsource();
        }
    }
    if (!listing && fcdepth > 0) fcdepth--;
    fcecho = 0;
    return 0;
}
