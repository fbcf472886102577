// umask.h — the umask builtin and its mode parser (setumask.cpp).
#pragma once
#include <cstdint>
#include <sys/types.h>

int umaskbltin(int argc, char** argv);   // umask [-S] [mode]

// One step of a parsed mode; a list ends with a step whose op is 0.
struct modecmd {
    char op;                // '+' set, '-' clear, 'X' conditional execute, 'u'/'g'/'o' copy
    unsigned char target;   // copy steps: MODETUSER/GROUP/OTHER, MODETCLEAR, MODETSET
    uint32_t bits;          // the bit set the step works on
};

constexpr unsigned char MODETUSER = 1;   // copy target classes
constexpr unsigned char MODETGROUP = 2;
constexpr unsigned char MODETOTHER = 4;
constexpr unsigned char MODETCLEAR = 8;   // copy step clears the target bits first
constexpr unsigned char MODETSET = 16;    // copy step sets the copied bits

constexpr mode_t MODEALLBITS = 06777;   // every bit a mode may touch

modecmd* parsemode(const char* text);   // heap list (caller frees), or null when text is invalid
mode_t applymode(const modecmd* list, mode_t mode);
