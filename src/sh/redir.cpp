// redir.cpp — redirection of the shell's descriptors, with saving and undoing, and here-document pipes.
#include "redir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "error.h"
#include "expand.h"
#include "holders.h"
#include "host.h"
#include "input.h"
#include "jobs.h"
#include "memalloc.h"
#include "miscbltin.h"
#include "mystring.h"
#include "nodes.h"
#include "options.h"
#include "output.h"

constinit redirframe* redirstack = nullptr;
constinit int stdinredirs = 0;

int dupatleast(int from, int min) {
    int fd = fcntl(from, F_DUPFD, min);
    if (fd < 0) return errno == EMFILE ? FDNOTSAVED : -1;
    return fd;
}

// Copy a descriptor that a redirection is about to displace to 10 or above.  The copy is
// closed on exec, so no program ever inherits it.  Returns the copy, -1 when fd is not
// open (nothing to restore), or FDNOTSAVED when no descriptor is free to hold it.
static int savecopy(int fd) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, REDIRFDS);
    if (copy >= 0) return copy;
    return errno == EBADF ? -1 : FDNOTSAVED;
}

static bool isdup(const cmdnode* r) {
    return r->kind == NDUPOUT || r->kind == NDUPIN;
}

// The descriptor a duplication copies, -1 to close.  A word that gives it must have
// expanded to digits or '-'.
static int dupsource(const cmdnode* r) {
    if (r->ndup.dupfd != DUPEXPANDED) return r->ndup.dupfd;
    const char* text = r->ndup.expanded;
    if (alldigits(text)) return boundednumber(text);
    if (text[0] == '-' && text[1] == '\0') return -1;
    redirerror("Bad fd number: %s", text);
}

int savedcopy(const redirframe* frame, int fd) {
    for (int i = 0; i < frame->count; ++i)
        if (frame->saved[i].fd == fd) return frame->saved[i].copy;
    return FDNOTSAVED;
}

// Redirections may name any descriptor below the process's limit.
static bool withinlimit(int fd) {
    if (fd < REDIRFDS) return true;
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return true;
    return static_cast<rlim_t>(fd) < lim.rlim_cur;
}

// The shell keeps descriptors of its own at 10 and above: the saved copies of the frames,
// the input of a script or . file, the terminal of job control and read's pipe.  To the
// commands they are not open.  Returns where the shell holds fd, or null.
static int* shellfdholder(int fd) {
    if (fd < REDIRFDS) return nullptr;
    for (redirframe* frame = redirstack; frame; frame = frame->next)
        for (int i = 0; i < frame->count; ++i)
            if (frame->saved[i].copy == fd) return &frame->saved[i].copy;
    if (int* holder = inputfdholder(fd)) return holder;
    if (int* holder = ttyfdholder(fd)) return holder;
    return readpipeholder(fd);
}

