// setup.cpp — the installer: asks for the install root, saves the host's POSIX
// subsystem files, copies the package, gives files their long names, records the
// install root in the registry, and makes the program-manager group. A run that
// fails after it began to change the system puts everything back as it was.
#include "setup.h"

#include "hostpath.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

char setupdir[PATHMAX];
char srcdir[PATHMAX];
char installroot[PATHMAX];
char syswin32[PATHMAX];

static const char* const dialoglib = "mscuistf.dll";
static constinit HWND hwndframe = nullptr;
static constinit HCURSOR savedcursor = nullptr;
static constinit HMODULE advapi = nullptr;
static constinit bool fatalshown = false;
static constinit bool installing = false;   // from the first rename until the uninstall data is stored
static constinit volatile sig_atomic_t interrupted = 0;   // ^C while installing
static struct sigaction savedinterrupt;

// A registry value this run set, with what it held before, and the keys it made.
struct regchange {
    const char* key;
    const char* name;
    bool existed;
    DWORD type;
    std::vector<BYTE> data;
};
static std::vector<regchange> regchanges;
static std::vector<std::string> keysmade;   // oldest first

struct copysection {
    const char* section;
    const char* dest;   // below the install root; null for the system directory
};

static constexpr copysection copysections[] = {
    {"Bin", "bin\\"},           {"Etc", "etc\\"},      {"Pubs", "pubs\\"}, {"Contrib", "contrib\\"},
    {"Share", "share\\"},       {"Mk", "share\\mk\\"}, {"Lib", "lib\\"},   {"Include", "h\\"},
    {"SysInclude", "h\\sys\\"}, {"PSXSS", nullptr},    {"BOOTSTRAP", ""},
};

struct namepair {
    const char* from;
    const char* to;
};

static constexpr namepair longnames[] = {
    {"bin\\_b500~1", "["},
    {"bin\\locale~1", "localedef"},
    {"bin\\strsig~1", "strsignal"},
    {"share\\more~1.hel", "more.help"},
};

static const namepair savedfiles[] = {
    {"PSXSS.EXE", "PSXSS.SAV"},
    {"PSXDLL.DLL", "PSXDLL.SAV"},
    {"POSIX.EXE", "POSIX.SAV"},
};

struct emptydir {
    const char* name;   // below the install root
    int cmo;
};

// tmp is every user's, as /tmp is: fc's edit files go there.
static constexpr emptydir emptydirs[] = {{"spool\\", 0}, {"spool\\mail\\", 0}, {"tmp\\", CMOPUBLIC}};

struct progmanitem {
    const char* name;
    const char* command;   // below the install root
    const char* icon;      // below the install root
};

static constexpr progmanitem progmanitems[] = {
    {"Zelnar sh", "bin\\sh -l", "sh.ico"},
    {"Zelnar Online Library", "pubs\\overview.pdf", "pdf.ico"},
    {"Zelnar Commands Reference", "pubs\\curef.pdf", "pdf.ico"},
    {"Uninstall", "uninstal.exe", "uninstal.ico"},
};

static const char* const uninstallname = "UNINSTAL.DAT";

constexpr int textlength(const char* s) {
    int n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

// Length of a relative path's directory part, its backslash included.
constexpr int dirlength(const char* s) {
    int n = 0;
    for (int k = 0; s[k] != '\0'; ++k)
        if (s[k] == '\\') n = k + 1;
    return n;
}

// The most that setup places behind the install root in one string: the copy
// list's destinations with a media name (8.3, 12 characters), the long names,
// the empty directories, the uninstall data, and each program item's command
// and icon text ("name,<root>icon", the root inside it).
constexpr int longestbehindroot() {
    constexpr int medianame = 12;
    int n = textlength("UNINSTAL.DAT");
    for (const copysection& c : copysections)
        if (c.dest != nullptr) n = std::max(n, textlength(c.dest) + medianame);
    for (const namepair& f : longnames)
        n = std::max({n, textlength(f.from), dirlength(f.from) + textlength(f.to)});
    for (const emptydir& d : emptydirs)
        n = std::max(n, textlength(d.name));
    for (const progmanitem& item : progmanitems)
        n = std::max({n, textlength(item.command), textlength(item.name) + 1 + textlength(item.icon)});
    return n;
}

const int maxrootlength = PATHMAX - 1 - longestbehindroot();

static const char* const regfunctions[] = {
    "RegCloseKey", "RegCreateKeyA", "RegDeleteKeyA", "RegOpenKeyA", "RegQueryValueA", "RegSetValueA",
};

static void endtoolkit() {
    TerminateFrame();
    TerminateInstall();
    if (advapi != nullptr) FreeLibrary(advapi);
    advapi = nullptr;
    hwndframe = nullptr;
}

[[noreturn]] static void endprogram(int status) {
    std::fflush(stdout);
    std::exit(status);
}

// a + b into out (PATHMAX); a path that does not fit is a toolkit failure.
static void joinpath(char* out, const char* a, const char* b) {
    if (std::snprintf(out, PATHMAX, "%s%s", a, b) >= PATHMAX) fatalexit();
}

static void fail(const char* fmt, const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "setup: ");
    std::fprintf(stderr, fmt, what);
    std::fprintf(stderr, "\n");
}

