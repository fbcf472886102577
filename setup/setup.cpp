// setup.cpp — the installer: asks for the install root, saves the host's POSIX
// subsystem files, copies the package, gives files their long names, records the
// install root in the registry, and makes the program-manager group.
#include "setup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char setupdir[PATHMAX];
char srcdir[PATHMAX];
char installroot[PATHMAX];
char syswin32[PATHMAX];

static const char* const dialoglib = "mscuistf.dll";
static constinit HWND hwndframe = nullptr;
static constinit HCURSOR savedcursor = nullptr;
static constinit HMODULE advapi = nullptr;
static constinit bool fatalshown = false;

struct copysection {
    const char* section;
    const char* dest;  // below the install root; null for the system directory
};

static const copysection copysections[] = {
    {"Bin", "bin\\"},         {"Etc", "etc\\"},           {"Pubs", "pubs\\"},
    {"Contrib", "contrib\\"}, {"Share", "share\\"},       {"Mk", "share\\mk\\"},
    {"Lib", "lib\\"},         {"Include", "h\\"},         {"SysInclude", "h\\sys\\"},
    {"PSXSS", nullptr},       {"BOOTSTRAP", ""},
};

struct namepair {
    const char* from;
    const char* to;
};

static const namepair longnames[] = {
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

static const char* const emptydirs[] = {"spool\\", "spool\\mail\\", "tmp\\"};

struct progmanitem {
    const char* name;
    const char* command;  // below the install root
    const char* icon;     // below the install root
};

static const progmanitem progmanitems[] = {
    {"Zelnar sh", "bin\\sh -l", "sh.ico"},
    {"Zelnar Online Library", "pubs\\overview.pdf", "pdf.ico"},
    {"Zelnar Commands Reference", "pubs\\curef.pdf", "pdf.ico"},
    {"Uninstall", "uninstal.exe", "uninstal.ico"},
};

static const char* const regfunctions[] = {
    "RegCloseKey", "RegCreateKeyA", "RegDeleteKeyA", "RegOpenKeyA", "RegQueryValueA", "RegSetValueA",
};

static void endtoolkit() {
    TerminateFrame();
    TerminateInstall();
    if (advapi != nullptr)
        FreeLibrary(advapi);
    advapi = nullptr;
    hwndframe = nullptr;
}

[[noreturn]] static void endprogram(int status) {
    std::fflush(stdout);
    std::exit(status);
}

// a + b into out (PATHMAX); a path that does not fit is a toolkit failure.
static void joinpath(char* out, const char* a, const char* b) {
    if (std::snprintf(out, PATHMAX, "%s%s", a, b) >= PATHMAX)
        fatalexit();
}

// Reads a symbol; a value that does not fit the buffer is fatal.
static void getsymbol(const char* name, char* buf, int size) {
    if (CbGetSymbolValue(name, buf, size) >= size) {
        MessageBoxA(hwndframe, "Buffer Overflow", "MS-Setup Error", MB_OK | MB_ICONHAND);
        fatalexit();
    }
}

static void setsymbol(const char* name, const char* value) {
    if (!FSetSymbolValue(name, value))
        fatalexit();
}

// Hands pending window messages on; a request to quit is fatal.
static void dispatchmessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            fatalexit();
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
    if (!FDoDialogExt(hwndframe, dialoglib, id, procedure, helpid, helpprocedure))
        fatalexit();
    dispatchmessages();
    char event[16] = {0};
    getsymbol("DLGEVENT", event, sizeof event);
    return eventsum(event);
}

void popdialogs(int n) {
    if (!FKillNDialogs(n))
        fatalexit();
    dispatchmessages();
}

void fatalexit() {
    FRestoreCursor(savedcursor);
    if (!fatalshown) {
        fatalshown = true;
        popdialogs(-1);
        for (;;) {
            int ev = showdialog(400, "FInfo0DlgProc", 0, nullptr);
            if (ev == EVCANCEL || ev == EVCONTINUE)
                break;
        }
        popdialogs(1);
    }
    endtoolkit();
    endprogram(0);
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
            endprogram(0);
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
    if (isbackslash(lastchar(path)))
        return true;
    size_t n = std::strlen(path);
    if (n + 2 > static_cast<size_t>(PATHMAX))
        return false;
    path[n] = '\\';
    path[n + 1] = '\0';
    return true;
}

