// miscbltin.cpp — the read builtin and the zelnar version banner.
#include "miscbltin.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "error.h"
#include "memalloc.h"
#include "options.h"
#include "output.h"
#include "var.h"
#include "host.h"

int readbltin(int, char**) {
    int rflag = 0;
    const char* prompt = nullptr;
    for (int c; (c = nextflag("rp:")) != 0;) {
        if (c == 'r')
            rflag = 1;
        else
            prompt = flagarg;
    }
    if (prompt != nullptr && isatty2(0)) {
        outstr2(prompt);
        flushboth();
    }
    char** names = argcursor;
    if (*names == nullptr)
        error("arg count");

    const char* ifs = builtinvalue("IFS");
    if (ifs == nullptr)
        ifs = " \t\n";   // unset: the default separators
    bool fieldstart = true;
    bool afterbackslash = false;
    int status = 0;
    char* p = startstring();
    for (;;) {
        char c;
        ssize_t n = read(0, &c, 1);
        if (n != 1) {
            if (n < 0 && errno == EINTR)
                checkints();
            status = 1;
            break;
        }
        if (c == '\0')
            continue;
        if (afterbackslash) {
            afterbackslash = false;
            if (c != '\n')
                stputc(c, p);
            continue;
        }
        if (!rflag && c == '\\') {
            afterbackslash = true;
            continue;
        }
        if (c == '\n')
            break;
        if (fieldstart && ifs[0] == ' ' && strchr(ifs, c) != nullptr)
            continue;
        fieldstart = false;
        if (names[1] != nullptr && strchr(ifs, c) != nullptr) {
            stputc('\0', p);
            assignvar(*names, grabstring(), 0);
            names++;
            fieldstart = true;
            p = startstring();
            continue;
        }
        stputc(c, p);
    }
    stputc('\0', p);
    assignvar(*names, grabstring(), 0);
    while (*++names != nullptr)
        assignvar(*names, "", 0);
    return status;
}

// The banner goes through curout like every builtin's output, so that a command
// substitution captures it.
int zelnarbltin(int, char**) {
    time_t now = time(nullptr);
    format1("Zelnar Commands and Utilities: %s", ctime(&now));
    return 0;
}
