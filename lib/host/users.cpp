// users.cpp — home directories of named users.
//
// The shell is linked statically, and a static program cannot safely load the C library's
// name-service modules (systemd, LDAP, SSSD ...): getpwnam would load a second C library
// into the process and may crash in it.  So the password file is read here, and a name it
// does not have is asked of getent(1), which runs with the system's own C library and
// consults every source /etc/nsswitch.conf names.
#include "host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* PASSWDFILE = "/etc/passwd";
constexpr const char* GETENTPROGRAMS[] = {"/usr/bin/getent", "/bin/getent"};

// Reads fd to its end into buf (at most size - 1 bytes, NUL-terminated); returns the count,
// or -1 when the text does not fit or reading fails.
ssize_t readall(int fd, char* buf, size_t size) {
    size_t n = 0;
    for (;;) {
        if (n + 1 >= size) return -1;
        ssize_t k = read(fd, buf + n, size - 1 - n);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return -1;
        if (k == 0) break;
        n += static_cast<size_t>(k);
    }
    buf[n] = '\0';
    return static_cast<ssize_t>(n);
}

// If line (up to end) is the entry "name:password:uid:gid:gecos:dir:shell" of name, copies
// dir into buf and returns 1; returns 0 for another name, and -1 for name's entry when its
// directory does not fit.
int entryhome(const char* line, const char* end, const char* name, char* buf, size_t size) {
    size_t namelen = strlen(name);
    if (static_cast<size_t>(end - line) <= namelen || memcmp(line, name, namelen) != 0 ||
        line[namelen] != ':')
        return 0;
    const char* field = line;
    for (int k = 0; k < 5; k++) {
        field = static_cast<const char*>(memchr(field, ':', static_cast<size_t>(end - field)));
        if (field == nullptr) return 0;
        field++;
    }
    const char* stop = static_cast<const char*>(memchr(field, ':', static_cast<size_t>(end - field)));
    size_t len = static_cast<size_t>((stop != nullptr ? stop : end) - field);
    if (len + 1 > size) return -1;
    memcpy(buf, field, len);
    buf[len] = '\0';
    return 1;
}

// Looks name up in the password file: 1 found, 0 not there (or the file cannot be read),
// -1 when name's directory does not fit.
int passwdhome(const char* name, char* buf, size_t size) {
    int fd = open(PASSWDFILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char block[8192];
    size_t have = 0;   // bytes of an unfinished line kept at the start of block
    int found = 0;
    for (;;) {
        ssize_t k = read(fd, block + have, sizeof block - have);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) break;
        size_t n = have + static_cast<size_t>(k);
        const char* line = block;
        const char* end = block + n;
        for (;;) {
            const char* nl = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
            if (nl == nullptr && k != 0) break;   // finish the line with the next block
            const char* stop = nl != nullptr ? nl : end;
            if ((found = entryhome(line, stop, name, buf, size)) != 0 || nl == nullptr) break;
            line = nl + 1;
        }
        if (found != 0 || k == 0) break;
        have = static_cast<size_t>(end - line);
        if (have == sizeof block) break;   // a line longer than the block is no user's entry
        memmove(block, line, have);
    }
    close(fd);
    return found;
}

// Asks getent for name's entry: 1 found, 0 not found or getent unavailable.
int getenthome(const char* name, char* buf, size_t size) {
    const char* program = nullptr;
    for (const char* p : GETENTPROGRAMS)
        if (access(p, X_OK) == 0) {
            program = p;
            break;
        }
    if (program == nullptr) return 0;
    int pip[2];
    if (pipe2(pip, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(pip[0]);
        close(pip[1]);
        return 0;
    }
    posix_spawn_file_actions_adddup2(&actions, pip[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The name is one argument after "--": nothing in it is read as an option.
    char* argv[] = {const_cast<char*>("getent"), const_cast<char*>("--"), const_cast<char*>("passwd"),
                    const_cast<char*>(name), nullptr};
    char* envp[] = {nullptr};
    pid_t pid;
    int started = posix_spawn(&pid, program, &actions, nullptr, argv, envp) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pip[1]);
    int found = 0;
    if (started) {
        char out[4096];
        ssize_t n = readall(pip[0], out, sizeof out);
        if (n > 0) {
            const char* end = static_cast<const char*>(memchr(out, '\n', static_cast<size_t>(n)));
            found = entryhome(out, end != nullptr ? end : out + n, name, buf, size) == 1;
        }
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    close(pip[0]);
    return found;
}

}   // namespace

const char* userhome(const char* name, char* buf, size_t size) {
    if (*name == '\0' || strchr(name, ':') != nullptr || strchr(name, '\n') != nullptr) return nullptr;
    int found = passwdhome(name, buf, size);
    if (found == 0) found = getenthome(name, buf, size);
    return found == 1 ? buf : nullptr;
}
