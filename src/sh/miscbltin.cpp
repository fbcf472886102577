// miscbltin.cpp — the read builtin and the zelnar version banner.
#include "miscbltin.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "error.h"
#include "memalloc.h"
#include "options.h"
#include "output.h"
#include "var.h"
#include "host.h"

// ---- reading one line and not a byte more -------------------------------------------
//
// read must leave the input just after its line, since the next command reads on from
// there; reading one byte per call does that anywhere, at one system call a byte. Where the
// descriptor allows, the line is found in fewer calls: a regular file is read a block at a
// time and the offset put back after the line; a pipe is peeked at without consuming it
// (tee(2) copies what is waiting into a private pipe), and then exactly the line's bytes
// are read. Anything else (a terminal, a socket, a device), and a pipe whose peek fails, is
// read a byte at a time.

static constexpr int READBLOCK = 4096;
static constinit int peekpipe[2] = {-1, -1};   // private pipe for peeking; opened on first use
static constinit pid_t peekowner = 0;          // the process that opened it
static constinit bool peekfailed = false;      // tee is refused here: stop trying

enum class inputkind {
    bytes,
    file,
    pipe
};

static inputkind kindof(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return inputkind::bytes;
    if (S_ISREG(st.st_mode)) return inputkind::file;
    if (S_ISFIFO(st.st_mode) && !peekfailed) return inputkind::pipe;
    return inputkind::bytes;
}

// Reads one byte, waiting for it; 1, 0 at the end of input, -1 on an error.
static int readbyte(int fd, char* c) {
    for (;;) {
        ssize_t n = read(fd, c, 1);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
        checkints();
        return -1;   // an interrupt that does not end the shell ends the read
    }
}

// Copies up to len bytes waiting in the pipe fd into buf without consuming them; the
// count, 0 when nothing is waiting or at the end, -1 when the pipe cannot be peeked at.
static int peek(int fd, char* buf, int len) {
    pid_t self = getpid();
    if (peekpipe[0] >= 0 && peekowner != self) {
        // Inherited through a fork: another process may be peeking into it at the same time.
        close(peekpipe[0]);
        close(peekpipe[1]);
        peekpipe[0] = peekpipe[1] = -1;
    }
    if (peekpipe[0] < 0) {
        peekowner = self;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        // Kept above the descriptors that scripts name.
        for (int i = 0; i < 2; i++) {
            peekpipe[i] = fcntl(fds[i], F_DUPFD_CLOEXEC, 10);
            close(fds[i]);
        }
        if (peekpipe[0] < 0 || peekpipe[1] < 0) {
            for (int& f : peekpipe) {
                if (f >= 0) close(f);
                f = -1;
            }
            return -1;
        }
    }
    ssize_t n = tee(fd, peekpipe[1], len, SPLICE_F_NONBLOCK);
    if (n < 0) return errno == EAGAIN ? 0 : -1;
    if (n == 0) return 0;
    ssize_t got = 0;
    while (got < n) {
        ssize_t r = read(peekpipe[0], buf + got, n - got);
        if (r <= 0) return -1;   // cannot happen: the bytes were just put there
        got += r;
    }
    return static_cast<int>(n);
}

// Feeds the bytes of one line of fd to take (which returns true at the line's end) and
// leaves fd just after them. Returns false at the end of input or on an error.
template <class F> static bool readline(int fd, F& take) {
    char buf[READBLOCK];
    inputkind kind = kindof(fd);
    for (;;) {
        if (kind == inputkind::file) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                checkints();
                return false;
            }
            if (n <= 0) return false;
            for (ssize_t i = 0; i < n; i++) {
                if (take(buf[i])) {
                    if (i + 1 < n && lseek(fd, i + 1 - n, SEEK_CUR) < 0)
                        kind = inputkind::bytes;   // not seekable after all: cannot happen
                    return true;
                }
            }
            continue;
        }
        if (kind == inputkind::pipe) {
            int n = peek(fd, buf, sizeof buf);
            if (n < 0) {
                peekfailed = true;
                kind = inputkind::bytes;
                continue;
            }
            if (n > 0) {
                int used = n;
                bool ended = false;
                for (int i = 0; i < n; i++) {
                    if (take(buf[i])) {
                        used = i + 1;
                        ended = true;
                        break;
                    }
                }
                // Consume what was taken; it is waiting, so the read returns it whole.
                char sink[READBLOCK];
                int left = used;
                while (left > 0) {
                    ssize_t r = read(fd, sink, left);
                    if (r < 0 && errno == EINTR) continue;
                    if (r <= 0) return false;
                    left -= static_cast<int>(r);
                }
                if (ended) return true;
                continue;
            }
            // Nothing waiting: wait for one byte the ordinary way, then peek again.
        }
        char c;
        if (readbyte(fd, &c) != 1) return false;
        if (take(c)) return true;
    }
}

int readbltin(int, char**) {
    int rflag = 0;
    const char* prompt = nullptr;
    for (int c; (c = nextflag("rp:")) != 0;) {
        if (c == 'r')
            rflag = 1;
        else
            prompt = flagarg;
    }
    if (prompt != nullptr && isatty2(0)) {
        outstr2(prompt);
        flushboth();
    }
    char** names = argcursor;
    if (*names == nullptr) error("arg count");

    const char* ifs = builtinvalue("IFS");
    if (ifs == nullptr) ifs = " \t\n";   // unset: the default separators
    // Which bytes split fields, looked up by value rather than searched for byte by byte.
    bool isifs[256] = {};
    for (const char* q = ifs; *q != '\0'; q++)
        isifs[static_cast<unsigned char>(*q)] = true;
    const bool skipleading = ifs[0] == ' ';

    bool fieldstart = true;
    bool afterbackslash = false;
    char* p = startstring();
    // Takes one input byte; true when it ended the line.
    auto take = [&](char c) -> bool {
        if (c == '\0') return false;
        if (afterbackslash) {
            afterbackslash = false;
            if (c != '\n') stputc(c, p);
            return false;
        }
        if (!rflag && c == '\\') {
            afterbackslash = true;
            return false;
        }
        if (c == '\n') return true;
        bool sep = isifs[static_cast<unsigned char>(c)];
        if (fieldstart && skipleading && sep) return false;
        fieldstart = false;
        if (names[1] != nullptr && sep) {
            stputc('\0', p);
            assignvar(*names, grabstring(), 0);
            names++;
            fieldstart = true;
            p = startstring();
            return false;
        }
        stputc(c, p);
        return false;
    };
    int status = readline(0, take) ? 0 : 1;
    stputc('\0', p);
    assignvar(*names, grabstring(), 0);
    while (*++names != nullptr)
        assignvar(*names, "", 0);
    return status;
}

// The banner goes through curout like every builtin's output, so that a command
// substitution captures it.
int zelnarbltin(int, char**) {
    time_t now = time(nullptr);
    format1("Zelnar Commands and Utilities: %s", ctime(&now));
    return 0;
}
