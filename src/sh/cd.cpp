// cd.cpp — cd/chdir and pwd, and the shell's textual idea of the current directory.
#include "cd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "error.h"
#include "exec.h"
#include "jobs.h"
#include "memalloc.h"
#include "options.h"
#include "output.h"
#include "redir.h"
#include "var.h"
#include "krv_paths.h"

char* curdir = nullptr;
char* prevdir = nullptr;
char* comppath = nullptr;

int cdbltin(int, char**) {
    while (nextflag("") != 0) {
    }
    const char* dest = *argcursor;
    int print = 0;
    if (dest == nullptr) {
        dest = builtinvalue("HOME");
        if (dest == nullptr)
            error("HOME not set");
    }
    if (strcmp(dest, "-") == 0) {
        dest = prevdir != nullptr ? prevdir : curdir;
        if (dest == nullptr)
            error("No previous directory set");
        print = 1;
    }
    const char* cdpath = nullptr;
    if (*dest != '/')
        cdpath = builtinvalue("CDPATH");
    const char* cursor = cdpath != nullptr ? cdpath : "";
    // dest may be prevdir or curdir, which a successful change frees; work on a copy.
    char* operand = static_cast<char*>(stackalloc(strlen(dest) + 1));
    strcpy(operand, dest);

    char* candidate;
    while ((candidate = pathnext(&cursor, operand)) != nullptr) {
        struct stat st;
        if (stat(candidate, &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        int printit = print;
        if (!print) {
            if (candidate[0] == '.' && candidate[1] == '/')
                candidate += 2;
            printit = strcmp(candidate, operand) != 0;
        }
        if (changedir(candidate, printit) == 0)
            return 0;
    }
    error("can't cd to %s", operand);
}

int changedir(const char* path, int print) {
    int rc;
    {
        intholdguard hold;
        rc = chdir(path);
        if (rc == 0)
            updatepwd(path);
    }
    if (rc != 0)
        return -1;
    if (print && iflag)
        format1("%s\n", curdir);
    return 0;
}

char* nextcomponent() {
    char* start = comppath;
    if (start == nullptr)
        return nullptr;
    char* slash = strchr(start, '/');
    if (slash == nullptr) {
        comppath = nullptr;
    } else {
        *slash = '\0';
        comppath = slash + 1;
    }
    return start;
}

// Length of the drive specifier at the start of s: two slashes (not three) and the name
// up to the next '/'; 0 when s has none.
static size_t drvspeclen(const char* s) {
    if (s[0] != '/' || s[1] != '/' || s[2] == '/')
        return 0;
    size_t n = 2;
    while (s[n] != '\0' && s[n] != '/')
        n++;
    return n;
}

void updatepwd(const char* dir) {
    markstale();

    char* drvspec = nullptr;
    size_t dlen = drvspeclen(dir);
    if (dlen != 0) {
        drvspec = static_cast<char*>(mustalloc(dlen + 1));
        memcpy(drvspec, dir, dlen);
        drvspec[dlen] = '\0';
        dir += dlen;
        if (*dir == '\0')
            dir = "/";
    }

    char* oldcurdir = curdir;
    const char* oldpath = curdir;
    if (drvspec == nullptr && curdir != nullptr && (dlen = drvspeclen(curdir)) != 0) {
        drvspec = static_cast<char*>(malloc(dlen + 1));
        if (drvspec == nullptr)
            error("updatepwd cannot malloc");
        memcpy(drvspec, curdir, dlen);
        drvspec[dlen] = '\0';
        oldpath = curdir + dlen;
    }

    comppath = static_cast<char*>(stackalloc(strlen(dir) + 1));
    strcpy(comppath, dir);
    // The new path grows at the start of the free block; when it outgrows the block it
    // moves with it, so its start is always taken from the block, never remembered.
    char* p = startstring();
    if (*dir != '/') {
        if (oldpath == nullptr && drvspec == nullptr)
            return;   // relative change while the directory is unknown: learn it at the next pwd
        if (oldpath != nullptr)
            for (const char* q = oldpath; *q; q++)
                stputc(*q, p);
        if (p > blockbase() && p[-1] == '/')
            stunputc(p);
    }
    for (char* comp; (comp = nextcomponent()) != nullptr;) {
        if (comp[0] == '.' && comp[1] == '.' && comp[2] == '\0') {
            while (p > blockbase()) {
                char c = p[-1];
                stunputc(p);
                if (c == '/')
                    break;
            }
        } else if (comp[0] == '\0' || (comp[0] == '.' && comp[1] == '\0')) {
            continue;
        } else {
            stputc('/', p);
            for (const char* q = comp; *q; q++)
                stputc(*q, p);
        }
    }
    if (p == blockbase())
        stputc('/', p);
    stputc('\0', p);
    char* newpath = grabstring();

    {
        intholdguard hold;
        free(prevdir);
        prevdir = oldcurdir;
        if (drvspec != nullptr) {
            size_t dl = strlen(drvspec);
            char* s = static_cast<char*>(mustalloc(dl + strlen(newpath) + 1));
            memcpy(s, drvspec, dl);
            strcpy(s + dl, newpath);
            curdir = s;
            free(drvspec);
        } else {
            curdir = dupstring(newpath);
        }
    }
    assignvar("PWD", curdir, 0);
}

int pwdbltin(int, char**) {
    runpwdprogram();
    outstr1(curdir);
    outchar('\n', curout);
    return 0;
}

void runpwdprogram() {
    if (curdir != nullptr)
        return;
    intholdguard hold;
    int pip[2];
    if (pipe(pip) < 0)
        error("Pipe call failed");
    jobent* jp = makejob(nullptr, 1);
    if (forkshell(jp, nullptr, MODENOGROUP) == 0) {
        close(pip[0]);
        if (pip[1] != 1) {
            close(1);
            dupatleast(pip[1], 1);
            close(pip[1]);
        }
        char path[256];
        rootjoin("/bin/pwd", path, sizeof path);
        execl(path, "pwd", static_cast<char*>(nullptr));
        error("%s", path);
    }
    close(pip[1]);
    // The program's output is collected whole, however long the directory's name is.
    char* p = startstring();
    char buf[256];
    ssize_t n;
    for (;;) {
        n = read(pip[0], buf, sizeof buf);
        if (n > 0) {
            for (ssize_t i = 0; i < n; i++)
                stputc(buf[i], p);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    stputc('\0', p);
    char* text = grabstring();
    size_t len = static_cast<size_t>(p - text) - 1;
    close(pip[0]);
    if (waitforjob(jp) != 0)
        error(nullptr);
    if (n < 0 || len == 0 || text[len - 1] != '\n')
        error("pwd command failed");
    text[len - 1] = '\0';
    curdir = dupstring(text);
}
