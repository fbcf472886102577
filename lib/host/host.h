// host.h — what sh and setup need from the host beyond POSIX: the registry, the drives,
// the terminal test, the host's signal numbering, and what the shell asks about programs,
// pipes and its stack.  Porting means replacing lib/host/.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>

// Registry.  The store is a directory: $ZELNAR_REGISTRY when set and non-empty, else
// REGSTOREDEFAULT.  The value \Registry\Machine\A\B\Name is the file <store>/Machine/A/B/Name,
// holding the value type in decimal and a newline, then the value's bytes exactly.
// String values (REGSZ) are stored as the host stores them: UTF-16LE with the terminating NUL.
inline constexpr const char* REGSTOREDEFAULT = "/var/lib/zelnar/registry";
inline constexpr int REGSZ = 1;   // string value

// Reads a value: *size holds the buffer size on entry and the value's byte count on return.
// Returns 0 on success, non-zero on any failure (no such value, bad header, value too large).
int getreg(const char* path, int* type, void* buf, int* size);
// Writes a value, creating the key directories.  Returns 0 on success, non-zero on failure.
int putreg(const char* path, int type, const void* data, int size);
// Writes a string as REGSZ: UTF-16LE with its terminating NUL.
int putregstring(const char* path, const char* text);

// Drives.  Drive X of the NT host is the directory X in the drive root: $ZELNAR_DRIVES when
// set and not empty, else "/".  driveroot() gives it without trailing slashes ("" for "/").
const char* driveroot();
// The host path of a path: under a named drive root a drive specifier "//x/rest" becomes
// <driveroot>/X/rest (the letter upper-cased); with none, and for any other path, the text
// is kept, since the host reads "//X/rest" as "/X/rest" itself.  Writes it into buf, cut to
// fit size bytes with its NUL, and returns its full length (snprintf's count).
size_t drivepath(const char* path, char* buf, size_t size);

// Terminal test: 1 if fd is a terminal.
int isatty2(int fd);

// Signals, numbered as this host (Linux) numbers them: 1 to HOSTNSIG-1.
inline constexpr int HOSTNSIG = NSIG;
extern const char* const* const signames;   // HOSTNSIG entries: "INT" for SIGINT ...; null = unnamed
extern const char* const* const
    sigmessages;                   // HOSTNSIG entries: text reporting a killed process; null = none
int signumber(const char* name);   // "INT", "SIGINT", "int" to its number, -1 if unknown
inline constexpr int INTRSTATUS = 128 + SIGINT;   // status of a shell or builtin ended by an interrupt

// Programs, pipes and the stack (process.cpp).
// How startprogram sets up the child before it executes file.  The arrays are read in the
// child and must stay valid until the call returns.
struct programstart {
    const char* file;
    char* const* argv;
    char* const* envp;
    const int* closefds;   // descriptors to close, in order
    int nclose;
    int outfd;             // -1, or a descriptor that becomes standard output (and is closed)
    int termfd;            // -1, or a terminal: lead a new process group and make it its
                           // foreground group
    sigset_t sigdefault;   // signals given their default action
};
// Starts file as a child that shares the caller's memory until it executes the file (the
// caller is suspended meanwhile), on a stack kept for the purpose: no copy of the caller,
// no allocation.  The child keeps the caller's signal mask and dispositions, except for
// sigdefault; every signal is blocked while it sets up, so that no handler of the caller
// runs in it.  Returns the child's pid; -1 with errno when it could not be made or a step,
// execve included, failed: then that child has ended and been reaped.
int startprogram(const programstart* plan);
// 1 if file starts as this host's binary programs do (ELF), so that it can be started
// without a shell; 0 otherwise, or when it cannot be read.
int isbinaryprogram(const char* file);
// What an empty pipe takes before its writer blocks, or 0 when the host does not say.
int pipecapacity(int fd);
// How far the process stack may grow, in bytes; SIZE_MAX when unlimited or unknown.
size_t stacklimit();
// An address in the caller's stack frame.  The stack grows down on this host.
inline uintptr_t stackaddress() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Users (users.cpp).  The home directory of the user name, copied into buf; returns buf,
// or null when there is no such user or the directory does not fit in size bytes.
const char* userhome(const char* name, char* buf, size_t size);
