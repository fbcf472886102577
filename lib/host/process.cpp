// process.cpp — what the shell asks the host about programs, pipes and its own stack.
#include "host.h"

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

int isbinaryprogram(const char* file) {
    int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    char magic[4];
    ssize_t n = read(fd, magic, sizeof magic);
    close(fd);
    return n == static_cast<ssize_t>(sizeof magic) && memcmp(magic, "\177ELF", sizeof magic) == 0;
}

int pipecapacity(int fd) {
#ifdef F_GETPIPE_SZ
    int size = fcntl(fd, F_GETPIPE_SZ);
    return size > 0 ? size : 0;
#else
    (void)fd;
    return 0;
#endif
}

size_t stacklimit() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > SIZE_MAX)
        return SIZE_MAX;
    return static_cast<size_t>(rl.rlim_cur);
}
