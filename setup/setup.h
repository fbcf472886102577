// setup.h — the installer: its paths, dialog events and helpers.
#pragma once
#include "toolkit/toolkit.h"

inline constexpr int PATHMAX = 256;   // every path buffer, terminator included

// Dialog events: the sum of the first two characters of "DLGEVENT".
inline constexpr int EVCONTINUE = 146;   // "CO"
inline constexpr int EVCANCEL = 132;     // "CA"
inline constexpr int EVEXIT = 157;       // "EX"
inline constexpr int EVBACK = 131;       // "BA"

// Exit statuses: 0 only after a completed install.
inline constexpr int EXITINSTALLED = 0;
inline constexpr int EXITFAILED = 1;   // nothing installed: a failure, a refusal, or the user left
inline constexpr int EXITNOKEY = 3;    // a registry key could not be created

// The longest install root setup takes, its closing backslash included: every
// string built from it (the longest is an item's icon text) fits a PATHMAX buffer.
extern const int maxrootlength;

extern char setupdir[PATHMAX];      // directory setup started in, ending in a backslash
extern char srcdir[PATHMAX];        // "STF_SRCDIR": where the package is copied from
extern char installroot[PATHMAX];   // the install root, ending in a backslash
extern char syswin32[PATHMAX];      // the Windows directory's system32, ending in a backslash

// Sum of the first two characters of an event, as signed bytes, in 16 bits.
int eventsum(const char* event);

// Runs a dialog of mscuistf.dll and returns its event sum.
int showdialog(unsigned id, const char* procedure, unsigned helpid, const char* helpprocedure);
void popdialogs(int n);   // closes the n newest dialogs, all for -1
[[noreturn]] void fatalexit();
void quitdialog();

// POSIX form of a Windows path: "D:\tools\" gives "//D/tools/". The result
// lives in a static 256-character buffer.
const char* toposixpath(const char* path);

// Sets a string value unless querying it fails for a reason other than its
// absence; 0 on success, 1 on failure.
int setregvalue(HKEY key, const char* name, const char* text);

// Windows form of a POSIX drive path: "//D/tools/" gives "D:\tools\". False
// when the path does not start with a drive or does not fit in PATHMAX.
bool fromposixpath(const char* path, char* out);

// Append or remove one trailing backslash of a path held in a PATHMAX buffer.
// withslash is false, leaving the path alone, when there is no room.
bool withslash(char* path);
void withoutslash(char* path);

// The main sequence; returns the exit status.
int setupmain(const char* cmdline);
