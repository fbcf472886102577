// terminal.cpp — the terminal test.
#include "host.h"

#include <unistd.h>

int isatty2(int fd) {
    return isatty(fd) ? 1 : 0;
}