void withoutslash(char* path) {
    char* last = lastchar(path);
    if (isbackslash(last))
        *last = '\0';
}

const char* toposixpath(const char* path) {
    static char buf[PATHMAX];
    size_t n = 0;
    const char* p = path;
    const char* colon = std::strchr(path, ':');
    if (colon != nullptr) {
        buf[n++] = '/';
        buf[n++] = '/';
        if (colon > path)
            buf[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(colon[-1])));
        p = colon + 1;
    }
    while (*p != '\0') {
        const char* next = CharNextA(p);
        size_t len = static_cast<size_t>(next - p);
        if (n + len >= sizeof buf)
            break;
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

int setregvalue(HKEY key, const char* name, const char* text) {
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return 1;
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1));
    return rc != ERROR_SUCCESS ? 1 : 0;
}

// Creates or opens a key of HKEY_LOCAL_MACHINE; a key that cannot be created
// ends the program at once with status 3.
static HKEY createkey(const char* subkey) {
    HKEY key = nullptr;
    DWORD disposition;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS)
        endprogram(3);
    return key;
}

// Dialog 6400: the path entered cannot be used.
static void baddirdialog() {
    for (;;) {
        int ev = showdialog(6400, "FInfo0DlgProc", 0, nullptr);
        if (ev == EVCANCEL || ev == EVCONTINUE) {
            popdialogs(1);
            return;
        }
        if (ev == EVEXIT)
            quitdialog();
    }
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
        char entered[PATHMAX];
        getsymbol("EditTextOut", entered, PATHMAX);
        if (entered[0] == '\0' || !FValidDir(entered) || !withslash(entered) ||
            std::strlen(entered) + ROOTROOM >= static_cast<size_t>(PATHMAX)) {
            baddirdialog();
            continue;
        }
        std::memcpy(installroot, entered, PATHMAX);
        if (std::strcmp(installroot, srcdir) == 0) {
            baddirdialog();
            continue;
        }
        popdialogs(1);
        return true;
    }
}

