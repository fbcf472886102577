// toolkit.cpp — the Setup Toolkit of toolkit.h on this host.
#include "toolkit.h"

#include "hostpath.h"
#include "internal.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Runs an installation on a text console: dialogs become printed texts with typed answers, and the
// copy, directory and program-manager calls become file operations on host paths. InitializeFrame
// comes first and FInitializeInstall second, since dialogs need the frame and the copy needs a
// started install. FOpenInf loads the sections, FAddSectionFilesToCopyList turns them into pairs
// of source and destination, and GrcCopyFilesInCopyList works through these. Dialog texts and
// results pass through the symbols table. New directories, copies, backups and group edits enter
// the journal, which FUndoInstall plays backwards and FStoreUninstallData gives up once
// uninstallrecord is written.
struct framewindow {
    char title[256];
};

// Counts nested wait cursors: HShowWaitCursor adds one and FRestoreCursor takes one off, but not
// below zero.
struct cursorstate {
    int depth;
};

// The one window there is. Its address serves as the HWND, and calls that take a window compare
// against it.
static framewindow frame;
// Set by InitializeFrame only after its arguments have proved good, and cleared by TerminateFrame.
static bool framemade = false;
static bool installstarted = false;
static FILE* answers = nullptr;                     // the answers file, or null for standard input
static std::deque<std::string> pending;             // lines read ahead by the copy's stop check
static volatile sig_atomic_t copyinterrupted = 0;   // ^C during the copy

// Orders section names without regard to case, so [Bin] and [BIN] share one key and a lookup may
// use either.
struct casefold {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// Names are case-sensitive here, unlike section names. A missing name reads as empty in
// CbGetSymbolValue and in dialog texts.
static std::map<std::string, std::string> symbols;
static std::map<std::string, std::vector<std::string>, casefold> infsections;
// Ids of the dialogs that are up, the newest at the back; only FKillNDialogs and TerminateFrame
// take them off.
static std::vector<unsigned> dialogstack;

struct copyentry {
    std::string source;   // host path
    std::string dest;     // host path
    std::string shown;    // destination as a Windows path
};
struct billboard {
    unsigned id;
    // Share of the files relative to the sum of the weights; FAddToBillboardList lets only
    // positive ones in.
    long weight;
};
static std::vector<copyentry> copylist;
static std::vector<billboard> billboards;
// Lines for FStoreUninstallData in the order things were done, each starting with its kind: dir,
// file, backup, group or item.
static std::vector<std::string> uninstallrecord;

// What this run changed, oldest first, so that FUndoInstall can put it back.
enum class undokind {
    // Undone by rmdir, so a directory that holds something else by then stays and counts as a
    // failure.
    dir,
    // Entered before the copy starts, so the path may hold a whole file, part of one or nothing.
    file,
    rename,
    group
};
struct undoentry {
    undokind kind;
    std::string path;    // host path: the directory or file made, a renamed file's new name, a group file
    std::string from;    // rename: the old name
    std::string aside;   // file, rename: where a file the run replaced was set aside, or empty
    bool existed;        // group: the group file was there before
    std::vector<std::string> lines;   // group: its lines before
};
static std::vector<undoentry> journal;

// Does nothing unless ZELNAR_TOOLKITLOG names a file. The file is opened and closed on each call,
// so the lines written so far survive if the program dies. errno may change here, so callers that
// need it read it first.
void toolkitlog(const char* fmt, ...) {
    const char* file = std::getenv("ZELNAR_TOOLKITLOG");
    if (file == nullptr || *file == '\0') return;
    FILE* f = std::fopen(file, "a");
    if (f == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// Frame and engine.

static void usage(FILE* to) {
    std::fprintf(to, "usage: setup [-s SRCDIR] [-a ANSWERS]\n"
                     "  -s SRCDIR   directory holding the package (default: the current directory)\n"
                     "  -a ANSWERS  file of dialog answers, one a line, in place of the terminal\n");
}

// Splits a command line at blanks; double quotes group.
static std::vector<std::string> splitcmdline(const char* cmdline) {
    std::vector<std::string> words;
    const char* p = cmdline != nullptr ? cmdline : "";
    // Quotes are dropped and may start inside a word: -s "C:\My Pkg" gives the words -s and C:\My
    // Pkg, and "" gives an empty word. An unclosed quote runs to the end, and a backslash has no
    // special meaning.
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0') break;
        std::string w;
        bool quoted = false;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
            if (*p == '"')
                quoted = !quoted;
            else
                w += *p;
        }
        words.push_back(w);
    }
    return words;
}

// Names are joined to a directory by plain appending, so it must end in a separator; an empty
// string becomes a single backslash.
static void withbackslash(std::string& dir) {
    if (dir.empty() || dir.back() != '\\') dir += '\\';
}

// A source directory given as a host path ("/tmp/pkg") takes the Windows form
// ("\tmp\pkg"); one with a drive letter stays as given.
static std::string winformof(const std::string& path) {
    std::string w = path;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

// Returns 1 when the frame is up, also on a repeated call, whose arguments are ignored; -1 when
// only the usage was asked for; 0 on a bad argument, an answers file that does not open or an
// unknown current directory.
int InitializeFrame(const char* cmdline) {
    if (framemade) return 1;
    std::vector<std::string> words = splitcmdline(cmdline);
    std::string srcdir, answerfile;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "-h" || w == "/?" || w == "-?" || w == "--help") {
            usage(stdout);
            return -1;
        }
        // An option that ends the line without its value fails this test and is reported as
        // unknown.
        if ((w == "-s" || w == "/s" || w == "/S" || w == "-a" || w == "/a" || w == "/A") &&
            i + 1 < words.size()) {
            (std::tolower(static_cast<unsigned char>(w[1])) == 's' ? srcdir : answerfile) = words[++i];
            continue;
        }
        std::fprintf(stderr, "setup: unknown argument %s\n", w.c_str());
        usage(stderr);
        return 0;
    }
    if (!answerfile.empty()) {
        answers = std::fopen(answerfile.c_str(), "r");
        if (answers == nullptr) {
            std::fprintf(stderr, "setup: cannot open %s: %s\n", answerfile.c_str(), std::strerror(errno));
            return 0;
        }
    } else {
        // Unbuffered, so that what poll reports waiting is all there is to read.
        std::setvbuf(stdin, nullptr, _IONBF, 0);
    }
    if (srcdir.empty()) {
        char cwd[256];
        if (_getcwd(cwd, sizeof cwd) == nullptr) return 0;
        srcdir = cwd;
    } else {
        srcdir = winformof(srcdir);
    }
    withbackslash(srcdir);
    symbols["STF_SRCDIR"] = srcdir;
    framemade = true;
    frame.title[0] = '\0';
    toolkitlog("frame %s", srcdir.c_str());
    return 1;
}

