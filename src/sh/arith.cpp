// arith.cpp — evaluation of integer expressions: a precedence-climbing parser over the
// scanner's tokens that computes as it parses.
//
// Values are 64-bit and wrap modulo 2^64.  Operators have their C meaning and precedence.
// The side of && and || and the branch of ?: that the value does not need are parsed with
// `noeval` raised: names in them are not read, assignments do not happen and a division
// by zero there is no error.  A name is read only when an operator needs its value, so
// that the left side of an assignment is never looked up.  Nesting (parentheses, unary
// operators, assignments, conditionals) deeper than the parser's 500 states is refused
// with "yacc stack overflow", before the C stack could run out.
#include "arith.h"

#include <cstring>
#include <string>

#include "arith_lex.h"
#include "error.h"
#include "memalloc.h"
#include "options.h"
#include "output.h"
#include "var.h"

static constexpr int ARITHSTATES = 500;

// An operand: a value, or a variable that has not been read yet (name non-null).
struct arithvalue {
    int64_t value;
    const char *name;
    int namelen;
};

[[noreturn]] static void arithfail(const char *reason) {
    const char *expr = arithexpr;
    arithscanreset();
    error("arithmetic expression: %s: \"%s\"", reason, expr);
}

// A reason that names a token or variable: "NAME: what".
[[noreturn]] static void arithfailnamed(const char *name, int len, const char *what) {
    const char *expr = arithexpr;
    arithscanreset();
    error("arithmetic expression: %.*s: %s: \"%s\"", len, name, what, expr);
}

static int64_t wrapadd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
static int64_t wrapsub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
static int64_t wrapmul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Writes v in decimal into buf (at least 21 bytes); returns the start of the text.
static char *decimal(int64_t v, char *buf, size_t size) {
    char *p = buf + size;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    *--p = '\0';
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    return p;
}

static inline bool isblankc(char c) { return c == ' ' || c == '\t' || c == '\n'; }

struct arithparser {
    int tok = ARITH_END;        // the lookahead token
    int noeval = 0;             // > 0 while parsing a part whose value is not used
    int nesting = 0;

    void next() { tok = arithlex(); }

    void enter() {
        if (++nesting >= ARITHSTATES - 1) arithfail("yacc stack overflow");
    }

    // The value of a variable: unset (unless nounset is on) or empty is 0; otherwise,
    // between optional blanks, an optional sign and a constant.
    int64_t readvar(const char *name, int len) {
        std::string n(name, static_cast<size_t>(len));
        const char *s = valueof(n.c_str());
        if (s == nullptr) {
            if (uflag) error("%.*s: parameter not set", len, name);
            return 0;
        }
        const char *end = s + strlen(s);
        while (isblankc(*s)) s++;
        while (end > s && isblankc(end[-1])) end--;
        if (s == end) return 0;
        bool negative = *s == '-';
        if (*s == '-' || *s == '+') s++;
        int64_t v;
        if (!arithconstant(s, end, &v)) arithfailnamed(name, len, "not a number");
        return negative ? wrapsub(0, v) : v;
    }

    int64_t get(arithvalue &a) {
        if (a.name != nullptr) {
            a.value = noeval ? 0 : readvar(a.name, a.namelen);
            a.name = nullptr;
        }
        return a.value;
    }

    static arithvalue plain(int64_t v) { return {v, nullptr, 0}; }

    int64_t divide(int op, int64_t a, int64_t b) {
        if (noeval) return 0;
        if (b == 0) arithfail("division by zero");
        if (b == -1) return op == ARITH_DIV ? wrapsub(0, a) : 0;   // the most negative value wraps
        return op == ARITH_DIV ? a / b : a % b;
    }

    int64_t apply(int op, int64_t a, int64_t b) {
        switch (op) {
        case ARITH_MUL: return wrapmul(a, b);
        case ARITH_DIV:
        case ARITH_REM: return divide(op, a, b);
        case ARITH_ADD: return wrapadd(a, b);
        case ARITH_SUB: return wrapsub(a, b);
        // A shift count is taken modulo 64; bits shifted out are lost.
        case ARITH_SHL: return static_cast<int64_t>(static_cast<uint64_t>(a) << (b & 63));
        case ARITH_SHR: return a >> (b & 63);
        case ARITH_LT: return a < b;
        case ARITH_LE: return a <= b;
        case ARITH_GT: return a > b;
        case ARITH_GE: return a >= b;
        case ARITH_EQ: return a == b;
        case ARITH_NE: return a != b;
        case ARITH_BITAND: return a & b;
        case ARITH_BITXOR: return a ^ b;
        case ARITH_BITOR: return a | b;
        default: return 0;
        }
    }

    static int precedence(int t) {
        switch (t) {
        case ARITH_OR: return 1;
        case ARITH_AND: return 2;
        case ARITH_BITOR: return 3;
        case ARITH_BITXOR: return 4;
        case ARITH_BITAND: return 5;
        case ARITH_EQ: case ARITH_NE: return 6;
        case ARITH_LT: case ARITH_LE: case ARITH_GT: case ARITH_GE: return 7;
        case ARITH_SHL: case ARITH_SHR: return 8;
        case ARITH_ADD: case ARITH_SUB: return 9;
        case ARITH_MUL: case ARITH_DIV: case ARITH_REM: return 10;
        default: return 0;
        }
    }

