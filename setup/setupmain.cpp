// setupmain.cpp — program entry: the arguments become the frame's command line.
#include "setup.h"

#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string cmdline;
    for (int k = 1; k < argc; ++k) {
        if (k > 1) cmdline += ' ';
        bool quote = argv[k][0] == '\0' || std::strpbrk(argv[k], " \t") != nullptr;
        if (quote) cmdline += '"';
        cmdline += argv[k];
        if (quote) cmdline += '"';
    }
    return setupmain(cmdline.c_str());
}