BOOL FInitializeInstall(HINSTANCE inst, HWND hwnd) {
    if (inst == nullptr || hwnd != &frame || !framemade) return FALSE;
    installstarted = true;
    toolkitlog("install");
    return TRUE;
}

HWND HwndFrame() {
    return framemade ? &frame : nullptr;
}

HINSTANCE HinstFrame() {
    return framemade ? frameinstance() : nullptr;
}

// Symbols, the copy list and the journal outlive the frame; TerminateInstall drops the last two. A
// second call does nothing.
void TerminateFrame() {
    if (!framemade) return;
    if (answers != nullptr) std::fclose(answers);
    answers = nullptr;
    framemade = false;
    dialogstack.clear();
    std::fflush(stdout);
    toolkitlog("terminate frame");
}

// Dropping the journal gives up the undo, so FUndoInstall has to run before this to have any
// effect.
void TerminateInstall() {
    if (!installstarted) return;
    installstarted = false;
    copylist.clear();
    billboards.clear();
    journal.clear();
    toolkitlog("terminate install");
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
    if (hwnd != &frame || !framemade) return FALSE;
    // A title is cut at 255 characters, which leaves room for the terminator.
    std::snprintf(frame.title, sizeof frame.title, "%s", text);
    std::printf("*** %s ***\n", frame.title);
    toolkitlog("title %s", frame.title);
    return TRUE;
}

BOOL FSetBitmap(const char* library, UINT resource) {
    HMODULE lib = LoadLibraryA(library);
    if (lib == nullptr || resource != 1) return FALSE;
    FreeLibrary(lib);
    toolkitlog("bitmap %s %u", library, resource);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Package description file.

static std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    // A line of nothing but blanks has no first character to keep and gives an empty string, which
    // FOpenInf skips.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Reads [section] headings with one entry a line below them; blank lines and lines starting with ;
// are skipped. A file that does not open leaves the sections loaded before, while a malformed one
// leaves none.
BOOL FOpenInf(const char* path) {
    char host[4096];
    if (!hostpathof(path, host, sizeof host)) return FALSE;
    FILE* f = std::fopen(host, "r");
    if (f == nullptr) {
        std::fprintf(stderr, "setup: cannot open the package description file %s: %s\n", path,
                     std::strerror(errno));
        return FALSE;
    }
    infsections.clear();
    // The pointer stays valid while more sections are added, because a std::map does not move its
    // elements.
    std::vector<std::string>* section = nullptr;
    char line[1024];
    bool ok = true;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string l = trim(line);
        if (l.empty() || l[0] == ';') continue;
        if (l[0] == '[') {
            // The shortest heading is one character in brackets; [] is refused.
            if (l.back() != ']' || l.size() < 3) {
                ok = false;
                break;
            }
            // This finds an existing section as well as making a new one, so a heading that comes
            // twice, whatever its letter case, adds to the same list.
            section = &infsections[l.substr(1, l.size() - 2)];
        } else if (section == nullptr) {
            ok = false;
            break;
        } else {
            section->push_back(l);
        }
    }
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "setup: %s is not a package description file\n", path);
        infsections.clear();
        return FALSE;
    }
    toolkitlog("inf %s", path);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Symbols.

