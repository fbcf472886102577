// signals.cpp — this host's signal numbers, their names and the texts reporting a killed process.
#include "host.h"

#include <array>
#include <cstring>
#include <strings.h>

// Keeps one row per named signal and derives from the rows, at compile time, two arrays indexed by
// signal number: names and messages. The exported pointers give access to these arrays, while
// signumber goes the other way and searches the rows by name. A row added to the list therefore
// reaches all three.
struct signalrow {
    int number;
    const char* name;      // without the SIG prefix
    const char* message;   // null: reported by number
};

// Linux numbering; the real-time signals have neither name nor message here.
static constexpr signalrow signalrows[] = {
    {SIGHUP, "HUP", "Hangup"},
    {SIGINT, "INT", "Interrupt"},
    {SIGQUIT, "QUIT", "Quit"},
    {SIGILL, "ILL", "Illegal instruction"},
    {SIGTRAP, "TRAP", "Trace/breakpoint trap"},
    {SIGABRT, "ABRT", "abort"},
    {SIGBUS, "BUS", "Bus error"},
    {SIGFPE, "FPE", "Floating exception"},
    {SIGKILL, "KILL", "Killed"},
    {SIGUSR1, "USR1", "User signal 1"},
    {SIGSEGV, "SEGV", "Memory fault"},
    {SIGUSR2, "USR2", "User signal 2"},
    {SIGPIPE, "PIPE", "Broken pipe"},
    {SIGALRM, "ALRM", "Alarm call"},
    {SIGTERM, "TERM", "Terminated"},
    {SIGSTKFLT, "STKFLT", "Stack fault"},
    {SIGCHLD, "CHLD", nullptr},
    {SIGCONT, "CONT", nullptr},
    {SIGSTOP, "STOP", "Stopped"},
    {SIGTSTP, "TSTP", "Stopped"},
    {SIGTTIN, "TTIN", "Stopped (input)"},
    {SIGTTOU, "TTOU", "Stopped (output)"},
    {SIGURG, "URG", nullptr},
    {SIGXCPU, "XCPU", "CPU time limit exceeded"},
    {SIGXFSZ, "XFSZ", "File size limit exceeded"},
    {SIGVTALRM, "VTALRM", "Virtual timer expired"},
    {SIGPROF, "PROF", "Profiling timer expired"},
    {SIGWINCH, "WINCH", nullptr},
    {SIGIO, "IO", "I/O possible"},
    {SIGPWR, "PWR", "Power failure"},
    {SIGSYS, "SYS", "Bad system call"},
};

using signaltable = std::array<const char*, HOSTNSIG>;

static consteval signaltable makenames() {
    // Slots without a row, 0 among them, stay null, so a reader must test an entry before using
    // it.
    signaltable t{};
    // A number outside the array stops the compilation, since constant evaluation rejects the
    // index.
    for (const signalrow& r : signalrows)
        t[r.number] = r.name;
    return t;
}

static consteval signaltable makemessages() {
    signaltable t{};
    // A null slot means either no row or a row without a message, such as SIGCHLD.
    for (const signalrow& r : signalrows)
        t[r.number] = r.message;
    return t;
}

static constexpr signaltable nametable = makenames();
static constexpr signaltable messagetable = makemessages();

const char* const* const signames = nametable.data();
const char* const* const sigmessages = messagetable.data();

int signumber(const char* name) {
    // The prefix is optional and case is ignored: "SIGint" and "int" both give SIGINT. A bare
    // "SIG" leaves an empty text, which matches no row.
    if (strncasecmp(name, "SIG", 3) == 0) name += 3;
    for (const signalrow& r : signalrows) {
        if (strcasecmp(r.name, name) == 0) return r.number;
    }
    return -1;
}
