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

static char* pwdfor(const char* dir, size_t* pathstart);
static const char* chdirtarget(const char* path);
static void setcurdir(char* name);
static char* systemcwd();
static int physicalchangedir(const char* path, int print);
static char* pwdprogram();

int cdbltin(int, char**) {
    // -L (the default) follows the textual directory; -P the directories the system has.
    // The last of them counts.
    int physical = 0;
    for (int c; (c = nextflag("LP")) != 0;)
        physical = c == 'P';
    const char* dest = *argcursor;
    int print = 0;
    if (dest == nullptr) {
        dest = builtinvalue("HOME");
        if (dest == nullptr) error("HOME not set");
    }
    if (strcmp(dest, "-") == 0) {
        dest = prevdir != nullptr ? prevdir : curdir;
        if (dest == nullptr) error("No previous directory set");
        print = 1;
    }
    const char* cdpath = nullptr;
    if (*dest != '/') cdpath = builtinvalue("CDPATH");
    const char* cursor = cdpath != nullptr ? cdpath : "";
    // dest may be prevdir or curdir, which a successful change frees; work on a copy.
    char* operand = static_cast<char*>(stackalloc(strlen(dest) + 1));
    strcpy(operand, dest);

    char* candidate;
    while ((candidate = pathnext(&cursor, operand)) != nullptr) {
        struct stat st;
        if ((physical || stat(chdirtarget(candidate), &st) != 0 || !S_ISDIR(st.st_mode)) &&
            (stat(candidate, &st) != 0 || !S_ISDIR(st.st_mode)))
            continue;
        int printit = print;
        if (!print) {
            if (candidate[0] == '.' && candidate[1] == '/') candidate += 2;
            printit = strcmp(candidate, operand) != 0;
        }
        if ((physical ? physicalchangedir(candidate, printit) : changedir(candidate, printit)) == 0) return 0;
    }
    error("can't cd to %s", operand);
}

// The name to give chdir for path: the directory that PWD and path name together, so that
// ".." after a symbolic link goes back the way it came.  An absolute path is given without
// the drive specifier of the current directory.
static const char* chdirtarget(const char* path) {
    size_t pathstart = 0;
    char* logical = pwdfor(path, &pathstart);
    if (logical == nullptr) return path;
    return *path == '/' ? logical + pathstart : logical;
}

// cd -P: the operand as the system resolves it, symbolic links and all; the directory
// reached then has the system's name, which holds no link.
static int physicalchangedir(const char* path, int print) {
    {
        intholdguard hold;
        if (chdir(path) != 0) return -1;
        markstale();
        setcurdir(systemcwd());
    }
    if (print && iflag && curdir != nullptr) format1("%s\n", curdir);
    return 0;
}

int changedir(const char* path, int print) {
    int rc;
    {
        intholdguard hold;
        stackmarkguard mark;
        const char* target = chdirtarget(path);
        rc = chdir(target);
        if (rc == 0) {
            updatepwd(path);
        } else if (target != path && chdir(path) == 0) {
            // The way PWD names is gone; the directory reached has the system's name.
            rc = 0;
            markstale();
            setcurdir(systemcwd());
        }
    }
    if (rc != 0) return -1;
    if (print && iflag) format1("%s\n", curdir);
    return 0;
}

char* nextcomponent() {
    char* start = comppath;
    if (start == nullptr) return nullptr;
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
    if (s[0] != '/' || s[1] != '/' || s[2] == '/') return 0;
    size_t n = 2;
    while (s[n] != '\0' && s[n] != '/')
        n++;
    return n;
}