int CbGetSymbolValue(const char* name, char* buf, int cb) {
    auto it = symbols.find(name);
    const std::string value = it != symbols.end() ? it->second : std::string();
    if (cb > 0) {
        size_t n = value.size() < static_cast<size_t>(cb) ? value.size() : static_cast<size_t>(cb) - 1;
        std::memcpy(buf, value.data(), n);
        buf[n] = '\0';
    }
    return static_cast<int>(value.size());
}

// An empty value is accepted; a null value and a null or empty name are refused.
BOOL FSetSymbolValue(const char* name, const char* value) {
    if (name == nullptr || *name == '\0' || value == nullptr) return FALSE;
    symbols[name] = value;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Dialogs.

// Reads the next line of the answers file or of standard input, lines starting
// with '#' skipped. False at the end of the answers.
static bool readline(std::string& out) {
    FILE* in = answers != nullptr ? answers : stdin;
    char* line = nullptr;
    size_t cap = 0;
    for (;;) {
        // The prompt ends without a newline, so without this flush it could stay in the buffer
        // while getline waits.
        std::fflush(stdout);
        ssize_t n = getline(&line, &cap, in);
        if (n < 0) {
            std::free(line);
            return false;
        }
        // Strips CR as well as LF, so an answers file with CRLF line ends gives the same words.
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        if (line[0] == '#') continue;
        out = line;
        std::free(line);
        return true;
    }
}

// The next answer: a line read ahead by the copy's stop check, or the next
// line. A scripted answer is shown in the transcript.
static bool readanswer(std::string& out) {
    // Lines that stoprequested took while looking for a stop come first, so the dialogs see them
    // in the order typed.
    if (!pending.empty()) {
        out = pending.front();
        pending.pop_front();
    } else if (!readline(out)) {
        return false;
    }
    // A terminal has echoed the line itself; in the other cases the transcript would lack the
    // answer.
    if (answers != nullptr || !isatty(0)) std::printf("%s\n", out.c_str());
    return true;
}

// A dialog's text with each "${Name}" replaced by the value of the symbol Name.
static std::string filled(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // A ${ without a closing brace is copied as it stands.
        const char* end = p[0] == '$' && p[1] == '{' ? std::strchr(p + 2, '}') : nullptr;
        if (end == nullptr) {
            out += *p;
            continue;
        }
        // An unknown name vanishes from the text. Values are not scanned again, so a ${ inside one
        // stays. With InstallRootText set to C:\Zelnar, "in ${InstallRootText}," becomes "in
        // C:\Zelnar,".
        auto it = symbols.find(std::string(p + 2, end));
        if (it != symbols.end()) out += it->second;
        p = end;
    }
    return out;
}

static void showtemplate(const dialogtemplate* tpl, const char* text) {
    std::printf("\n[%u] %s\n%s\n", tpl->id, tpl->title, filled(text).c_str());
}

// forid picks the wording and helpid the template. helpprocedure is looked up but not called; a
// name that is not exported means no help.
static void showhelp(UINT helpid, const char* helpprocedure, unsigned forid) {
    const dialogtemplate* tpl = finddialog(helpid);
    HMODULE lib = LoadLibraryA("mscuistf.dll");
    bool ok = tpl != nullptr && helpprocedure != nullptr && GetProcAddress(lib, helpprocedure) != nullptr;
    FreeLibrary(lib);
    if (!ok) {
        std::printf("No help is available.\n");
        return;
    }
    showtemplate(tpl, helptextfor(forid));
    std::printf("(continue) > ");
    std::string ignored;
    // The line is used up whatever it says, so an answers file needs one extra line after each
    // request for help.
    readanswer(ignored);
    toolkitlog("dialog %u help for %u", helpid, forid);
}

