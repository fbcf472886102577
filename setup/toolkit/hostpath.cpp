// hostpath.cpp — mapping between Windows paths and host paths.
#include "hostpath.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// An empty string stops at the first test, so p[1] is not read past the NUL.
static bool isdrive(const char* p) {
    return std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Builds drive root, slash, upper-case letter and the rest: with root "/tmp/drv", "d:\x" gives
// "/tmp/drv/D/x". put holds back a byte for the NUL; on false, buf may hold part of the path
// without one.
bool hostpathof(const char* winpath, char* buf, size_t size) {
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 >= size) return false;
        buf[n++] = c;
        return true;
    };
    const char* p = winpath;
    if (isdrive(p)) {
        for (const char* r = driveroot(); *r; ++r)
            if (!put(*r)) return false;
        if (!put('/') || !put(static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])))))
            return false;
        p += 2;
        if (*p != '\\' && *p != '/' && *p != '\0' && !put('/')) return false;
    }
    for (; *p; ++p)
        if (!put(*p == '\\' ? '/' : *p)) return false;
    // An empty path makes no put call, so a zero size is caught here before the NUL is written.
    if (size == 0) return false;
    buf[n] = '\0';
    return true;
}

bool winpathof(const char* hostpath, char* buf, size_t size) {
    const char* root = driveroot();
    size_t rootlen = std::strlen(root);
    const char* rest = hostpath;
    char drive = 0;
    if (std::strncmp(hostpath, root, rootlen) == 0 && hostpath[rootlen] == '/') {
        const char* d = hostpath + rootlen + 1;
        if (std::isupper(static_cast<unsigned char>(d[0])) && (d[1] == '/' || d[1] == '\0')) {
            drive = d[0];
            rest = d + 1;
        }
    }
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 >= size) return false;
        buf[n++] = c;
        return true;
    };
    if (drive != 0) {
        if (!put(drive) || !put(':')) return false;
        // A bare drive directory becomes "S:\", as "S:" would not name the drive's root.
        if (*rest == '\0' && !put('\\')) return false;
    }
    for (; *rest; ++rest)
        if (!put(*rest == '/' ? '\\' : *rest)) return false;
    if (size == 0) return false;
    buf[n] = '\0';
    return true;
}

bool makehostdirs(const char* hostpath) {
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s", hostpath) >= static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Cuts the path at each slash in turn, so "/a/b" makes "/a" and then "/a/b". Starting at the
    // second character skips the leading slash, which would leave an empty name. Directories made
    // before a failure stay.
    for (char* p = path + 1;; ++p) {
        if (*p == '/' || *p == '\0') {
            char saved = *p;
            *p = '\0';
            struct stat st;
            if (stat(path, &st) != 0) {
                // EEXIST is accepted because another process may create the directory between stat
                // and mkdir.
                if (mkdir(path, 0755) != 0 && errno != EEXIST) return false;
            } else if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            *p = saved;
            if (saved == '\0') break;
        }
    }
    return true;
}

const char* registrystore() {
    const char* env = std::getenv("ZELNAR_REGISTRY");
    return env != nullptr && *env != '\0' ? env : "/var/lib/zelnar/registry";
}
