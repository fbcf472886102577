// arith.h — integer arithmetic for $((...)) and the exp/let builtin.
#pragma once

#include <cstdint>

// Raises an error on a bad expression and does not return then.  beforeassign, when given,
// runs once before the first assignment the expression makes.
int64_t evalarith(const char *text, void (*beforeassign)() = nullptr);
int expbltin(int argc, char **argv);   // exp and let: prints the value; status 0 when it is non-zero
