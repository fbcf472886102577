// input.cpp — the stack of input sources: buffered reads, pushed strings, files and strings.
#include "input.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alias.h"
#include "error.h"
#include "histedit.h"
#include "jobs.h"
#include "lineedit.h"
#include "main.h"
#include "memalloc.h"
#include "options.h"
#include "output.h"
#include "parser.h"
#include "trap.h"

constinit char basebuf[INPUTBUFSIZE];
constinit inputsrc baseinputsrc = {nullptr, 1, 0, 0, basebuf, basebuf, nullptr, {}};
constinit inputsrc* cursrc = &baseinputsrc;
constinit char* inputnextc = basebuf;
constinit int inputnleft = 0;
constinit int inputlineno = 1;

// How standard input is read: one line at a time, never past its newline, so that the
// commands the shell runs find the rest of their standard input unread.
// What descriptor 0 is can change under the shell (exec <file), so it is looked at per read.
enum : int {
    STDINTERMINAL,
    STDINSEEKABLE,
    STDINSTREAM
};

static int readstdinline(char* buf, int size) {
    int stdinkind;
    struct stat st;
    if (isatty(0))
        stdinkind = STDINTERMINAL;
    else if (fstat(0, &st) == 0 && S_ISREG(st.st_mode))
        stdinkind = STDINSEEKABLE;
    else
        stdinkind = STDINSTREAM;
    if (stdinkind == STDINTERMINAL && editorwanted()) return editorreadline(buf, size);
    if (stdinkind == STDINTERMINAL)   // a terminal hands out at most one line per read
        return static_cast<int>(read(0, buf, size));
    if (stdinkind == STDINSEEKABLE) {
        int n = static_cast<int>(read(0, buf, size));
        if (n <= 0) return n;
        char* nl = static_cast<char*>(memchr(buf, '\n', n));
        if (nl != nullptr && nl + 1 < buf + n) {
            int keep = static_cast<int>(nl + 1 - buf);
            if (lseek(0, keep - n, SEEK_CUR) >= 0) return keep;
        }
        return n;
    }
    int n = 0;
    while (n < size) {
        ssize_t r = read(0, buf + n, 1);
        if (r < 0) {
            if (n > 0 && errno == EINTR) continue;
            return n > 0 ? n : -1;
        }
        if (r == 0) break;
        if (buf[n++] == '\n') break;
    }
    return n;
}

// Aliases whose values were read to their end by a read that looked one character past
// them (to find the end of a word).  They stay busy until the lexer starts the next token,
// so that the word is looked up while they are still busy: otherwise a value ending in
// its own name ("alias ls=ls" redefined, without the trailing blank a new alias gets)
// would be substituted forever.  An alias pushed for such a word holds them until its own
// value has been read, as if its text stood inside theirs.
static constinit aliasent** heldaliases = nullptr;
static constinit int nheld = 0;
static constinit int heldroom = 0;

static void holdalias(aliasent* ap) {
    if (nheld == heldroom) {
        heldroom = heldroom * 2 + 8;
        heldaliases = static_cast<aliasent**>(mustrealloc(heldaliases, heldroom * sizeof *heldaliases));
    }
    heldaliases[nheld++] = ap;
}

// How many held aliases belong to the innermost alias value still being read.
static int heldbyvalues() {
    for (inputsrc* src = cursrc; src != nullptr; src = src->prev)
        for (pushedstr* sp = src->strtop; sp != nullptr; sp = sp->prev)
            if (sp->alias != nullptr) return sp->heldbase;
    return 0;
}

void releaseheldaliases() {
    if (nheld == 0) return;
    int keep = heldbyvalues();
    intholdguard hold;
    while (nheld > keep)
        releasealias(heldaliases[--nheld]);
}

static void popstr(int defer);
static constexpr long NULSTOEOF = 64 * 1024;   // NUL-only bytes read in a row that end a source
static constinit int stdinmidline = 0;         // the last read from descriptor 0 ended inside a line
static constinit int stdinentered = 0;         // that line has entered the history

// ^C at the prompt with a trap on SIGINT: the line is abandoned as by an interrupt, and
// the trap runs before the next prompt.
static bool sigintcaught() {
    return sigarrived[SIGINT] && traptext[SIGINT] != nullptr && *traptext[SIGINT] != '\0';
}

static void trapatprompt(int fd) {
    if (fd == 0 && promptenabled && sigintcaught() && rootshell && intholds == 0) exraise(EXCINTR);
}

bool interruptdue() {
    return intwaiting || sigintcaught();
}

// The interrupt signal is blocked from the test of its flags until pselect waits, so one
// that arrives in between still ends the wait.
int waitstdin() {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGWINCH);
    sigprocmask(SIG_BLOCK, &block, &old);
    int ready = 0;
    if (!interruptdue()) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(0, &fds);
        int r = pselect(1, &fds, nullptr, nullptr, nullptr, &old);
        ready = r > 0 || (r < 0 && errno != EINTR);   // an error is left to the read
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return ready;
}

