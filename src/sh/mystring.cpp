// mystring.cpp — prefix test, digit test and the strict decimal number reader.
#include "mystring.h"

#include <cstdlib>

#include "error.h"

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

int tonumber(const char* s) {
    if (!alldigits(s)) errorpair("Illegal number", s);
    return atoi(s);
}
