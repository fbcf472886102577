// printf.cpp — the printf builtin: formatted output of its operands on curout.
#include "printf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../sh/error.h"
#include "../sh/memalloc.h"
#include "../sh/output.h"

static const char flagchars[] = "#-+ 0";
static const char widthchars[] = "*0123456789";
static const char numericchars[] = "+-.0123456789";

static char** printfargs;   // the operands not consumed yet
static int argsused;        // operands consumed in the current pass over the format

// Raise a diagnostic cut to 63 characters, as plain text.
[[noreturn]] static void printferror(const char* fmt, const char* arg) {
    char msg[64];
    formatbuf(msg, sizeof msg, fmt, arg);
    error("%s", msg);
}

static const char* nextarg() {
    if (*printfargs == nullptr) return nullptr;
    argsused++;
    return *printfargs++;
}

static bool isnumeric(const char* s) {
    return *s == '\0' || strchr(numericchars, *s) != nullptr;
}

// The operand without its leading blanks, when a number follows them: " 42" is 42, as
// strtol reads it; an operand of blanks only keeps them (the code of the blank).
static const char* numbertext(const char* s) {
    const char* p = s;
    while (*p == ' ' || *p == '\t')
        p++;
    return *p != '\0' && strchr(numericchars, *p) != nullptr ? p : s;
}

// The character code a non-numeric operand stands for: its first character, or its
// second when the first is a quote ('A is 65).
static int charcode(const char* s) {
    if (*s == '\'' || *s == '"') s++;
    return static_cast<unsigned char>(*s);
}

static int intarg() {
    const char* s = nextarg();
    if (s == nullptr) return 0;
    s = numbertext(s);
    if (!isnumeric(s)) return charcode(s);
    if (*s == '\0') return 0;
    char* end;
    errno = 0;
    long v = strtol(s, &end, 0);
    if (*end != '\0') printferror("%s: illegal number", s);
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) {
        char msg[64];
        formatbuf(msg, sizeof msg, "%s: %s", s, strerror(ERANGE));
        error("%s", msg);
    }
    return static_cast<int>(v);
}

static double doublearg() {
    const char* s = nextarg();
    if (s == nullptr) return 0;
    s = numbertext(s);
    if (!isnumeric(s)) return charcode(s);
    return atof(s);
}

struct freer {
    void operator()(char* p) const { free(p); }
};
using heapchars = std::unique_ptr<char, freer>;

static void outbytes(const char* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        outchar(p[i], curout);
}

// Render one conversion specification (spec runs from '%' to the conversion character)
// with the C library's formatter; the widths taken from '*' operands come first.
template <typename T> static void render(const char* spec, int nstars, int a, int b, T value) {
    char small[128];
    auto fmt = [&](char* buf, size_t size) {
        switch (nstars) {
        case 0: return snprintf(buf, size, spec, value);
        case 1: return snprintf(buf, size, spec, a, value);
        default: return snprintf(buf, size, spec, a, b, value);
        }
    };
    int n = fmt(small, sizeof small);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        outbytes(small, n);
        return;
    }
    heapchars big(static_cast<char*>(mustalloc(static_cast<size_t>(n) + 1)));
    fmt(big.get(), static_cast<size_t>(n) + 1);
    outbytes(big.get(), n);
}

// Process the escapes of the format in place; returns the new end (NUL bytes may occur).
static char* formatescapes(char* fmt) {
    char* out = fmt;
    for (char* p = fmt; *p;) {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        p++;
        switch (*p) {
        case '\0': *out++ = '\\'; continue;
        case 'a': *out++ = 7; break;
        case 'b': *out++ = 8; break;
        case 'f': *out++ = 12; break;
        case 'n': *out++ = 10; break;
        case 'r': *out++ = 13; break;
        case 't': *out++ = 9; break;
        case 'v': *out++ = 11; break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            int v = 0;
            for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; i++)
                v = v * 8 + (*p++ - '0');
            *out++ = static_cast<char>(v);
            continue;
        }
        default: *out++ = *p; break;   // \\, \' and any other character stand for themselves
        }
        p++;
    }
    *out = '\0';
    return out;
}

// The operand of %b with its escapes processed, as echo's: \a \b \c \e \f \n \r \t \v
// \\, \0 and up to three octal digits, or one to three octal digits.  Any other
// backslash stays.  Returns false when \c ended the text: all output stops after it.
static bool bescapes(const char* s, std::string& out) {
    for (; *s; s++) {
        if (*s != '\\' || s[1] == '\0') {
            out += *s;
            continue;
        }
        s++;
        switch (*s) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'c': return false;
        case 'e': out += '\033'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            const char* p = *s == '0' ? s + 1 : s;   // \0 counts no digit of its own
            int v = 0;
            for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; i++)
                v = v * 8 + (*p++ - '0');
            out += static_cast<char>(v);
            s = p - 1;
            break;
        }
        default:
            out += '\\';
            out += *s;
            break;
        }
    }
    return true;
}

