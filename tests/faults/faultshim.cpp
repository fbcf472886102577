// faultshim.cpp — the wrapped calls: each counts while its kind is armed and fails once.
#include "faultshim.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#include <sched.h>
#include <sys/types.h>

extern "C" {

// With the linker's --wrap, a call of malloc from the linked objects lands in __wrap_malloc, and
// __real_malloc names the library function behind it; the other pairs work alike. Each wrapper
// except the one for free asks trip whether to fail, and otherwise passes the call on.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
ssize_t __real_write(int fd, const void* buf, size_t count);
pid_t __real_fork();
int __real_clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

}   // extern "C"

namespace {

faultkind armed = faultkind::none;
long live = 0;
int countdown = 0;
bool fired = false;

// Whether this call of the kind is the one to fail.
bool trip(faultkind kind) {
    // The countdown moves only for calls of the armed kind: armed with 3, it goes to 2, 1 and 0,
    // and the third call fails.
    if (armed != kind || fired || --countdown > 0) return false;
    // Set before tracing, so that a wrapped call made while the trace is written is not failed
    // too.
    fired = true;
    // FAULTTRACE=file appends the calling frames of each failed call, for addr2line.
    if (const char* trace = getenv("FAULTTRACE"); trace != nullptr) {
        int fd = open(trace, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            void* frames[32];
            backtrace_symbols_fd(frames, backtrace(frames, 32), fd);
            __real_write(fd, "--\n", 3);
            close(fd);
        }
    }
    return true;
}

}   // namespace

void armfault(faultkind kind, int nth) {
    armed = kind;
    countdown = nth;
    fired = false;
}

bool disarmfault() {
    armed = faultkind::none;
    return fired;
}

long liveblocks() {
    return live;
}

extern "C" {

void* __wrap_malloc(size_t size) {
    if (trip(faultkind::alloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = __real_malloc(size);
    live += p != nullptr;
    return p;
}

void* __wrap_calloc(size_t count, size_t size) {
    if (trip(faultkind::alloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = __real_calloc(count, size);
    live += p != nullptr;
    return p;
}

void* __wrap_realloc(void* block, size_t size) {
    if (trip(faultkind::alloc)) {
        // The old block stays valid and owned by the caller, as after a real failure, so live does
        // not change.
        errno = ENOMEM;
        return nullptr;
    }
    void* p = __real_realloc(block, size);
    // Resizing an existing block leaves the count alone; only a null block makes a new one.
    live += block == nullptr && p != nullptr;
    return p;
}

void __wrap_free(void* block) {
    live -= block != nullptr;
    __real_free(block);
}

ssize_t __wrap_write(int fd, const void* buf, size_t count) {
    if (trip(faultkind::write)) {
        errno = ENOSPC;
        return -1;
    }
    return __real_write(fd, buf, count);
}

pid_t __wrap_fork() {
    if (trip(faultkind::fork)) {
        errno = EAGAIN;
        return -1;
    }
    pid_t pid = __real_fork();
    // The child has its own copy of this state, so the parent stays armed.
    if (pid == 0) armed = faultkind::none;
    return pid;
}

// The shell starts programs with clone and the four arguments alone.
int __wrap_clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    // clone shares the fork kind, so one countdown runs over both calls.
    if (trip(faultkind::fork)) {
        errno = EAGAIN;
        return -1;
    }
    return __real_clone(fn, stack, flags, arg);
}

}   // extern "C"
