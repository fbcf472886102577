// winapi.cpp — the Windows calls of winapi.h on this host.
#include "winapi.h"

#include "hostpath.h"
#include "internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------------------
// Registry. A key is a directory of the store, below "Machine" for
// HKEY_LOCAL_MACHINE; a value is a file in it holding the type in decimal, a
// newline, and the value's bytes. Strings are kept as UTF-16LE with their
// terminating NUL, each ANSI byte one code unit. The unnamed (default) value of
// a key is the file ".default".

struct regkey {
    char path[1024];   // key below the store, slash-separated, e.g. "Machine/SOFTWARE/Quorrin"
};

static regkey machinekey = {"Machine"};
const HKEY HKEY_LOCAL_MACHINE = &machinekey;

static bool keydir(HKEY key, char* buf, size_t size) {
    return std::snprintf(buf, size, "%s/%s", registrystore(), key->path) < static_cast<int>(size);
}

static bool valuefile(HKEY key, const char* name, char* buf, size_t size) {
    if (name == nullptr || *name == '\0') name = ".default";
    if (std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::snprintf(buf, size, "%s/%s/%s", registrystore(), key->path, name) < static_cast<int>(size);
}

// Joins a backslash-separated subkey onto a key; false when a component is
// "." or ".." or the result is too long.
static bool subkeypath(HKEY parent, const char* subkey, regkey* out) {
    size_t n = std::strlen(parent->path);
    std::memcpy(out->path, parent->path, n + 1);
    const char* p = subkey == nullptr ? "" : subkey;
    while (*p) {
        while (*p == '\\')
            ++p;
        const char* end = p;
        while (*end && *end != '\\')
            ++end;
        size_t len = static_cast<size_t>(end - p);
        if (len == 0) break;
        if ((len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.') ||
            std::memchr(p, '/', len) != nullptr)
            return false;
        if (n + 1 + len + 1 > sizeof out->path) return false;
        out->path[n++] = '/';
        std::memcpy(out->path + n, p, len);
        n += len;
        out->path[n] = '\0';
        p = end;
    }
    return true;
}

static HKEY newkey(const regkey& k) {
    regkey* key = static_cast<regkey*>(std::malloc(sizeof(regkey)));
    if (key != nullptr) *key = k;
    return key;
}

static LONG errnoresult() {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
}

LONG RegCreateKeyExA(HKEY parent, const char* subkey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                     DWORD* disposition) {
    regkey k;
    char dir[4096];
    if (parent == nullptr || !subkeypath(parent, subkey, &k)) return ERROR_BADKEY;
    if (!keydir(&k, dir, sizeof dir)) return ERROR_BADKEY;
    struct stat st;
    bool existed = stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
    if (!existed && !makehostdirs(dir)) return ERROR_ACCESS_DENIED;
    HKEY key = newkey(k);
    if (key == nullptr) return ERROR_ACCESS_DENIED;
    *result = key;
    if (disposition != nullptr) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (key != HKEY_LOCAL_MACHINE) std::free(key);
    return ERROR_SUCCESS;
}

// Reads a value file into a heap buffer; ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or
// ERROR_INVALID_DATA (no "type\n" header).
static LONG readvalue(const char* file, DWORD* type, BYTE** bytes, size_t* count) {
    int fd = open(file, O_RDONLY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    size_t cap = 256, n = 0;
    BYTE* buf = static_cast<BYTE*>(std::malloc(cap));
    for (;;) {
        if (buf == nullptr) {
            close(fd);
            return ERROR_ACCESS_DENIED;
        }
        if (n == cap) {
            cap *= 2;
            BYTE* grown = static_cast<BYTE*>(std::realloc(buf, cap));
            if (grown == nullptr) std::free(buf);
            buf = grown;
            continue;
        }
        ssize_t got = read(fd, buf + n, cap - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<size_t>(got);
    }
    close(fd);
    size_t i = 0;
    unsigned long t = 0;
    while (i < n && buf[i] >= '0' && buf[i] <= '9' && t < 0xFFFFFFFFul)
        t = t * 10 + (buf[i++] - '0');
    if (i == 0 || i >= n || buf[i] != '\n' || t > 0xFFFFFFFFul) {
        std::free(buf);
        return ERROR_INVALID_DATA;
    }
    ++i;
    std::memmove(buf, buf + i, n - i);
    *type = static_cast<DWORD>(t);
    *bytes = buf;
    *count = n - i;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    char file[4096];
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (!valuefile(key, name, file, sizeof file)) return ERROR_FILE_NOT_FOUND;
    DWORD t;
    BYTE* bytes;
    size_t count;
    LONG rc = readvalue(file, &t, &bytes, &count);
    if (rc != ERROR_SUCCESS) return rc;
    if (t == REG_SZ && count % 2 == 0) {   // narrow the UTF-16LE text
        for (size_t k = 0; k < count / 2; ++k) {
            unsigned unit = bytes[2 * k] | (bytes[2 * k + 1] << 8);
            bytes[k] = static_cast<BYTE>(unit < 256 ? unit : '?');
        }
        count /= 2;
    }
    if (type != nullptr) *type = t;
    if (size != nullptr) {
        if (data != nullptr && *size < count) {
            *size = static_cast<DWORD>(count);
            std::free(bytes);
            return ERROR_MORE_DATA;
        }
        if (data != nullptr) std::memcpy(data, bytes, count);
        *size = static_cast<DWORD>(count);
    }
    std::free(bytes);
    return ERROR_SUCCESS;
}

// Writes a value file whole: a temporary file in the key's directory renamed
// over the old value, so a reader sees the old or the new value, never half.
static LONG writevalue(const char* file, DWORD type, const BYTE* bytes, size_t count) {
    char tmp[4200];
    std::snprintf(tmp, sizeof tmp, "%s.new%ld", file, static_cast<long>(getpid()));
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return errnoresult();
    char header[16];
    int hn = std::snprintf(header, sizeof header, "%lu\n", static_cast<unsigned long>(type));
    bool ok = write(fd, header, static_cast<size_t>(hn)) == hn;
    for (size_t done = 0; ok && done < count;) {
        ssize_t put = write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        ok = put > 0;
        if (ok) done += static_cast<size_t>(put);
    }
    if (close(fd) != 0) ok = false;
    if (!ok || rename(tmp, file) != 0) {
        unlink(tmp);
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    char file[4096];
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (!valuefile(key, name, file, sizeof file)) return ERROR_BADKEY;
    if (type != REG_SZ) return writevalue(file, type, data, size);
    BYTE* wide = static_cast<BYTE*>(std::malloc(2 * static_cast<size_t>(size) + 1));
    if (wide == nullptr) return ERROR_ACCESS_DENIED;
    for (DWORD k = 0; k < size; ++k) {
        wide[2 * k] = data[k];
        wide[2 * k + 1] = 0;
    }
    LONG rc = writevalue(file, type, wide, 2 * static_cast<size_t>(size));
    std::free(wide);
    return rc;
}

LONG RegDeleteValueA(HKEY key, const char* name) {
    char file[4096];
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (!valuefile(key, name, file, sizeof file)) return ERROR_BADKEY;
    return unlink(file) == 0 ? ERROR_SUCCESS : errnoresult();
}

LONG RegCreateKeyA(HKEY parent, const char* subkey, HKEY* result) {
    return RegCreateKeyExA(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           result, nullptr);
}

LONG RegOpenKeyA(HKEY parent, const char* subkey, HKEY* result) {
    regkey k;
    char dir[4096];
    if (parent == nullptr || !subkeypath(parent, subkey, &k) || !keydir(&k, dir, sizeof dir))
        return ERROR_BADKEY;
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    HKEY key = newkey(k);
    if (key == nullptr) return ERROR_ACCESS_DENIED;
    *result = key;
    return ERROR_SUCCESS;
}

// Deletes a key that has no subkeys, with its values.
LONG RegDeleteKeyA(HKEY parent, const char* subkey) {
    regkey k;
    char dir[4096];
    if (parent == nullptr || subkey == nullptr || *subkey == '\0' || !subkeypath(parent, subkey, &k) ||
        !keydir(&k, dir, sizeof dir))
        return ERROR_BADKEY;
    DIR* d = opendir(dir);
    if (d == nullptr) return errnoresult();
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        char file[4400];
        std::snprintf(file, sizeof file, "%s/%s", dir, e->d_name);
        struct stat st;
        if (lstat(file, &st) == 0 && S_ISDIR(st.st_mode)) {
            closedir(d);
            return ERROR_ACCESS_DENIED;
        }
    }
    rewinddir(d);
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        char file[4400];
        std::snprintf(file, sizeof file, "%s/%s", dir, e->d_name);
        unlink(file);
    }
    closedir(d);
    return rmdir(dir) == 0 ? ERROR_SUCCESS : errnoresult();
}

LONG RegQueryValueA(HKEY key, const char* subkey, char* data, LONG* size) {
    HKEY sub;
    LONG rc = RegOpenKeyA(key, subkey, &sub);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type, n = size != nullptr && *size > 0 ? static_cast<DWORD>(*size) : 0;
    rc = RegQueryValueExA(sub, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), size ? &n : nullptr);
    RegCloseKey(sub);
    if (rc == ERROR_SUCCESS && type != REG_SZ) rc = ERROR_INVALID_DATA;
    if (size != nullptr) *size = static_cast<LONG>(n);
    return rc;
}

LONG RegSetValueA(HKEY key, const char* subkey, DWORD type, const char* data, DWORD) {
    if (type != REG_SZ || data == nullptr) return ERROR_INVALID_DATA;
    HKEY sub;
    LONG rc = RegCreateKeyA(key, subkey, &sub);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExA(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                        static_cast<DWORD>(std::strlen(data) + 1));
    RegCloseKey(sub);
    return rc;
}

// ---------------------------------------------------------------------------
// Libraries: the modules this host has, each with its table of exports.

struct moduleentry {
    const char* name;
    const exportentry* exports;
    int loads;
};

template <typename F> static FARPROC asproc(F f) {
    return reinterpret_cast<FARPROC>(f);
}

static const exportentry advapi32exports[] = {
    {"RegCloseKey", asproc(RegCloseKey)},
    {"RegCreateKeyA", asproc(RegCreateKeyA)},
    {"RegCreateKeyExA", asproc(RegCreateKeyExA)},
    {"RegDeleteKeyA", asproc(RegDeleteKeyA)},
    {"RegDeleteValueA", asproc(RegDeleteValueA)},
    {"RegOpenKeyA", asproc(RegOpenKeyA)},
    {"RegQueryValueA", asproc(RegQueryValueA)},
    {"RegQueryValueExA", asproc(RegQueryValueExA)},
    {"RegSetValueA", asproc(RegSetValueA)},
    {"RegSetValueExA", asproc(RegSetValueExA)},
    {nullptr, nullptr},
};

static moduleentry modules[] = {
    {"ADVAPI32.DLL", advapi32exports, 0},
    {"mscuistf.dll", dialogprocexports, 0},
    {"setup.exe", nullptr, 1},
};

HMODULE frameinstance() {
    return &modules[2];
}

static bool samename(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

HMODULE LoadLibraryA(const char* name) {
    if (name == nullptr) return nullptr;
    const char* base = std::strrchr(name, '\\');
    base = base != nullptr ? base + 1 : name;
    for (moduleentry& m : modules) {
        bool match = samename(base, m.name);
        if (!match) {   // "ADVAPI32" names "ADVAPI32.DLL" as well
            size_t n = std::strlen(base);
            match =
                std::strchr(base, '.') == nullptr && strncasecmp(base, m.name, n) == 0 && m.name[n] == '.';
        }
        if (match) {
            ++m.loads;
            return &m;
        }
    }
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || module->exports == nullptr || name == nullptr) return nullptr;
    for (const exportentry* e = module->exports; e->name != nullptr; ++e)
        if (std::strcmp(e->name, name) == 0) return e->proc;
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr || module->loads <= 0) return FALSE;
    --module->loads;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Messages.

static bool quitposted = false;

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT, UINT, UINT remove) {
    if (!quitposted) return FALSE;
    msg->hwnd = hwnd;
    msg->message = WM_QUIT;
    msg->wParam = 0;
    msg->lParam = 0;
    if (remove & PM_REMOVE) quitposted = false;
    return TRUE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LONG DispatchMessageA(const MSG*) {
    return 0;
}

void PostQuitMessage(int) {
    quitposted = true;
}

// ---------------------------------------------------------------------------
// User interface and kernel.

BOOL SetWindowTextA(HWND hwnd, const char* text);   // with the frame, in toolkit.cpp

int MessageBoxA(HWND, const char* text, const char* caption, UINT) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "Error", text != nullptr ? text : "");
    return 1;
}

