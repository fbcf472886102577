// drives.cpp — where a drive of the NT host lies on this host, for sh and setup alike.
#include "host.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* driveroot() {
    static char root[4096];
    const char* env = getenv("ZELNAR_DRIVES");
    if (env == nullptr) env = "";
    snprintf(root, sizeof root, "%s", env);
    size_t n = strlen(root);
    while (n > 0 && root[n - 1] == '/')
        root[--n] = '\0';
    return root;
}

// True for "//X" followed by '/' or the end, X a letter: a drive specifier.
static bool isdrivepath(const char* path) {
    return path[0] == '/' && path[1] == '/' && isalpha(static_cast<unsigned char>(path[2])) &&
           (path[3] == '/' || path[3] == '\0');
}

size_t drivepath(const char* path, char* buf, size_t size) {
    const char* root = driveroot();
    char drive[4] = "";
    const char* rest = path;
    if (*root != '\0' && isdrivepath(path)) {
        drive[0] = '/';
        drive[1] = static_cast<char>(toupper(static_cast<unsigned char>(path[2])));
        rest = path + 3;
    } else {
        root = "";
    }
    size_t parts[3] = {strlen(root), strlen(drive), strlen(rest)};
    const char* texts[3] = {root, drive, rest};
    size_t n = 0;
    for (int k = 0; k < 3; k++) {
        for (size_t i = 0; i < parts[k]; i++, n++)
            if (n + 1 < size) buf[n] = texts[k][i];
    }
    if (size > 0) buf[n < size ? n : size - 1] = '\0';
    return n;
}
