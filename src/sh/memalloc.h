// memalloc.h — heap helpers that never return null, and the per-command stack allocator.
#pragma once
#include <cstddef>
#include <exception>

inline constexpr int CHUNKMIN = 504;   // smallest chunk space, also the base chunk's size
inline constexpr int STACKALIGN = 8;   // every stack allocation is a multiple of this

// One chunk of the stack: the link to the chunk below, its size and height, then the
// chunk's space.
struct stkchunk {
    stkchunk* prev;   // chunk below; null for the base chunk
    int size;         // bytes of space
    int depth;        // chunks below this one: 0 for the base chunk
};

// A saved allocator position, as the height of its chunk and the offset in it. growblock
// may move the top chunk to a new address when a block fills it from its start, and a mark
// taken there must survive that, so a mark never holds the chunk's address.
struct stkmark {
    int depth;    // curchunk->depth at the time
    int offset;   // chunknext's distance from the start of curchunk's space
};

// Heap ("Out of space" on failure; release with free).
void* mustalloc(size_t size);
void* mustrealloc(void* block, size_t size);
char* dupstring(const char* s);

// Stack.
void* stackalloc(int n);      // n bytes, rounded up to STACKALIGN (inline below)
void* stackallocnew(int n);   // stackalloc's slow path: n (rounded) needs a new chunk
void stunalloc(void* p);      // give back p and everything after it in the chunk
void markstack(stkmark* m);
void releasestack(const stkmark* m);
void growblock();                      // enlarge the free block, keeping its contents
void claimblock(int n);                // first n bytes (rounded up) of the free block become allocated
char* growstring();                    // the growable string filled the block: room for more
char* makeroom();                      // enlarge the block under a string being built
void ungrabstring(char* s, char* p);   // give a claimed string back; p is its current end

// module state
extern stkchunk* curchunk;   // top chunk
extern char* chunknext;      // next free byte in it
extern int chunkleft;        // free bytes after chunknext
extern int strleft;          // room left for the growable string being built
extern int heredocfd;        // receives a growing here-document body in pieces; -1 when none

inline void* stackalloc(int n) {
    n = (n + STACKALIGN - 1) & ~(STACKALIGN - 1);
    if (n > chunkleft) return stackallocnew(n);
    char* p = chunknext;
    chunknext += n;
    chunkleft -= n;
    return p;
}

inline char* blockbase() {
    return chunknext;
}
inline int blockroom() {
    return chunkleft;
}

// Growable string: p = startstring(); stputc(c, p)...; stputc('\0', p); s = grabstring();
inline char* startstring() {
    strleft = chunkleft;
    return chunknext;
}
inline void stputc(int c, char*& p) {
    if (--strleft < 0) p = growstring();
    *p++ = static_cast<char>(c);
}
inline void stunputc(char*& p) {
    ++strleft;
    --p;
}
inline char* grabstring() {   // claim the string built at the start of the free block
    return static_cast<char*>(stackalloc(chunkleft - strleft));
}

// Returns the stack to the position it had when the guard was made, on every way out
// of the scope.  Leaving by an exception releases without delivering an interrupt.
class stackmarkguard {
    stkmark mark;
    int entered = std::uncaught_exceptions();

public:
    stackmarkguard() { markstack(&mark); }
    ~stackmarkguard() noexcept(false);
    stackmarkguard(const stackmarkguard&) = delete;
    stackmarkguard& operator=(const stackmarkguard&) = delete;
};
