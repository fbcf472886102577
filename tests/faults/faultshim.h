// faultshim.h — makes the Nth heap allocation, write or process creation of the shell fail.
//
// Linked only into the fault test, with the linker told to route the shell's calls of
// malloc, calloc, realloc, free, write, fork and clone through this shim (-Wl,--wrap).
// A forked child is never armed: a fault happens in the shell under test alone.
#pragma once

enum class faultkind : int {
    none,
    alloc,   // malloc, calloc and realloc return null with ENOMEM
    write,   // write returns -1 with ENOSPC
    fork,    // fork and clone return -1 with EAGAIN
};

// From now on, the nth call (1 for the next one) of the kind fails once.
void armfault(faultkind kind, int nth);

// Stops counting; returns whether the armed call was reached and failed.
bool disarmfault();

// Heap blocks obtained through the wrapped calls and not yet freed.  Blocks that a library
// allocated and the shell frees make it drift by a constant, so compare it only between
// runs of the same commands.
long liveblocks();
