// fuzzshell.h — set-up shared by the fuzz entry points.
#pragma once
#include <cstddef>
#include <cstdint>

struct outstream;

// Initialises the input, variable and alias tables once, sends the shell's error stream
// to /dev/null and gives a fixed set of variables and positional parameters.
void fuzzinit();

// A NUL-terminated heap copy of the input with its NUL bytes dropped (free it).
char* fuzztext(const uint8_t* data, size_t size);

// A FDSTRING stream over a fixed buffer; output beyond it is discarded.
outstream* fuzzsink();
