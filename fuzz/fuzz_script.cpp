// fuzz_script.cpp — whole scripts, evaluated: each input runs as `sh -c INPUT` in a child
// process, a sanitizer build of the shell (fuzz_sh, beside this program), with a time bound.
// A child that reports a sanitizer error or dies of a signal that a fault raises is a
// finding; this process then aborts so that the fuzzer keeps the input.
//
// Coverage is not fed back from the child, so this is a black-box search around the seeds
// (the case files' scripts). The child cannot harm the machine it runs on: it finds no
// programs (PATH names no directory), runs as nobody when started as root, in a scratch
// directory, with limits on processor time, processes and file size.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string shellpath;
std::string scratch;

void setup(const char* argv0) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        perror("fuzz_script: /proc/self/exe");
        abort();
    }
    self[n] = '\0';
    std::string dir(self);
    dir.resize(dir.rfind('/'));
    shellpath = dir + "/fuzz_sh";
    if (access(shellpath.c_str(), X_OK) != 0) {
        fprintf(stderr, "%s: no shell at %s\n", argv0, shellpath.c_str());
        abort();
    }
    char tmpl[] = "/tmp/fuzz-script.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        perror("fuzz_script: mkdtemp");
        abort();
    }
    scratch = tmpl;
    chmod(tmpl, 0777);
}

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

[[noreturn]] void runchild(const std::string& script, int errfd) {
    setpgid(0, 0);
    if (chdir(scratch.c_str()) != 0) _exit(120);
    if (geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(121);
    }
    rlimit cpu{2, 3};
    setrlimit(RLIMIT_CPU, &cpu);
    rlimit procs{64, 64};
    setrlimit(RLIMIT_NPROC, &procs);
    rlimit fsize{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &fsize);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errfd, 2);
    for (int fd = 3; fd < 64; fd++)
        close(fd);
    std::string home = "HOME=" + scratch;
    std::string tmpdir = "TMPDIR=" + scratch;
    char* envp[] = {
        const_cast<char*>("PATH=/nonexistent-fuzz-path"),
        home.data(),
        tmpdir.data(),
        const_cast<char*>("LC_ALL=C"),
        const_cast<char*>("ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:exitcode=86"),
        const_cast<char*>("UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87"),
        nullptr,
    };
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                    nullptr};
    execve(shellpath.c_str(), argv, envp);
    _exit(122);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    setup((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The command string is a C string: it ends at the first NUL.
    std::string script(reinterpret_cast<const char*>(data),
                       strnlen(reinterpret_cast<const char*>(data), size));
    int pipefd[2];
    if (pipe(pipefd) != 0) return 0;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return 0;
    }
    if (pid == 0) {
        close(pipefd[0]);
        runchild(script, pipefd[1]);
    }
    close(pipefd[1]);
    std::string err;
    double deadline = now() + 3.0;
    int status = 0;
    bool done = false;
    bool open = true;
    while (!done) {
        if (open) {
            pollfd p{pipefd[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(pipefd[0], buf, sizeof buf);
                if (n > 0) {
                    if (err.size() < (1 << 20)) err.append(buf, n);
                } else {
                    open = false;
                }
            }
        } else {
            usleep(2000);
        }
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            done = true;
        } else if (now() > deadline) {
            // A script may loop for ever; that is not a fault.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pipefd[0]);
            kill(-pid, SIGKILL);
            return 0;
        }
    }
    close(pipefd[0]);
    kill(-pid, SIGKILL);   // whatever it left in the background
    // The sanitizers' reports, recognised by their form at the start of a line, since the
    // script's own output (set -x echoes it) may hold the same words anywhere.
    static const std::regex asanreport("(^|\n)==[0-9]+==ERROR: (Address|Leak)Sanitizer");
    static const std::regex ubsanreport("(^|\n)[^\n:]+:[0-9]+:[0-9]+: runtime error: ");
    bool sanitizer = std::regex_search(err, asanreport) || std::regex_search(err, ubsanreport);
    bool crashed = WIFSIGNALED(status) &&
                   (WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGILL ||
                    WTERMSIG(status) == SIGFPE || WTERMSIG(status) == SIGABRT);
    // A script may send itself such a signal (kill -SEGV $$); only a report that is not about
    // a signal counts then.
    if (script.find("kill") != std::string::npos) {
        static const std::regex signalreport("(^|\n)==[0-9]+==ERROR: AddressSanitizer: (SEGV|BUS|FPE|ABRT)");
        crashed = false;
        if (std::regex_search(err, signalreport)) sanitizer = std::regex_search(err, ubsanreport);
    }
    if (sanitizer || crashed) {
        fprintf(stderr, "fuzz_script: the shell failed on this input (status %#x):\n%s\n", status,
                err.substr(0, 8000).c_str());
        abort();
    }
    return 0;
}
