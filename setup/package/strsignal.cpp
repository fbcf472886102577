// strsignal — prints the description of each signal number given.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>

// Prints a line for each valid argument; a bad one is reported and skipped, the rest still print,
// and the exit status becomes 1.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: strsignal signo ...\n");
        return 2;
    }
    int status = 0;
    for (int k = 1; k < argc; ++k) {
        char* end;
        long n = std::strtol(argv[k], &end, 10);
        // strtol clamps an overflowing number to LONG_MAX or LONG_MIN, so the range test rejects
        // it.
        if (*argv[k] == '\0' || *end != '\0' || n <= 0 || n >= NSIG) {
            std::fprintf(stderr, "strsignal: %s: not a signal number\n", argv[k]);
            status = 1;
            continue;
        }
        std::printf("%ld: %s\n", n, strsignal(static_cast<int>(n)));
    }
    return status;
}
