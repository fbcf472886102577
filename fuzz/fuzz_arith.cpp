// fuzz_arith.cpp — the arithmetic evaluator on arbitrary text.  A bad expression raises an
// error, which is caught; afterwards the evaluator must work again.
#include <cstdlib>

#include "arith.h"
#include "error.h"
#include "fuzzshell.h"
#include "memalloc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinit();
    char* text = fuzztext(data, size);
    try {
        stackmarkguard mark;
        evalarith(text);
    } catch (shellexception&) {
        clearintholds();
    }
    free(text);
    if (evalarith("1+2*3") != 7) abort();
    if (intholds != 0) abort();
    return 0;
}