int preadbuffer() {
    while (cursrc->strtop != nullptr) {
        popstr(1);
        if (--inputnleft >= 0) return static_cast<signed char>(*inputnextc++);
    }
    if (inputnleft == NLEFTEOF || cursrc->buf == nullptr) return INPUTEOF;
    flushstream(stdoutstream);
    flushstream(stderrstream);

    char* buf = cursrc->buf;
    int fd = cursrc->fd;
    int kept;
    int nonblank;
    long nulsonly = 0;   // bytes read in a row that were all NUL
    for (;;) {
        if (fd == 0 && promptenabled && !editorwanted() && !waitstdin()) {
            checkints();
            trapatprompt(fd);
            // With notify, a finished job is reported at once and the prompt shown again.
            if (curprompt != 0 && notifying() && notifyjobs() > 0) showprompt(curprompt);
            continue;
        }
        inputnextc = buf;
        int n = fd == 0 ? readstdinline(buf, INPUTBUFSIZE - 1)
                        : static_cast<int>(read(fd, buf, INPUTBUFSIZE - 1));
        if (n == 0) {
            inputnleft = NLEFTEOF;
            return INPUTEOF;
        }
        if (n < 0) {
            if (errno == EINTR) {
                checkints();
                trapatprompt(fd);
                continue;
            }
            if (fd == 0 && errno == EAGAIN) {
                int flags = fcntl(0, F_GETFL, 0);
                if (flags >= 0 && (flags & O_NONBLOCK) && fcntl(0, F_SETFL, flags & ~O_NONBLOCK) >= 0) {
                    outstr2("sh: turning off NDELAY mode\n");
                    continue;
                }
            }
            inputnleft = NLEFTEOF;
            // A file of commands that cannot be read is an error, not an empty file;
            // standard input that fails ends like its end.
            if (fd != 0) error("read error: %s", errnomsg(errno, FOROPEN));
            return INPUTEOF;
        }
        // Drop NUL bytes, keeping the other bytes in order; note whether the text before the
        // first NUL holds anything besides blanks.
        nonblank = 0;
        char* p = buf;
        char* end = buf + n;
        while (p < end && *p != '\0') {
            if (*p != ' ' && *p != '\t' && *p != '\n') nonblank = 1;
            p++;
        }
        char* q = p;
        for (; p < end; p++)
            if (*p != '\0') *q++ = *p;
        *q = '\0';
        kept = static_cast<int>(q - buf);
        if (kept > 0) break;
        // Input that yields nothing but NUL bytes (a device such as /dev/zero, or a binary
        // file) holds no commands: after a good stretch of it, treat it as the end.
        nulsonly += n;
        if (nulsonly >= NULSTOEOF) {
            inputnleft = NLEFTEOF;
            return INPUTEOF;
        }
    }
    inputnleft = kept - 1;

    // A blank line starts no event of its own; inside a command (a continuation line, or
    // the rest of a long line whose start entered the history) it belongs to the command's
    // event like any other line.  A long line whose first piece was blank starts its event
    // with its first piece that is not.
    if (fd == 0 && cmdhistory != nullptr) {
        intholdguard hold;
        bool newline = !stdinmidline;
        if (newline && curprompt != 1) {
            promptevent = histappend(buf);
            stdinentered = 1;
        } else if (!newline && stdinentered) {
            promptevent = histappend(buf);
        } else if (nonblank) {
            promptevent = histenter(buf);
            stdinentered = 1;
        } else if (newline) {
            stdinentered = 0;
        }
    }
    // A line longer than one read continues the same history event.
    if (fd == 0) stdinmidline = buf[kept - 1] != '\n' || editorlinepending();
    if (vflag) {
        for (int i = 0; i < kept; i++)
            outchar(buf[i], curerr);
        flushstream(curerr);
    }
    return static_cast<signed char>(*inputnextc++);
}

char* pnextline(char* line, int len) {
    char* p = line;
    while (p < line + len - 1) {
        int c = pnextc();
        if (c == INPUTEOF) {
            if (p == line) return nullptr;
            break;
        }
        *p++ = static_cast<char>(c);
        if (c == '\n') break;
    }
    *p = '\0';
    return line;
}

void pushinputstr(char* text, int len, aliasent* alias) {
    intholdguard hold;
    pushedstr* sp;
    if (cursrc->strtop != nullptr) {
        sp = static_cast<pushedstr*>(mustalloc(sizeof(pushedstr)));
        sp->prev = cursrc->strtop;
    } else {
        sp = &cursrc->basestr;
        sp->prev = nullptr;
    }
    cursrc->strtop = sp;
    sp->savednextc = inputnextc;
    sp->savednleft = inputnleft;
    sp->alias = alias;
    sp->heldbase = nheld;
    if (alias != nullptr) alias->flags |= ALIASBUSY;
    inputnextc = text;
    inputnleft = len;
}

