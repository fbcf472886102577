// output.h — buffered output streams and the shell's printf-like formatter.
#pragma once
#include <cstdarg>
#include <cstdint>
#include "error.h"

inline constexpr int16_t FDSTRING = -2;   // output into a caller's fixed buffer
inline constexpr int16_t FDMEMORY = -3;   // output into a heap buffer that doubles when full
inline constexpr uint16_t OUTERR = 1;     // a write failed, or a FDSTRING stream overflowed

struct outstream {
    char* nextpos;    // next free byte of the buffer
    int room;         // bytes left after nextpos (-1 transiently inside outchar)
    char* buf;        // the buffer, null until the first write
    int bufsize;      // buffer size in bytes
    int16_t fd;       // descriptor, FDSTRING or FDMEMORY
    uint16_t flags;   // OUTERR
};

void refillroom(outstream* s);
inline void outchar(int c, outstream* s) {
    if (--s->room < 0) refillroom(s);
    *s->nextpos++ = static_cast<char>(c);
}

void outstring(const char* str, outstream* s);   // flushes s when it is *curerr
void outstr1(const char* str);                   // outstring(str, curout)
void outstr2(const char* str);                   // outstring(str, curerr)
void formatto(outstream* s, const char* fmt, ...) SH_PRINTFLIKE(2, 3);
void format1(const char* fmt, ...) SH_PRINTFLIKE(1, 2);
void formatbuf(char* buf, int len, const char* fmt, ...) SH_PRINTFLIKE(3, 4);
void vformat(outstream* s, const char* fmt, va_list args);
void flushstream(outstream* s);
void flushboth();                               // standard output, then the error stream
void dropstdoutbuf();                           // free the standard output buffer
void resetmemstream();                          // free memstream's buffer: it starts empty
char* takememstream(int* len);                  // memstream's text (heap, or null when empty) and
                                                // its length; the caller frees it, memstream starts empty
int writeall(int fd, const void* buf, int n);   // n, bytes written before a stall, or -1

extern int writeerrno;    // errno of the last write that failed
extern int escapingctl;   // ctlescapes alive: %s escapes control bytes

// While one lives, the strings and characters that %s and %c insert are written with their
// control bytes as \ooo escapes (\033 for an escape): an error message that names a word,
// an option letter, a command or a file cannot move the cursor or rewrite the user's screen.
// The format's own text is written as it is.
class ctlescapes {
public:
    ctlescapes() { escapingctl++; }
    ~ctlescapes() { escapingctl--; }
    ctlescapes(const ctlescapes&) = delete;
    ctlescapes& operator=(const ctlescapes&) = delete;
};

// module state: the three streams (fixed objects) and where builtins write
extern outstream* const stdoutstream;   // fd 1, 512-byte buffer
extern outstream* const stderrstream;   // fd 2, 100-byte buffer
extern outstream* const memstream;      // FDMEMORY, prepared for each captured builtin
extern outstream* curout;               // standard output of builtins
extern outstream* curerr;
extern int writeerrno;   // errno of the last write that failed
extern int
    escapingctl;   // ctlescapes alive: %s escapes control bytes               // error output of builtins
