// umask.cpp — the umask builtin: shows or sets the file mode creation mask.
#include "umask.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "../sh/error.h"
#include "../sh/output.h"

static void outperms(mode_t mask, int shift) {
    static const char letters[] = "rwx";
    for (int k = 0; k < 3; k++)
        if (!(mask & (04 << shift >> k))) outchar(letters[k], curout);
}

int umaskbltin(int argc, char** argv) {
    bool symbolic = false;
    int i = 1;
    if (i < argc && argv[i][0] == '-') {
        if (strcmp(argv[i], "-S") != 0) {
            outstr2("usage: umask [-S] [mode]\n");
            return 1;
        }
        symbolic = true;
        i++;
    }
    mode_t mask = umask(0);
    umask(mask);
    if (i >= argc) {
        outstr1("u=");
        outperms(mask, 6);
        outstr1(",g=");
        outperms(mask, 3);
        outstr1(",o=");
        outperms(mask, 0);
        if (symbolic)
            outstr1("\n");
        else
            format1(" (%3.3o)\n", static_cast<int>(mask));
        return 0;
    }
    const char* text = argv[i];
    modecmd* list = parsemode(text);
    if (list == nullptr) {
        char msg[64];
        formatbuf(msg, sizeof msg, "invalid file mode: %s", text);
        error("%s", msg);
    }
    mode_t newmask;
    if (*text >= '0' && *text <= '9')
        newmask = applymode(list, 0);
    else
        newmask = ~applymode(list, ~mask & 0777) & 0777;
    free(list);
    umask(newmask & 0777);
    return 0;
}
