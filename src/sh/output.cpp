// output.cpp — buffered output streams, flushing, and the shell's formatter.
#include "output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "memalloc.h"

static constinit outstream stdoutobj = {nullptr, 0, nullptr, 512, 1, 0};
// The error stream's buffer is static, so that a message can be written when the heap is
// exhausted.
static char stderrspace[100];
static constinit outstream stderrobj = {
    stderrspace, sizeof stderrspace, stderrspace, sizeof stderrspace, 2, 0};
static constinit outstream memobj = {nullptr, 0, nullptr, 0, FDMEMORY, 0};

outstream* const stdoutstream = &stdoutobj;
outstream* const stderrstream = &stderrobj;
outstream* const memstream = &memobj;
constinit outstream* curout = &stdoutobj;
constinit outstream* curerr = &stderrobj;

// Receives whatever is written past the end of a FDSTRING stream.
static char spillarea[16];

// Set when a write was interrupted; the flush that saw it is a safe point.
static int writeinterrupted = 0;

constinit int writeerrno = 0;
constinit int escapingctl = 0;

static constexpr int MEMSTREAMMIN = 64;   // first buffer of a memory stream left unprepared

void refillroom(outstream* s) {
    if (s->fd == FDSTRING) {
        // Output beyond the caller's buffer is thrown away 16 bytes at a time.
        s->nextpos = spillarea;
        s->room = sizeof spillarea;
        s->flags |= OUTERR;
    } else if (s->buf == nullptr) {
        intholdguard hold;
        if (s->bufsize <= 0) s->bufsize = MEMSTREAMMIN;
        s->buf = static_cast<char*>(mustalloc(s->bufsize));
        s->nextpos = s->buf;
        s->room = s->bufsize;
    } else if (s->fd == FDMEMORY) {
        int offset = s->bufsize;   // the buffer is full
        intholdguard hold;
        int newsize = s->bufsize * 2;
        // The size is updated only after the block was obtained.
        s->buf = static_cast<char*>(mustrealloc(s->buf, newsize));
        s->bufsize = newsize;
        s->room = s->bufsize - offset;
        s->nextpos = s->buf + offset;
    } else {
        flushstream(s);
    }
    s->room -= 1;
}

void outstring(const char* str, outstream* s) {
    while (*str != '\0')
        outchar(*str++, s);
    if (s == curerr) flushstream(s);
}

void outstr1(const char* str) {
    outstring(str, curout);
}

void outstr2(const char* str) {
    outstring(str, curerr);
}

void formatto(outstream* s, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vformat(s, fmt, args);
    va_end(args);
}

void format1(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vformat(curout, fmt, args);
    va_end(args);
}

void formatbuf(char* buf, int len, const char* fmt, ...) {
    if (len <= 0) return;
    outstream s = {buf, len, buf, len, FDSTRING, 0};
    va_list args;
    va_start(args, fmt);
    vformat(&s, fmt, args);
    va_end(args);
    outchar('\0', &s);
    if (s.flags & OUTERR) buf[len - 1] = '\0';
}

void flushstream(outstream* s) {
    if (s->buf == nullptr || s->nextpos == s->buf || s->fd < 0) return;
    if (writeall(s->fd, s->buf, static_cast<int>(s->nextpos - s->buf)) < 0) {
        s->flags |= OUTERR;
        writeerrno = errno;
    }
    // Buffered bytes are discarded even when the write failed.
    s->nextpos = s->buf;
    s->room = s->bufsize;
    if (writeinterrupted) {
        writeinterrupted = 0;
        checkints();
    }
}

void flushboth() {
    flushstream(stdoutstream);
    flushstream(stderrstream);
}

void dropstdoutbuf() {
    intholdguard hold;
    if (stdoutstream->buf != nullptr) {
        free(stdoutstream->buf);
        stdoutstream->buf = nullptr;
        stdoutstream->nextpos = nullptr;
        stdoutstream->room = 0;
    }
}

// Neither holds interrupts: they are no safe point, and a signal handler only records.
void resetmemstream() {
    free(memobj.buf);
    memobj.buf = nullptr;
    memobj.nextpos = nullptr;
    memobj.room = 0;
    memobj.bufsize = MEMSTREAMMIN;
}

char* takememstream(int* len) {
    char* text = memobj.buf;
    *len = text != nullptr ? static_cast<int>(memobj.nextpos - text) : 0;
    memobj.buf = nullptr;
    memobj.nextpos = nullptr;
    memobj.room = 0;
    return text;
}