// Asks until the procedure sets an event, which ends up in the symbol DLGEVENT. Returns FALSE when
// the frame, procedure or template is missing or the answers run out; DLGEVENT then keeps its old
// value.
BOOL FDoDialogExt(HWND parent, const char* library, UINT id, const char* procedure, UINT helpid,
                  const char* helpprocedure) {
    if (parent != &frame || !framemade) return FALSE;
    HMODULE lib = LoadLibraryA(library);
    FARPROC found = lib != nullptr && procedure != nullptr ? GetProcAddress(lib, procedure) : nullptr;
    FreeLibrary(lib);
    const dialogtemplate* tpl = finddialog(id);
    if (found == nullptr || tpl == nullptr) return FALSE;
    dialogproc proc = reinterpret_cast<dialogproc>(found);
    // Showing the top dialog again must not stack it twice, or FKillNDialogs would need a higher
    // count to take it off.
    if (dialogstack.empty() || dialogstack.back() != id) dialogstack.push_back(id);
    toolkitlog("dialog %u %s", id, procedure);
    if (tpl->modeless) {
        showtemplate(tpl, tpl->text);
        symbols["DLGEVENT"] = "";
        return TRUE;
    }
    showtemplate(tpl, tpl->text);
    std::string edittext;
    if (tpl->edit) {
        // An EditTextIn that was not set comes out empty and is entered in the table as such.
        edittext = symbols["EditTextIn"];
        std::printf("  Directory: %s\n", edittext.c_str());
    }
    for (;;) {
        std::printf("(%s) > ", tpl->buttons);
        std::string answer;
        if (!readanswer(answer)) {
            std::printf("\n");
            std::fprintf(stderr, "setup: no answer left for dialog %u\n", id);
            toolkitlog("dialog %u no answer", id);
            return FALSE;
        }
        dialogcall call = {tpl, answer.c_str(), nullptr, nullptr, false};
        proc(&call);
        if (call.help) {
            showhelp(helpid, helpprocedure, id);
            showtemplate(tpl, tpl->text);
            if (tpl->edit) std::printf("  Directory: %s\n", edittext.c_str());
            continue;
        }
        if (call.event == nullptr) {
            std::printf("Answer one of: %s\n", tpl->buttons);
            continue;
        }
        // Null text means the user kept the directory shown, so EditTextOut gets that one.
        if (tpl->edit) symbols["EditTextOut"] = call.text != nullptr ? call.text : edittext;
        symbols["DLGEVENT"] = call.event;
        toolkitlog("event %u %s", id, call.event);
        return TRUE;
    }
}

BOOL FKillNDialogs(int n) {
    toolkitlog("kill %d", n);
    // A negative n takes all dialogs off; an n larger than the stack ends when the stack is empty.
    if (n < 0) dialogstack.clear();
    for (; n > 0 && !dialogstack.empty(); --n)
        dialogstack.pop_back();
    return TRUE;
}

static cursorstate cursor = {0};

HCURSOR HShowWaitCursor() {
    ++cursor.depth;
    toolkitlog("cursor wait");
    return &cursor;
}

BOOL FRestoreCursor(HCURSOR c) {
    if (c != nullptr && c->depth > 0) --c->depth;
    toolkitlog("cursor restore");
    return TRUE;
}

// ---------------------------------------------------------------------------
// Copy list.

// Creates a host directory with its missing parents. Each one made goes into the
// journal, and into the uninstall record when it lies below a drive: a drive
// itself is not the package's to remove.
static bool makedirsrecorded(const std::string& dir) {
    // Collected from the innermost up: with only /r/C present, /r/C/Zelnar/bin gives the path of
    // bin and then that of Zelnar. This has to come before makehostdirs, after which it can no
    // longer be told which ones were new.
    std::vector<std::string> missing;
    std::string d = dir;
    while (!d.empty() && d.back() == '/')
        d.pop_back();
    struct stat st;
    while (!d.empty() && stat(d.c_str(), &st) != 0) {
        missing.push_back(d);
        d.erase(d.find_last_of('/') == std::string::npos ? 0 : d.find_last_of('/'));
    }
    bool made = makehostdirs(dir.c_str());
    // Goes backwards, so parents are entered before their children and FUndoInstall, starting from
    // the end, removes the children first. Ending at the first absent one keeps the record right
    // when only some were made.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (stat(it->c_str(), &st) != 0) break;
        journal.push_back({undokind::dir, *it, "", "", false, {}});
        char w[4096];
        if (winpathof(it->c_str(), w, sizeof w) && w[1] == ':' && std::strlen(w) > 3)
            uninstallrecord.push_back(std::string("dir ") + w);
    }
    return made;
}

// Moves a file that the run is about to replace out of the way, beside it, so
// that FUndoInstall can put it back; aside is left empty when there is none.
// A directory in the way is not moved: false with EISDIR.
static bool setaside(const std::string& path, std::string& aside) {
    aside.clear();
    struct stat st;
    // lstat looks at a symbolic link itself, so a link is moved aside even when it points nowhere.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // Takes the first free name: path.~1, then path.~2, up to path.~999. Staying in the same
    // directory makes a plain rename enough.
    for (int k = 1; k < 1000; ++k) {
        std::string name = path + ".~" + std::to_string(k);
        if (lstat(name.c_str(), &st) == 0) continue;
        if (rename(path.c_str(), name.c_str()) != 0) return false;
        aside = name;
        return true;
    }
    errno = EEXIST;
    return false;
}

void ResetCopyList() {
    copylist.clear();
    billboards.clear();
}