static void install() {
    char path[PATHMAX];
    for (const namepair& f : savedfiles) {
        joinpath(path, syswin32, f.from);
        if (YnrcBackupFile(path, f.to, 0) == YNRCERR)
            fatalexit();
    }
    if (GrcCopyFilesInCopyList(HinstFrame()) != 0)
        fatalexit();
    for (const namepair& f : longnames) {
        joinpath(path, installroot, f.from);
        if (YnrcBackupFile(path, f.to, 0) == YNRCERR)
            fatalexit();
    }
    for (const char* dir : emptydirs) {
        joinpath(path, installroot, dir);
        if (!FCreateDir(path, 0))
            fatalexit();
    }

    HKEY key = createkey("SOFTWARE\\Quorrin\\Zelnar");
    setregvalue(key, "InstallRoot", toposixpath(installroot));
    joinpath(path, installroot, "bin");
    setregvalue(key, "_CS_PATH", toposixpath(path));
    RegCloseKey(key);
    key = createkey("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
    setregvalue(key, "_POSIX_TERM", "on");
    RegCloseKey(key);

    showdialog(5000, "FModelessDlgProc", 0, nullptr);
    savedcursor = HShowWaitCursor();
    if (!FCreateProgManGroup("Zelnar", "", 1) || !FShowProgManGroup("Zelnar", "1", 1))
        fatalexit();
    for (const progmanitem& item : progmanitems) {
        char command[PATHMAX], icon[PATHMAX], iconpath[PATHMAX];
        joinpath(command, installroot, item.command);
        joinpath(iconpath, installroot, item.icon);
        if (std::snprintf(icon, PATHMAX, "%s,%s", item.name, iconpath) >= PATHMAX)
            fatalexit();
        if (!FCreateProgManItem("Zelnar", item.name, command, icon, CMOOVERWRITE))
            fatalexit();
    }
    FRestoreCursor(savedcursor);
    popdialogs(1);
}

int setupmain(const char* cmdline) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    if (hwndframe == nullptr) {
        int made = InitializeFrame(cmdline);
        if (made == -1)
            return 0;
        if (made == 0) {
            endtoolkit();
            return 0;
        }
        hwndframe = HwndFrame();
    }
    if (!FInitializeInstall(HinstFrame(), hwndframe)) {
        endtoolkit();
        return 0;
    }
    UINT oldmode = SetErrorMode(SEM_FAILCRITICALERRORS);
    char cwd[PATHMAX];
    bool havecwd = _getcwd(cwd, PATHMAX) != nullptr;
    SetErrorMode(oldmode);
    if (!havecwd)
        fatalexit();
    OemToCharA(cwd, setupdir);
    if (!withslash(setupdir))
        fatalexit();

    advapi = LoadLibraryA("ADVAPI32.DLL");
    bool haveregistry = advapi != nullptr;
    for (const char* name : regfunctions)
        if (haveregistry && GetProcAddress(advapi, name) == nullptr)
            haveregistry = false;
    if (!haveregistry) {
        endtoolkit();
        return 0;
    }

    if (!FSetBitmap(dialoglib, 1))
        fatalexit();
    SetWindowTextA(hwndframe, "KRV Commands and Utilities Setup");
    char inf[PATHMAX];
    joinpath(inf, setupdir, "krvpckg.inf");
    if (!FOpenInf(inf))
        fatalexit();
    std::snprintf(installroot, PATHMAX, "%s", "C:\\Zelnar\\");
    getsymbol("STF_SRCDIR", srcdir, PATHMAX);

    for (;;) {
        int ev = showdialog(100, "FInfoDlgProc", 900, "FHelpDlgProc");
        if (ev == EVCONTINUE)
            break;
        if (ev == EVCANCEL || ev == EVEXIT)
            quitdialog();
    }
    popdialogs(1);

    char windir[PATHMAX];
    UINT n = GetWindowsDirectoryA(windir, PATHMAX);
    if (n == 0 || n >= static_cast<UINT>(PATHMAX) || !withslash(windir))
        fatalexit();
    joinpath(syswin32, windir, "system32\\");
    bool previous = false;
    for (const namepair& f : savedfiles) {
        char saved[PATHMAX];
        joinpath(saved, syswin32, f.to);
        if (FValidPath(saved) && FDoesFileExist(saved, 0))
            previous = true;
    }
    if (previous) {
        for (;;) {
            int ev = showdialog(1007, "FInfo0DlgProc", 0, nullptr);
            if (ev == EVCANCEL || ev == EVCONTINUE || ev == EVEXIT)
                break;
        }
        popdialogs(-1);
        endtoolkit();
        return 0;
    }

    while (!askinstallroot()) {
    }

    savedcursor = HShowWaitCursor();
    ResetCopyList();
    for (const copysection& s : copysections) {
        char dest[PATHMAX];
        if (s.dest == nullptr)
            joinpath(dest, syswin32, "");
        else
            joinpath(dest, installroot, s.dest);
        if (!FAddSectionFilesToCopyList(s.section, srcdir, dest))
            fatalexit();
    }
    for (int k = 0; k < 4; ++k)
        if (!FAddToBillboardList(dialoglib, 5000, "FModelessDlgProc", 5))
            fatalexit();
    ProSetPos(155, 130);
    FRestoreCursor(savedcursor);

    install();

    FreeLibrary(advapi);
    advapi = nullptr;
    char uninstall[PATHMAX];
    joinpath(uninstall, installroot, "UNINSTAL.DAT");
    if (!FStoreUninstallData(uninstall))
        fatalexit();
    endtoolkit();
    std::fflush(stdout);
    return 0;
}
