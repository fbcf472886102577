// leakcheck.cpp — linked into the leak-checking build of the shell with -Wl,--wrap=_exit.
// The shell ends through _exit, which skips the leak check that LeakSanitizer runs at
// exit; this runs it first, so that a leak is reported and fails the process.
#include <sanitizer/lsan_interface.h>

extern "C" [[noreturn]] void __real__exit(int status);

extern "C" [[noreturn]] void __wrap__exit(int status) {
    __lsan_do_leak_check();
    __real__exit(status);
}
