// toolkit.h — the Setup Toolkit that setup drives: the frame, the install engine,
// symbols, the package description file, dialogs shown in the terminal, the copy
// list with its progress display and billboards, file backup, directories,
// program-manager groups and items, and the uninstall data.
//
// Frame command line:  setup [-s SRCDIR] [-a ANSWERS] [-h]
//   -s SRCDIR   directory the package is copied from ("STF_SRCDIR"); default: the
//               current directory
//   -a ANSWERS  file of dialog answers, one a line, read in place of the terminal
//   -h          print the usage and do nothing
//
// Records kept as files (there is no desktop here):
//   program-manager group G: "<Windows directory>/<G>.grp", a text file
//     "group <G>" / "file <group file>" / "shown <show command>" and one line per item
//     "item <name>\t<command>\t<icon title>\t<icon path>"
//   uninstall data: the path given to FStoreUninstallData, a text file with one line
//     per thing the toolkit did: "dir <path>", "file <path>", "backup <path> <saved name>",
//     "group <name>", "item <group>\t<name>". A "dir" line names a directory the run
//     made below a drive; a drive itself, or a directory that was there, is never named.
//   journal of the run: everything the toolkit changed since the install engine started
//     (directories and files made, files renamed, files replaced, group files changed),
//     which FUndoInstall puts back and FStoreUninstallData makes final.
//   journal: when $ZELNAR_TOOLKITLOG names a file, every frame, cursor, dialog,
//     billboard and gauge event is appended to it, one line each.
#pragma once
#include "winapi.h"

// Results of GrcCopyFilesInCopyList.
inline constexpr int GRCOKAY = 0;
inline constexpr int GRCSOURCEMISSING = 2;
inline constexpr int GRCWRITEFAILED = 3;
inline constexpr int GRCUSERQUIT = 48;

// Results of YnrcBackupFile.
inline constexpr int YNRCERR = -1;   // the file exists but could not be renamed
inline constexpr int YNRCNO = 0;     // no such file: nothing to back up
inline constexpr int YNRCYES = 1;    // renamed

// Options of FCreateProgManItem and FCreateDir.
inline constexpr int CMOOVERWRITE = 1024;   // replace an item of the same name
inline constexpr int CMOPUBLIC = 2048;      // a directory made is open to every user, sticky (mode 1777)

// Frame and engine.
int InitializeFrame(const char* cmdline);   // -1 nothing to do, 0 failure, 1 frame made
BOOL FInitializeInstall(HINSTANCE inst, HWND frame);
HWND HwndFrame();
HINSTANCE HinstFrame();
void TerminateFrame();
void TerminateInstall();
BOOL FSetBitmap(const char* library, UINT resource);

// Package description file: sections "[Name]", each line a file of the section
// as a path relative to the source directory; ';' starts a comment.
BOOL FOpenInf(const char* path);

// Symbols. CbGetSymbolValue copies at most cb-1 characters and a NUL and returns
// the full length of the value (0 for an unknown symbol).
int CbGetSymbolValue(const char* name, char* buf, int cb);
BOOL FSetSymbolValue(const char* name, const char* value);

// Dialogs of a dialog library, run in the terminal. A dialog's text shows the value
// of the symbol Name where it says "${Name}". The user's action is left in
// "DLGEVENT": "CONTINUE", "BACK", "CANCEL", "EXIT" or "REACTIVATE". An edit dialog
// starts with "EditTextIn" and leaves "EditTextOut". FALSE when the dialog cannot
// be shown (unknown dialog, or no answer left to read).
BOOL FDoDialogExt(HWND parent, const char* library, UINT id, const char* procedure, UINT helpid,
                  const char* helpprocedure);
BOOL FKillNDialogs(int n);   // closes the n newest dialogs, all for -1

HCURSOR HShowWaitCursor();
BOOL FRestoreCursor(HCURSOR cursor);

// Copy list.
void ResetCopyList();
BOOL FAddSectionFilesToCopyList(const char* section, const char* srcdir, const char* destdir);
BOOL FAddToBillboardList(const char* library, UINT id, const char* procedure, long weight);
void ProSetPos(int x, int y);
// Copies the list. A "stop" line (in any case) typed while it runs, or ^C, stops
// it with GRCUSERQUIT; lines typed meanwhile stay answers for the next dialogs.
// A file it replaces is set aside until FStoreUninstallData or FUndoInstall.
int GrcCopyFilesInCopyList(HINSTANCE inst);

// Files and directories.
int YnrcBackupFile(const char* path, const char* newname, int mode);   // renames within its directory
BOOL FCreateDir(const char* dir, int cmo);
BOOL FValidDir(const char* dir);     // "X:\" followed by names that Windows allows, at most 255 characters
BOOL FValidPath(const char* path);   // the same, naming a file
BOOL FDoesFileExist(const char* path, int mode);

// Program manager.
BOOL FCreateProgManGroup(const char* group, const char* groupfile, int cmo);
BOOL FShowProgManGroup(const char* group, const char* showcmd, int cmo);
BOOL FCreateProgManItem(const char* group, const char* item, const char* command, const char* icon, int cmo);

// Writes the uninstall data; the run's changes are then final (files replaced
// are removed from where they were set aside).
BOOL FStoreUninstallData(const char* path);
// Puts back everything the toolkit changed in this run, newest first: removes
// the directories, files and group items made, renames files to their names
// again and restores the files replaced. FALSE, with a message for each, when
// something could not be put back.
BOOL FUndoInstall();

// Appends a line to the journal named by $ZELNAR_TOOLKITLOG.
void toolkitlog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
