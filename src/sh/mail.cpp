// mail.cpp — tells the interactive user when a mailbox named by MAILPATH or MAIL has grown.
#include "mail.h"

#include <cstring>
#include <sys/stat.h>

#include "exec.h"
#include "memalloc.h"
#include "output.h"
#include "var.h"

// Reports mail by comparing each file's size with the one stored for its list position, so a
// changed list needs a silent pass first to refill the table.
int mailsizes[MAXMBOXES];
int mailcount = 0;

void ckmail(int silent) {
    // Lets the loop walk the whole table; the count is then cut to the positions walked, so a
    // single mailbox turns 10 into 1.
    if (silent) mailcount = MAXMBOXES;
    if (mailcount == 0) return;
    stkmark mark;
    markstack(&mark);
    const char* list = (varmailpath.flags & VFUNSET) == 0 ? varmailpath.text + strlen("MAILPATH=")
                                                          : varmail.text + strlen("MAIL=");
    const char* cursor = list;
    int i = 0;
    for (; i < mailcount; i++) {
        char* name = pathnext(&cursor, "");
        if (name == nullptr) break;
        if (*name == '\0') continue;
        size_t len = strlen(name);
        // With a trailing slash, stat would fail on a regular file.
        if (name[len - 1] == '/') name[len - 1] = '\0';
        struct stat st;
        int size = stat(name, &st) == 0 ? static_cast<int>(st.st_size) : 0;
        if (size > mailsizes[i] && !silent) {
            size_t mlen = pathoption != nullptr ? strcspn(pathoption, ":") : 0;
            if (mlen != 0) {
                char* msg = static_cast<char*>(stackalloc(static_cast<int>(mlen) + 1));
                memcpy(msg, pathoption, mlen);
                msg[mlen] = '\0';
                outstr2(msg);
            } else {
                outstr2("you have mail");
            }
            outstr2("\n");
        }
        // Shrinkage is stored too, so sizes 100, 0, 40 announce mail at 40.
        mailsizes[i] = size;
    }
    mailcount = i;
    releasestack(&mark);
}