static bool safeentry(const std::string& entry) {
    if (entry.empty() || entry[0] == '\\' || entry[0] == '/' || entry.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = entry.find_first_of("\\/", start);
        std::string part = entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

BOOL FAddSectionFilesToCopyList(const char* section, const char* srcdir, const char* destdir) {
    auto it = infsections.find(section);
    if (it == infsections.end()) {
        std::fprintf(stderr, "setup: the package description file has no section %s\n", section);
        return FALSE;
    }
    for (const std::string& entry : it->second) {
        if (!safeentry(entry)) {
            std::fprintf(stderr, "setup: section %s: bad file name %s\n", section, entry.c_str());
            return FALSE;
        }
        size_t slash = entry.find_last_of("\\/");
        std::string base = slash == std::string::npos ? entry : entry.substr(slash + 1);
        std::string src = std::string(srcdir) + entry, dst = std::string(destdir) + base;
        char hs[4096], hd[4096];
        if (!hostpathof(src.c_str(), hs, sizeof hs) || !hostpathof(dst.c_str(), hd, sizeof hd)) return FALSE;
        copylist.push_back({hs, hd, dst});
    }
    toolkitlog("section %s %s %s", section, srcdir, destdir);
    return TRUE;
}

BOOL FAddToBillboardList(const char* library, UINT id, const char* procedure, long weight) {
    HMODULE lib = LoadLibraryA(library);
    bool ok = lib != nullptr && GetProcAddress(lib, procedure) != nullptr;
    FreeLibrary(lib);
    const dialogtemplate* tpl = finddialog(id);
    // Only modeless templates fit, since the copy shows a billboard without waiting for an answer.
    // The weights must be positive for the shares to work out.
    if (!ok || tpl == nullptr || !tpl->modeless || weight <= 0) return FALSE;
    billboards.push_back({id, weight});
    toolkitlog("billboard %u %s %ld", id, procedure, weight);
    return TRUE;
}

void ProSetPos(int x, int y) {
    toolkitlog("gauge %d %d", x, y);
}

static bool isstop(const std::string& line) {
    return strcasecmp(trim(line).c_str(), "stop") == 0;
}

// True when the user asked to stop the copy: ^C, or a "stop" line, in any case,
// among the lines typed since the copy began. Other lines are kept as answers
// for the dialogs that follow. An answers file (or a file given as standard
// input) is read one line for each file copied, a terminal or pipe as far as
// it has lines waiting.
static bool stoprequested() {
    if (copyinterrupted) return true;
    struct stat st;
    // One line for each file ties a scripted stop to a point in the copy: with continue and stop
    // next in the file, the first file is copied and the second is not.
    bool oneline = answers != nullptr || (fstat(0, &st) == 0 && S_ISREG(st.st_mode));
    for (;;) {
        if (!oneline) {
            pollfd p = {0, POLLIN, 0};
            // The zero timeout makes poll return at once, so the copy does not wait for typing.
            if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return copyinterrupted != 0;
        }
        std::string next;
        // The end of the input is no request to stop; only ^C counts then.
        if (!readline(next)) return copyinterrupted != 0;
        if (isstop(next)) {
            if (answers != nullptr || !isatty(0)) std::printf("%s\n", next.c_str());
            return true;
        }
        pending.push_back(next);
        if (oneline) return false;
    }
}

// Only sets a flag, as little else is allowed in a signal handler; stoprequested and copyfile read
// it.
static void oncopyinterrupt(int) {
    copyinterrupted = 1;
}

// ^C stops the copy while it runs: the handler records it, and the read, write
// or open it interrupts returns, so the copy notices at once.
struct copyinterruptguard {
    struct sigaction old;
    copyinterruptguard() {
        // Clears a ^C left from an earlier copy, and does so before the handler is in place, so a
        // new one is not lost.
        copyinterrupted = 0;
        struct sigaction sa = {};
        sa.sa_handler = oncopyinterrupt;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART is left out on purpose: with it, a blocked read or write would start over
        // instead of returning EINTR.
        sa.sa_flags = 0;
        sigaction(SIGINT, &sa, &old);
    }
    // Runs on every return from the copy, so ^C has its earlier action again in the dialogs that
    // follow.
    ~copyinterruptguard() { sigaction(SIGINT, &old, nullptr); }
    copyinterruptguard(const copyinterruptguard&) = delete;
    copyinterruptguard& operator=(const copyinterruptguard&) = delete;
};

// A false return may leave part of dst behind; the journal entry made before the call lets
// FUndoInstall remove it.
static bool copyfile(const char* src, const char* dst) {
    int in = open(src, O_RDONLY);
    if (in < 0) return false;
    // True only for an EINTR after ^C; after other signals the call is simply made again.
    auto interrupted = [] { return errno == EINTR && copyinterrupted; };
    struct stat st;
    // Anything but a regular file is refused with EISDIR, which the caller reports as a missing
    // source.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        errno = EISDIR;
        return false;
    }
    // The umask may take bits off this mode; the fchmod at the end sets them in full.
    int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 07777);
    if (out < 0) {
        close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = read(in, buf, sizeof buf);
        if (got < 0 && errno == EINTR && !interrupted()) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may take fewer bytes than asked: if 40000 of 65536 go out, done becomes 40000 and
        // the next round writes the other 25536.
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = write(out, buf + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR && !interrupted()) continue;
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!ok) break;
    }
    // close can change errno, and the caller needs the one from the failed read or write.
    int saved = errno;
    close(in);
    if (fchmod(out, st.st_mode & 07777) != 0 || close(out) != 0) ok = false;
    errno = saved;
    return ok;
}

