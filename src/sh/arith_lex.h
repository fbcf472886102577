// arith_lex.h — the scanner of arithmetic expressions.
#pragma once

// Tokens delivered by arithlex().
enum : int {
    ARITH_END = 0,          // end of the expression
    ARITH_NUM,              // a decimal number; its value is in arithtokval
    ARITH_LPAREN,
    ARITH_RPAREN,
    ARITH_OR,               // ||
    ARITH_AND,              // &&
    ARITH_EQ,
    ARITH_NE,
    ARITH_LT,
    ARITH_LE,
    ARITH_GT,
    ARITH_GE,
    ARITH_MUL,
    ARITH_DIV,
    ARITH_REM,
    ARITH_ADD,              // binary +
    ARITH_SUB,              // binary -
    ARITH_NEG,              // unary -
    ARITH_NOT,              // !
};

void arithscanstart(const char *text);  // point the scanner at an expression; sets lastwasop
int arithlex();                         // next token; an illegal byte raises "arith: syntax error"
void arithscanreset();                  // forget the expression (after an evaluation, before an error)

// module state
extern int lastwasop;                   // the previous token was an operator or (
extern int arithtokval;                 // value of the last ARITH_NUM
extern const char *arithexpr;           // start of the whole expression, for messages