// Undoes the registry changes of this run, newest first; false when one stays.
static bool undoregistry() {
    bool ok = true;
    for (auto it = regchanges.rbegin(); it != regchanges.rend(); ++it) {
        HKEY key = nullptr;
        LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, it->key, &key);
        if (rc == ERROR_SUCCESS) {
            rc = it->existed ? RegSetValueExA(key, it->name, 0, it->type, it->data.data(),
                                              static_cast<DWORD>(it->data.size()))
                             : RegDeleteValueA(key, it->name);
            RegCloseKey(key);
        }
        if (rc != ERROR_SUCCESS && !(rc == ERROR_FILE_NOT_FOUND && !it->existed)) {
            fail("cannot put back the registry value %s", it->name);
            ok = false;
        }
    }
    for (auto it = keysmade.rbegin(); it != keysmade.rend(); ++it) {
        HKEY probe = nullptr;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, it->c_str(), &probe) != ERROR_SUCCESS)
            continue;   // never made: its creation failed on the way
        RegCloseKey(probe);
        LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            fail("cannot remove the registry key %s", it->c_str());
            ok = false;
        }
    }
    regchanges.clear();
    keysmade.clear();
    return ok;
}

static void oninterrupt(int) {
    interrupted = 1;
}

// While the install changes the system, ^C is recorded, so that it stops the
// install between two steps (the copy stops at once) and the run is put back,
// never left half done.
static void holdinterrupts() {
    interrupted = 0;
    struct sigaction sa = {};
    sa.sa_handler = oninterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &savedinterrupt);
}

static void releaseinterrupts() {
    sigaction(SIGINT, &savedinterrupt, nullptr);
}

// After a failure: puts back what this run changed, when it changed anything,
// and says in dialog 400 what became of the system.
static void rollback() {
    if (!installing) {
        FSetSymbolValue("FailureText", "Nothing on this system was changed.");
        return;
    }
    installing = false;
    bool ok = undoregistry();
    ok = FUndoInstall() && ok;
    FSetSymbolValue("FailureText",
                    ok ? "Everything it had changed is put back as it was, and the POSIX subsystem\n"
                         "files have their own names again: setup can be run again."
                       : "It could not put back all it had changed: the messages above name what is left.");
    releaseinterrupts();
}

// Reads a symbol; a value that does not fit the buffer is fatal.
static void getsymbol(const char* name, char* buf, int size) {
    if (CbGetSymbolValue(name, buf, size) >= size) {
        MessageBoxA(hwndframe, "Buffer Overflow", "MS-Setup Error", MB_OK | MB_ICONHAND);
        fatalexit();
    }
}

static void setsymbol(const char* name, const char* value) {
    if (!FSetSymbolValue(name, value)) fatalexit();
}

// Hands pending window messages on; a request to quit is fatal.
static void dispatchmessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) fatalexit();
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int eventsum(const char* event) {
    int first = static_cast<signed char>(event[0]);
    int second = event[0] != '\0' ? static_cast<signed char>(event[1]) : 0;
    return static_cast<short>(first + second);
}

