// mystring.h — small string helpers.
#pragma once

int hasprefix(const char* prefix, const char* s);   // 1 if s begins with prefix (empty prefix: 1)
int alldigits(const char* s);                       // 1 if s is non-empty and all decimal digits
int tonumber(const char* s);                        // atoi of a digit string, else "Illegal number: s"
int boundednumber(const char* s);                   // value of a digit string, INT_MAX when larger
char* quotedword(const char* s);                    // s in single quotes as the shell reads it, on the stack
