// leakcheck.cpp — linked into the leak-checking build of the shell with -Wl,--wrap=_exit.
// The shell ends through _exit, which skips the leak check that LeakSanitizer runs at
// exit; this runs it first, so that a leak is reported and fails the process.
#include <sanitizer/lsan_interface.h>
#include <sys/resource.h>

extern "C" [[noreturn]] void __real__exit(int status);

// The check needs a descriptor to read /proc and a thread of its own; a process run
// under a tiny descriptor or process limit (a test of that very limit) cannot have it.
static bool limitstoolow() {
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < 64) return true;
    if (getrlimit(RLIMIT_NPROC, &r) == 0 && r.rlim_cur < 64) return true;
    return false;
}

extern "C" [[noreturn]] void __wrap__exit(int status) {
    if (!limitstoolow()) __lsan_do_leak_check();
    __real__exit(status);
}