int showdialog(unsigned id, const char* procedure, unsigned helpid, const char* helpprocedure) {
    if (!FDoDialogExt(hwndframe, dialoglib, id, procedure, helpid, helpprocedure)) fatalexit();
    dispatchmessages();
    char event[16] = {0};
    getsymbol("DLGEVENT", event, sizeof event);
    return eventsum(event);
}

void popdialogs(int n) {
    if (!FKillNDialogs(n)) fatalexit();
    dispatchmessages();
}

void fatalexit() {
    FRestoreCursor(savedcursor);
    rollback();
    if (!fatalshown) {
        fatalshown = true;
        popdialogs(-1);
        for (;;) {
            int ev = showdialog(400, "FInfo0DlgProc", 0, nullptr);
            if (ev == EVCANCEL || ev == EVCONTINUE) break;
        }
        popdialogs(1);
    }
    endtoolkit();
    endprogram(EXITFAILED);
}

void quitdialog() {
    for (;;) {
        int ev = showdialog(200, "FQuitDlgProc", 900, "FHelpDlgProc");
        if (ev == EVCANCEL || ev == EVCONTINUE) {
            popdialogs(1);
            return;
        }
        if (ev == EVEXIT) {
            popdialogs(-1);
            endtoolkit();
            endprogram(EXITFAILED);
        }
    }
}

// The last character of a path under the multi-byte rules, or null when empty.
static char* lastchar(char* path) {
    char* last = nullptr;
    for (char* p = path; *p != '\0'; p = CharNextA(p))
        last = p;
    return last;
}

static bool isbackslash(const char* c) {
    return c != nullptr && *c == '\\' && CharNextA(c) == c + 1;
}

bool withslash(char* path) {
    if (isbackslash(lastchar(path))) return true;
    size_t n = std::strlen(path);
    if (n + 2 > static_cast<size_t>(PATHMAX)) return false;
    path[n] = '\\';
    path[n + 1] = '\0';
    return true;
}

void withoutslash(char* path) {
    char* last = lastchar(path);
    if (isbackslash(last)) *last = '\0';
}

const char* toposixpath(const char* path) {
    static char buf[PATHMAX];
    size_t n = 0;
    const char* p = path;
    const char* colon = std::strchr(path, ':');
    if (colon != nullptr) {
        buf[n++] = '/';
        buf[n++] = '/';
        if (colon > path) buf[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(colon[-1])));
        p = colon + 1;
    }
    while (*p != '\0') {
        const char* next = CharNextA(p);
        size_t len = static_cast<size_t>(next - p);
        if (n + len >= sizeof buf) break;
        if (len == 1 && *p == '\\')
            buf[n++] = '/';
        else
            for (size_t k = 0; k < len; ++k)
                buf[n++] = p[k];
        p = next;
    }
    buf[n] = '\0';
    return buf;
}

bool fromposixpath(const char* path, char* out) {
    if (path[0] != '/' || path[1] != '/' || !std::isalpha(static_cast<unsigned char>(path[2])) ||
        (path[3] != '/' && path[3] != '\0'))
        return false;
    size_t n = 0;
    out[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[2])));
    out[n++] = ':';
    out[n++] = '\\';
    for (const char* p = path[3] == '/' ? path + 4 : path + 3; *p != '\0'; ++p) {
        if (n + 1 >= static_cast<size_t>(PATHMAX)) return false;
        out[n++] = *p == '/' ? '\\' : *p;
    }
    out[n] = '\0';
    return true;
}

int setregvalue(HKEY key, const char* name, const char* text) {
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return 1;
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1));
    return rc != ERROR_SUCCESS ? 1 : 0;
}

// Creates or opens a key of HKEY_LOCAL_MACHINE, noting the keys on its way that
// were not there; a key that cannot be created ends the program at once with
// status 3, after the run's changes are put back.
static HKEY createkey(const char* subkey) {
    std::string path;
    for (const char* p = subkey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            HKEY probe = nullptr;
            if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &probe) == ERROR_SUCCESS)
                RegCloseKey(probe);
            else
                keysmade.push_back(path);
        }
        if (*p == '\0') break;
        path += *p;
    }
    HKEY key = nullptr;
    DWORD disposition;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, &disposition) != ERROR_SUCCESS) {
        rollback();
        endprogram(EXITNOKEY);
    }
    return key;
}

