// fuzz_umask.cpp — parsemode on arbitrary text; an accepted mode applied to several modes
// touches no bit outside the ones a mode may change.
#include <sys/stat.h>

#include <cstdlib>

#include "fuzzshell.h"
#include "umask/umask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = fuzztext(data, size);
    modecmd* list = parsemode(text);
    if (list != nullptr) {
        const mode_t modes[] = {0, 0777, 07777, S_IFDIR | 0755, S_IFREG | 0644, S_IFREG | 01000};
        for (mode_t m : modes) {
            mode_t r = applymode(list, m);
            if ((r & ~MODEALLBITS) != (m & ~MODEALLBITS)) abort();
        }
        free(list);
    }
    free(text);
    return 0;
}
