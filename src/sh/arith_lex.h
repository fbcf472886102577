// arith_lex.h — the scanner of arithmetic expressions.
#pragma once

#include <cstdint>

// Tokens delivered by arithlex().
enum : int {
    ARITH_END = 0,   // end of the expression
    ARITH_NUM,       // a constant; its value is in arithtokval
    ARITH_LPAREN,
    ARITH_RPAREN,
    ARITH_OR,    // ||
    ARITH_AND,   // &&
    ARITH_EQ,
    ARITH_NE,
    ARITH_LT,
    ARITH_LE,
    ARITH_GT,
    ARITH_GE,
    ARITH_MUL,
    ARITH_DIV,
    ARITH_REM,
    ARITH_ADD,         // binary +
    ARITH_SUB,         // binary -
    ARITH_NEG,         // unary -
    ARITH_NOT,         // !
    ARITH_NAME,        // a variable name: arithtokstart, arithtoklen
    ARITH_BADNUM,      // digits that form no constant (08, 0x, 1a): arithtokstart, arithtoklen
    ARITH_BITNOT,      // ~
    ARITH_SHL,         // <<
    ARITH_SHR,         // >>
    ARITH_BITAND,      // &
    ARITH_BITXOR,      // ^
    ARITH_BITOR,       // |
    ARITH_QUEST,       // ?
    ARITH_COLON,       // :
    ARITH_ASSIGN,      // =
    ARITH_MULASSIGN,   // *= and the other compound assignments
    ARITH_DIVASSIGN,
    ARITH_REMASSIGN,
    ARITH_ADDASSIGN,
    ARITH_SUBASSIGN,
    ARITH_SHLASSIGN,
    ARITH_SHRASSIGN,
    ARITH_ANDASSIGN,
    ARITH_XORASSIGN,
    ARITH_ORASSIGN,
    ARITHNTOKENS,
};

int arithlex();   // next token; an illegal byte raises "arith: syntax error"

// Reads a constant from s to end: decimal, octal with a leading 0, hexadecimal with 0x or
// 0X; the value wraps modulo 2^64.  False when the text is not exactly one constant.
bool arithconstant(const char *s, const char *end, int64_t *value);

// module state
extern int lastwasop;               // the previous token was an operator or (
extern int64_t arithtokval;         // value of the last ARITH_NUM
extern const char *arithtokstart;   // text of the last ARITH_NAME or ARITH_BADNUM
extern int arithtoklen;
extern const char *arithexpr;     // start of the whole expression, for messages
extern const char *arithcursor;   // the next byte to scan; null when no expression is set

// Point the scanner at an expression; sets lastwasop.
inline void arithscanstart(const char *text) {
    arithexpr = text;
    arithcursor = text;
    lastwasop = 1;
}

// Forget the expression (after an evaluation, before an error).
inline void arithscanreset() {
    arithcursor = nullptr;
}