// A redirection is about to make fd: a descriptor the shell holds there moves to another
// number at or above 10, with its close-on-exec flag, so that the user's redirection
// always wins.  False when no descriptor is free for it; with interrupts held.
static bool vacate(int fd) {
    int* holder = shellfdholder(fd);
    if (holder == nullptr) return true;
    int flags = fcntl(fd, F_GETFD);
    int moved = fcntl(fd, flags >= 0 && (flags & FD_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, REDIRFDS);
    if (moved < 0) return false;
    *holder = moved;
    close(fd);
    return true;
}

// Opens a file for a redirection, retrying when a trapped signal interrupts the open
// (a FIFO blocks until its other end is opened).  An interrupt that is waiting ends the retry.
static int openfile(const char* name, int flags) {
    int f;
    while ((f = open(name, flags, 0666)) < 0 && errno == EINTR && !intwaiting)
        ;
    return f;
}

// ">" under noclobber: a new file is created, and an existing file is opened without
// truncation only when it is not a regular file (a terminal, /dev/null, a FIFO).  The type
// is checked on the opened descriptor, so a regular file put in place meanwhile is never
// truncated.  Fails with errno EEXIST for an existing regular file, and for a name that
// exists but cannot be opened as it is (a symbolic link to nothing).
static int opennoclobber(const char* name) {
    for (int tries = 0;; tries++) {
        int f = openfile(name, O_WRONLY | O_CREAT | O_EXCL);
        if (f >= 0 || errno != EEXIST) return f;
        f = openfile(name, O_WRONLY);
        if (f < 0) {
            if (errno != ENOENT) return f;
            if (tries == 0) continue;   // perhaps removed meanwhile: try to create it once more
            errno = EEXIST;
            return -1;
        }
        struct stat st;
        if (fstat(f, &st) == 0 && !S_ISREG(st.st_mode)) return f;
        close(f);
        errno = EEXIST;
        return -1;
    }
}

// The writer of a here-document that the shell does not write itself.
[[noreturn]] static void heredocwriter(cmdnode* redir, int writefd) {
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    signal(SIGPIPE, SIG_DFL);
    dropstdoutbuf();   // output the shell had not flushed yet is the shell's to write
    int status = 0;
    try {
        cmdnode* body = redir->nhere.body;
        if (redir->kind == NHEREDOC)
            writeall(writefd, body->nword.text, static_cast<int>(strlen(body->nword.text)));
        else
            expandheredoc(body, writefd);
    } catch (shellexception&) {
        status = 2;   // the message has been written; the reader sees the body end here
    }
    _exit(status);
}

int openheredoc(cmdnode* redir) {
    int pip[2];
    if (pipe(pip) < 0) redirerror("Pipe call failed");
    {
        pipeholder closed(pip);
        const char* text = redir->nhere.body->nword.text;
        size_t len = strlen(text);
        // What the empty pipe holds, the shell can write without blocking.
        int room = HEREDOCINLINE;
        if (int size = pipecapacity(pip[1]); size > room) room = size;
        if (redir->kind == NHEREDOC && len <= static_cast<size_t>(room)) {
            // Nothing reads the pipe yet, so a failed write would leave the body cut short.
            if (writeall(pip[1], text, static_cast<int>(len)) != static_cast<int>(len))
                redirerror("write error: %s", strerror(errno));
        } else if (redir->kind == NHEREDOCX && expandheredocinline(redir->nhere.body, pip[1], room)) {
            // written by the shell
        } else if (int pid = forkshell(nullptr, nullptr, MODENOGROUP); pid == 0) {
            runchild([&] {
                close(pip[0]);
                // The writer runs as a grandchild, so that no job and no later wait has to
                // reap it: a loop that reads here-documents with builtins alone would
                // otherwise fill the process table with finished writers.
                pid_t writer = fork();
                if (writer < 0) {
                    outstr2("Cannot fork\n");
                    _exit(2);
                }
                if (writer > 0) _exit(0);
                heredocwriter(redir, pip[1]);
            });
        } else {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
                ;
        }
    }
    close(pip[1]);
    return pip[0];
}

void openredirtarget(cmdnode* redir, char* tomem) {
    intholdguard hold;
    int fd = redir->nfile.fd;
    if (fd < REDIRFDS) tomem[fd] = 0;
    int f;
    switch (redir->kind) {
    case NTOFILE:
    case NCLOBBER:
    case NAPPENDFILE: {
        const char* name = redir->nfile.expanded;
        int mode = O_WRONLY | O_CREAT | (redir->kind == NAPPENDFILE ? O_APPEND : O_TRUNC);
        f = redir->kind == NTOFILE && Cflag ? opennoclobber(name) : openfile(name, mode);
        if (f < 0) redirerror("cannot create %s: %s", name, errnomsg(errno, FORCREATE));
        break;
    }
    case NFROMFILE: {
        const char* name = redir->nfile.expanded;
        f = openfile(name, O_RDONLY);
        if (f < 0) redirerror("cannot open %s: %s", name, errnomsg(errno, FOROPEN));
        break;
    }
    case NRDWR: {   // "<>": created when missing, never truncated, whatever noclobber says
        const char* name = redir->nfile.expanded;
        f = openfile(name, O_RDWR | O_CREAT);
        if (f < 0) redirerror("cannot create %s: %s", name, errnomsg(errno, FORCREATE));
        break;
    }
    case NDUPOUT:
    case NDUPIN: {
        int from = dupsource(redir);
        if (from < 0) return;   // closing form: fd stays closed
        if (shellfdholder(from) != nullptr) redirerror("Bad fd number: %d", from);
        if (from < REDIRFDS && tomem[from] && fd < REDIRFDS) {
            tomem[fd] = 1;   // a copy of a descriptor that writes into memory
        } else if (int copy = dupatleast(from, fd); copy != fd) {   // fd is free: the copy lands there
            if (copy == FDNOTSAVED) redirerror("Out of file descriptors");
            redirerror("Bad fd number: %d", from);   // the source is not open
        }
        return;
    }
    case NHEREDOC:
    case NHEREDOCX: f = openheredoc(redir); break;
    default: abort();   // the parser makes no other redirection kind
    }
    if (f != fd) {
        dupatleast(f, fd);
        close(f);
    }
}

void applyredirs(cmdnode* list, int flags) {
    char tomem[REDIRFDS] = {};
    if (flags & REDIRTOMEM) tomem[1] = 1;
    redirframe* frame = nullptr;
    if (flags & REDIRSAVE) {
        int room = 0;
        for (cmdnode* r = list; r; r = r->nfile.next)
            room++;
        intholdguard hold;
        frame = static_cast<redirframe*>(mustalloc(sizeof(redirframe) + room * sizeof(savedfd)));
        frame->count = 0;
        frame->saved = reinterpret_cast<savedfd*>(frame + 1);
        frame->next = redirstack;
        redirstack = frame;
    }
    for (cmdnode* r = list; r; r = r->nfile.next) {
        int fd = r->nfile.fd;
        // Closing one beyond the limit is closing one that is not open.
        if (!withinlimit(fd) && !(isdup(r) && dupsource(r) == -1)) redirerror("Bad fd number: %d", fd);
        // n>&n and n<&n leave the descriptor as it is.
        if (isdup(r) && dupsource(r) == fd && shellfdholder(fd) == nullptr) continue;
        bool moved;
        {
            intholdguard hold;
            moved = vacate(fd);
        }
        if (!moved) redirerror("Out of file descriptors");
        bool counted = false;
        if (frame && savedcopy(frame, fd) == FDNOTSAVED) {
            int copy;
            {
                intholdguard hold;
                copy = savecopy(fd);
                if (copy != FDNOTSAVED) {
                    frame->saved[frame->count++] = savedfd{fd, copy};
                    close(fd);
                }
            }
            if (copy == FDNOTSAVED) redirerror("Out of file descriptors");
            counted = fd == 0;
        } else {
            close(fd);
            // Without a frame nothing lowers the count again; within a frame descriptor 0
            // was counted when it was first saved, and the frame's undo lowers it once.
            counted = fd == 0 && !frame;
        }
        if (counted) ++stdinredirs;
        openredirtarget(r, tomem);
    }
    if (tomem[1]) curout = memstream;
    if (tomem[2]) curerr = memstream;
}

int savederrfd() {
    for (redirframe* frame = redirstack; frame; frame = frame->next)
        if (int copy = savedcopy(frame, 2); copy >= 0) return copy;
    return -1;
}

void undoredirs() {
    redirframe* frame = redirstack;
    if (!frame) return;
    intholdguard hold;
    for (int i = 0; i < frame->count; ++i) {
        int fd = frame->saved[i].fd;
        int copy = frame->saved[i].copy;
        if (fd == 0) --stdinredirs;
        // A descriptor the shell made there meanwhile (after the command closed fd) stays
        // the shell's; when none is free for it, what fd was is restored all the same.
        vacate(fd);
        close(fd);
        if (copy >= 0) {
            dupatleast(copy, fd);
            close(copy);
        }
    }
    redirstack = frame->next;
    free(frame);
}

void undoredirsto(redirframe* mark) {
    while (redirstack && redirstack != mark)
        undoredirs();
}

bool tryredirs(cmdnode* list, int flags) {
    redirframe* mark = redirstack;
    int holds = intholds;
    try {
        applyredirs(list, flags);
        return true;
    } catch (redirfailure&) {
        undoredirsto(mark);
        setintholds(holds);   // the error's own hold, and those the unwinding left
        return false;
    }
}

void keepredirs() {
    redirframe* frame = redirstack;
    if (!frame) return;
    intholdguard hold;
    // A descriptor 0 the frame counted stays counted, as one redirected without a frame is.
    for (int i = 0; i < frame->count; ++i)
        if (frame->saved[i].copy >= 0) close(frame->saved[i].copy);
    redirstack = frame->next;
    free(frame);
}

void forgetredirs() {
    for (redirframe* frame = redirstack; frame; frame = frame->next) {
        for (int i = 0; i < frame->count; ++i)
            if (frame->saved[i].copy >= 0) close(frame->saved[i].copy);
        frame->count = 0;
    }
}

int stdinredirected() {
    return stdinredirs != 0;
}