// Writes the bytes of a %b conversion (NUL bytes included) with the flags, field width and
// precision of its specification; stara and starb are the values taken for '*'.
static void renderbytes(const char* spec, int stara, int starb, const std::string& text) {
    const char* p = spec + 1;
    bool left = false;
    for (; *p && strchr(flagchars, *p); p++)
        if (*p == '-') left = true;
    long width = 0, precision = -1;
    int star = 0;
    if (*p == '*') {
        width = stara;
        star++;
        p++;
    } else {
        for (; *p >= '0' && *p <= '9'; p++)
            width = width < 1000000 ? width * 10 + (*p - '0') : width;
    }
    if (*p == '.') {
        p++;
        if (*p == '*') {
            precision = star == 0 ? stara : starb;
        } else {
            precision = 0;
            for (; *p >= '0' && *p <= '9'; p++)
                precision = precision < 1000000 ? precision * 10 + (*p - '0') : precision;
        }
    }
    if (width < 0) {   // a negative width from '*' means the - flag
        left = true;
        width = width == INT32_MIN ? 0 : -width;
    }
    size_t n = text.size();
    if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
    long pad = width > static_cast<long>(n) ? width - static_cast<long>(n) : 0;
    if (!left)
        for (long i = 0; i < pad; i++)
            outchar(' ', curout);
    outbytes(text.data(), n);
    if (left)
        for (long i = 0; i < pad; i++)
            outchar(' ', curout);
}

int printfbltin(int argc, char** argv) {
    int i = 1;
    if (i < argc && argv[i][0] == '-' && argv[i][1] != '\0') {
        if (strcmp(argv[i], "--") == 0) {
            i++;
        } else {
            ctlescapes escapes;
            formatto(curerr, "%s: illegal option -- %c\n", argv[0], argv[i][1]);
            i = argc;
        }
    }
    if (i >= argc) {
        outstr2("usage: printf format [arg ...]\n");
        return 1;
    }
    char* format = argv[i];
    char* fend = formatescapes(format);
    printfargs = argv + i + 1;

    for (;;) {
        argsused = 0;
        char* text = format;   // start of the text not written yet
        char* p = format;
        while (p < fend) {
            if (*p != '%') {
                p++;
                continue;
            }
            if (p[1] == '%') {
                outbytes(text, p + 1 - text);
                p += 2;
                text = p;
                continue;
            }
            char* start = p++;
            outbytes(text, start - text);
            while (*p && strchr(flagchars, *p))
                p++;
            int nstars = 0, stara = 0, starb = 0;
            if (*p == '*') {
                stara = intarg();
                nstars = 1;
                p++;
            } else {
                while (*p && strchr(widthchars + 1, *p))
                    p++;
            }
            if (*p == '.') {
                p++;
                if (*p == '*') {
                    int v = intarg();
                    if (nstars == 0)
                        stara = v;
                    else
                        starb = v;
                    nstars++;
                    p++;
                } else {
                    while (*p && strchr(widthchars + 1, *p))
                        p++;
                }
            }
            if (p >= fend || *p == '\0') error("missing format character");

            // The conversion as its own string, copied so any length renders safely.
            size_t len = p + 1 - start;
            heapchars specbuf(static_cast<char*>(mustalloc(len + 1)));
            char* spec = specbuf.get();
            memcpy(spec, start, len);
            spec[len] = '\0';
            char conv = *p++;
            text = p;
            {
                switch (conv) {
                case 'c': {
                    const char* s = nextarg();
                    render(spec, nstars, stara, starb,
                           s ? static_cast<int>(static_cast<unsigned char>(*s)) : 0);
                    break;
                }
                case 's': {
                    const char* s = nextarg();
                    render(spec, nstars, stara, starb, s ? s : "");
                    break;
                }
                case 'b': {
                    const char* s = nextarg();
                    std::string text;
                    bool goon = bescapes(s ? s : "", text);
                    renderbytes(spec, stara, starb, text);
                    if (!goon) return 0;
                    break;
                }
                case 'd':
                case 'i':
                case 'o':
                case 'u':
                case 'x':
                case 'X': render(spec, nstars, stara, starb, intarg()); break;
                case 'e':
                case 'E':
                case 'f':
                case 'g':
                case 'G': render(spec, nstars, stara, starb, doublearg()); break;
                default: error("illegal format character");
                }
            }
        }
        outbytes(text, fend - text);
        if (*printfargs == nullptr) return 0;
        if (argsused == 0) error("missing format character");
    }
}
