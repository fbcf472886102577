// arith_lex.cpp — the scanner of arithmetic expressions: longest-match tokens over one string.
#include "arith_lex.h"

#include <unistd.h>

#include <cstdint>

#include "error.h"
#include "output.h"

constinit int lastwasop = 1;
constinit int arithtokval = 0;
constinit const char *arithexpr = nullptr;

static constinit const char *arithcursor = nullptr;

// The longest number the scanner's token buffer holds; a longer one ends the shell.
static constexpr int ARITHTOKMAX = 16383;

void arithscanstart(const char *text) {
    arithexpr = text;
    arithcursor = text;
    lastwasop = 1;
}

void arithscanreset() {
    arithcursor = nullptr;
}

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

// Returns the token for an operator; sets lastwasop the way the grammar needs it.
static int optoken(int tok) {
    lastwasop = 1;
    return tok;
}

int arithlex() {
    const char *p = arithcursor;
    if (p == nullptr) return ARITH_END;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n') p++;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0') {
            arithcursor = p;
            return ARITH_END;
        }
        if (c >= '0' && c <= '9') {
            // Accumulate modulo 2^32: leading zeros are ignored, there is no octal form.
            uint32_t v = 0;
            const char *start = p;
            while (*p >= '0' && *p <= '9') {
                v = v * 10u + static_cast<uint32_t>(*p - '0');
                p++;
                if (p - start >= ARITHTOKMAX) scanoverflow();
            }
            arithcursor = p;
            arithtokval = static_cast<int32_t>(v);
            lastwasop = 0;
            return ARITH_NUM;
        }
        char next = p[1];
        arithcursor = p + 1;
        switch (c) {
        case '(':
            return optoken(ARITH_LPAREN);
        case ')':
            lastwasop = 0;
            return ARITH_RPAREN;
        case '|':
            if (next != '|') break;
            arithcursor = p + 2;
            return optoken(ARITH_OR);
        case '&':
            if (next != '&') break;
            arithcursor = p + 2;
            return optoken(ARITH_AND);
        case '=':
            if (next != '=') break;
            arithcursor = p + 2;
            return optoken(ARITH_EQ);
        case '!':
            if (next == '=') {
                arithcursor = p + 2;
                return optoken(ARITH_NE);
            }
            return optoken(ARITH_NOT);
        case '<':
            if (next == '=') {
                arithcursor = p + 2;
                return optoken(ARITH_LE);
            }
            return optoken(ARITH_LT);
        case '>':
            if (next == '=') {
                arithcursor = p + 2;
                return optoken(ARITH_GE);
            }
            return optoken(ARITH_GT);
        case '*':
            return optoken(ARITH_MUL);
        case '/':
            return optoken(ARITH_DIV);
        case '%':
            return optoken(ARITH_REM);
        case '+':
            if (!lastwasop) return optoken(ARITH_ADD);
            p++;                        // a unary plus produces no token
            continue;
        case '-':
            if (!lastwasop) return optoken(ARITH_SUB);
            return ARITH_NEG;           // lastwasop stays 1: "- -1" holds two unary minus signs
        default:
            break;
        }
        scanerror();
    }
}
