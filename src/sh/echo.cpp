// echo.cpp — the echo builtin: its operands with backslash escapes processed.
#include "echo.h"

#include <cstring>

#include "output.h"

// Writes the operands to curout with single spaces between them, expanding backslash escapes with
// or without -e; only the first argument can be an option, so "-n -e" prints "-e".
int echobltin(int argc, char** argv) {
    bool newline = true;
    int i = 1;
    if (i < argc && strcmp(argv[i], "-n") == 0) {
        newline = false;
        i++;
    } else if (i < argc && strcmp(argv[i], "-e") == 0) {
        i++;
    }
    for (bool first = true; i < argc; i++, first = false) {
        if (!first) outchar(' ', curout);
        for (const char* p = argv[i]; *p; p++) {
            char c = *p;
            if (c == '\\' && p[1] != '\0') {
                switch (p[1]) {
                case 'b': c = 8; break;
                // Ends the output at once: later text, remaining operands and the newline are all
                // dropped.
                case 'c': return 0;
                case 'f': c = 12; break;
                case 'n': c = 10; break;
                case 'r': c = 13; break;
                case 't': c = 9; break;
                case 'v': c = 11; break;
                case '\\': c = '\\'; break;
                case '0': {
                    int v = 0;
                    p++;
                    // Takes up to three octal digits after the 0, so \0101 gives 65, 'A'; with no
                    // digits a zero byte is written.
                    for (int k = 0; k < 3 && p[1] >= '0' && p[1] <= '7'; k++)
                        v = v * 8 + (*++p - '0');
                    outchar(static_cast<char>(v), curout);
                    continue;
                }
                // Only the backslash goes out here; the next pass prints the character after it.
                default: outchar('\\', curout); continue;
                }
                p++;
            }
            outchar(c, curout);
        }
    }
    if (newline) outchar('\n', curout);
    return 0;
}
