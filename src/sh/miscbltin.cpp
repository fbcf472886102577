// miscbltin.cpp — the read, times and ulimit builtins and the zelnar version banner.
#include "miscbltin.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <sys/resource.h>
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

int* readpipeholder(int fd) {
    for (int& end : peekpipe)
        if (end >= 0 && end == fd) return &end;
    return nullptr;
}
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

// ---- times ------------------------------------------------------------------------------

// Minutes and seconds to the hundredth, cut rather than rounded: "0m0.01s", "2m3.50s".
static void writetime(const timeval& tv, char after) {
    long secs = static_cast<long>(tv.tv_sec);
    format1("%dm%d.%.2ds%c", static_cast<int>(secs / 60), static_cast<int>(secs % 60),
            static_cast<int>(tv.tv_usec / 10000), after);
}

int timesbltin(int, char**) {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);   // the children that have ended and been waited for
    writetime(self.ru_utime, ' ');
    writetime(self.ru_stime, '\n');
    writetime(children.ru_utime, ' ');
    writetime(children.ru_stime, '\n');
    return 0;
}

// ---- ulimit -----------------------------------------------------------------------------

namespace {
struct limitrow {
    char letter;
    int resource;
    rlim_t unit;         // bytes (or seconds, or items) per unit shown
    const char* name;    // for messages
    const char* units;   // for the listing, or null
};
}   // namespace

// In letter order, which is the order of the listing.
static constexpr limitrow limitrows[] = {
    {'c', RLIMIT_CORE, 512, "core file size", "blocks"},
    {'d', RLIMIT_DATA, 1024, "data segment size", "kbytes"},
    {'e', RLIMIT_NICE, 1, "scheduling priority", nullptr},
    {'f', RLIMIT_FSIZE, 512, "file size", "blocks"},
    {'i', RLIMIT_SIGPENDING, 1, "pending signals", nullptr},
    {'l', RLIMIT_MEMLOCK, 1024, "locked memory", "kbytes"},
    {'m', RLIMIT_RSS, 1024, "resident set size", "kbytes"},
    {'n', RLIMIT_NOFILE, 1, "open files", nullptr},
    {'q', RLIMIT_MSGQUEUE, 1, "message queues", "bytes"},
    {'r', RLIMIT_RTPRIO, 1, "real-time priority", nullptr},
    {'s', RLIMIT_STACK, 1024, "stack size", "kbytes"},
    {'t', RLIMIT_CPU, 1, "cpu time", "seconds"},
    {'u', RLIMIT_NPROC, 1, "user processes", nullptr},
    {'v', RLIMIT_AS, 1024, "virtual memory", "kbytes"},
    {'x', RLIMIT_LOCKS, 1, "file locks", nullptr},
};
static constexpr int NLIMITS = sizeof limitrows / sizeof limitrows[0];

// The option letters of ulimit: H, S and a, then one per resource.
static constexpr auto ulimitflags = [] {
    std::array<char, 3 + NLIMITS + 1> s{'H', 'S', 'a'};
    for (int i = 0; i < NLIMITS; i++)
        s[3 + i] = limitrows[i].letter;
    return s;
}();

static const limitrow& limitrowof(int letter) {
    for (const limitrow& r : limitrows)
        if (r.letter == letter) return r;
    return limitrows[3];   // cannot happen: nextflag gives only the letters above
}

// A limit in the row's units, or "unlimited".
static void limittext(char* buf, int size, rlim_t value, const limitrow& row) {
    if (value == RLIM_INFINITY) {
        formatbuf(buf, size, "unlimited");
        return;
    }
    *std::to_chars(buf, buf + size - 1, value / row.unit).ptr = '\0';
}

// "unlimited" or a decimal count of the row's units.
static rlim_t parselimit(const char* text, const limitrow& row) {
    if (strcmp(text, "unlimited") == 0) return RLIM_INFINITY;
    rlim_t value = 0;
    const char* end = text + strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    if (ptr != end || text == end) error("Illegal number: %s", text);
    // A limit beyond the largest file offset is refused: the system reads some limits as
    // signed numbers, so that a larger file size limit would forbid every write.
    constexpr rlim_t most = static_cast<rlim_t>(INT64_MAX);
    if (ec == std::errc::result_out_of_range || value > most / row.unit) error("%s: out of range", text);
    return value * row.unit;
}

int ulimitbltin(int, char**) {
    enum {
        SOFT = 1,
        HARD = 2
    };
    int which = 0;
    bool all = false;
    const limitrow* row = &limitrowof('f');
    for (int c; (c = nextflag(ulimitflags.data())) != 0;) {
        if (c == 'S')
            which |= SOFT;
        else if (c == 'H')
            which |= HARD;
        else if (c == 'a')
            all = true;
        else
            row = &limitrowof(c);
    }
    const char* value = argcursor[0];
    if (value != nullptr && (all || argcursor[1] != nullptr)) error("too many args");
    char text[32];
    if (value == nullptr) {
        // Shown: the soft limit, unless only -H is given.
        auto shown = [which](const rlimit& rl) { return which == HARD ? rl.rlim_max : rl.rlim_cur; };
        for (const limitrow& r : limitrows) {
            if (!all && &r != row) continue;
            rlimit rl;
            if (getrlimit(r.resource, &rl) != 0) error("%s: %s", r.name, strerror(errno));
            limittext(text, sizeof text, shown(rl), r);
            if (!all) {
                format1("%s\n", text);
                break;
            }
            char label[40];
            if (r.units != nullptr)
                formatbuf(label, sizeof label, "%s (%s)", r.name, r.units);
            else
                formatbuf(label, sizeof label, "%s", r.name);
            format1("-%c: %-27s %s\n", r.letter, label, text);
        }
        return 0;
    }
    rlim_t limit = parselimit(value, *row);
    rlimit rl;
    if (getrlimit(row->resource, &rl) != 0) error("%s: %s", row->name, strerror(errno));
    // Without -H or -S both limits are set.
    if (which == 0) which = SOFT | HARD;
    if (which & SOFT) rl.rlim_cur = limit;
    if (which & HARD) rl.rlim_max = limit;
    if (setrlimit(row->resource, &rl) != 0) error("%s: %s", row->name, strerror(errno));
    return 0;
}
