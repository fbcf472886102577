// krv_paths.cpp — the install root, read once from the registry, and paths under it.
#include "krv_paths.h"

#include <cstdlib>
#include <cstring>

#include "host.h"

static char rootcache[ROOTBUFSIZE];            // empty (first byte 0) until a read succeeded
static char joinbuf[ROOTBUFSIZE];              // rootjoin's buffer when the caller gives none
static char hostrootbuf[4096 + ROOTBUFSIZE];   // the root as the host names it

// Reads a string value into buf.  A value stored as UTF-16 (even count, every odd byte 0)
// is narrowed in place.  Returns the length of the text, up to its first NUL, or -1.
static int readregstring(const char* path, char* buf, int size) {
    int type = 0;
    int count = size;
    if (getreg(path, &type, buf, &count) != 0) return -1;
    if (type != REGSZ) return -1;
    int len = count;
    bool wide = count % 2 == 0;
    for (int i = 1; wide && i < count; i += 2) {
        if (buf[i] != 0) wide = false;
    }
    if (wide) {
        for (int k = 0; k < count / 2; k++)
            buf[k] = buf[2 * k];
        len = count / 2;
    }
    // The stored terminator (and anything after it) is not part of the text.
    return static_cast<int>(strnlen(buf, len));
}

const char* installroot() {
    if (rootcache[0] != '\0') return rootcache;
    int len = readregstring(INSTALLROOTKEY, rootcache, ROOTBUFSIZE);
    bool addslash = len > 0 && rootcache[len - 1] != '/';
    // A text that leaves no room for the '/' and the terminator counts as no root.
    if (len <= 0 || len + (addslash ? 1 : 0) >= ROOTBUFSIZE) {
        rootcache[0] = '\0';   // nothing cached: the next call reads the registry again
        return nullptr;
    }
    if (addslash) rootcache[len++] = '/';
    rootcache[len] = '\0';
    return rootcache;
}

// The install root as a path the host opens: its drive specifier mapped into the drive root
// (host.h), or null without a root.
static const char* hostroot() {
    const char* root = installroot();
    if (root == nullptr) return nullptr;
    drivepath(root, hostrootbuf, sizeof hostrootbuf);
    return hostrootbuf;
}

// The path with its leading '/' characters skipped.
static const char* pathrest(const char* path) {
    while (*path == '/')
        path++;
    return path;
}

char* rootpath(const char* path) {
    const char* root = hostroot();
    // Without an install root the path is used as it is, so the host's own files serve.
    const char* rest = root != nullptr ? pathrest(path) : path;
    if (root == nullptr) root = "";
    size_t rootlen = strlen(root);
    size_t restlen = strlen(rest);
    char* p = static_cast<char*>(malloc(rootlen + restlen + 1));
    if (p == nullptr) return nullptr;
    memcpy(p, root, rootlen);
    memcpy(p + rootlen, rest, restlen + 1);
    return p;
}

char* rootjoin(const char* path, char* buf, int size) {
    if (buf == nullptr) {
        buf = joinbuf;
        size = ROOTBUFSIZE;
    }
    if (size <= 0) return buf;
    const char* root = hostroot();
    const char* rest = root != nullptr ? pathrest(path) : path;
    if (root == nullptr) root = "";
    size_t room = static_cast<size_t>(size) - 1;   // for the terminating NUL
    size_t n = strlen(root);
    if (n > room) n = room;
    memcpy(buf, root, n);
    size_t m = strlen(rest);
    if (m > room - n) m = room - n;
    memcpy(buf + n, rest, m);
    buf[n + m] = '\0';
    return buf;
}
