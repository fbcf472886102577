// arith_lex.cpp — the scanner of arithmetic expressions: longest-match tokens over one string.
#include "arith_lex.h"

#include <unistd.h>

#include "error.h"
#include "output.h"

constinit int lastwasop = 1;
constinit int64_t arithtokval = 0;
constinit const char *arithtokstart = nullptr;
constinit int arithtoklen = 0;
constinit const char *arithexpr = nullptr;

constinit const char *arithcursor = nullptr;

// The longest token the scanner's buffer holds; a longer one ends the shell.
static constexpr int ARITHTOKMAX = 16383;

[[noreturn]] static void scanoverflow() {
    static const char msg[] = "fatal error - scanner input buffer overflow\n";
    flushboth();
    writeall(2, msg, sizeof msg - 1);
    _exit(1);
}

[[noreturn]] static void scanerror() {
    const char *expr = arithexpr;
    arithscanreset();
    error("arith: syntax error: \"%s\"\n", expr);
}

// Character classes of the scanner, one table lookup each.
enum : unsigned char {
    CLDIGIT = 1,
    CLLETTER = 2,
    CLBLANK = 4
};
static consteval auto makeclasses() {
    struct table {
        unsigned char v[256];
    } t{};
    for (int c = '0'; c <= '9'; c++)
        t.v[c] = CLDIGIT;
    for (int c = 'a'; c <= 'z'; c++)
        t.v[c] = CLLETTER;
    for (int c = 'A'; c <= 'Z'; c++)
        t.v[c] = CLLETTER;
    t.v[static_cast<unsigned char>('_')] = CLLETTER;
    t.v[static_cast<unsigned char>(' ')] = t.v[static_cast<unsigned char>('\t')] =
        t.v[static_cast<unsigned char>('\n')] = CLBLANK;
    return t;
}
static constexpr auto classes = makeclasses();

static inline bool isdigitc(unsigned char c) {
    return classes.v[c] & CLDIGIT;
}
static inline bool isnamestart(unsigned char c) {
    return classes.v[c] & CLLETTER;
}
static inline bool isnamechar(unsigned char c) {
    return classes.v[c] & (CLLETTER | CLDIGIT);
}
static inline bool isblankc(char c) {
    return classes.v[static_cast<unsigned char>(c)] & CLBLANK;
}

static int digitvalue(unsigned char c) {
    if (isdigitc(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

bool arithconstant(const char *s, const char *end, int64_t *value) {
    if (s >= end) return false;
    unsigned base = 10;
    if (s[0] == '0' && end - s >= 2 && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
        if (s == end) return false;
    } else if (s[0] == '0') {
        base = 8;
    }
    // Accumulate modulo 2^64, as C's unsigned arithmetic does.
    uint64_t v = 0;
    for (; s < end; s++) {
        int d = digitvalue(static_cast<unsigned char>(*s));
        if (d >= static_cast<int>(base)) return false;
        v = v * base + static_cast<unsigned>(d);
    }
    *value = static_cast<int64_t>(v);
    return true;
}

// Returns the token for an operator; sets lastwasop the way the grammar needs it.
static int optoken(int tok) {
    lastwasop = 1;
    return tok;
}

// An operator of one byte, or of that byte and a '=' (its compound assignment).
static int opassign(const char *p, int plain, int assign) {
    if (p[1] == '=') {
        arithcursor = p + 2;
        return optoken(assign);
    }
    return optoken(plain);
}

// An operator that may be doubled (<< && ||) and take a '=' after either form.
static int opdouble(const char *p, int single, int singleassign, int twice, int twiceassign) {
    if (p[1] == p[0]) {
        arithcursor = p + 2;
        if (twiceassign >= 0 && p[2] == '=') {
            arithcursor = p + 3;
            return optoken(twiceassign);
        }
        return optoken(twice);
    }
    return opassign(p, single, singleassign);
}

// A constant or a name starting at p; any other byte is the scanner's error.
[[gnu::always_inline]] static inline int scanword(const char *p) {
    unsigned char c = static_cast<unsigned char>(*p);
    const char *start = p;
    if (c >= '1' && c <= '9') {
        // The common case: a decimal constant, accumulated modulo 2^64 as it is read.
        uint64_t v = 0;
        do {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            p++;
            if (p - start >= ARITHTOKMAX) scanoverflow();
        } while (isdigitc(static_cast<unsigned char>(*p)));
        if (!isnamestart(static_cast<unsigned char>(*p))) {
            arithcursor = p;
            arithtokval = static_cast<int64_t>(v);
            lastwasop = 0;
            return ARITH_NUM;
        }
        p = start;
    }
    if (!isnamechar(c)) scanerror();
    // A name, or a constant with any letters that follow its digits (1a is one bad token).
    while (isnamechar(static_cast<unsigned char>(*p))) {
        p++;
        if (p - start >= ARITHTOKMAX) scanoverflow();
    }
    arithcursor = p;
    arithtokstart = start;
    arithtoklen = static_cast<int>(p - start);
    lastwasop = 0;
    if (!isdigitc(c)) return ARITH_NAME;
    return arithconstant(start, p, &arithtokval) ? ARITH_NUM : ARITH_BADNUM;
}

int arithlex() {
    const char *p = arithcursor;
    if (p == nullptr) return ARITH_END;
    for (;;) {
        while (isblankc(*p))
            p++;
        arithcursor = p + 1;
        switch (*p) {
        case '\0': arithcursor = p; return ARITH_END;
        case '(': return optoken(ARITH_LPAREN);
        case ')': lastwasop = 0; return ARITH_RPAREN;
        case '|': return opdouble(p, ARITH_BITOR, ARITH_ORASSIGN, ARITH_OR, -1);
        case '&': return opdouble(p, ARITH_BITAND, ARITH_ANDASSIGN, ARITH_AND, -1);
        case '=': return opassign(p, ARITH_ASSIGN, ARITH_EQ);
        case '!': return opassign(p, ARITH_NOT, ARITH_NE);
        case '<': return opdouble(p, ARITH_LT, ARITH_LE, ARITH_SHL, ARITH_SHLASSIGN);
        case '>': return opdouble(p, ARITH_GT, ARITH_GE, ARITH_SHR, ARITH_SHRASSIGN);
        case '*': return opassign(p, ARITH_MUL, ARITH_MULASSIGN);
        case '/': return opassign(p, ARITH_DIV, ARITH_DIVASSIGN);
        case '%': return opassign(p, ARITH_REM, ARITH_REMASSIGN);
        case '^': return opassign(p, ARITH_BITXOR, ARITH_XORASSIGN);
        case '~': return optoken(ARITH_BITNOT);
        case '?': return optoken(ARITH_QUEST);
        case ':': return optoken(ARITH_COLON);
        case '+':
            if (!lastwasop) return opassign(p, ARITH_ADD, ARITH_ADDASSIGN);
            p++;   // a unary plus produces no token
            continue;
        case '-':
            if (!lastwasop) return opassign(p, ARITH_SUB, ARITH_SUBASSIGN);
            return ARITH_NEG;   // lastwasop stays 1: "- -1" holds two unary minus signs
        default: return scanword(p);
        }
    }
}
