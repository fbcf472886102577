// holders.h — small owners that give back what a scope took when an error unwinds it, in
// place of catch blocks that only free, close or restore and rethrow.  Use them only as
// local variables.
#pragma once
#include <cstdlib>
#include <exception>
#include <unistd.h>

#include "error.h"

// Runs cleanup when the scope is left by an exception, not when it ends normally.  The
// cleanup runs under an extra hold of interrupts that is dropped without delivering one
// (the catcher's clearintholds does that), so nothing is raised while unwinding.  The
// cleanup itself must not raise.
template <class F> class onunwind {
    F cleanup;
    int entered = std::uncaught_exceptions();

public:
    explicit onunwind(F f) : cleanup(f) {}
    ~onunwind() {
        if (std::uncaught_exceptions() > entered) {
            holdints();
            cleanup();
            dropinthold();
        }
    }
    onunwind(const onunwind&) = delete;
    onunwind& operator=(const onunwind&) = delete;
};

// Owns a heap block: frees it when the scope ends, unless release() has taken it back.
class heapholder {
    void* block;

public:
    explicit heapholder(void* p) : block(p) {}
    void* release() {
        void* p = block;
        block = nullptr;
        return p;
    }
    ~heapholder() { free(block); }
    heapholder(const heapholder&) = delete;
    heapholder& operator=(const heapholder&) = delete;
};

// Closes both ends of a pipe (fds[0] -1: none) when the scope is left by an exception.
class pipeholder {
    const int* fds;
    int entered = std::uncaught_exceptions();

public:
    explicit pipeholder(const int* pipefds) : fds(pipefds) {}
    ~pipeholder() {
        if (std::uncaught_exceptions() > entered && fds[0] >= 0) {
            close(fds[0]);
            close(fds[1]);
        }
    }
    pipeholder(const pipeholder&) = delete;
    pipeholder& operator=(const pipeholder&) = delete;
};

// Saves a global and puts its value back when the scope ends, however it ends.
template <class T> class savedglobal {
    T& global;
    T saved;

public:
    explicit savedglobal(T& g) : global(g), saved(g) {}
    ~savedglobal() { global = saved; }
    savedglobal(const savedglobal&) = delete;
    savedglobal& operator=(const savedglobal&) = delete;
};
