// error.cpp — raising exceptions, error messages, errno texts and interrupt holding.
#include "error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <unistd.h>

#include "host.h"
#include "output.h"

constinit int exkind = 0;
constinit int intholds = 0;
constinit volatile sig_atomic_t intwaiting = 0;
constinit const char* msgprefix = nullptr;
constinit intrpolicy intrtoprompt = nullptr;

void exraise(int kind) {
    exkind = kind;
    throw shellexception{kind};
}

// Writes "prefix: message\n" to the error stream (nothing when fmt is null) and raises EXCFAIL.
// The stream is curerr: a builtin whose error output goes into a command substitution's
// memory (2>&1) has its descriptor 2 closed, and its message belongs to the capture.
// redir: the failure of a redirection, raised as redirfailure.
[[noreturn]] static void verror(bool redir, const char* fmt, va_list args) {
    intwaiting = 0;   // an interrupt pending now is dropped: this error unwinds instead
    holdints();       // the catcher clears the count
    if (fmt != nullptr) {
        ctlescapes escapes;
        if (msgprefix != nullptr) formatto(curerr, "%s: ", msgprefix);
        vformat(curerr, fmt, args);
        outchar('\n', curerr);
    }
    flushboth();
    if (redir) {
        exkind = EXCFAIL;
        throw redirfailure{{EXCFAIL}};
    }
    exraise(EXCFAIL);
}

void error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    verror(false, fmt, args);
}

void error(std::nullptr_t) {
    va_list unused{};
    verror(false, nullptr, unused);
}

void redirerror(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    verror(true, fmt, args);
}

void errorpair(const char* a, const char* b) {
    error("%s: %s", a, b);
}

constinit errfdsource savederrorfd = nullptr;

// An allocation failed, so the message must be written without allocating: the error
// stream's buffer is static. When the error output is a memory stream, that stream may be
// the very one that could not grow, so the message goes to the shell's own error output:
// descriptor 2, or the copy of it saved while a redirection (2>&1 into a capture) has
// closed it.
void outofspace() {
    intwaiting = 0;
    holdints();
    outstream* s = curerr;
    int16_t fd = stderrstream->fd;
    if (s->fd == FDMEMORY) {
        s = stderrstream;
        int saved = savederrorfd != nullptr ? savederrorfd() : -1;
        if (saved >= 0) {
            flushstream(s);
            s->fd = static_cast<int16_t>(saved);
        }
    }
    if (msgprefix != nullptr) formatto(s, "%s: ", msgprefix);
    formatto(s, "Out of space\n");
    flushstream(stdoutstream);
    flushstream(s);
    stderrstream->fd = fd;
    exraise(EXCFAIL);
}

// One row of the errno message table.
struct errnorow {
    int16_t errnum;    // host errno value; 0 ends the table
    int16_t actions;   // FOROPEN | FORCREATE | FOREXEC
    const char* text;
};

static constexpr int16_t ALLACTIONS = FOROPEN | FORCREATE | FOREXEC;

// Searched in order; the first row with the errno and the action bit wins.
static constexpr errnorow errnotable[] = {
    {EINTR, ALLACTIONS, "interrupted"},
    {EACCES, ALLACTIONS, "permission denied"},
    {EIO, ALLACTIONS, "I/O error"},
    {ENOENT, FOROPEN, "no such file"},
    {ENOENT, FORCREATE, "directory nonexistent"},
    {ENOENT, FOREXEC, "not found"},
    {ENOTDIR, FOROPEN, "no such file"},
    {ENOTDIR, FORCREATE, "directory nonexistent"},
    {ENOTDIR, FOREXEC, "not found"},
    {EISDIR, ALLACTIONS, "is a directory"},
    {EEXIST, FORCREATE, "file exists"},
    {ENFILE, ALLACTIONS, "file table overflow"},
    {ENOSPC, ALLACTIONS, "file system full"},
    {ENXIO, ALLACTIONS, "no such device or address"},
    {EROFS, ALLACTIONS, "read-only file system"},
    {ENOMEM, ALLACTIONS, "not enough memory"},
    {E2BIG, FOREXEC, "argument list too long"},
    {0, 0, nullptr},
};

const char* errnomsg(int errnum, int action) {
    static char fallback[12];   // "error %d", overwritten by the next unmatched value
    for (const errnorow* r = errnotable; r->errnum != 0; r++) {
        if (r->errnum == errnum && (r->actions & action) != 0) return r->text;
    }
    formatbuf(fallback, sizeof fallback, "error %d", errnum);
    return fallback;
}

void onint() {
    if (intholds != 0) {
        intwaiting = intwaiting + 1;   // delivered when the outermost hold is released
        return;
    }
    intwaiting = 0;
    if (intrtoprompt != nullptr && intrtoprompt()) exraise(EXCINTR);
    _exit(INTRSTATUS);   // no EXIT trap, no flush
}

void holdints() {
    intholds++;
}

void releaseints() {
    if (--intholds == 0 && intwaiting) onint();
}

void clearintholds() {
    setintholds(0);
}

void setintholds(int n) {
    intholds = n;
    if (n == 0 && intwaiting) onint();
}

void dropinthold() {
    if (intholds > 0) intholds--;
}