// Ends at the first failure or stop and leaves the files copied so far in place; the journal lets
// FUndoInstall take them back. An empty list gives GRCOKAY.
int GrcCopyFilesInCopyList(HINSTANCE inst) {
    if (inst == nullptr || !installstarted) return GRCWRITEFAILED;
    copyinterruptguard guard;
    long totalweight = 0;
    for (const billboard& b : billboards)
        totalweight += b.weight;
    size_t count = copylist.size(), nextboard = 0;
    long shownweight = 0;
    for (size_t i = 0; i < count; ++i) {
        const copyentry& e = copylist[i];
        // Each billboard is up for its share of the files, by weight.
        while (nextboard < billboards.size() &&
               static_cast<long>(i) * totalweight >= shownweight * static_cast<long>(count)) {
            // With weights 1 and 3 over 8 files, the first is shown at i = 0 and the second once i
            // * 4 reaches 1 * 8, at i = 2, so they get 2 and 6 files.
            const dialogtemplate* tpl = finddialog(billboards[nextboard].id);
            showtemplate(tpl, tpl->text);
            toolkitlog("billboard shown %u", tpl->id);
            shownweight += billboards[nextboard++].weight;
        }
        // Asked before anything is done for this file, so a stop here leaves only whole copies.
        if (stoprequested()) {
            std::printf("Copy stopped.\n");
            toolkitlog("copy stopped");
            return GRCUSERQUIT;
        }
        std::printf("Copying %s (%zu of %zu, %zu%%)\n", e.shown.c_str(), i + 1, count, (i + 1) * 100 / count);
        std::string dir = e.dest.substr(0, e.dest.find_last_of('/'));
        if (!makedirsrecorded(dir)) {
            std::fprintf(stderr, "setup: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
            return GRCWRITEFAILED;
        }
        std::string aside;
        if (!setaside(e.dest, aside)) {
            std::fprintf(stderr, "setup: cannot replace %s: %s\n", e.shown.c_str(), std::strerror(errno));
            return GRCWRITEFAILED;
        }
        // Entered before copyfile, so a copy that breaks off is undone too: the partial file goes
        // and the one set aside returns.
        journal.push_back({undokind::file, e.dest, "", aside, false, {}});
        if (!copyfile(e.source.c_str(), e.dest.c_str())) {
            int err = errno;
            // After ^C the failure counts as the user's stop, not as a disk error, so errno is not
            // reported.
            if (copyinterrupted) {
                std::printf("\nCopy stopped.\n");
                toolkitlog("copy stopped");
                return GRCUSERQUIT;
            }
            std::fprintf(stderr, "setup: cannot copy %s to %s: %s\n", e.source.c_str(), e.shown.c_str(),
                         std::strerror(err));
            return err == ENOENT || err == EISDIR ? GRCSOURCEMISSING : GRCWRITEFAILED;
        }
        uninstallrecord.push_back("file " + e.shown);
    }
    toolkitlog("copied %zu", count);
    return GRCOKAY;
}

// ---------------------------------------------------------------------------
// Files and directories.

int YnrcBackupFile(const char* path, const char* newname, int) {
    char host[4096];
    if (!hostpathof(path, host, sizeof host) || std::strpbrk(newname, "\\/") != nullptr || *newname == '\0')
        return YNRCERR;
    struct stat st;
    if (lstat(host, &st) != 0) return errno == ENOENT ? YNRCNO : YNRCERR;
    std::string target = host;
    target = target.substr(0, target.find_last_of('/') + 1) + newname;
    std::string aside;
    // When newname is the file's own name, setting the target aside would move the very file to be
    // renamed.
    if (target != host && !setaside(target, aside)) return YNRCERR;
    if (rename(host, target.c_str()) != 0) {
        // The journal does not know the file set aside yet, so it has to go back here.
        if (!aside.empty()) rename(aside.c_str(), target.c_str());
        return YNRCERR;
    }
    journal.push_back({undokind::rename, target, host, aside, false, {}});
    uninstallrecord.push_back(std::string("backup ") + path + " " + newname);
    toolkitlog("backup %s %s", path, newname);
    return YNRCYES;
}

BOOL FCreateDir(const char* dir, int cmo) {
    char host[4096];
    struct stat st;
    if (!hostpathof(dir, host, sizeof host)) return FALSE;
    // Asked before the directory is made: only a new one gets the public mode, and an existing one
    // keeps its own.
    bool existed = stat(host, &st) == 0;
    if (!makedirsrecorded(host)) return FALSE;
    // Mode 1777 lets everyone create files, while the sticky bit keeps users from removing each
    // other's.
    if ((cmo & CMOPUBLIC) != 0 && !existed && chmod(host, 01777) != 0) return FALSE;
    toolkitlog("mkdir %s", dir);
    return TRUE;
}

// "X:\" and then names separated by single backslashes, optionally ending in
// one; a name has no control character and none of "*/:<>?|, and is not "." or "..".
static bool validwinpath(const char* p, bool isdir) {
    size_t len = std::strlen(p);
    if (len < 3 || len > 255 || !std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != ':' ||
        p[2] != '\\')
        return false;
    const char* q = p + 3;
    // The root of a drive is a directory, so it passes for FValidDir but not for FValidPath.
    if (*q == '\0') return isdir;
    for (;;) {
        const char* start = q;
        while (*q && *q != '\\') {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c < 0x20 || std::strchr("\"*/:<>?|", c) != nullptr) return false;
            ++q;
        }
        size_t n = static_cast<size_t>(q - start);
        // n is 0 when two backslashes follow each other.
        if (n == 0 || (n == 1 && start[0] == '.') || (n == 2 && start[0] == '.' && start[1] == '.'))
            return false;
        if (*q == '\0') return true;
        ++q;   // the backslash
        if (*q == '\0') return isdir;
    }
}

