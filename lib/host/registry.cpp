// registry.cpp — the registry store: one file per value under a store directory, shared by
// sh (which reads the install root) and setup (which writes it).
#include "host.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* regstore() {
    const char* dir = getenv("ZELNAR_REGISTRY");
    return dir != nullptr && *dir != '\0' ? dir : REGSTOREDEFAULT;
}

// Turns \Registry\Machine\A\Name into <store>/Machine/A/Name.  Refuses empty, "." and ".."
// components so that a value name never leaves the store.  Returns 0 on success.
static int regfile(const char* path, char* out, size_t outsize) {
    static const char prefix[] = "\\Registry\\";
    if (strncasecmp(path, prefix, sizeof prefix - 1) != 0) return -1;
    const char* rest = path + sizeof prefix - 1;
    const char* store = regstore();
    size_t n = strlen(store);
    if (n + 1 + strlen(rest) + 1 > outsize) return -1;
    memcpy(out, store, n);
    char* o = out + n;
    const char* component = rest;
    for (const char* p = rest;; p++) {
        if (*p == '\\' || *p == '\0') {
            size_t len = p - component;
            if (len == 0 || (len == 1 && component[0] == '.') ||
                (len == 2 && component[0] == '.' && component[1] == '.'))
                return -1;
            *o++ = '/';
            memcpy(o, component, len);
            o += len;
            if (*p == '\0') break;
            component = p + 1;
        }
    }
    *o = '\0';
    return 0;
}

int getreg(const char* path, int* type, void* buf, int* size) {
    char file[PATH_MAX];
    if (*size < 0 || regfile(path, file, sizeof file) != 0) return -1;
    FILE* f = fopen(file, "rb");
    if (f == nullptr) return -1;
    int result = -1;
    int t = 0;
    int c = getc(f);
    int ndigits = 0;
    while (c >= '0' && c <= '9' && ndigits < 9) {
        t = t * 10 + (c - '0');
        ndigits++;
        c = getc(f);
    }
    if (ndigits > 0 && c == '\n') {
        size_t n = fread(buf, 1, *size, f);
        // One byte more than the buffer holds means the value is too large.
        if (!ferror(f) && getc(f) == EOF && !ferror(f)) {
            *type = t;
            *size = static_cast<int>(n);
            result = 0;
        }
    }
    fclose(f);
    return result;
}

// Creates every directory on the way to file (not the file itself).
static int makeparents(char* file) {
    for (char* p = file + 1; *p != '\0'; p++) {
        if (*p != '/') continue;
        *p = '\0';
        int r = mkdir(file, 0777);
        int e = errno;
        *p = '/';
        if (r != 0 && e != EEXIST) return -1;
    }
    return 0;
}

int putreg(const char* path, int type, const void* data, int size) {
    char file[PATH_MAX];
    char temp[PATH_MAX + 8];
    if (size < 0 || regfile(path, file, sizeof file) != 0) return -1;
    if (makeparents(file) != 0) return -1;
    snprintf(temp, sizeof temp, "%s.new", file);
    FILE* f = fopen(temp, "wb");
    if (f == nullptr) return -1;
    bool ok = fprintf(f, "%d\n", type) > 0 && fwrite(data, 1, size, f) == static_cast<size_t>(size);
    ok = fclose(f) == 0 && ok;
    // The new value replaces the old one whole, never half-written.
    if (!ok || rename(temp, file) != 0) {
        unlink(temp);
        return -1;
    }
    return 0;
}

int putregstring(const char* path, const char* text) {
    size_t n = strlen(text);
    unsigned char* wide = static_cast<unsigned char*>(malloc(2 * n + 2));
    if (wide == nullptr) return -1;
    for (size_t i = 0; i <= n; i++) {
        wide[2 * i] = static_cast<unsigned char>(text[i]);
        wide[2 * i + 1] = 0;
    }
    int r = putreg(path, REGSZ, wide, static_cast<int>(2 * n + 2));
    free(wide);
    return r;
}
