// lineedit.cpp — the lines of an interactive shell read through libedit's editor: emacs
// or vi key bindings, the prompts, the shell's history, completion of command and file
// names, interrupts and window size changes.
#include "lineedit.h"

// libedit's header carries the same name as the history module's; it is reached through
// the directory libedit installs beside it.
#include <editline/../histedit.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alias.h"
#include "error.h"
#include "exec.h"
#include "expand.h"
#include "histedit.h"
#include "host.h"
#include "input.h"
#include "jobs.h"
#include "main.h"
#include "memalloc.h"
#include "mystring.h"
#include "options.h"
#include "output.h"
#include "parser.h"
#include "trap.h"
#include "var.h"

// The terminal description library's lookup, declared here rather than through its header,
// whose macros (lines, columns ...) would clash with ordinary names.
extern "C" int tgetent(char* buffer, const char* name);

static constinit EditLine* editor = nullptr;
static constinit History* editorhistory = nullptr;   // the history the editor was given
static constinit int editormode = 0;                 // 'E' or 'V': the bindings in place
static constinit char editorterm[128];               // TERM the editor was set up for
static constinit char editorlocale[128];             // character type locale it was made in
static constinit int editorfailed = 0;               // TERM or libedit unusable; not tried again
                                                     // until TERM or the options change
static constinit char* linebuf = nullptr;            // the last edited line (heap)
static constinit size_t linelen = 0;
static constinit size_t linepos = 0;   // bytes of it already handed out
static constinit size_t lineroom = 0;
static constinit int editorinterrupted = 0;   // ^C ended the editor's read
static constinit volatile sig_atomic_t winchseen = 0;
static constinit char promptbuf[4096];   // the prompt the editor draws

static void onwinch(int) {
    winchseen = 1;
}

// One character from the terminal, decoded in the locale's character set.  Interrupts end
// the read; a window size change redraws the line for the new width.
static int editorgetc(EditLine* el, wchar_t* wc) {
    char bytes[MB_LEN_MAX];
    int n = 0;
    for (;;) {
        char c;
        ssize_t r = n == 0 && !waitstdin() ? -1 : read(0, &c, 1);
        if (r < 0 && n == 0 && (errno == EINTR || interruptdue())) {
            if (interruptdue()) {
                editorinterrupted = 1;
                errno = EINTR;
                return -1;
            }
            if (winchseen || sigarrived[SIGWINCH]) {
                winchseen = 0;
                el_resize(el);
                el_set(el, EL_REFRESH);
            }
            // With notify, a job that finished is reported below the line at once, and the
            // prompt and the line are drawn again under the report.
            if (notifying()) {
                try {
                    if (notifyjobs() > 0) {
                        flushstream(stderrstream);
                        el_set(el, EL_REFRESH);
                    }
                } catch (...) {
                    // no exception may cross libedit's frames; the report is only lost
                }
            }
            continue;
        }
        if (r < 0 && errno == EINTR) continue;   // inside a multibyte character
        if (r < 0) return -1;
        if (r == 0) return 0;
        bytes[n++] = c;
        mbstate_t state{};
        size_t k = mbrtowc(wc, bytes, static_cast<size_t>(n), &state);
        if (k == static_cast<size_t>(-2) && n < static_cast<int>(MB_LEN_MAX))
            continue;   // the rest of a multibyte character is to come
        if (k == static_cast<size_t>(-1) || k == static_cast<size_t>(-2)) {
            n = 0;   // not a character of the locale: dropped, as libedit does
            continue;
        }
        if (k == 0) *wc = L'\0';
        return 1;
    }
}

static char* editorprompt(EditLine*) {
    return promptbuf;
}

// The character type locale named by the shell's variables, as the C library would choose
// it from the environment.
static const char* wantedlocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = valueof(name);
        if (v != nullptr && *v != '\0') return v;
    }
    return "C";
}

// Sets the locale for the editor; "C" when the named one does not exist, or when the C
// library would decode its character set through a module loaded at run time: the program
// is static and cannot load one, so the editor reads UTF-8 or bytes.
static void useeditorlocale() {
    if (setlocale(LC_CTYPE, wantedlocale()) == nullptr) {
        setlocale(LC_CTYPE, "C");
        return;
    }
    const char* codeset = nl_langinfo(CODESET);
    if (strcmp(codeset, "UTF-8") != 0 && strcmp(codeset, "ANSI_X3.4-1968") != 0) setlocale(LC_CTYPE, "C");
}

static void endeditor() {
    if (editor != nullptr) {
        el_end(editor);
        editor = nullptr;
    }
    editormode = 0;
    editorhistory = nullptr;
}

static unsigned char completefn(EditLine* el, int ch);