    // The binary operator a compound assignment applies, or 0 for plain =; -1 for no assignment.
    static int assignop(int t) {
        switch (t) {
        case ARITH_ASSIGN: return 0;
        case ARITH_MULASSIGN: return ARITH_MUL;
        case ARITH_DIVASSIGN: return ARITH_DIV;
        case ARITH_REMASSIGN: return ARITH_REM;
        case ARITH_ADDASSIGN: return ARITH_ADD;
        case ARITH_SUBASSIGN: return ARITH_SUB;
        case ARITH_SHLASSIGN: return ARITH_SHL;
        case ARITH_SHRASSIGN: return ARITH_SHR;
        case ARITH_ANDASSIGN: return ARITH_BITAND;
        case ARITH_XORASSIGN: return ARITH_BITXOR;
        case ARITH_ORASSIGN: return ARITH_BITOR;
        default: return -1;
        }
    }

    arithvalue primary() {
        switch (tok) {
        case ARITH_NUM: {
            int64_t v = arithtokval;
            next();
            return plain(v);
        }
        case ARITH_NAME: {
            arithvalue a = {0, arithtokstart, arithtoklen};
            next();
            return a;
        }
        case ARITH_BADNUM:
            arithfailnamed(arithtokstart, arithtoklen, "not a number");
        case ARITH_LPAREN: {
            enter();
            next();
            arithvalue a = assignment();
            if (tok != ARITH_RPAREN) arithfail("syntax error");
            next();
            nesting--;
            return plain(get(a));
        }
        default:
            arithfail("syntax error");
        }
    }

    arithvalue unary() {
        int op = tok;
        if (op != ARITH_NEG && op != ARITH_NOT && op != ARITH_BITNOT) return primary();
        enter();
        next();
        arithvalue a = unary();
        int64_t v = get(a);
        nesting--;
        if (op == ARITH_NEG) return plain(wrapsub(0, v));
        return plain(op == ARITH_NOT ? v == 0 : ~v);
    }

    // Operators that bind at least as tightly as minprec, left to right.
    arithvalue binary(int minprec) {
        arithvalue left = unary();
        for (;;) {
            int op = tok;
            int prec = precedence(op);
            if (prec == 0 || prec < minprec) return left;
            next();
            int64_t a = get(left);
            if (op == ARITH_AND || op == ARITH_OR) {
                bool decided = op == ARITH_AND ? a == 0 : a != 0;
                if (decided) noeval++;
                arithvalue right = binary(prec + 1);
                int64_t b = get(right);
                if (decided) noeval--;
                left = plain(op == ARITH_AND ? (a != 0 && b != 0) : (a != 0 || b != 0));
                continue;
            }
            arithvalue right = binary(prec + 1);
            left = plain(apply(op, a, get(right)));
        }
    }

    arithvalue conditional() {
        arithvalue cond = binary(1);
        if (tok != ARITH_QUEST) return cond;
        enter();
        next();
        bool yes = get(cond) != 0;
        if (!yes) noeval++;
        arithvalue a = assignment();
        int64_t va = get(a);
        if (!yes) noeval--;
        if (tok != ARITH_COLON) arithfail("syntax error");
        next();
        if (yes) noeval++;
        arithvalue b = conditional();
        int64_t vb = get(b);
        if (yes) noeval--;
        nesting--;
        return plain(yes ? va : vb);
    }

    arithvalue assignment() {
        arithvalue target = conditional();
        int op = assignop(tok);
        if (op < 0) return target;
        if (target.name == nullptr) arithfail("assignment to a non-variable");
        enter();
        next();
        arithvalue rhs = assignment();
        int64_t v = get(rhs);
        if (op != 0) {
            arithvalue old = target;
            v = apply(op, get(old), v);
        }
        if (!noeval) {
            char buf[24];
            std::string n(target.name, static_cast<size_t>(target.namelen));
            assignvar(n.c_str(), decimal(v, buf, sizeof buf), 0);
        }
        nesting--;
        return plain(v);
    }

    int64_t run() {
        next();
        arithvalue a = assignment();
        if (tok != ARITH_END) arithfail("syntax error");
        return get(a);
    }
};

// Forgets the expression on every way out, so the next evaluation starts clean.
struct arithscanguard {
    explicit arithscanguard(const char *text) { arithscanstart(text); }
    ~arithscanguard() { arithscanreset(); }
    arithscanguard(const arithscanguard &) = delete;
    arithscanguard &operator=(const arithscanguard &) = delete;
};

int64_t evalarith(const char *text) {
    arithscanguard scan(text);
    intholdguard hold;
    arithparser parser;
    return parser.run();
}

int expbltin(int argc, char **argv) {
    const char *expr = "";
    if (argc == 2) {
        expr = argv[1];
    } else if (argc > 2) {
        size_t len = 0;
        for (int i = 1; i < argc; i++) len += strlen(argv[i]) + 1;
        char *buf = static_cast<char *>(stackalloc(len));
        char *p = buf;
        for (int i = 1; i < argc; i++) {
            size_t n = strlen(argv[i]);
            memcpy(p, argv[i], n);
            p += n;
            *p++ = ' ';
        }
        p[-1] = '\0';
        expr = buf;
    }
    int64_t v = evalarith(expr);
    char buf[24];
    format1("%s\n", decimal(v, buf, sizeof buf));
    return v != 0 ? 0 : 1;
}