BOOL FValidDir(const char* dir) {
    return dir != nullptr && validwinpath(dir, true);
}

BOOL FValidPath(const char* path) {
    return path != nullptr && validwinpath(path, false);
}

BOOL FDoesFileExist(const char* path, int) {
    char host[4096];
    struct stat st;
    return hostpathof(path, host, sizeof host) && stat(host, &st) == 0 && S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------------------
// Program manager: each group is a text file in the Windows directory.

static bool groupfile(const char* group, std::string& out) {
    char windir[256], host[4096];
    // A separator in the group name could put the file outside the Windows directory.
    if (group == nullptr || *group == '\0' || std::strpbrk(group, "\\/") != nullptr) return false;
    UINT n = GetWindowsDirectoryA(windir, sizeof windir);
    // GetWindowsDirectoryA returns 0 on failure and the size needed when the buffer is too small;
    // both are refused.
    if (n == 0 || n >= sizeof windir || !hostpathof(windir, host, sizeof host)) return false;
    out = host;
    if (out.empty() || out.back() != '/') out += '/';
    out += std::string(group) + ".grp";
    return true;
}

// Appends to lines without clearing it, so callers pass an empty vector. Returns false when there
// is no such regular file or it cannot be opened.
static bool readlines(const std::string& file, std::vector<std::string>& lines) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) return false;
    char line[2048];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string l = line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    std::fclose(f);
    return true;
}

// Enters a group file in the journal with what it held before the run first
// changes it.
static void remembergroupfile(const std::string& file) {
    // The first state is the one to restore; a later snapshot would hold this run's own changes.
    for (const undoentry& u : journal)
        if (u.kind == undokind::group && u.path == file) return;
    undoentry u = {undokind::group, file, "", "", false, {}};
    u.existed = readlines(file, u.lines);
    journal.push_back(u);
}

