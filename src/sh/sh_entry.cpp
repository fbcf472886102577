// sh_entry.cpp — the program entry of sh; everything else lives in the shell's modules.
#include "main.h"

int main(int argc, char** argv) {
    return shellmain(argc, argv);
}
