// fuzz_format.cpp — the shell's formatter.  The input's first line is the format; it is cut
// into pieces of one conversion each, and every piece is formatted with arguments of the
// types its conversion takes ('*' widths as ints, then the value), so the arguments always
// match the format.  Each piece goes to a stream and, cut short, through formatbuf.
// Widths and precisions written in the format have at most four digits: formats are
// constants of the shell's code, and longer runs only measure the writing of padding
// (overlong digit runs have a unit test of their own).
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzshell.h"
#include "output.h"

// Argument bytes taken from the rest of the input, in turn.
struct argsource {
    const uint8_t* p;
    const uint8_t* end;
    int nextint() {
        unsigned v = 0;
        for (int i = 0; i < 4; i++)
            v = v << 8 | (p < end ? *p++ : 0);
        return static_cast<int>(v);
    }
    int smallint() {   // widths and precisions: small, sometimes negative
        int v = nextint() % 300;
        return v;
    }
};

enum argkind {
    ARGNONE,
    ARGINT,
    ARGUNSIGNED,
    ARGSTRING
};

static void formatpiece(outstream* s, char* buf, int len, const char* piece, int nstars, argkind kind,
                        argsource& src, const char* str) {
    int a = src.smallint(), b = src.smallint();
    int iv = src.nextint();
    unsigned uv = static_cast<unsigned>(src.nextint());
#define CALL(...) \
    do { \
        formatto(s, piece __VA_OPT__(, ) __VA_ARGS__); \
        formatbuf(buf, len, piece __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
#define BYSTARS(...) \
    do { \
        if (nstars == 0) \
            CALL(__VA_ARGS__); \
        else if (nstars == 1) \
            CALL(a, __VA_ARGS__); \
        else \
            CALL(a, b, __VA_ARGS__); \
    } while (0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    switch (kind) {
    case ARGINT: BYSTARS(iv); break;
    case ARGUNSIGNED: BYSTARS(uv); break;
    case ARGSTRING: BYSTARS(str); break;
    case ARGNONE:
        if (nstars == 0)
            CALL();
        else if (nstars == 1)
            CALL(a);
        else
            CALL(a, b);
        break;
    }
#pragma GCC diagnostic pop
#undef BYSTARS
#undef CALL
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nl = static_cast<const uint8_t*>(memchr(data, '\n', size));
    std::string fmt;
    for (const uint8_t* p = data; p < (nl ? nl : data + size); p++)
        if (*p != 0) fmt += static_cast<char>(*p);
    argsource src = {nl ? nl + 1 : data + size, data + size};
    static const char* const strings[] = {"", "text", nullptr, "a longer string of words"};
    char buf[24];
    size_t i = 0;
    while (i < fmt.size()) {
        size_t start = i;
        while (i < fmt.size() && fmt[i] != '%')
            i++;
        if (i == fmt.size()) {
            outstream* s = fuzzsink();
            formatto(s, "%s", fmt.c_str() + start);
            break;
        }
        i++;   // the '%'
        int nstars = 0;
        int digits = 0, pdigits = 0;
        while (i < fmt.size() && (fmt[i] == '-' || fmt[i] == '#'))
            i++;
        if (i < fmt.size() && fmt[i] == '*') {
            nstars++;
            i++;
        } else
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                i++;
                digits++;
            }
        if (i < fmt.size() && fmt[i] == '.') {
            i++;
            if (i < fmt.size() && fmt[i] == '*') {
                nstars++;
                i++;
            } else
                while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                    i++;
                    pdigits++;
                }
        }
        if (digits > 4 || pdigits > 4) return 0;
        if (i < fmt.size() && fmt[i] == 'l') i++;
        argkind kind = ARGNONE;
        if (i < fmt.size()) {
            switch (fmt[i]) {
            case 'd':
            case 'c': kind = ARGINT; break;
            case 'u':
            case 'o':
            case 'x':
            case 'X': kind = ARGUNSIGNED; break;
            case 's': kind = ARGSTRING; break;
            }
            i++;
        }
        std::string piece = fmt.substr(start, i - start);
        int len = static_cast<int>(src.p < src.end ? *src.p % sizeof buf : sizeof buf);
        const char* str = strings[(src.p < src.end ? src.p[0] : 0) % 4];
        formatpiece(fuzzsink(), buf, len, piece.c_str(), nstars, kind, src, str);
        if (len > 0 && strlen(buf) >= static_cast<size_t>(len)) abort();   // formatbuf always terminates
    }
    return 0;
}