// The directory that a change to dir from curdir leads to, as text: the components of dir
// applied to curdir one by one (".." removes the last one), a drive specifier carried over.
// Null when dir is relative and the current directory is unknown.  The text is on the stack;
// *pathstart is set to the offset of the path after a drive specifier taken from curdir.
static char* pwdfor(const char* dir, size_t* pathstart) {
    size_t dlen = drvspeclen(dir);
    const char* drive = dir;
    const char* oldpath = curdir;
    size_t inherited = 0;
    if (dlen != 0) {
        dir += dlen;
        if (*dir == '\0') dir = "/";
    } else if (curdir != nullptr && (dlen = drvspeclen(curdir)) != 0) {
        drive = curdir;
        oldpath = curdir + dlen;
        inherited = dlen;
    }
    if (*dir != '/' && oldpath == nullptr) return nullptr;   // relative change while the directory is unknown

    comppath = static_cast<char*>(stackalloc(strlen(dir) + 1));
    strcpy(comppath, dir);
    // The new path grows at the start of the free block; when it outgrows the block it
    // moves with it, so its start is always taken from the block, never remembered.
    char* p = startstring();
    for (size_t i = 0; i < dlen; i++)
        stputc(drive[i], p);
    if (*dir != '/') {
        for (const char* q = oldpath; *q; q++)
            stputc(*q, p);
        if (p > blockbase() + dlen && p[-1] == '/') stunputc(p);
    }
    for (char* comp; (comp = nextcomponent()) != nullptr;) {
        if (comp[0] == '.' && comp[1] == '.' && comp[2] == '\0') {
            while (p > blockbase() + dlen) {
                char c = p[-1];
                stunputc(p);
                if (c == '/') break;
            }
        } else if (comp[0] == '\0' || (comp[0] == '.' && comp[1] == '\0')) {
            continue;
        } else {
            stputc('/', p);
            for (const char* q = comp; *q; q++)
                stputc(*q, p);
        }
    }
    if (p == blockbase() + dlen) stputc('/', p);
    stputc('\0', p);
    if (pathstart != nullptr) *pathstart = inherited;
    return grabstring();
}

// Makes name (a heap string, or null when the directory is unknown) the current directory.
static void setcurdir(char* name) {
    {
        intholdguard hold;
        free(prevdir);
        prevdir = curdir;
        curdir = name;
    }
    if (curdir != nullptr) assignvar("PWD", curdir, 0);
    if (prevdir != nullptr) assignvar("OLDPWD", prevdir, 0);
}

// The system's name of the current directory, on the heap, or null when it has none.
static char* systemcwd() {
    size_t size = 256;
    for (;;) {
        char* buf = static_cast<char*>(mustalloc(size));
        if (getcwd(buf, size) != nullptr) return buf;
        free(buf);
        if (errno != ERANGE) return nullptr;
        size *= 2;
    }
}

void updatepwd(const char* dir) {
    markstale();
    char* newpath = pwdfor(dir, nullptr);
    if (newpath != nullptr) setcurdir(dupstring(newpath));
}

// Whether the path holds a component "." or "..".
static int hasdotcomponent(const char* path) {
    for (const char* p = path; *p != '\0'; p++) {
        if (*p == '.' && (p == path || p[-1] == '/')) {
            const char* q = p[1] == '.' ? p + 2 : p + 1;
            if (*q == '/' || *q == '\0') return 1;
        }
    }
    return 0;
}

void initpwd() {
    const char* pwd = valueof("PWD");
    struct stat named, here;
    char* name = nullptr;
    if (pwd != nullptr && pwd[0] == '/' && !hasdotcomponent(pwd) && stat(pwd, &named) == 0 &&
        stat(".", &here) == 0 && named.st_dev == here.st_dev && named.st_ino == here.st_ino)
        name = dupstring(pwd);
    else
        name = systemcwd();
    if (name != nullptr) setcurdir(name);
}

int pwdbltin(int, char**) {
    // -L (the default) prints the textual directory, -P the system's name of it; the last
    // counts.  The words from the first that is neither are ignored.
    int physical = 0;
    for (char** ap = argcursor; *ap != nullptr && (*ap)[0] == '-' && (*ap)[1] != '\0'; ap++) {
        const char* word = *ap;
        if (strcmp(word, "--") == 0) break;
        if (strspn(word + 1, "LP") != strlen(word + 1)) break;
        physical = word[strlen(word) - 1] == 'P';
    }
    if (physical) {
        char* name = systemcwd();
        if (name == nullptr) {
            outstr1(pwdprogram());
        } else {
            outstr1(name);
            free(name);
        }
    } else {
        runpwdprogram();
        outstr1(curdir);
    }
    outchar('\n', curout);
    return 0;
}

void runpwdprogram() {
    if (curdir != nullptr) return;
    intholdguard hold;
    char* text = pwdprogram();
    curdir = dupstring(text);
}

// The output of the pwd program under the install root without its newline, on the stack.
static char* pwdprogram() {
    intholdguard hold;
    int pip[2];
    if (pipe(pip) < 0) error("Pipe call failed");
    jobent* jp = makejob(nullptr, 1);
    if (forkshell(jp, nullptr, MODENOGROUP) == 0) {
        runchild([&] {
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
        });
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
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    stputc('\0', p);
    char* text = grabstring();
    size_t len = static_cast<size_t>(p - text) - 1;
    close(pip[0]);
    if (waitforjob(jp) != 0) error(nullptr);
    if (n < 0 || len == 0 || text[len - 1] != '\n') error("pwd command failed");
    text[len - 1] = '\0';
    return text;
}
