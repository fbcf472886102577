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

// An operand: a value, or a variable that has not been read yet (name non-null; the name
// runs to the first byte that cannot be part of one).
struct arithvalue {
    int64_t value;
    const char *name;
};

static int namelength(const char *name) {
    const char *p = name;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return static_cast<int>(p - name);
        p++;
    }
}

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

static inline bool isblankc(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The precedence of each binary operator token, 0 for the other tokens.
static consteval auto makebinaryprec() {
    struct table {
        unsigned char v[ARITHNTOKENS];
    } t{};
    t.v[ARITH_OR] = 1;
    t.v[ARITH_AND] = 2;
    t.v[ARITH_BITOR] = 3;
    t.v[ARITH_BITXOR] = 4;
    t.v[ARITH_BITAND] = 5;
    t.v[ARITH_EQ] = t.v[ARITH_NE] = 6;
    t.v[ARITH_LT] = t.v[ARITH_LE] = t.v[ARITH_GT] = t.v[ARITH_GE] = 7;
    t.v[ARITH_SHL] = t.v[ARITH_SHR] = 8;
    t.v[ARITH_ADD] = t.v[ARITH_SUB] = 9;
    t.v[ARITH_MUL] = t.v[ARITH_DIV] = t.v[ARITH_REM] = 10;
    return t;
}
static constexpr auto binaryprec = makebinaryprec();

struct arithparser {
    int tok = ARITH_END;   // the lookahead token
    int noeval = 0;        // > 0 while parsing a part whose value is not used
    int nesting = 0;
    void (*beforeassign)() = nullptr;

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
        while (isblankc(*s))
            s++;
        while (end > s && isblankc(end[-1]))
            end--;
        if (s == end) return 0;
        bool negative = *s == '-';
        if (*s == '-' || *s == '+') s++;
        int64_t v;
        if (!arithconstant(s, end, &v)) arithfailnamed(name, len, "not a number");
        return negative ? wrapsub(0, v) : v;
    }

    int64_t get(arithvalue &a) {
        if (a.name != nullptr) {
            a.value = noeval ? 0 : readvar(a.name, namelength(a.name));
            a.name = nullptr;
        }
        return a.value;
    }

    static arithvalue plain(int64_t v) { return {v, nullptr}; }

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

    static int precedence(int t) { return binaryprec.v[t]; }   // every token is in the table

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
            arithvalue a = {0, arithtokstart};
            next();
            return a;
        }
        case ARITH_BADNUM: arithfailnamed(arithtokstart, arithtoklen, "not a number");
        case ARITH_LPAREN: {
            enter();
            next();
            arithvalue a = assignment();
            if (tok != ARITH_RPAREN) arithfail("syntax error");
            next();
            nesting--;
            return plain(get(a));
        }
        default: arithfail("syntax error");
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
            if (prec < minprec) return left;   // minprec is at least 1; other tokens have 0
            next();
            int64_t a = get(left);
            if (prec <= 2) {   // && and ||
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

    // The rest of a conditional expression after its condition, at a '?'.
    [[gnu::noinline]] arithvalue conditional(arithvalue cond) {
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
        arithvalue b = binary(1);
        if (tok == ARITH_QUEST) b = conditional(b);
        int64_t vb = get(b);
        if (yes) noeval--;
        nesting--;
        return plain(yes ? va : vb);
    }

    arithvalue assignment() {
        arithvalue target = binary(1);
        if (tok == ARITH_QUEST) target = conditional(target);
        if (tok < ARITH_ASSIGN) return target;   // the assignments are the last tokens
        int op = assignop(tok);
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
            if (beforeassign != nullptr) {
                beforeassign();
                beforeassign = nullptr;
            }
            char buf[24];
            std::string n(target.name, static_cast<size_t>(namelength(target.name)));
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

int64_t evalarith(const char *text, void (*beforeassign)()) {
    arithscanguard scan(text);
    holdints();   // an error leaves the hold to the catcher's clearintholds
    arithparser parser;
    parser.beforeassign = beforeassign;
    int64_t v = parser.run();
    releaseints();
    return v;
}

int expbltin(int argc, char **argv) {
    const char *expr = "";
    if (argc == 2) {
        expr = argv[1];
    } else if (argc > 2) {
        size_t len = 0;
        for (int i = 1; i < argc; i++)
            len += strlen(argv[i]) + 1;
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
