// fuzz_parse.cpp — the lexer and parser on arbitrary bytes.  Each tree is parsed, copied
// the way a function body is and freed again; nothing is evaluated.  Parsing to the end
// of the input must leave the parser's state clean for the next source.
#include <cstdlib>

#include "error.h"
#include "fuzzshell.h"
#include "input.h"
#include "memalloc.h"
#include "nodes.h"
#include "parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinit();
    char* text = fuzztext(data, size);
    {
        stackmarkguard mark;
        useinputstring(text, 1);
        try {
            for (;;) {
                stackmarkguard pass;
                cmdnode* n = parsecmd(0);
                if (n == PARSEEOF) break;
                freefunctree(copyfunctree(n));
            }
            popinputsrc();
            // Input that parsed to its end leaves no here-document waiting and no nesting.
            if (pendingheredoc != nullptr || heredocqueue != nullptr || parsedepth != 0) abort();
        } catch (shellexception&) {
            clearintholds();
            resetinput();
            resetparser();
        }
    }
    free(text);
    return 0;
}