// Sets a value of the key named keyname, keeping what it held for a rollback;
// a value that cannot be set is fatal.
static void recordvalue(HKEY key, const char* keyname, const char* name, const char* text) {
    regchange change = {keyname, name, false, 0, {}};
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &change.type, nullptr, &size) == ERROR_SUCCESS) {
        change.data.resize(size);
        change.existed =
            RegQueryValueExA(key, name, nullptr, &change.type, change.data.data(), &size) == ERROR_SUCCESS;
        change.data.resize(size);
    }
    if (setregvalue(key, name, text) != 0) {
        fail("cannot write the registry value %s", name);
        RegCloseKey(key);
        fatalexit();
    }
    regchanges.push_back(std::move(change));
}

// Dialog 6400: the path entered cannot be used, and why.
static void baddirdialog(const char* reason, const char* entry) {
    FSetSymbolValue("BadDirReason", reason);
    FSetSymbolValue("BadDirEntry", entry);
    for (;;) {
        int ev = showdialog(6400, "FInfo0DlgProc", 0, nullptr);
        if (ev == EVCANCEL || ev == EVCONTINUE) {
            popdialogs(1);
            return;
        }
        if (ev == EVEXIT) quitdialog();
    }
}

// Why an entry cannot be an install root, or null when it can.
static const char* rootproblem(const std::string& entry) {
    static char toolong[96];
    const char* e = entry.c_str();
    if (entry.empty()) return "nothing was entered";
    if (!std::isalpha(static_cast<unsigned char>(e[0])) || e[1] != ':' || e[2] != '\\')
        return "it does not start with a drive letter, a colon and a backslash";
    int length = static_cast<int>(entry.size()) + (entry.back() == '\\' ? 0 : 1);
    if (length > maxrootlength) {
        std::snprintf(toolong, sizeof toolong,
                      "it is too long: an install directory has at most %d characters", maxrootlength - 1);
        return toolong;
    }
    if (!FValidDir(e)) return "it holds a character or a name that a directory cannot have";
    return nullptr;
}

// Whether installroot and the source directory are one directory, or one lies
// inside the other, judged on their full names on this host.
static const char* sourceproblem() {
    char root[PATHMAX], source[PATHMAX];
    DWORD r = GetFullPathNameA(installroot, PATHMAX, root, nullptr);
    DWORD s = GetFullPathNameA(srcdir, PATHMAX, source, nullptr);
    if (r == 0 || r >= static_cast<DWORD>(PATHMAX) || s == 0 || s >= static_cast<DWORD>(PATHMAX) ||
        !withslash(root) || !withslash(source))
        return std::strcmp(installroot, srcdir) == 0 ? "it is the directory setup copies the package from"
                                                     : nullptr;
    if (std::strncmp(root, source, std::strlen(source)) == 0)
        return std::strlen(root) == std::strlen(source)
                   ? "it is the directory setup copies the package from"
                   : "it lies inside the directory setup copies the package from";
    if (std::strncmp(source, root, std::strlen(root)) == 0)
        return "the directory setup copies the package from lies inside it";
    return nullptr;
}

