// winapi.h — the Windows calls setup makes (kernel, user, registry, C run-time),
// carried out on this host.
//
// Windows paths name host paths: drive letter X is the directory "X" inside the
// drive root ($ZELNAR_DRIVES, default "/"), so "C:\Zelnar\" is /C/Zelnar/; a path
// without a drive letter is a host path, its backslashes read as slashes. The
// registry is the directory store that the shell's registry read also uses.
#pragma once
#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = unsigned char;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using REGSAM = DWORD;

struct framewindow;
struct moduleentry;
struct regkey;
struct cursorstate;
using HWND = framewindow*;
using HINSTANCE = moduleentry*;
using HMODULE = moduleentry*;
using HKEY = regkey*;
using HCURSOR = cursorstate*;
using FARPROC = void (*)();

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Registry.
extern const HKEY HKEY_LOCAL_MACHINE;
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 1;   // no such value or key
inline constexpr LONG ERROR_ACCESS_DENIED = 2;    // the store cannot be read or written
inline constexpr LONG ERROR_INVALID_HANDLE = 3;
inline constexpr LONG ERROR_INVALID_DATA = 4;   // a value file without its type line
inline constexpr LONG ERROR_MORE_DATA = 5;      // the value does not fit the buffer
inline constexpr LONG ERROR_BADKEY = 6;         // a key or value name the store cannot hold
inline constexpr DWORD REG_SZ = 1;              // a string value (type 1 in the store, kept as UTF-16LE)
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr REGSAM KEY_ALL_ACCESS = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegCreateKeyExA(HKEY parent, const char* subkey, DWORD reserved, char* keyclass, DWORD options,
                     REGSAM access, void* security, HKEY* result, DWORD* disposition);
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);
// The older calls ADVAPI32 exports as well (default value of a key).
LONG RegCreateKeyA(HKEY parent, const char* subkey, HKEY* result);
LONG RegOpenKeyA(HKEY parent, const char* subkey, HKEY* result);
LONG RegDeleteKeyA(HKEY parent, const char* subkey);
LONG RegDeleteValueA(HKEY key, const char* name);
LONG RegQueryValueA(HKEY key, const char* subkey, char* data, LONG* size);
LONG RegSetValueA(HKEY key, const char* subkey, DWORD type, const char* data, DWORD size);

// Libraries loaded by name. Each module of this host lists its exports.
struct exportentry {
    const char* name;
    FARPROC proc;
};

// Libraries loaded by name ("ADVAPI32.DLL", "mscuistf.dll"; case does not matter).
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// Window messages. The frame's queue holds only what PostQuitMessage put there.
inline constexpr UINT WM_QUIT = 1;
inline constexpr UINT PM_REMOVE = 1;
struct MSG {
    HWND hwnd;
    UINT message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LONG DispatchMessageA(const MSG* msg);
void PostQuitMessage(int code);

// User interface.
inline constexpr UINT MB_OK = 0;
inline constexpr UINT MB_ICONHAND = 1;
BOOL SetWindowTextA(HWND hwnd, const char* text);
int MessageBoxA(HWND hwnd, const char* text, const char* caption, UINT type);

// Kernel.
inline constexpr UINT SEM_FAILCRITICALERRORS = 1;
UINT SetErrorMode(UINT mode);
UINT GetWindowsDirectoryA(char* buf, UINT size);   // $ZELNAR_WINDIR, default "C:\WINDOWS\"
BOOL OemToCharA(const char* src, char* dst);
char* CharNextA(const char* p);   // next character under the locale's multi-byte rules
// The full name of a path, without "." or ".." and with the drive letter upper-cased.
// On this host it also resolves the links of the part that exists, so that every
// name of one directory gives one text. The length, or the size needed when buf
// is too small, or 0 on failure.
DWORD GetFullPathNameA(const char* path, DWORD size, char* buf, char** filepart);

// C run-time: the current directory as a Windows path (drive form when it lies
// inside the drive root). Returns null when it does not fit in size bytes.
char* _getcwd(char* buf, int size);
