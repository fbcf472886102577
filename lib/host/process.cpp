// process.cpp — what the shell asks the host about programs, pipes and its own stack.
#include "host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

int isbinaryprogram(const char* file) {
    int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    char magic[4];
    ssize_t n = read(fd, magic, sizeof magic);
    close(fd);
    return n == static_cast<ssize_t>(sizeof magic) && memcmp(magic, "\177ELF", sizeof magic) == 0;
}

// The stack the child of startprogram runs on until it executes the program.  One is
// enough, since the caller is suspended until its child has executed the file or ended;
// it is static so that a start maps nothing.  The child makes a few system calls only.
alignas(64) static char childstack[32 * 1024];

// What the child of startprogram reads and writes in the caller's memory.
struct childrun {
    const programstart* plan;
    sigset_t mask;         // the caller's signal mask, the program's once it runs
    volatile int error;    // errno of the step that failed in the child; 0 while none has
};

// The child: it shares the caller's memory (its thread data too, errno among them), so it
// makes system calls and nothing else, and sanitizers must not instrument it.  The calls
// that sanitizers wrap with code of their own (sigaction, sigprocmask, ioctl, _exit) go to
// the kernel directly.  Every signal is blocked on entry; tcsetpgrp from the new background
// group needs SIGTTOU blocked anyway.  Errors of close are of no account: the descriptor is
// gone in any case.
__attribute__((no_sanitize("address", "undefined"))) static int startchild(void* arg) {
    childrun* run = static_cast<childrun*>(arg);
    const programstart* plan = run->plan;
    constexpr long sigsetbytes = (HOSTNSIG - 1) / 8;   // the kernel's signal set
    for (int i = 0; i < plan->nclose; i++)
        close(plan->closefds[i]);
    bool ready = true;
    if (plan->outfd >= 0 && plan->outfd != 1) {
        ready = dup2(plan->outfd, 1) == 1;
        close(plan->outfd);
    }
    if (ready && plan->termfd >= 0) {
        pid_t self = getpid();
        ready = setpgid(0, 0) == 0 && syscall(SYS_ioctl, plan->termfd, TIOCSPGRP, &self) == 0;
    }
    if (ready) {
        // A kernel sigaction record of zeros, whatever its layout: the default action, no
        // flags, nothing blocked while it runs.
        const unsigned long dfl[8] = {};
        for (int sig = 1; sig < HOSTNSIG; sig++)
            if (sigismember(&plan->sigdefault, sig) == 1) syscall(SYS_rt_sigaction, sig, dfl, nullptr, sigsetbytes);
        syscall(SYS_rt_sigprocmask, SIG_SETMASK, &run->mask, nullptr, sigsetbytes);
        execve(plan->file, plan->argv, plan->envp);
    }
    run->error = errno != 0 ? errno : EINVAL;
    for (;;)
        syscall(SYS_exit_group, 127);
}

int startprogram(const programstart* plan) {
    childrun run{plan, {}, 0};
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &run.mask);
    int pid = clone(startchild, childstack + sizeof childstack, CLONE_VM | CLONE_VFORK | SIGCHLD, &run);
    int err = pid < 0 ? errno : run.error;
    sigprocmask(SIG_SETMASK, &run.mask, nullptr);
    if (pid > 0 && err != 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        pid = -1;
    }
    if (pid < 0) errno = err;
    return pid;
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