static bool writelines(const std::string& file, const std::vector<std::string>& lines) {
    std::string dir = file.substr(0, file.find_last_of('/'));
    if (!makehostdirs(dir.c_str())) return false;
    // Written under another name and renamed over the old file, so a failed close or rename leaves
    // the old text as it was.
    std::string tmp = file + ".new";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return false;
    for (const std::string& l : lines)
        std::fprintf(f, "%s\n", l.c_str());
    // fclose writes out the last buffered text, so a full disk may show only here.
    if (std::fclose(f) != 0 || rename(tmp.c_str(), file.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

BOOL FCreateProgManGroup(const char* group, const char* file, int) {
    std::string path;
    if (!groupfile(group, path)) return FALSE;
    std::vector<std::string> lines;
    // Must come before the write below, or a file made by this run would be remembered as one that
    // was there already.
    remembergroupfile(path);
    if (!readlines(path, lines)) {
        lines.push_back(std::string("group ") + group);
        lines.push_back(std::string("file ") + (file != nullptr && *file ? file : "(default)"));
        if (!writelines(path, lines)) return FALSE;
    }
    uninstallrecord.push_back(std::string("group ") + group);
    toolkitlog("group %s", group);
    return TRUE;
}

BOOL FShowProgManGroup(const char* group, const char* showcmd, int) {
    std::string path;
    std::vector<std::string> lines;
    if (!groupfile(group, path) || !readlines(path, lines)) return FALSE;
    std::string shown = std::string("shown ") + (showcmd != nullptr ? showcmd : "");
    bool replaced = false;
    for (std::string& l : lines)
        if (l.rfind("shown ", 0) == 0) {
            l = shown;
            replaced = true;
        }
    // A new shown line becomes the third, below the group and file lines, or the last one of a
    // shorter file.
    if (!replaced) lines.insert(lines.begin() + (lines.size() < 2 ? lines.size() : 2), shown);
    remembergroupfile(path);
    if (!writelines(path, lines)) return FALSE;
    std::printf("Program-manager group %s shown.\n", group);
    toolkitlog("show group %s %s", group, showcmd);
    return TRUE;
}

BOOL FCreateProgManItem(const char* group, const char* item, const char* command, const char* icon, int cmo) {
    std::string path;
    std::vector<std::string> lines;
    // Tabs separate the fields of an item line, so an item name holding one is refused.
    if (item == nullptr || *item == '\0' || command == nullptr || std::strchr(item, '\t') != nullptr ||
        !groupfile(group, path) || !readlines(path, lines))
        return FALSE;
    std::string title = icon != nullptr ? icon : "", iconpath;
    // icon is split at its first comma: Shell,C:\sh.ico gives the title Shell and the icon path
    // C:\sh.ico. Without a comma it is all title.
    size_t comma = title.find(',');
    if (comma != std::string::npos) {
        iconpath = title.substr(comma + 1);
        title.erase(comma);
    }
    std::string line = std::string("item ") + item + "\t" + command + "\t" + title + "\t" + iconpath;
    // The tab at the end keeps sh from matching an item named sh2.
    std::string prefix = std::string("item ") + item + "\t";
    bool replaced = false;
    // Without CMOOVERWRITE, a second item of the same name is added beside the first.
    if (cmo & CMOOVERWRITE)
        for (std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) {
                l = line;
                replaced = true;
                break;
            }
    if (!replaced) lines.push_back(line);
    remembergroupfile(path);
    if (!writelines(path, lines)) return FALSE;
    uninstallrecord.push_back(std::string("item ") + group + "\t" + item);
    toolkitlog("item %s %s", group, item);
    return TRUE;
}

// Belongs at the end of a good install. The files set aside are deleted only after the record is
// written, so a failure to write it can still be undone.
BOOL FStoreUninstallData(const char* path) {
    char host[4096];
    if (!hostpathof(path, host, sizeof host)) return FALSE;
    std::vector<std::string> lines = {"uninstall 1"};
    lines.insert(lines.end(), uninstallrecord.begin(), uninstallrecord.end());
    if (!writelines(host, lines)) return FALSE;
    // The install is complete: the files it replaced are gone for good.
    for (const undoentry& u : journal)
        if (!u.aside.empty()) unlink(u.aside.c_str());
    // From here on FUndoInstall finds nothing to put back.
    journal.clear();
    toolkitlog("uninstall %s", path);
    return TRUE;
}

// Removes a file the run may have made; what is not a file (a directory in
// the way) was never made and stays.
static bool removefile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    return unlink(path.c_str()) == 0;
}

BOOL FUndoInstall() {
    bool ok = true;
    // One failure does not end the undo; it is reported, makes the result FALSE, and the other
    // entries are still handled.
    auto fail = [&ok](const char* what, const std::string& path) {
        std::fprintf(stderr, "setup: cannot %s %s: %s\n", what, path.c_str(), std::strerror(errno));
        ok = false;
    };
    // Newest first, so each step finds the disk as it was right after that step. If sh was renamed
    // to sh.old and a new sh copied, the new sh is removed first, which frees the name for sh.old.
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        const undoentry& u = *it;
        switch (u.kind) {
        case undokind::dir:
            if (rmdir(u.path.c_str()) != 0 && errno != ENOENT) fail("remove the directory", u.path);
            break;
        case undokind::file:
            if (!removefile(u.path))
                fail("remove", u.path);
            else if (!u.aside.empty() && rename(u.aside.c_str(), u.path.c_str()) != 0)
                fail("put back", u.path);
            break;
        case undokind::rename:
            // Giving the backup its old name also frees the name it held for the file that was set
            // aside.
            if (rename(u.path.c_str(), u.from.c_str()) != 0)
                fail("rename back", u.path);
            else if (!u.aside.empty() && rename(u.aside.c_str(), u.path.c_str()) != 0)
                fail("put back", u.path);
            break;
        case undokind::group:
            // A group file that was there before gets its old lines back; one made by this run is
            // removed.
            if (u.existed ? !writelines(u.path, u.lines) : !removefile(u.path))
                fail("restore the group file", u.path);
            break;
        }
    }
    journal.clear();
    uninstallrecord.clear();
    toolkitlog("undo");
    return ok ? TRUE : FALSE;
}
