// error.h — exceptions (error, interrupt, restart), errno messages and interrupt holding.
#pragma once
#include <csignal>
#include <cstddef>
#include <exception>

// Exception kinds, read by catchers from exkind (also carried by the exception).
enum : int {
    EXCINTR = 0,      // the user interrupted an interactive top-level shell
    EXCFAIL = 1,      // an error whose message has already been written
    EXCRESTART = 2,   // run the shell afresh on a script that has no interpreter line
};

// Action bits for errnomsg: what was being attempted when errno was set.
enum : int {
    FOROPEN = 1,     // opening for reading
    FORCREATE = 2,   // creating or writing
    FOREXEC = 4,     // executing a program
};

// What exraise throws.  Catch it as `catch (shellexception&)`; exkind holds the same kind.
struct shellexception {
    int kind;
};
// What redirerror throws: an EXCFAIL that every catcher of shellexception sees as such, and
// that whoever makes the redirections of one command can also catch alone, since a
// redirection that cannot be made fails only that command.
struct redirfailure : shellexception {};

// Formats follow the shell's own formatter: %d %u %o %x %X %s %c, flags '-' and '#',
// width and precision (digits or '*'), one 'l' that is ignored (arguments are int).
#define SH_PRINTFLIKE(f, a) __attribute__((format(printf, f, a)))

[[noreturn]] void exraise(int kind);   // sets exkind and throws; uncaught, it aborts
[[noreturn]] void error(const char* fmt, ...) SH_PRINTFLIKE(1, 2);   // message to stderr, then EXCFAIL
[[noreturn]] void error(std::nullptr_t);                             // message already written: EXCFAIL only
[[noreturn]] void errorpair(const char* a, const char* b);           // error("%s: %s", a, b)
[[noreturn]] void redirerror(const char* fmt, ...) SH_PRINTFLIKE(1, 2);   // as error, raising redirfailure
[[noreturn]] void outofspace();   // error("Out of space"), allocating nothing
// Set by the redirection layer: the descriptor that holds the shell's own error output while
// descriptor 2 is redirected, or -1. outofspace uses it when the error output is in memory.
using errfdsource = int (*)();
extern errfdsource savederrorfd;
// Set by main: whether a delivered interrupt returns the shell to its prompt (onint raises
// EXCINTR) rather than ending the process.  Unset, an interrupt ends the process.
using intrpolicy = bool (*)();
extern intrpolicy intrtoprompt;
const char* errnomsg(int errnum, int action);   // table text, or "error %d" (static buffer)
void onint();                                   // deliver an interrupt, or keep it waiting
void holdints();                                // intholds += 1
void releaseints();                             // intholds -= 1; a waiting interrupt arrives at 0
void clearintholds();                           // intholds = 0; a waiting interrupt arrives now
void setintholds(int n);                        // intholds = n; at 0 a waiting interrupt arrives
void dropinthold();                             // intholds -= 1 (not below 0), delivering nothing:
                                                // for a hold left by unwinding

// module state
extern int exkind;                         // kind of the exception in flight
extern int intholds;                       // interrupts are held while above 0
extern volatile sig_atomic_t intwaiting;   // an interrupt arrived and is not yet delivered
extern const char* msgprefix;              // name printed before error messages, or null

// A safe point: deliver an interrupt that arrived while nothing held it.
inline void checkints() {
    if (intwaiting && intholds == 0) onint();
}

// Holds interrupts for one scope.  Leaving the scope normally releases the hold and may
// deliver a waiting interrupt (EXCINTR) there; leaving it by an exception only drops the
// count, since the catcher calls clearintholds().  Use only as a local variable.
class intholdguard {
    int entered = std::uncaught_exceptions();

public:
    intholdguard() { holdints(); }
    ~intholdguard() noexcept(false) {
        if (std::uncaught_exceptions() > entered) {
            dropinthold();
            return;
        }
        releaseints();
    }
    intholdguard(const intholdguard&) = delete;
    intholdguard& operator=(const intholdguard&) = delete;
};
