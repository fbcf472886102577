// arith.cpp — evaluation of integer expressions: a shift-reduce parser over the scanner's tokens.
//
// Values are 32-bit and wrap modulo 2^32. Operands are reduced as soon as the precedence allows,
// bottom-up, so both sides of || and && are always evaluated. The parser keeps one stack of
// shifted symbols; like a table-driven parser its state stack holds 500 entries (one for the
// start state, one per symbol), and deeper nesting is refused with "yacc stack overflow".
#include "arith.h"

#include <cstdint>
#include <cstring>

#include "arith_lex.h"
#include "error.h"
#include "memalloc.h"
#include "output.h"

static constexpr int ARITHSTATES = 500;
static constexpr int SLOTVALUE = -1;           // a stack slot holding a computed operand

struct arithslot {
    int kind;                           // SLOTVALUE or the token of an operator or (
    int32_t value;
};

static int precedence(int tok) {
    switch (tok) {
    case ARITH_OR: return 1;
    case ARITH_AND: return 2;
    case ARITH_EQ: case ARITH_NE: return 3;
    case ARITH_LT: case ARITH_LE: case ARITH_GT: case ARITH_GE: return 4;
    case ARITH_ADD: case ARITH_SUB: return 5;
    case ARITH_MUL: case ARITH_DIV: case ARITH_REM: return 6;
    case ARITH_NEG: case ARITH_NOT: return 7;
    default: return 0;                  // ( never reduces as an operator
    }
}

static bool isbinary(int tok) {
    int p = precedence(tok);
    return p >= 1 && p <= 6;
}

[[noreturn]] static void arithfail(const char *reason) {
    const char *expr = arithexpr;
    arithscanreset();
    error("arithmetic expression: %s: \"%s\"", reason, expr);
}

static int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

static int32_t applybinary(int op, int32_t a, int32_t b) {
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case ARITH_OR: return a != 0 ? a : (b != 0 ? b : 0);
    case ARITH_AND: return a != 0 && b != 0 ? b : 0;
    case ARITH_EQ: return a == b;
    case ARITH_NE: return a != b;
    case ARITH_LT: return a < b;
    case ARITH_LE: return a <= b;
    case ARITH_GT: return a > b;
    case ARITH_GE: return a >= b;
    case ARITH_ADD: return wrap(ua + ub);
    case ARITH_SUB: return wrap(ua - ub);
    case ARITH_MUL: return wrap(ua * ub);
    case ARITH_DIV:
        if (b == 0) arithfail("division by zero");
        if (b == -1) return wrap(0u - ua);      // the most negative value divided by -1 wraps to itself
        return a / b;
    case ARITH_REM:
        if (b == 0) arithfail("division by zero");
        if (b == -1) return 0;
        return a % b;
    default: return 0;
    }
}

struct arithparser {
    arithslot stack[ARITHSTATES];
    int depth = 0;                      // symbols on the stack; the start state takes one more entry

    void push(int kind, int32_t value) {
        if (depth + 1 >= ARITHSTATES) arithfail("yacc stack overflow");
        stack[depth].kind = kind;
        stack[depth].value = value;
        depth++;
    }
    bool topisvalue() const { return depth > 0 && stack[depth - 1].kind == SLOTVALUE; }

    // Reduce the operator below the top operand while it binds at least as tightly as minprec.
    void reduce(int minprec) {
        while (depth >= 2 && stack[depth - 2].kind != ARITH_LPAREN &&
               precedence(stack[depth - 2].kind) >= minprec) {
            int op = stack[depth - 2].kind;
            int32_t right = stack[depth - 1].value;
            if (op == ARITH_NEG || op == ARITH_NOT) {
                int32_t v = op == ARITH_NEG ? wrap(0u - static_cast<uint32_t>(right)) : right == 0;
                depth -= 2;
                stack[depth].kind = SLOTVALUE;
                stack[depth].value = v;
                depth++;
            } else {
                int32_t left = stack[depth - 3].value;
                int32_t v = applybinary(op, left, right);
                depth -= 3;
                stack[depth].kind = SLOTVALUE;
                stack[depth].value = v;
                depth++;
            }
        }
    }

    int32_t run() {
        for (;;) {
            int tok = arithlex();
            switch (tok) {
            case ARITH_NUM:
                if (topisvalue()) arithfail("syntax error");
                push(SLOTVALUE, arithtokval);
                break;
            case ARITH_LPAREN:
            case ARITH_NEG:
            case ARITH_NOT:
                if (topisvalue()) arithfail("syntax error");
                push(tok, 0);
                break;
            case ARITH_RPAREN:
                if (!topisvalue()) arithfail("syntax error");
                reduce(1);
                if (depth < 2 || stack[depth - 2].kind != ARITH_LPAREN) arithfail("syntax error");
                stack[depth - 2] = stack[depth - 1];
                depth--;
                break;
            case ARITH_END:
                if (!topisvalue()) arithfail("syntax error");
                reduce(1);
                if (depth != 1) arithfail("syntax error");
                return stack[0].value;
            default:
                if (!isbinary(tok) || !topisvalue()) arithfail("syntax error");
                reduce(precedence(tok));        // left associative: equal precedence reduces first
                push(tok, 0);
                break;
            }
        }
    }
};

int evalarith(const char *text) {
    arithscanstart(text);
    holdints();
    arithparser parser;
    int32_t v = parser.run();
    arithscanreset();
    releaseints();
    return v;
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
    int v = evalarith(expr);
    format1("%d\n", v);
    return v != 0 ? 0 : 1;
}