static UINT errormode = 0;

UINT SetErrorMode(UINT mode) {
    UINT old = errormode;
    errormode = mode;
    return old;
}

UINT GetWindowsDirectoryA(char* buf, UINT size) {
    const char* dir = std::getenv("ZELNAR_WINDIR");
    if (dir == nullptr || *dir == '\0') dir = "C:\\WINDOWS\\";
    size_t n = std::strlen(dir);
    if (n + 1 > size) return static_cast<UINT>(n + 1);
    std::memcpy(buf, dir, n + 1);
    return static_cast<UINT>(n);
}

// The OEM and the ANSI code page are both the host's byte encoding.
BOOL OemToCharA(const char* src, char* dst) {
    if (src != dst) std::memmove(dst, src, std::strlen(src) + 1);
    return TRUE;
}

char* CharNextA(const char* p) {
    if (*p == '\0') return const_cast<char*>(p);
    int n = mblen(p, MB_CUR_MAX);
    return const_cast<char*>(p + (n > 0 ? n : 1));
}

char* _getcwd(char* buf, int size) {
    char host[PATH_MAX];
    if (size <= 0 || getcwd(host, sizeof host) == nullptr) return nullptr;
    if (!winpathof(host, buf, static_cast<size_t>(size))) {
        errno = ERANGE;
        return nullptr;
    }
    return buf;
}

// "." and ".." and repeated slashes taken out of an absolute host path.
static std::string lexicalpath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

DWORD GetFullPathNameA(const char* path, DWORD size, char* buf, char** filepart) {
    char host[PATH_MAX];
    if (filepart != nullptr) *filepart = nullptr;
    if (path == nullptr || !hostpathof(path, host, sizeof host)) return 0;
    // The longest part that exists is resolved by the host, links and all; the
    // rest is taken as written.
    std::string head = host[0] == '/' ? host : std::string(".") + "/" + host, rest;
    for (;;) {
        char* real = realpath(head.c_str(), nullptr);
        if (real != nullptr) {
            head = real;
            std::free(real);
            break;
        }
        size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            head = "/";
            break;
        }
        rest = head.substr(slash) + rest;
        head.erase(slash);
    }
    std::string full = lexicalpath(head + rest);
    char win[PATH_MAX];
    if (!winpathof(full.c_str(), win, sizeof win)) return 0;
    size_t n = std::strlen(win);
    if (n + 1 > size) return static_cast<DWORD>(n + 1);
    std::memcpy(buf, win, n + 1);
    return static_cast<DWORD>(n);
}
