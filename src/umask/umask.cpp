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

// The mask that a mode operand sets, or false when the operand is not a valid mode.
static bool modemask(const char* text, mode_t mask, mode_t* result) {
    modecmd* list = parsemode(text);
    if (list == nullptr) return false;
    if (*text >= '0' && *text <= '9')
        *result = applymode(list, 0) & 0777;
    else
        *result = ~applymode(list, ~mask & 0777) & 0777;
    free(list);
    return true;
}

// The listing that umask prints, "u=rwx,g=rx,o= (027)", given back as an operand (a script
// saves "$(umask)" and restores it): its symbolic part and the octal mask in parentheses
// must both be valid and set the same mask.
static bool listingmask(const char* text, mode_t mask, mode_t* result) {
    size_t len = strlen(text);
    const char* open = strrchr(text, '(');
    if (len < 2 || text[len - 1] != ')' || open == nullptr || open == text || open[-1] != ' ') return false;
    size_t symlen = static_cast<size_t>(open - 1 - text);
    size_t octlen = len - 1 - static_cast<size_t>(open + 1 - text);
    if (symlen == 0 || octlen == 0 || octlen > 8 || *text < 'a' || *text > 'z') return false;
    char sym[64];
    char oct[9];
    if (symlen >= sizeof sym) return false;
    memcpy(sym, text, symlen);
    sym[symlen] = '\0';
    memcpy(oct, open + 1, octlen);
    oct[octlen] = '\0';
    mode_t fromsym, fromoct;
    if (*oct < '0' || *oct > '9' || !modemask(oct, mask, &fromoct) || !modemask(sym, mask, &fromsym)) return false;
    if (fromsym != fromoct) return false;
    *result = fromoct;
    return true;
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
    mode_t newmask;
    if (!modemask(text, mask, &newmask) && !listingmask(text, mask, &newmask)) {
        char msg[64];
        formatbuf(msg, sizeof msg, "invalid file mode: %s", text);
        error("%s", msg);
    }
    umask(newmask);
    return 0;
}
