// memalloc.cpp — heap helpers and the chunked stack allocator with its growable string.
#include "memalloc.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "error.h"
#include "output.h"

static_assert(sizeof(stkchunk) % STACKALIGN == 0, "a chunk's space must start aligned");
static_assert(alignof(void*) <= STACKALIGN && alignof(double) <= STACKALIGN &&
                  alignof(long long) <= STACKALIGN,
              "stack allocations hold pointers and numbers");
static_assert(CHUNKMIN % STACKALIGN == 0, "chunk sizes keep chunkleft a multiple of the alignment");

// The base chunk: static, never freed or resized.
struct basechunkarea {
    stkchunk link;
    alignas(STACKALIGN) char space[CHUNKMIN];
};
static_assert(offsetof(basechunkarea, space) == sizeof(stkchunk), "base chunk laid out like a heap chunk");
alignas(STACKALIGN) static constinit basechunkarea basechunk = {{nullptr, CHUNKMIN, 0}, {}};

constinit stkchunk* curchunk = &basechunk.link;
constinit char* chunknext = basechunk.space;
constinit int chunkleft = CHUNKMIN;
constinit int strleft = 0;
constinit int heredocfd = -1;

static char* chunkspace(stkchunk* c) {
    return reinterpret_cast<char*>(c) + sizeof(stkchunk);
}

static int roundup(int n) {
    return (n + STACKALIGN - 1) & ~(STACKALIGN - 1);
}

void* mustalloc(size_t size) {
    void* p = malloc(size != 0 ? size : 1);
    if (p == nullptr) outofspace();
    return p;
}

void* mustrealloc(void* block, size_t size) {
    void* p = realloc(block, size != 0 ? size : 1);
    if (p == nullptr) outofspace();
    return p;
}

char* dupstring(const char* s) {
    size_t n = strlen(s) + 1;
    return static_cast<char*>(memcpy(mustalloc(n), s, n));
}

void* stackallocnew(int n) {
    {
        int size = n < CHUNKMIN ? CHUNKMIN : n;
        intholdguard hold;
        // Linked only once obtained, so a failed allocation leaves the stack as it was.
        stkchunk* c = static_cast<stkchunk*>(mustalloc(sizeof(stkchunk) + size));
        c->prev = curchunk;
        c->size = size;
        c->depth = curchunk->depth + 1;
        chunknext = chunkspace(c);
        chunkleft = size;
        curchunk = c;
    }
    char* p = chunknext;
    chunknext += n;
    chunkleft -= n;
    return p;
}

void stunalloc(void* p) {
    if (p == nullptr) {
        ssize_t ignored = write(2, "stunalloc\n", 10);
        (void)ignored;
        abort();
    }
    chunkleft += static_cast<int>(chunknext - static_cast<char*>(p));
    chunknext = static_cast<char*>(p);
}

void markstack(stkmark* m) {
    m->depth = curchunk->depth;
    m->offset = static_cast<int>(chunknext - chunkspace(curchunk));
}

void releasestack(const stkmark* m) {
    intholdguard hold;
    while (curchunk->depth > m->depth) {
        stkchunk* c = curchunk;
        curchunk = c->prev;
        free(c);
    }
    chunknext = chunkspace(curchunk) + m->offset;
    chunkleft = curchunk->size - m->offset;
}

void growblock() {
    // Twice the block plus 100, kept a multiple of the alignment so that a string filling
    // the block can still be claimed in place.
    if (chunkleft > (INT_MAX - 100) / 2 - STACKALIGN) outofspace();
    int newlen = roundup(chunkleft * 2 + 100);
    if (chunknext == chunkspace(curchunk) && curchunk != &basechunk.link) {
        // The block is alone in its chunk: resize the chunk, contents and all.
        // Marks hold heights and offsets, so those taken at the chunk's start stay valid;
        // a failed resize leaves the chunk as it was.
        intholdguard hold;
        stkchunk* c = static_cast<stkchunk*>(mustrealloc(curchunk, sizeof(stkchunk) + newlen));
        c->size = newlen;
        curchunk = c;
        chunknext = chunkspace(c);
        chunkleft = newlen;
    } else {
        char* old = chunknext;
        int oldlen = chunkleft;
        char* p = static_cast<char*>(stackalloc(newlen));   // opens a new chunk: newlen > chunkleft
        memcpy(p, old, oldlen);
        chunknext = p;
        chunkleft += newlen;
    }
}

void claimblock(int n) {
    n = roundup(n);
    chunknext += n;
    chunkleft -= n;
}

char* growstring() {
    int len = chunkleft;
    if (heredocfd >= 0 && len >= 1024) {
        // Stream the here-document body out and start over at the block's start.
        writeall(heredocfd, chunknext, len);
        strleft = len - 1;
        return chunknext;
    }
    growblock();
    strleft = chunkleft - len - 1;   // the caller stores one character right after
    return chunknext + len;
}

char* makeroom() {
    int len = chunkleft - strleft;
    growblock();
    strleft = chunkleft - len;
    return chunknext + len;
}

void ungrabstring(char* s, char* p) {
    chunkleft += static_cast<int>(chunknext - s);
    chunknext = s;
    strleft = chunkleft - static_cast<int>(p - s);
}

stackmarkguard::~stackmarkguard() noexcept(false) {
    if (std::uncaught_exceptions() > entered) {
        // Unwinding: release under an extra hold so no interrupt is raised here;
        // the catcher's clearintholds() delivers it.
        holdints();
        releasestack(&mark);
        dropinthold();
        return;
    }
    releasestack(&mark);
}