// Bindings of the chosen mode: libedit's emacs or vi maps, ^R searching the history in
// emacs mode (vi command mode has / already), and Tab completing in both.
static void setmode(int mode) {
    el_set(editor, EL_EDITOR, mode == 'V' ? "vi" : "emacs");
    el_set(editor, EL_BIND, "^I", "sh-complete", nullptr);
    if (mode == 'E') el_set(editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    editormode = mode;
}

static bool starteditor(const char* term) {
    char* here = setlocale(LC_CTYPE, nullptr);
    if (editor != nullptr && strcmp(term, editorterm) == 0 && here != nullptr &&
        strcmp(here, editorlocale) == 0)
        return true;
    endeditor();
    if (editorfailed && strcmp(term, editorterm) == 0) return false;
    editorfailed = 1;
    formatbuf(editorterm, sizeof editorterm, "%s", term);
    formatbuf(editorlocale, sizeof editorlocale, "%s", here != nullptr ? here : "C");
    if (strlen(term) >= sizeof editorterm - 1 || tgetent(nullptr, term) != 1)
        return false;   // a terminal the description library does not know
    {
        intholdguard hold;
        editor = el_init("sh", stdin, stderr, stderr);
    }
    if (editor == nullptr) return false;
    if (el_set(editor, EL_TERMINAL, term) != 0) {
        endeditor();
        return false;
    }
    el_set(editor, EL_SIGNAL, 0);
    el_set(editor, EL_PROMPT, editorprompt);
    el_set(editor, EL_GETCFN, editorgetc);
    el_set(editor, EL_ADDFN, "sh-complete", "complete a command or file name", completefn);
    editorfailed = 0;
    return true;
}

bool editorwanted() {
    if (!(Eflag || Vflag) || !iflag || !rootshell || !promptenabled) return false;
    if (cursrc != &baseinputsrc || baseinputsrc.fd != 0 || cmdhistory == nullptr) return false;
    if (linepos < linelen) return true;
    if (!isatty(0) || !isatty(2)) return false;
    const char* term = valueof("TERM");
    if (term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0) return false;
    useeditorlocale();
    bool ok = starteditor(term);
    setlocale(LC_CTYPE, "C");
    return ok;
}

int editorlinepending() {
    return linepos < linelen;
}

void editordropline() {
    linepos = linelen = 0;
}

void editorsetup() {
    editorfailed = 0;
    if (!(Eflag || Vflag) || !iflag) {
        endeditor();
        editordropline();
    }
}

// Takes the edited line into linebuf.
static void keepline(const char* text, size_t len) {
    if (len + 1 > lineroom) {
        lineroom = len + 512;
        linebuf = static_cast<char*>(mustrealloc(linebuf, lineroom));
    }
    memcpy(linebuf, text, len);
    linebuf[len] = '\0';
    linelen = len;
    linepos = 0;
}

// Restores the signal disposition of SIGWINCH and the locale when the editor's read ends.
struct editorreadscope {
    struct sigaction oldwinch {};
    bool ownwinch;
    editorreadscope() {
        ownwinch = traptext[SIGWINCH] == nullptr;
        if (ownwinch) {
            struct sigaction sa {};
            sigemptyset(&sa.sa_mask);
            sa.sa_handler = onwinch;   // no SA_RESTART: the read returns to redraw
            sigaction(SIGWINCH, &sa, &oldwinch);
        }
        useeditorlocale();
    }
    ~editorreadscope() {
        if (ownwinch) sigaction(SIGWINCH, &oldwinch, nullptr);
        setlocale(LC_CTYPE, "C");
    }
};

int editorreadline(char* buf, int size) {
    if (linepos >= linelen) {
        int mode = Vflag ? 'V' : 'E';
        int count = 0;
        const char* text;
        {
            editorreadscope scope;
            if (mode != editormode) setmode(mode);
            if (editorhistory != cmdhistory) {
                el_set(editor, EL_HIST, history, cmdhistory);
                editorhistory = cmdhistory;
            }
            expandcurprompt(promptbuf, sizeof promptbuf);
            editorinterrupted = 0;
            winchseen = 0;
            text = el_gets(editor, &count);
        }
        if (text == nullptr || count <= 0) {
            if (editorinterrupted) {
                errno = EINTR;
                return -1;
            }
            return count < 0 ? -1 : 0;
        }
        keepline(text, static_cast<size_t>(count));
    }
    size_t n = std::min(linelen - linepos, static_cast<size_t>(size));
    memcpy(buf, linebuf + linepos, n);
    linepos += n;
    if (linepos >= linelen) linepos = linelen = 0;
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------------------
// Completion

// Characters that a name inserted outside quotes carries behind a backslash.
static bool needsescape(char c) {
    return strchr(" \t\n'\"\\|&;()<>$`*?[]#!{}", c) != nullptr;
}

static const char* const reservedwords[] = {"if", "then", "else", "elif", "while", "until",
                                            "do", "!",    "{",    "(",    nullptr};

// The word before the cursor as the shell will read it: where it starts, its text with
// the quoting removed, the quote left open at its end (0, ' or "), and whether a command
// name is expected there.
struct wordatcursor {
    size_t start = 0;
    std::string value;
    char openquote = 0;
    bool commandpos = true;
    bool redirtarget = false;
};

static bool isassignment(const std::string& w) {
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    for (size_t i = 0; i < eq; i++) {
        unsigned char c = static_cast<unsigned char>(w[i]);
        bool ok =
            c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

static wordatcursor findword(const std::string& line) {
    wordatcursor w;
    bool inword = false;
    std::string raw;   // the word as typed, for the reserved word and assignment tests
    bool expectcmd = true, redir = false;
    auto endword = [&]() {
        if (!inword) return;
        if (redir) {
            redir = false;
        } else if (expectcmd) {
            bool keeps = isassignment(raw);
            for (const char* const* r = reservedwords; *r != nullptr && !keeps; r++)
                keeps = raw == *r;
            expectcmd = keeps;
        }
        inword = false;
        raw.clear();
        w.value.clear();
    };
    auto startword = [&](size_t at) {
        if (!inword) {
            inword = true;
            w.start = at;
        }
    };
    char quote = 0;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (quote == '\'') {
            raw += c;
            if (c == '\'')
                quote = 0;
            else
                w.value += c;
            continue;
        }
        if (quote == '"') {
            raw += c;
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < line.size() && strchr("$`\"\\\n", line[i + 1]) != nullptr) {
                w.value += line[++i];
                raw += line[i];
            } else {
                w.value += c;
            }
            continue;
        }
        switch (c) {
        case ' ':
        case '\t':
        case '\n': endword(); break;
        case ';':
        case '&':
        case '|':
        case '(':
        case '`':
            endword();
            expectcmd = true;
            redir = false;
            break;
        case ')':
            endword();
            expectcmd = false;
            break;
        case '<':
        case '>':
            endword();
            redir = true;
            break;
        case '\\':
            startword(i);
            raw += c;
            if (i + 1 < line.size()) {
                w.value += line[++i];
                raw += line[i];
            }
            break;
        case '\'':
        case '"':
            startword(i);
            raw += c;
            quote = c;
            break;
        default:
            startword(i);
            raw += c;
            w.value += c;
            break;
        }
    }
    if (!inword) w.start = line.size();
    w.openquote = quote;
    w.commandpos = expectcmd && !redir;
    w.redirtarget = redir;
    return w;
}

// The directory part of a typed file name with a leading ~ or ~user and $name or ${name}
// replaced, so that its entries can be read; the word in the line keeps them as typed.
static std::string expanddirpart(const std::string& dir) {
    std::string out;
    size_t i = 0;
    if (!dir.empty() && dir[0] == '~') {
        size_t slash = dir.find('/');
        std::string user = dir.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const char* home = nullptr;
        if (user.empty()) {
            home = valueof("HOME");
        } else {
            static char userdir[PATH_MAX];
            home = userhome(user.c_str(), userdir, sizeof userdir);
        }
        if (home != nullptr) {
            out = home;
            i = slash == std::string::npos ? dir.size() : slash;
        }
    }
    while (i < dir.size()) {
        if (dir[i] == '$') {
            size_t j = i + 1;
            bool braced = j < dir.size() && dir[j] == '{';
            if (braced) j++;
            size_t namestart = j;
            while (j < dir.size() && (isalnum(static_cast<unsigned char>(dir[j])) || dir[j] == '_'))
                j++;
            if (j > namestart && (!braced || (j < dir.size() && dir[j] == '}'))) {
                const char* v = valueof(dir.substr(namestart, j - namestart).c_str());
                if (v != nullptr) out += v;
                i = braced ? j + 1 : j;
                continue;
            }
        }
        out += dir[i++];
    }
    return out;
}

static bool isexecutablefile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

static void commandnames(const std::string& prefix, std::vector<std::string>& names) {
    for (const builtinent* b = builtinnames; b->name != nullptr; b++)
        if (hasprefix(prefix.c_str(), b->name)) names.emplace_back(b->name);
    for (hashcmd* bucket : cmdhash)
        for (hashcmd* h = bucket; h != nullptr; h = h->next)
            if (h->cmdtype == CTFUNCTION && hasprefix(prefix.c_str(), h->name)) names.emplace_back(h->name);
    for (aliasent* bucket : aliastable)
        for (aliasent* a = bucket; a != nullptr; a = a->next)
            if (a->name[0] != '\0' && hasprefix(prefix.c_str(), a->name)) names.emplace_back(a->name);
    const char* path = valueof("PATH");
    std::string entries = path != nullptr ? path : "";
    size_t from = 0;
    for (;;) {
        size_t colon = entries.find(':', from);
        std::string dir = entries.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        size_t pct = dir.find('%');   // an entry's option (%func ...) is not part of its name
        if (pct != std::string::npos) dir.erase(pct);
        if (dir.empty()) dir = ".";
        if (DIR* d = opendir(dir.c_str())) {
            while (struct dirent* e = readdir(d)) {
                if (e->d_name[0] == '.' &&
                    (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
                    continue;
                if (hasprefix(prefix.c_str(), e->d_name) && isexecutablefile(dir + "/" + e->d_name))
                    names.emplace_back(e->d_name);
            }
            closedir(d);
        }
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
}

// Names in the directory of `dir` (as the user typed it, may be empty) that begin with
// `base`; a directory's name gets a slash.
static void filenames(const std::string& dir, const std::string& base, bool executables,
                      std::vector<std::string>& names) {
    std::string real = dir.empty() ? "." : expanddirpart(dir);
    DIR* d = opendir(real.c_str());
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || (name[0] == '.' && (base.empty() || base[0] != '.'))) continue;
        if (!hasprefix(base.c_str(), name.c_str())) continue;
        std::string full = real + "/" + name;
        struct stat st;
        bool isdir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (isdir)
            names.push_back(name + "/");
        else if (!executables || isexecutablefile(full))
            names.push_back(name);
    }
    closedir(d);
}

int completeword(const std::string& line, std::string& insert, std::vector<std::string>& list) {
    insert.clear();
    list.clear();
    wordatcursor w = findword(line);
    std::vector<std::string> names;
    std::string typed;   // the part of the value the names are matched against
    size_t slash = w.value.rfind('/');
    if (w.commandpos && slash == std::string::npos) {
        typed = w.value;
        commandnames(typed, names);
    } else {
        std::string dir = slash == std::string::npos ? "" : w.value.substr(0, slash + 1);
        typed = slash == std::string::npos ? w.value : w.value.substr(slash + 1);
        filenames(dir, typed, w.commandpos, names);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.empty()) return 0;
    std::string common = names[0];
    for (const std::string& n : names) {
        size_t k = 0;
        while (k < common.size() && k < n.size() && common[k] == n[k])
            k++;
        common.resize(k);
    }
    std::string rest = common.substr(typed.size());
    bool complete = names.size() == 1;
    bool isdir = complete && !rest.empty() && rest.back() == '/';
    if (isdir) rest.pop_back();
    for (char c : rest) {
        if (w.openquote == '\'' && c == '\'')
            insert += "'\\''";
        else if (w.openquote == '"' && strchr("$`\"\\", c) != nullptr)
            (insert += '\\') += c;
        else if (w.openquote == 0 && needsescape(c))
            (insert += '\\') += c;
        else
            insert += c;
    }
    if (isdir) {
        insert += '/';
    } else if (complete) {
        if (w.openquote != 0) insert += w.openquote;
        insert += ' ';
    }
    if (!complete) list = names;
    return 1;
}

// Writes the names in columns across the terminal's width.
static void showlist(const std::vector<std::string>& names) {
    struct winsize ws {};
    int width = ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
    size_t widest = 0;
    for (const std::string& n : names)
        widest = std::max(widest, n.size());
    int colwidth = static_cast<int>(widest) + 2;
    int cols = std::max(1, width / colwidth);
    int rows = static_cast<int>((names.size() + cols - 1) / cols);
    outstr2("\n");
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            size_t i = static_cast<size_t>(c * rows + r);
            if (i >= names.size()) break;
            bool last = c == cols - 1 || i + rows >= names.size();
            if (last)
                outstr2(names[i].c_str());
            else
                formatto(stderrstream, "%-*s", colwidth, names[i].c_str());
        }
        outstr2("\n");
    }
    flushstream(stderrstream);
}

// Bound to Tab.  No exception may leave it: libedit's frames lie between it and any catcher.
static unsigned char completefn(EditLine* el, int) {
    try {
        const LineInfo* li = el_line(el);
        std::string before(li->buffer, static_cast<size_t>(li->cursor - li->buffer));
        std::string insert;
        std::vector<std::string> list;
        if (!completeword(before, insert, list)) return CC_ERROR;
        if (!insert.empty() && el_insertstr(el, insert.c_str()) != 0) return CC_ERROR;
        if (!list.empty()) {
            showlist(list);
            return CC_REDISPLAY;
        }
        return insert.empty() ? CC_ERROR : CC_REFRESH;
    } catch (...) {
        return CC_ERROR;
    }
}