static bool askinstallroot() {
    char text[PATHMAX];
    std::memcpy(text, installroot, PATHMAX);
    withoutslash(text);
    setsymbol("EditTextIn", text);
    setsymbol("EditFocus", "END");
    for (;;) {
        int ev = showdialog(300, "FEditDlgProc", 900, "FHelpDlgProc");
        if (ev == EVEXIT) {
            quitdialog();
            continue;
        }
        if (ev == EVCANCEL || ev == EVBACK) {
            popdialogs(1);
            return false;
        }
        // The whole entry, however long, so that dialog 6400 can repeat it.
        std::string entry(static_cast<size_t>(CbGetSymbolValue("EditTextOut", nullptr, 0)), '\0');
        CbGetSymbolValue("EditTextOut", entry.data(), static_cast<int>(entry.size()) + 1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
            entry.pop_back();
        const char* reason = rootproblem(entry);
        if (reason != nullptr) {
            baddirdialog(reason, entry.c_str());
            continue;
        }
        std::snprintf(installroot, PATHMAX, "%s", entry.c_str());
        withslash(installroot);
        reason = sourceproblem();
        if (reason != nullptr) {
            baddirdialog(reason, entry.c_str());
            continue;
        }
        popdialogs(1);
        return true;
    }
}

// Ends the install as a failure when ^C was pressed since the last step.
static void stepdone() {
    if (interrupted) {
        fail("%s", "stopped by an interrupt");
        fatalexit();
    }
}

static void install() {
    char path[PATHMAX];
    holdinterrupts();
    installing = true;
    for (const namepair& f : savedfiles) {
        // A saved file left by a run that could not clean up holds the host's
        // own file: it is kept, never written over.
        char saved[PATHMAX];
        joinpath(saved, syswin32, f.to);
        if (FDoesFileExist(saved, 0)) continue;
        joinpath(path, syswin32, f.from);
        if (YnrcBackupFile(path, f.to, 0) == YNRCERR) fatalexit();
    }
    stepdone();
    if (GrcCopyFilesInCopyList(HinstFrame()) != 0) fatalexit();
    for (const namepair& f : longnames) {
        joinpath(path, installroot, f.from);
        if (YnrcBackupFile(path, f.to, 0) == YNRCERR) fatalexit();
    }
    stepdone();
    for (const emptydir& dir : emptydirs) {
        joinpath(path, installroot, dir.name);
        if (!FCreateDir(path, dir.cmo)) fatalexit();
    }
    stepdone();

    static const char* const rootkey = "SOFTWARE\\Quorrin\\Zelnar";
    static const char* const envkey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    HKEY key = createkey(rootkey);
    recordvalue(key, rootkey, "InstallRoot", toposixpath(installroot));
    joinpath(path, installroot, "bin");
    recordvalue(key, rootkey, "_CS_PATH", toposixpath(path));
    RegCloseKey(key);
    key = createkey(envkey);
    recordvalue(key, envkey, "_POSIX_TERM", "on");
    RegCloseKey(key);
    stepdone();

    showdialog(5000, "FModelessDlgProc", 0, nullptr);
    savedcursor = HShowWaitCursor();
    if (!FCreateProgManGroup("Zelnar", "", 1) || !FShowProgManGroup("Zelnar", "1", 1)) fatalexit();
    for (const progmanitem& item : progmanitems) {
        char command[PATHMAX], icon[PATHMAX], iconpath[PATHMAX];
        joinpath(command, installroot, item.command);
        joinpath(iconpath, installroot, item.icon);
        if (std::snprintf(icon, PATHMAX, "%s,%s", item.name, iconpath) >= PATHMAX) fatalexit();
        if (!FCreateProgManItem("Zelnar", item.name, command, icon, CMOOVERWRITE)) fatalexit();
    }
    FRestoreCursor(savedcursor);
    popdialogs(1);
    stepdone();
}

// The install root of a completed install, when there is one: the registry
// names it and its uninstall data is there.
static bool previousinstall(char* root) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorrin\\Zelnar", &key) != ERROR_SUCCESS) return false;
    char value[PATHMAX];
    DWORD type = 0, size = PATHMAX - 1;
    LONG rc = RegQueryValueExA(key, "InstallRoot", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    value[size] = '\0';
    char data[PATHMAX];
    return fromposixpath(value, root) && withslash(root) &&
           std::snprintf(data, PATHMAX, "%s%s", root, uninstallname) < PATHMAX && FValidPath(data) &&
           FDoesFileExist(data, 0);
}

// A word of a command line for the shell: quoted unless it is plain.
static std::string shellword(const char* text) {
    static const char plain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:=@%";
    if (*text != '\0' && std::strspn(text, plain) == std::strlen(text)) return text;
    std::string q = "'";
    for (const char* p = text; *p != '\0'; ++p)
        q += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return q + "'";
}

// The closing notice: where the package went on this host and how to start its
// shell there, with the settings of this host that the shell needs as well.
static void completedialog() {
    char host[4096];
    if (!hostpathof(installroot, host, sizeof host))
        std::snprintf(host, sizeof host, "%s", toposixpath(installroot));
    std::string start;
    for (const char* name : {"ZELNAR_DRIVES", "ZELNAR_REGISTRY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') start += std::string(name) + "=" + shellword(value) + " ";
    }
    start += shellword((std::string(host) + "bin/sh").c_str()) + " -l";
    setsymbol("InstallRootText", installroot);
    setsymbol("HostRootText", host);
    setsymbol("StartText", start.c_str());
    // The install is complete: a notice that cannot be shown does not undo it.
    if (FDoDialogExt(hwndframe, dialoglib, 7000, "FModelessDlgProc", 0, nullptr)) FKillNDialogs(1);
}

int setupmain(const char* cmdline) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    if (hwndframe == nullptr) {
        int made = InitializeFrame(cmdline);
        if (made == -1) return EXITINSTALLED;   // the usage was asked for and shown: nothing failed
        if (made == 0) {
            endtoolkit();
            return EXITFAILED;
        }
        hwndframe = HwndFrame();
    }
    if (!FInitializeInstall(HinstFrame(), hwndframe)) {
        endtoolkit();
        return EXITFAILED;
    }
    UINT oldmode = SetErrorMode(SEM_FAILCRITICALERRORS);
    char cwd[PATHMAX];
    bool havecwd = _getcwd(cwd, PATHMAX) != nullptr;
    SetErrorMode(oldmode);
    if (!havecwd) fatalexit();
    OemToCharA(cwd, setupdir);
    if (!withslash(setupdir)) fatalexit();

    advapi = LoadLibraryA("ADVAPI32.DLL");
    bool haveregistry = advapi != nullptr;
    for (const char* name : regfunctions)
        if (haveregistry && GetProcAddress(advapi, name) == nullptr) haveregistry = false;
    if (!haveregistry) {
        endtoolkit();
        return EXITFAILED;
    }

    if (!FSetBitmap(dialoglib, 1)) fatalexit();
    SetWindowTextA(hwndframe, "KRV Commands and Utilities Setup");
    char inf[PATHMAX];
    joinpath(inf, setupdir, "krvpckg.inf");
    if (!FOpenInf(inf)) fatalexit();
    std::snprintf(installroot, PATHMAX, "%s", "C:\\Zelnar\\");
    getsymbol("STF_SRCDIR", srcdir, PATHMAX);

    for (;;) {
        int ev = showdialog(100, "FInfoDlgProc", 900, "FHelpDlgProc");
        if (ev == EVCONTINUE) break;
        if (ev == EVCANCEL || ev == EVEXIT) quitdialog();
    }
    popdialogs(1);

    char windir[PATHMAX];
    UINT n = GetWindowsDirectoryA(windir, PATHMAX);
    if (n == 0 || n >= static_cast<UINT>(PATHMAX) || !withslash(windir)) fatalexit();
    joinpath(syswin32, windir, "system32\\");
    char previousroot[PATHMAX];
    if (previousinstall(previousroot)) {
        setsymbol("PreviousRoot", previousroot);
        for (;;) {
            int ev = showdialog(1007, "FInfo0DlgProc", 0, nullptr);
            if (ev == EVCANCEL || ev == EVCONTINUE || ev == EVEXIT) break;
        }
        popdialogs(-1);
        endtoolkit();
        return EXITFAILED;
    }

    while (!askinstallroot()) {}

    savedcursor = HShowWaitCursor();
    ResetCopyList();
    for (const copysection& s : copysections) {
        char dest[PATHMAX];
        if (s.dest == nullptr)
            joinpath(dest, syswin32, "");
        else
            joinpath(dest, installroot, s.dest);
        if (!FAddSectionFilesToCopyList(s.section, srcdir, dest)) fatalexit();
    }
    for (int k = 0; k < 4; ++k)
        if (!FAddToBillboardList(dialoglib, 5000, "FModelessDlgProc", 5)) fatalexit();
    ProSetPos(155, 130);
    FRestoreCursor(savedcursor);

    install();

    FreeLibrary(advapi);
    advapi = nullptr;
    char uninstall[PATHMAX];
    joinpath(uninstall, installroot, uninstallname);
    if (!FStoreUninstallData(uninstall)) fatalexit();
    releaseinterrupts();
    installing = false;
    regchanges.clear();
    keysmade.clear();
    completedialog();
    endtoolkit();
    std::fflush(stdout);
    return EXITINSTALLED;
}
