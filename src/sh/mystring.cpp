// mystring.cpp — prefix test, digit test and the strict decimal number reader.
#include "mystring.h"

#include <climits>
#include <cstdlib>

#include "error.h"
#include "memalloc.h"

int hasprefix(const char* prefix, const char* s) {
    while (*prefix != '\0') {
        if (*prefix++ != *s++) return 0;
    }
    return 1;
}

int alldigits(const char* s) {
    if (!(*s >= '0' && *s <= '9')) return 0;
    while (*++s != '\0') {
        if (!(*s >= '0' && *s <= '9')) return 0;
    }
    return 1;
}

// A count, level or status: decimal digits whose value fits an int. A wider value would
// wrap under atoi and turn, say, shift 4294967295 into a negative count.
int tonumber(const char* s) {
    if (!alldigits(s)) errorpair("Illegal number", s);
    int value = 0;
    for (const char* p = s; *p != '\0'; p++) {
        int digit = *p - '0';
        if (value > (INT_MAX - digit) / 10) errorpair("Illegal number", s);
        value = value * 10 + digit;
    }
    return value;
}

int boundednumber(const char* s) {
    int value = 0;
    for (const char* p = s; *p != '\0'; p++) {
        int digit = *p - '0';
        if (value > (INT_MAX - digit) / 10) return INT_MAX;
        value = value * 10 + digit;
    }
    return value;
}

char* quotedword(const char* s) {
    char* p = startstring();
    stputc('\'', p);
    for (; *s != '\0'; s++) {
        if (*s == '\'') {
            for (const char* q = "'\\''"; *q != '\0'; q++)
                stputc(*q, p);
        } else {
            stputc(*s, p);
        }
    }
    stputc('\'', p);
    stputc('\0', p);
    return grabstring();
}
