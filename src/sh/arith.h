// arith.h — integer arithmetic for $((...)) and the exp/let builtin.
#pragma once

#include <cstdint>

int64_t evalarith(const char *text);    // raises an error on a bad expression; never returns then
int expbltin(int argc, char **argv);    // exp and let: prints the value; status 0 when it is non-zero