int writeall(int fd, const void* buf, int n) {
    const char* p = static_cast<const char*>(buf);
    int remaining = n;
    int zerowrites = 0;
    while (remaining > 0) {
        ssize_t r = write(fd, p, remaining);
        if (r > 0) {
            p += r;
            remaining -= static_cast<int>(r);
            zerowrites = 0;
        } else if (r == 0) {
            if (++zerowrites > 10) return n - remaining;
        } else if (errno == EINTR) {
            writeinterrupted = 1;
        } else {
            return -1;
        }
    }
    return n;
}

// Writes the magnitude of a number with the sign, precision, width and flags of a conversion.
static void formatnumber(outstream* s, unsigned value, unsigned base, bool negative, bool leftjust,
                         bool alternate, int width, int precision) {
    static const char digitchars[] = "0123456789ABCDEF";
    char digits[12];   // 11 octal digits hold 32 bits
    int ndigits = 0;
    while (value != 0) {
        digits[ndigits++] = digitchars[value % base];
        value /= base;
    }
    if (precision < 0) precision = 1;
    if (alternate && base == 8 && precision <= ndigits) precision = ndigits + 1;
    int pad = 0;
    if (width != 0) {
        int size = (ndigits > precision ? ndigits : precision) + (negative ? 1 : 0);
        pad = width - size;
        if (!leftjust) {
            for (; pad > 0; pad--)
                outchar(' ', s);
        }
    }
    if (negative) outchar('-', s);
    for (int z = precision - ndigits; z > 0; z--)
        outchar('0', s);
    while (ndigits > 0)
        outchar(digits[--ndigits], s);
    if (leftjust) {
        for (; pad > 0; pad--)
            outchar(' ', s);
    }
}

// One character that %s or %c inserts.
static void formatchar(outstream* s, unsigned char c) {
    if (escapingctl && (c < 0x20 || c == 0x7f)) {
        // A control byte as three octal digits: \033 for an escape.
        outchar('\\', s);
        outchar('0' + (c >> 6), s);
        outchar('0' + ((c >> 3) & 7), s);
        outchar('0' + (c & 7), s);
        return;
    }
    outchar(c, s);
}

static void formatstring(outstream* s, const char* str, bool leftjust, int width, int precision) {
    if (str == nullptr) str = "(null)";
    int pad = 0;
    if (width != 0) {
        int len = precision >= 0 ? static_cast<int>(strnlen(str, precision)) : static_cast<int>(strlen(str));
        pad = width - len;
        if (!leftjust) {
            for (; pad > 0; pad--)
                outchar(' ', s);
        }
    }
    for (int i = 0; str[i] != '\0' && (precision < 0 || i < precision); i++) {
        formatchar(s, static_cast<unsigned char>(str[i]));
    }
    if (leftjust) {
        for (; pad > 0; pad--)
            outchar(' ', s);
    }
}

void vformat(outstream* s, const char* fmt, va_list args) {
    for (const char* f = fmt; *f != '\0'; f++) {
        if (*f != '%') {
            outchar(*f, s);
            continue;
        }
        f++;
        bool leftjust = false;
        bool alternate = false;
        for (;; f++) {
            if (*f == '-')
                leftjust = true;
            else if (*f == '#')
                alternate = true;
            else
                break;
        }
        int width = 0;   // a leading 0 is a digit of the width: no zero fill
        if (*f == '*') {
            width = va_arg(args, int);
            f++;
        } else {
            // Digits beyond any useful width are read but do not overflow the value.
            for (; *f >= '0' && *f <= '9'; f++)
                if (width < 1000000) width = width * 10 + (*f - '0');
        }
        int precision = -1;
        if (*f == '.') {
            f++;
            if (*f == '*') {
                precision = va_arg(args, int);
                f++;
            } else {
                precision = 0;
                for (; *f >= '0' && *f <= '9'; f++)
                    if (precision < 1000000) precision = precision * 10 + (*f - '0');
            }
        }
        if (*f == 'l') f++;      // every integer argument is an int
        if (*f == '\0') break;   // a format ending inside a conversion writes nothing more
        switch (*f) {
        case 'd': {
            int v = va_arg(args, int);
            unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
            formatnumber(s, magnitude, 10, v < 0, leftjust, alternate, width, precision);
            break;
        }
        case 'u':
            formatnumber(s, va_arg(args, unsigned), 10, false, leftjust, alternate, width, precision);
            break;
        case 'o':
            formatnumber(s, va_arg(args, unsigned), 8, false, leftjust, alternate, width, precision);
            break;
        case 'x':
        case 'X':
            formatnumber(s, va_arg(args, unsigned), 16, false, leftjust, alternate, width, precision);
            break;
        case 's': formatstring(s, va_arg(args, const char*), leftjust, width, precision); break;
        case 'c': formatchar(s, static_cast<unsigned char>(va_arg(args, int))); break;
        default:   // '%' and any other character stand for themselves
            outchar(*f, s);
            break;
        }
    }
}
