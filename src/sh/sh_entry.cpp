// sh_entry.cpp — the program entry of sh; everything else lives in the shell's modules.
#include <unistd.h>

#include "main.h"

int main(int argc, char** argv) {
    // shellmain never returns and catches every shell exception itself; anything else that
    // escapes it (a C++ run-time error) ends the shell as an error would, never by abort.
    try {
        return shellmain(argc, argv);
    } catch (...) {
        _exit(2);
    }
}