// With `defer` set (a read ran past the end of the text) an alias is held, not released.
static void popstr(int defer) {
    intholdguard hold;
    pushedstr* sp = cursrc->strtop;
    inputnextc = sp->savednextc;
    inputnleft = sp->savednleft;
    cursrc->strtop = sp->prev;
    if (sp->alias != nullptr) {
        if (defer)
            holdalias(sp->alias);
        else
            releasealias(sp->alias);
    }
    if (sp != &cursrc->basestr) free(sp);
}

void popinputstr() {
    popstr(0);
}

void pushinputsrc() {
    cursrc->savednleft = inputnleft;
    cursrc->savednextc = inputnextc;
    cursrc->lineno = inputlineno;
    inputsrc* src = static_cast<inputsrc*>(mustalloc(sizeof(inputsrc)));
    src->prev = cursrc;
    src->lineno = 1;
    src->fd = -1;
    src->savednleft = 0;
    src->savednextc = nullptr;
    src->buf = nullptr;
    src->strtop = nullptr;
    src->basestr = pushedstr{nullptr, nullptr, 0, nullptr, 0};
    cursrc = src;
}

void useinputfd(int fd, int push) {
    intholdguard hold;
    if (push) {
        pushinputsrc();
        cursrc->buf = static_cast<char*>(mustalloc(INPUTBUFSIZE));
    }
    // Text pushed into the source being replaced belongs to its old input.
    while (!push && cursrc->strtop != nullptr)
        popinputstr();
    if (cursrc->fd > 0) close(cursrc->fd);
    // Descriptors 1 to 9 are the commands' to redirect: the input keeps out of their way.
    if (fd > 0 && fd < 10) {
        if (int high = fcntl(fd, F_DUPFD, 10); high >= 0) {
            close(fd);
            fd = high;
        }
    }
    cursrc->fd = fd;
    if (cursrc->buf == nullptr) cursrc->buf = static_cast<char*>(mustalloc(INPUTBUFSIZE));
    inputnleft = 0;
    inputlineno = 1;
}

void openinputfile(const char* name, int push) {
    intholdguard hold;
    int fd = open(name, O_RDONLY);
    if (fd < 0) error("Can't open %s", name);
    // A directory opens, but reading it fails: refuse it rather than read nothing.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        error("%s: is a directory", name);
    }
    if (fd < 10) {
        int high = fcntl(fd, F_DUPFD, 10);
        close(fd);
        if (high < 0) error("Out of file descriptors");
        fd = high;
    }
    useinputfd(fd, push);
}

void useinputstring(char* text, int push) {
    intholdguard hold;
    if (push) pushinputsrc();
    while (cursrc->strtop != nullptr)
        popinputstr();
    inputnextc = text;
    inputnleft = static_cast<int>(strlen(text));
    if (cursrc->buf != nullptr && cursrc != &baseinputsrc) free(cursrc->buf);
    cursrc->buf = nullptr;
    inputlineno = 1;
}

void popinputsrc() {
    if (cursrc == &baseinputsrc) return;
    intholdguard hold;
    inputsrc* src = cursrc;
    if (src->fd >= 0) close(src->fd);
    while (src->strtop != nullptr)
        popinputstr();
    free(src->buf);
    cursrc = src->prev;
    free(src);
    releaseheldaliases();
    inputnleft = cursrc->savednleft;
    inputnextc = cursrc->savednextc;
    inputlineno = cursrc->lineno;
}

void popallinputsrcs() {
    while (cursrc != &baseinputsrc)
        popinputsrc();
}

void closeinputscript() {
    popallinputsrcs();
    if (baseinputsrc.fd > 0) {
        close(baseinputsrc.fd);
        baseinputsrc.fd = 0;
    }
}

int inputfds(int* fds, int max) {
    int n = 0;
    for (inputsrc* src = cursrc; src != nullptr; src = src->prev) {
        int fd = src->fd;
        if (src == &baseinputsrc ? fd <= 0 : fd < 0) continue;
        if (n == max) return -1;
        fds[n++] = fd;
    }
    return n;
}

int* inputfdholder(int fd) {
    if (fd <= 0) return nullptr;
    for (inputsrc* src = cursrc; src != nullptr; src = src->prev)
        if (src->fd == fd) return &src->fd;
    return nullptr;
}

int stdinpartial() {
    return stdinmidline;
}

void initinput() {
    baseinputsrc.buf = basebuf;
    baseinputsrc.savednextc = basebuf;
    inputnextc = basebuf;
}

void resetinput() {
    popallinputsrcs();
    if (exkind != EXCRESTART) {
        stdinmidline = 0;
        editordropline();
        // The rest of the line and the alias values pushed into it belong to the abandoned
        // command.  Popping a string restores an older position, so the count is dropped last.
        while (cursrc->strtop != nullptr)
            popinputstr();
        inputnleft = 0;
    }
    releaseheldaliases();
}
