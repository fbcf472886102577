/* The program that the configure script of this directory is written for. */
#include "config.h"
#include <stdio.h>

int main(void) {
#ifdef WITH_FROB
    puts("frob");
#endif
    printf("%d %d\n", SIZEOF_INT, SIZEOF_LONG);
    return 0;
}
