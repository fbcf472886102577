// expand.cpp — word expansion, field splitting, pathname generation and pattern matching.
//
// A word's encoded text is expanded in one left-to-right pass into the growable string of the
// stack allocator. Positions in that output are kept as offsets from the start of the block,
// because the block moves when it grows. Stretches that came from unquoted expansions are
// recorded as split regions; field splitting cuts only inside them.
#include "expand.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "arith.h"
#include "error.h"
#include "eval.h"
#include "host.h"
#include "jobs.h"
#include "main.h"
#include "memalloc.h"
#include "nodes.h"
#include "options.h"
#include "output.h"
#include "var.h"

constinit treelist *cmdsubcursor = nullptr;

// The split-region list: the first record is static, further ones come from the heap.
static constinit splitregion firstregion = {nullptr, 0, 0, 0};
static constinit splitregion *lastregion = nullptr;   // null while the list is empty

static constinit char *expdest = nullptr;   // current end of the expansion output

// In the output of a word that is split into fields, a quoted expansion or pair of quotes
// that yielded nothing leaves this byte, unescaped: it makes a field as a character would
// ("$a"$b with both empty is one empty field) and is removed with the escapes.
static constexpr char QUOTEDNULL = static_cast<char>(CTLPARAM);

// A here-document streams its body out while it grows; an arithmetic expression must stay in
// the block until it is evaluated, so streaming pauses from CTLARI to CTLARIEND.
static constinit int aripausedfd = -1;

// Character classes that must be marked literal when they come from a value.
enum : unsigned char {
    CLBASIC = 1,    // control class of the basic syntax table: the control bytes
    CLQUOTED = 2,   // control class of the quoted tables: control bytes and ! * / : = ? [ ~ - ^
};

static consteval auto makectlclass() {
    struct table {
        unsigned char v[256];
    } t{};
    for (int c = CTLLIT; c <= CTLARIEND; c++)
        t.v[c] = CLBASIC | CLQUOTED;
    for (const char *p = "!*/:=?[~-^"; *p; p++)
        t.v[static_cast<unsigned char>(*p)] = CLQUOTED;
    return t;
}
static constexpr auto ctlclass = makectlclass();

static inline bool isctl(int c, unsigned char cls) {
    return (ctlclass.v[static_cast<unsigned char>(c)] & cls) != 0;
}

// ---- output helpers -------------------------------------------------------------------

static inline void putbyte(int c) {
    stputc(c, expdest);
}

static inline int outoffset() {
    return static_cast<int>(expdest - blockbase());
}

static void setoutoffset(int off) {
    char *p = blockbase() + off;
    strleft += static_cast<int>(expdest - p);
    expdest = p;
}

static void startoutput() {
    expdest = startstring();
}

// Appends n bytes, a block at a time; the block grows (or a here-document streams out)
// exactly where putbyte would have made it.
static void putbytes(const char *s, size_t n) {
    while (n > 0) {
        if (strleft <= 0) {
            putbyte(*s++);
            n--;
            continue;
        }
        size_t k = n < static_cast<size_t>(strleft) ? n : static_cast<size_t>(strleft);
        memcpy(expdest, s, k);
        expdest += k;
        strleft -= static_cast<int>(k);
        s += k;
        n -= k;
    }
}

// The characters of each class, for strcspn: values are copied in runs between them.
static constexpr char ctlbasicset[] = "\x81\x82\x83\x84\x85\x86\x87";
static constexpr char ctlquotedset[] = "\x81\x82\x83\x84\x85\x86\x87!*/:=?[~-^";

// Appends a value; with `cls` non-zero each character of that class gets a CTLLIT first.
static void putvalue(const char *s, unsigned char cls) {
    if (cls == 0) {
        putbytes(s, strlen(s));
        return;
    }
    const char *set = (cls & CLQUOTED) ? ctlquotedset : ctlbasicset;
    for (;;) {
        size_t run = strcspn(s, set);
        putbytes(s, run);
        s += run;
        if (*s == '\0') return;
        putbyte(CTLLIT);
        putbyte(*s++);
    }
}

static void putnumber(int64_t v) {
    char buf[24];
    char *p = buf + sizeof buf;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    *--p = '\0';
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    putvalue(p, 0);
}

// ---- split regions --------------------------------------------------------------------

void notesplitregion(int begin, int end, int nulsep) {
    if (lastregion == nullptr) {
        firstregion = {nullptr, begin, end, nulsep};
        lastregion = &firstregion;
        return;
    }
    intholdguard hold;
    auto *r = static_cast<splitregion *>(mustalloc(sizeof(splitregion)));
    *r = {nullptr, begin, end, nulsep};
    lastregion->next = r;
    lastregion = r;
}

// Frees the records after `keep` (null: all of them) and makes `keep` the last one.
static void dropregionsafter(splitregion *keep) {
    splitregion **link = keep != nullptr ? &keep->next : &firstregion.next;
    lastregion = keep;
    while (*link != nullptr) {
        intholdguard hold;
        splitregion *r = *link;
        *link = r->next;
        free(r);
    }
}

void clearsplitregions() {
    dropregionsafter(nullptr);
}

// Regions that reach past `off` are cut back to it (the output was shortened there).
static void clampsplitregions(int off) {
    if (lastregion == nullptr) return;
    for (splitregion *r = &firstregion; r != nullptr; r = r->next) {
        if (r->begin > off) r->begin = off;
        if (r->end > off) r->end = off;
    }
}

// ---- tilde ----------------------------------------------------------------------------

// `p` points at the '~'; returns where the walk goes on.
static char *expandtilde(char *p, int flags) {
    char *q = p + 1;
    for (;; q++) {
        unsigned char c = static_cast<unsigned char>(*q);
        if (c == '\0' || c == '/' || c == CTLPARAMEND || (c == ':' && (flags & XF_EQTILDE))) break;
        if (c == CTLLIT) return p;   // a quoted character in the name: no expansion
    }
    const char *home;
    size_t namelen = static_cast<size_t>(q - (p + 1));
    if (namelen == 0) {
        home = valueof("HOME");
    } else {
        char name[256];
        if (namelen >= sizeof name) return p;   // longer than any user name
        memcpy(name, p + 1, namelen);
        name[namelen] = '\0';
        static char dir[PATH_MAX];
        home = userhome(name, dir, sizeof dir);
    }
    if (home == nullptr || *home == '\0') return p;
    bool escaping = flags & XF_ESCAPING;
    putvalue(home, escaping ? CLQUOTED : 0);
    return q;
}

// ---- special parameters ---------------------------------------------------------------

// The value of the positional parameter that a name of digits stands for ($0 for 0, and
// ${010} is ${10}), or null when there is none: a number beyond $# is unset.
static const char *positional(const char *name) {
    int n = 0;
    for (const char *p = name; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        if (n > curparams.count) return nullptr;   // before it could overflow
    }
    if (n == 0) return dollarzero != nullptr ? dollarzero : "";
    return curparams.args[n - 1];
}

// `name` is a special parameter's name: one character, or the digits of a positional one.
static int paramisset(const char *name) {
    int c = static_cast<unsigned char>(*name);
    switch (c) {
    case '!': return lastbgpid != -1;
    case '@':
    case '*': return curparams.count > 0;
    default:
        if (c >= '0' && c <= '9') return positional(name) != nullptr;
        return 1;
    }
}

// `fields`: the word is split (a $@ is joined by NUL bytes); `escape`: mark control-class
// characters of the strings literal.
static void putspecialparam(const char *name, int inquotes, int fields, int escape) {
    int c = static_cast<unsigned char>(*name);
    unsigned char cls = escape ? (inquotes ? CLQUOTED : CLBASIC) : 0;
    switch (c) {
    case '$': putnumber(shellpid); return;
    case '#': putnumber(curparams.count); return;
    case '?': putnumber(laststatus); return;
    case '!': putnumber(lastbgpid); return;
    case '-':
        for (int k = 0; k < NOPTS; k++)
            if (opttable[k].value == 1 && opttable[k].letter != '\0') putbyte(opttable[k].letter);
        return;
    case '*':
    case '@': {
        // Fields apart ("$@", and $* or $@ unquoted) are joined by NUL bytes; "$*" and $*
        // outside fields by the first character of IFS (a space when IFS is unset, nothing
        // when it is empty); $@ outside fields by a space.
        int sep = ' ';
        if (fields && (c == '@' || !inquotes)) {
            sep = '\0';
        } else if (c == '*') {
            const char *ifs = valueof("IFS");
            if (ifs != nullptr) sep = *ifs != '\0' ? static_cast<unsigned char>(*ifs) : -1;
        }
        for (int i = 0; i < curparams.count; i++) {
            if (i > 0 && sep >= 0) {
                if (sep != '\0' && cls != 0 && isctl(sep, cls)) putbyte(CTLLIT);
                putbyte(sep);
            }
            putvalue(curparams.args[i], cls);
        }
        return;
    }
    default:
        if (c >= '0' && c <= '9') {
            const char *value = positional(name);
            if (value != nullptr) putvalue(value, cls);
        }
        return;
    }
}

// ---- parameter references -------------------------------------------------------------

// Skips the word of a ${...} form up to and past its CTLPARAMEND. When `consume` is set the
// command substitutions in it are stepped over in the cursor.
static char *skipparamword(char *p, bool consume) {
    int level = 1;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '\0': return p - 1;
        case CTLLIT:
            if (*p != '\0') p++;
            break;
        case CTLPARAM:
            if (*p != '\0' && (*p & PARAMKINDMASK) != PARAMPLAIN) level++;
            if (*p != '\0') p++;
            break;
        case CTLPARAMEND:
            if (--level == 0) return p;
            break;
        case CTLCMDSUB:
        case CTLCMDSUBQ:
            if (consume && cmdsubcursor != nullptr) cmdsubcursor = cmdsubcursor->next;
            break;
        default: break;
        }
    }
}

static bool isnamestart(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Expands the word of ${name=word} or ${name?word} plainly onto the output at `off`, and
// returns that offset; the word's own regions and the streaming state are left as they were.
static void expandplainword(char *word) {
    int savedfd = heredocfd;
    treelist *savedcursor = cmdsubcursor;
    splitregion *savedlast = lastregion;
    heredocfd = -1;
    expandtext(word, 0);
    putbyte('\0');
    heredocfd = savedfd;
    cmdsubcursor = savedcursor;
    if (lastregion != savedlast) dropregionsafter(savedlast);
}

// Makes room for n more bytes of output, so that pointers into the block stay valid while
// they are written.
static void outroom(int n) {
    while (strleft < n)
        expdest = makeroom();
}

// The byte that every string the pattern matches begins with (`atstart`) or ends with, or -1
// when the pattern does not fix it.  Trims try only the positions where that byte stands.
static int fixedbyte(const char *pattern, bool atstart) {
    int last = -1;
    for (const char *p = pattern; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == CTLLIT) {
            if (p[1] == '\0') return -1;
            last = static_cast<unsigned char>(*++p);
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            last = -1;
        } else {
            last = c;
        }
        if (atstart) return last;
    }
    return last;
}

// The stretch [*from, *to) of `value` (of length len) that a trim form keeps.
static void trimvalue(int kind, const char *pattern, char *value, int len, int *from, int *to) {
    *from = 0;
    *to = len;
    bool prefixform = kind == PARAMTRIMPREFIX || kind == PARAMTRIMPREFIXMAX;
    int fixed = fixedbyte(pattern, !prefixform);
    // Whether the prefix value[0, i) or the suffix from value[i] matches.
    auto matches = [&](int i) {
        if (!prefixform) {
            if (fixed >= 0 && static_cast<unsigned char>(value[i]) != fixed) return false;
            return matchpattern(pattern, value + i) != 0;
        }
        if (fixed >= 0 && (i == 0 || static_cast<unsigned char>(value[i - 1]) != fixed)) return false;
        char saved = value[i];
        value[i] = '\0';
        int m = matchpattern(pattern, value);
        value[i] = saved;
        return m != 0;
    };
    bool upward = kind == PARAMTRIMPREFIX || kind == PARAMTRIMSUFFIXMAX;
    for (int k = 0; k <= len; k++) {
        int i = upward ? k : len - k;
        if (matches(i)) {
            if (prefixform)
                *from = i;
            else
                *to = i;
            return;
        }
    }
}

// ${#name} and the trim forms.  The value (for $@ and $* each positional parameter) and the
// expanded pattern are built on the output first and replaced by the result.  A here-document
// does not stream out meanwhile.
static char *expandparamform(int kind, const char *name, bool special, int inquotes, char *word, int flags) {
    struct pausestream {
        int fd = heredocfd;
        pausestream() { heredocfd = -1; }
        ~pausestream() { heredocfd = fd; }
    } pause;
    int c = static_cast<unsigned char>(name[0]);
    bool all = special && (c == '@' || c == '*');
    if (uflag && !all && (special ? !paramisset(name) : valueof(name) == nullptr))
        error("%.*s: parameter not set", static_cast<int>(strchr(name, '=') - name), name);
    int start = outoffset();
    if (kind == PARAMLENGTH) {
        int n;
        if (all) {
            n = curparams.count;
        } else if (special) {
            if (paramisset(name)) putspecialparam(name, 0, 0, 0);   // $! before any background job is unset
            n = outoffset() - start;
            setoutoffset(start);
        } else {
            const char *value = valueof(name);
            n = value != nullptr ? static_cast<int>(strlen(value)) : 0;
        }
        putnumber(n);
        if (!inquotes) notesplitregion(start, outoffset(), 0);
        return skipparamword(word, true);
    }

    int nvalues = 1;
    if (all) {
        nvalues = curparams.count;
        for (int i = 0; i < nvalues; i++) {
            putvalue(curparams.args[i], 0);
            putbyte('\0');
        }
    } else {
        if (special) {
            if (paramisset(name)) putspecialparam(name, 0, 0, 0);
        } else {
            const char *value = valueof(name);
            if (value != nullptr) putvalue(value, 0);
        }
        putbyte('\0');
    }
    int patoff = outoffset();
    splitregion *savedlast = lastregion;
    char *after = expandtext(word, XF_TRIMPAT | XF_TILDE);
    putbyte('\0');
    if (lastregion != savedlast) dropregionsafter(savedlast);

    int resoff = outoffset();
    bool escaping = flags & XF_ESCAPING;
    int escapestrings = flags & (XF_FIELDS | XF_REDIRNAME | XF_TRIMPAT);
    unsigned char cls = (special ? escapestrings : escaping) ? (inquotes ? CLQUOTED : CLBASIC) : 0;
    int sep = c == '@' && (flags & XF_FIELDS) ? '\0' : ' ';
    int voff = start;
    for (int i = 0; i < nvalues; i++) {
        int len = static_cast<int>(strlen(blockbase() + voff));
        int from, to;
        trimvalue(kind, blockbase() + patoff, blockbase() + voff, len, &from, &to);
        outroom(2 * (to - from) + 2);
        char *value = blockbase() + voff;
        if (i > 0) putbyte(sep);
        char saved = value[to];
        value[to] = '\0';
        putvalue(value + from, cls);
        value[to] = saved;
        voff += len + 1;
    }
    int reslen = outoffset() - resoff;
    memmove(blockbase() + start, blockbase() + resoff, static_cast<size_t>(reslen));
    setoutoffset(start + reslen);
    if (!inquotes || (c == '@' && special && curparams.count != 1))
        notesplitregion(start, outoffset(), inquotes);
    return *after == '\0' ? after : after + 1;
}

// `p` points at the flag byte; returns the position after the reference.
static char *expandparam(char *p, int flags) {
    if (*p == '\0') return p;   // not a reference the lexer makes
    int flagbyte = static_cast<unsigned char>(*p);
    int kind = flagbyte & PARAMKINDMASK;
    if (kind < PARAMPLAIN || kind > PARAMTRIMPREFIXMAX) kind = PARAMPLAIN;
    int colon = flagbyte & PARAMCOLON;
    int inquotes = flagbyte & PARAMINQUOTES;
    char *name = p + 1;
    char *eq = name;
    while (*eq != '=' && *eq != '\0')
        eq++;
    if (*eq == '\0') return eq;   // not a reference the lexer makes
    char *word = eq + 1;
    int namelen = static_cast<int>(eq - name);
    bool special = !isnamestart(static_cast<unsigned char>(name[0]));
    // "$@" and its forms without parameters stand for no field at all.
    bool nofields = special && name[0] == '@' && namelen == 1 && curparams.count == 0;
    if (kind >= PARAMLENGTH) {
        int before = outoffset();
        char *after = expandparamform(kind, name, special, inquotes, word, flags);
        if (inquotes && (flags & XF_FIELDS) && outoffset() == before && !nofields) putbyte(QUOTEDNULL);
        return after;
    }
    bool escaping = flags & XF_ESCAPING;
    int fields = flags & XF_FIELDS;
    int escapestrings = flags & (XF_FIELDS | XF_REDIRNAME | XF_TRIMPAT);
    bool expanded = false;
    bool assigned = false;
    char *after = nullptr;
    bool isset;
    int start;

    for (;;) {
        const char *value = nullptr;
        if (special) {
            isset = paramisset(name);
        } else {
            value = valueof(name);
            isset = value != nullptr && !(colon && *value == '\0');
        }
        // nounset: a plain reference to an unset parameter fails, except $@ and $*, which
        // stand for no words at all.
        if (!isset && kind == PARAMPLAIN && uflag && !(special && (name[0] == '@' || name[0] == '*')))
            error("%.*s: parameter not set", namelen, name);
        start = outoffset();
        if (isset && kind != PARAMALT) {
            if (special)
                putspecialparam(name, inquotes, fields, escapestrings);
            else
                putvalue(value, escaping ? (inquotes ? CLQUOTED : CLBASIC) : 0);
        }
        if (kind == PARAMALT) isset = !isset;
        if ((!inquotes || (name[0] == '@' && namelen == 1 && curparams.count != 1)) &&
            (isset || kind == PARAMPLAIN))
            notesplitregion(start, outoffset(), inquotes);
        if (isset || kind == PARAMPLAIN || assigned) break;

        if (kind == PARAMDEFAULT || kind == PARAMALT) {
            splitregion *before = lastregion;
            after = expandtext(word, flags);
            expanded = true;
            // An unquoted form whose word expands to nothing yields no field, as an empty
            // $name does: an empty region marks the word as split. It takes the separator set
            // of the region before it, so the rule for a final empty field stays as it was.
            if (!inquotes && lastregion == before) {
                int nulsep = before != nullptr ? before->nulsep : 0;
                notesplitregion(outoffset(), outoffset(), nulsep);
            }
            break;
        }
        expandplainword(word);
        char *text = blockbase() + start;
        if (kind == PARAMERROR) {
            if (*text != '\0') {
                formatto(stderrstream, "%s\n", text);
                error(nullptr);
            }
            error("%.*s: parameter %snot set", namelen, name, colon ? "null or " : "");
        }
        // PARAMDEFSET: the output so far is claimed while the variable is set, since the
        // assignment's hooks may use the stack.
        {
            int used = outoffset();
            char *base = static_cast<char *>(stackalloc(used));
            {
                stkmark mark;
                markstack(&mark);
                assignvar(name, base + start, 0);
                releasestack(&mark);
            }
            ungrabstring(base, base + used);
            expdest = base + used;
        }
        setoutoffset(start);
        colon = 0;
        assigned = true;
    }

    // A quoted expansion that yields nothing still makes a field.
    if (inquotes && fields && outoffset() == start && !(kind == PARAMPLAIN && nofields)) putbyte(QUOTEDNULL);
    if (kind == PARAMPLAIN) return word;
    if (expanded) return *after == '\0' ? after : after + 1;
    return skipparamword(word, true);
}

// ---- command substitution -------------------------------------------------------------

static void expbackq(cmdnode *tree, int quoted, int flags) {
    intholdguard hold;
    int start = outoffset();
    unsigned char cls = (flags & XF_ESCAPING) ? (quoted ? CLQUOTED : CLBASIC) : 0;

    // The command runs expansions of its own: keep this word's state aside meanwhile.
    struct savedstate {
        splitregion first = firstregion;
        splitregion *last = lastregion;
        treelist *cursor = cmdsubcursor;
        int fd = heredocfd;
        int pausedfd = aripausedfd;
        ~savedstate() {
            // Regions left by an expansion the command did not finish (interrupts are held).
            for (splitregion *r = firstregion.next; r != nullptr;) {
                splitregion *next = r->next;
                free(r);
                r = next;
            }
            firstregion = first;
            lastregion = last;
            cmdsubcursor = cursor;
            heredocfd = fd;
            aripausedfd = pausedfd;
        }
    };
    cmdcapture capture;
    {
        savedstate saved;
        lastregion = nullptr;
        firstregion.next = nullptr;
        heredocfd = -1;
        aripausedfd = -1;
        char *base = static_cast<char *>(stackalloc(start));
        evalbackcmd(tree, &capture);
        ungrabstring(base, base + start);
        expdest = base + start;
    }

    int lastc = -1;
    for (int i = 0; i < capture.nleft; i++) {
        int c = static_cast<unsigned char>(capture.buf[i]);
        if (c == '\0') continue;
        if (cls != 0 && isctl(c, cls)) putbyte(CTLLIT);
        putbyte(c);
        lastc = c;
    }
    if (capture.fd >= 0) {
        char chunk[128];
        for (;;) {
            ssize_t n = read(capture.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; i++) {
                int c = static_cast<unsigned char>(chunk[i]);
                if (c == '\0') continue;
                if (cls != 0 && isctl(c, cls)) putbyte(CTLLIT);
                putbyte(c);
                lastc = c;
            }
        }
    }
    // Every newline at the end goes, not just the last one ('\n' is never escaped here).
    if (lastc == '\n')
        while (outoffset() > start && expdest[-1] == '\n')
            stunputc(expdest);
    if (capture.fd >= 0) close(capture.fd);
    if (capture.buf != nullptr) free(capture.buf);
    if (capture.jp != nullptr) laststatus = waitforjob(capture.jp);
    if (!quoted)
        notesplitregion(start, outoffset(), 0);
    else if ((flags & XF_FIELDS) && outoffset() == start)
        putbyte(QUOTEDNULL);
}

// ---- arithmetic -----------------------------------------------------------------------

// An assignment in an expression runs the variable's hooks, which may use the stack: before
// the first one the output so far (the expression with it) is claimed, and it is given back
// when the evaluation ends.  Expressions that assign nothing cost nothing here.
struct ariclaim {
    char *base;
    int used;
    stkmark mark;
};
static constinit ariclaim *curclaim = nullptr;   // the claim of the evaluation, once made
static constinit ariclaim claimslot = {};        // (left set by an error: the marks outside release it)

static void claimoutput() {
    if (curclaim != nullptr) return;
    claimslot.used = outoffset();
    claimslot.base = static_cast<char *>(stackalloc(claimslot.used));
    markstack(&claimslot.mark);
    curclaim = &claimslot;
}

static void expandarith(int flags) {
    putbyte('\0');
    char *base = blockbase();
    char *end = expdest - 1;
    char *marker = nullptr;
    for (char *q = end - 1; q >= base; q--) {
        if (static_cast<unsigned char>(*q) == CTLARI) {
            marker = q;
            break;
        }
    }
    if (marker == nullptr) error("missing CTLARI (shouldn't happen)");
    if (marker > base && static_cast<unsigned char>(marker[-1]) == CTLLIT) {
        // The byte found was literal data: take the first unescaped marker instead.
        marker = nullptr;
        for (char *q = base; q < end; q++) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c == CTLLIT) {
                q++;
            } else if (c == CTLARI) {
                marker = q;
                break;
            }
        }
        if (marker == nullptr) error("missing CTLARI (shouldn't happen)");
    }
    int off = static_cast<int>(marker - base);
    if (flags & XF_ESCAPING) stripescapes(marker + 1);
    curclaim = nullptr;
    int64_t value = evalarith(marker + 1, claimoutput);
    if (curclaim != nullptr) {
        releasestack(&curclaim->mark);
        ungrabstring(curclaim->base, curclaim->base + curclaim->used);
        expdest = curclaim->base + curclaim->used;
        curclaim = nullptr;
    }
    setoutoffset(off);
    putnumber(value);
    clampsplitregions(off);
    if (aripausedfd >= 0) {
        heredocfd = aripausedfd;
        aripausedfd = -1;
    }
}

// ---- the walk -------------------------------------------------------------------------

// The bytes at which the walk of expandtext stops to look: the end, the control bytes, and
// the ':' and '=' after which a tilde may follow.
static consteval auto maketextstop() {
    struct table {
        bool v[256];
    } t{};
    t.v[0] = true;
    for (int c = CTLLIT; c <= CTLARIEND; c++)
        t.v[c] = true;
    t.v[static_cast<unsigned char>(':')] = true;
    t.v[static_cast<unsigned char>('=')] = true;
    return t;
}
static constexpr auto textstop = maketextstop();

char *expandtext(char *p, int flags) {
    bool escaping = flags & XF_ESCAPING;
    bool eqtilde = flags & XF_EQTILDE;
    bool equalsawtilde = false;
    if (*p == '~' && (flags & (XF_TILDE | XF_EQTILDE))) p = expandtilde(p, flags);
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '\0':
        case CTLPARAMEND: return p;
        case CTLLIT:
            if (p[1] == '\0') {
                p++;
                break;
            }
            if (escaping) putbyte(CTLLIT);
            putbyte(p[1]);
            p += 2;
            break;
        case CTLPARAM: p = expandparam(p + 1, flags); break;
        case CTLCMDSUB:
        case CTLCMDSUBQ: {
            cmdnode *tree = cmdsubcursor != nullptr ? cmdsubcursor->tree : nullptr;
            expbackq(tree, c & 1, flags);
            if (cmdsubcursor != nullptr) cmdsubcursor = cmdsubcursor->next;
            p++;
            break;
        }
        case CTLARI:
            if (heredocfd >= 0) {
                aripausedfd = heredocfd;
                heredocfd = -1;
            }
            putbyte(c);
            p++;
            break;
        case CTLARIEND:
            expandarith(flags);
            p++;
            break;
        case ':':
        case '=':
            putbyte(c);
            p++;
            if (eqtilde && *p == '~' && (c == ':' || !equalsawtilde)) {
                if (c == '=') equalsawtilde = true;
                p = expandtilde(p, flags);
            }
            break;
        default: {
            // A run of bytes that stand for themselves is copied at once.
            char *q = p + 1;
            while (!textstop.v[static_cast<unsigned char>(*q)])
                q++;
            putbytes(p, static_cast<size_t>(q - p));
            p = q;
            break;
        }
        }
    }
}

// ---- entries --------------------------------------------------------------------------

// Whether text holds a byte that pathname generation must look at: a pattern character,
// or the escape that stripescapes removes.
static bool hasglobbytes(const char *text, const char *end) {
    static constexpr auto special = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : {'*', '?', '[', '!'})
            t[c] = true;
        t[CTLLIT] = true;
        return t;
    }();
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
         p < reinterpret_cast<const unsigned char *>(end); p++)
        if (special[*p]) return true;
    return false;
}

static void addfield(fieldlist *list, char *text) {
    auto *f = static_cast<wordfield *>(stackalloc(sizeof(wordfield)));
    f->next = nullptr;
    f->text = text;
    *list->last = f;
    list->last = &f->next;
}

void expandword(cmdnode *word, fieldlist *list, int flags) {
    cmdsubcursor = word->nword.cmdsubs;
    clearsplitregions();
    aripausedfd = -1;
    startoutput();
    expandtext(word->nword.text, flags);
    if (list == nullptr) {
        clearsplitregions();
        return;
    }
    // "$@" and the like leave NUL bytes between their fields: the text runs to here.
    size_t len = static_cast<size_t>(expdest - blockbase());
    putbyte('\0');
    char *s = grabstring();
    fieldlist fields;
    initfieldlist(&fields);
    if (flags & XF_FIELDS) {
        splitfields(s, &fields);
        // A text without pattern characters or escapes has nothing to match or strip in
        // any of its fields: one look at it saves a search of every field.
        if (hasglobbytes(s, s + len)) globfields(&fields, flags);
    } else {
        if (flags & XF_REDIRNAME) stripescapes(s);
        addfield(&fields, s);
    }
    clearsplitregions();
    if (fields.head != nullptr) {
        *list->last = fields.head;
        list->last = fields.last;
    }
}

void expandheredoc(cmdnode *word, int fd) {
    heredocfd = fd;
    expandword(word, nullptr, 0);
    writeall(fd, blockbase(), static_cast<int>(expdest - blockbase()));
}

// 1 when expanding the text can do nothing but produce text: it holds no command
// substitution, no arithmetic and no ${...} form with a word (defaults, assignments, errors)
// other than the length and trim forms, which only read.
static bool onlyplainparams(const char *p) {
    for (; *p != '\0'; p++) {
        switch (static_cast<unsigned char>(*p)) {
        case CTLLIT:
            if (p[1] == '\0') return true;
            p++;
            break;
        case CTLPARAM: {
            int kind = p[1] & PARAMKINDMASK;
            if (kind != PARAMPLAIN && kind < PARAMLENGTH) return false;
            break;
        }
        case CTLPARAMEND:   // closes a length or trim form: any other returned above
            break;
        case CTLCMDSUB:
        case CTLCMDSUBQ:
        case CTLARI:
        case CTLARIEND: return false;
        default: break;
        }
    }
    return true;
}

// A body whose expansion has no effects of its own gives the same text in the shell as in a
// writer process; when it fits into the pipe, the shell writes it itself and saves the writer.
int expandheredocinline(cmdnode *word, int fd, int room) {
    // Under nounset a plain reference can fail, which must end only the writer.
    if (uflag || word->nword.cmdsubs != nullptr || !onlyplainparams(word->nword.text)) return 0;
    stackmarkguard mark;
    int savedfd = heredocfd;
    heredocfd = -1;
    expandword(word, nullptr, 0);
    heredocfd = savedfd;
    int len = static_cast<int>(expdest - blockbase());
    if (len > room) return 0;
    if (writeall(fd, blockbase(), len) != len) error("write error: %s", strerror(errno));
    return 1;
}

// ---- field splitting ------------------------------------------------------------------

// Separator tables, indexed by byte value: one for IFS, made again whenever IFS differs
// from the text it was made for, and one for regions split at NUL bytes only. The end of the
// string (a NUL) separates in both.
struct septable {
    bool sep[256];    // splits fields
    bool stop[256];   // the scan must look at it: a separator, or CTLLIT
};
static constexpr septable makenulseps() {
    septable t{};
    t.sep[0] = t.stop[0] = true;
    t.stop[CTLLIT] = true;
    return t;
}
static constinit septable nulseps = makenulseps();
static constinit septable ifsseps = makenulseps();
static constinit char *ifsseen = nullptr;   // heap copy of the IFS that ifsseps was made for

static const septable *ifstable(const char *ifs) {
    if (ifsseen == nullptr || strcmp(ifsseen, ifs) != 0) {
        intholdguard hold;
        char *copy = dupstring(ifs);
        free(ifsseen);
        ifsseen = copy;
        ifsseps = makenulseps();
        for (const char *q = ifs; *q != '\0'; q++) {
            ifsseps.sep[static_cast<unsigned char>(*q)] = true;
            ifsseps.stop[static_cast<unsigned char>(*q)] = true;
        }
    }
    return &ifsseps;
}

static inline bool isseparator(int c, const septable *t) {
    return t->sep[c];
}

// Removes the unescaped QUOTEDNULL bytes of a field, keeping the escapes.
static void dropquotednulls(char *s) {
    char *q = s;
    for (char *p = s; *p != '\0'; p++) {
        if (*p == QUOTEDNULL) continue;
        if (static_cast<unsigned char>(*p) == CTLLIT && p[1] != '\0') *q++ = *p++;
        *q++ = *p;
    }
    *q = '\0';
}

// Whether field splitting cuts at the byte at p (the byte after an escape never is a
// QUOTEDNULL mark).
static inline bool cutsat(const char *p, bool escaped, const septable *t) {
    return (escaped || *p != QUOTEDNULL) && isseparator(static_cast<unsigned char>(*p), t);
}

static void splitwords(char *string, fieldlist *list);

void splitfields(char *string, fieldlist *list) {
    wordfield **first = list->last;
    splitwords(string, list);
    for (wordfield *f = *first; f != nullptr; f = f->next)
        dropquotednulls(f->text);
}

static void splitwords(char *string, fieldlist *list) {
    if (lastregion == nullptr) {
        addfield(list, string);
        return;
    }
    // The text after "IFS="; an unset IFS splits as the default one does.
    const char *ifs = (varifs.flags & VFUNSET) ? " \t\n" : varifs.text + 4;
    const septable *ifst = ifstable(ifs);
    char *fieldstart = string;
    const char *seps = ifs;
    const septable *table = ifst;
    int done = 0;   // regions never reach back before this offset
    for (splitregion *r = &firstregion; r != nullptr; r = r->next) {
        seps = r->nulsep ? "" : ifs;
        table = r->nulsep ? &nulseps : ifst;
        bool white = seps[0] == ' ';
        char *p = string + (r->begin > done ? r->begin : done);
        char *end = string + r->end;
        if (r->end > done) done = r->end;
        while (p < end) {
            while (p < end && !table->stop[static_cast<unsigned char>(*p)])
                p++;
            if (p >= end) break;
            char *at = p;
            bool escaped = static_cast<unsigned char>(*p) == CTLLIT && p + 1 < end;
            if (escaped) p++;
            if (!cutsat(p++, escaped, table)) continue;
            if (at > fieldstart || !white) {
                *at = '\0';
                addfield(list, fieldstart);
            }
            if (white) {
                while (p < end) {
                    char *q = p;
                    bool escaped = static_cast<unsigned char>(*q) == CTLLIT && q + 1 < end;
                    if (escaped) q++;
                    if (!cutsat(q, escaped, table)) break;
                    p = q + 1;
                }
            }
            fieldstart = p;
        }
    }
    if (*fieldstart != '\0' || (seps[0] != ' ' && fieldstart > string)) addfield(list, fieldstart);
}

// ---- pattern matching -----------------------------------------------------------------

// `p` points after "[:"; returns the position after the closing ":]", or null when the
// letters are not closed so (the '[' is then an ordinary member).
static const char *classend(const char *p) {
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
        p++;
    return p[0] == ':' && p[1] == ']' ? p + 2 : nullptr;
}

// Whether byte c belongs to the character class named by [name, name + len), in the C locale.
// An unknown name matches nothing.
static bool inclass(const char *name, size_t len, int c) {
    auto is = [&](const char *s) { return strlen(s) == len && memcmp(name, s, len) == 0; };
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    bool graph = c > ' ' && c < 0x7f;
    if (is("alpha")) return upper || lower;
    if (is("digit")) return digit;
    if (is("alnum")) return upper || lower || digit;
    if (is("upper")) return upper;
    if (is("lower")) return lower;
    if (is("space")) return c == ' ' || (c >= '\t' && c <= '\r');
    if (is("blank")) return c == ' ' || c == '\t';
    if (is("punct")) return graph && !upper && !lower && !digit;
    if (is("print")) return graph || c == ' ';
    if (is("graph")) return graph;
    if (is("cntrl")) return (c >= 0 && c < ' ') || c == 0x7f;
    if (is("xdigit")) return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return false;
}

// `p` points after the '['; returns the closing ']' or null when the expression is not closed.
// The first member may be a ']'; a character class [:name:] is one member.
static const char *bracketend(const char *p) {
    if (*p == '!' || *p == '^') p++;
    const char *first = p;
    for (;;) {
        if (*p == '\0') return nullptr;
        if (*p == ']' && p != first) return p;
        if (static_cast<unsigned char>(*p) == CTLLIT) {
            p++;
            if (*p == '\0') return nullptr;
        } else if (*p == '[' && p[1] == ':') {
            if (const char *q = classend(p + 2); q != nullptr) {
                p = q;
                continue;
            }
        }
        p++;
    }
}

// Matches the bracket expression from `p` (after '[') to `end` (its ']') against byte `c`.
static bool matchbracket(const char *p, const char *end, int c) {
    bool negate = false;
    if (*p == '!' || *p == '^') {
        negate = true;
        p++;
    }
    signed char sc = static_cast<signed char>(c);
    bool found = false;
    do {
        if (*p == '[' && p[1] == ':') {
            if (const char *q = classend(p + 2); q != nullptr) {
                if (inclass(p + 2, static_cast<size_t>(q - 2 - (p + 2)), c)) found = true;
                p = q;
                continue;
            }
        }
        signed char lo = static_cast<signed char>(*p++);
        if (static_cast<unsigned char>(lo) == CTLLIT) lo = static_cast<signed char>(*p++);
        if (*p == '-' && p + 1 < end + 1 && p[1] != ']') {
            p++;
            signed char hi = static_cast<signed char>(*p++);
            if (static_cast<unsigned char>(hi) == CTLLIT) hi = static_cast<signed char>(*p++);
            if (lo <= sc && sc <= hi) found = true;
        } else if (lo == sc) {
            found = true;
        }
    } while (p < end);
    return found != negate;
}

// Backtracking only to the most recent '*' is complete for these patterns, so the matcher
// needs no recursion; a '*' followed by an ordinary byte first skips to that byte.
int matchpattern(const char *pattern, const char *string) {
    const char *p = pattern;
    const char *s = string;
    const char *starp = nullptr;   // pattern after the latest run of '*'
    const char *stars = nullptr;   // where that '*' run's match currently ends in the string
    for (;;) {
        unsigned char pc = static_cast<unsigned char>(*p);
        if (pc == '*') {
            while (*p == '*')
                p++;
            if (*p == '\0') return 1;
            starp = p;
            stars = s;
            goto skip;
        }
        {
            unsigned char sc = static_cast<unsigned char>(*s);
            const char *next = nullptr;
            if (pc == '\0') {
                if (sc == '\0') return 1;
            } else if (pc == CTLLIT) {
                if (p[1] != '\0' && sc != '\0' && static_cast<unsigned char>(p[1]) == sc) next = p + 2;
            } else if (pc == '?') {
                if (sc != '\0') next = p + 1;
            } else if (pc == '[') {
                const char *end = bracketend(p + 1);
                if (end == nullptr) {
                    if (sc == '[') next = p + 1;
                } else if (sc != '\0' && matchbracket(p + 1, end, sc)) {
                    next = end + 1;
                }
            } else if (pc == sc) {
                next = p + 1;
            }
            if (next != nullptr) {
                p = next;
                s++;
                continue;
            }
        }
        // Mismatch: let the latest '*' take one more byte.
        if (starp == nullptr || *stars == '\0') return 0;
        stars++;
    skip : {
        unsigned char first = static_cast<unsigned char>(*starp);
        if (first != CTLLIT && first != '?' && first != '[') {
            const char *hit = strchr(stars, first);
            if (hit == nullptr) return 0;
            stars = hit;
        }
    }
        p = starp;
        s = stars;
    }
}

void stripescapes(char *string) {
    char *p = strpbrk(string, "\x81\x82");   // CTLLIT, QUOTEDNULL
    if (p == nullptr) return;
    char *q = p;
    while (*p != '\0') {
        if (*p == QUOTEDNULL) {
            p++;
            continue;
        }
        if (static_cast<unsigned char>(*p) == CTLLIT) {
            p++;
            if (*p == '\0') break;
        }
        *q++ = *p++;
    }
    *q = '\0';
}

int matchcasepattern(cmdnode *patternword, const char *subject) {
    stkmark mark;
    markstack(&mark);
    cmdsubcursor = patternword->nword.cmdsubs;
    clearsplitregions();
    aripausedfd = -1;
    startoutput();
    expandtext(patternword->nword.text, XF_TILDE | XF_CASEPAT);
    putbyte('\0');
    char *pattern = grabstring();
    int result = matchpattern(pattern, subject);
    clearsplitregions();
    releasestack(&mark);
    return result;
}

// ---- pathname generation --------------------------------------------------------------

// The path being built, on the heap; it grows when a match does not fit.
static constinit char *globpath = nullptr;
static constinit size_t globsize = 0;
static constinit fieldlist *globmatches = nullptr;
static constinit int globcount = 0;

static void globroom(size_t need) {
    if (need <= globsize) return;
    size_t n = globsize * 2;
    if (n < need) n = need;
    intholdguard hold;
    globpath = static_cast<char *>(mustrealloc(globpath, n));
    globsize = n;
}

// Copies pattern bytes [from, to) without their escape bytes to the path at `off`.
static size_t globcopy(size_t off, const char *from, const char *to) {
    globroom(off + static_cast<size_t>(to - from) + 1);
    char *d = globpath + off;
    while (from < to) {
        if (static_cast<unsigned char>(*from) == CTLLIT && from + 1 < to) from++;
        *d++ = *from++;
    }
    *d = '\0';
    return static_cast<size_t>(d - globpath);
}

static void addglobmatch(const char *path) {
    size_t n = strlen(path);
    char *copy = static_cast<char *>(stackalloc(static_cast<int>(n + 1)));
    memcpy(copy, path, n + 1);
    addfield(globmatches, copy);
    globcount++;
}

// A quoted '/' separates components as an unquoted one does: '/' is no pattern character,
// so "$dir/"* matches like d/*.
static void unquoteslashes(char *pattern) {
    char *q = pattern;
    for (char *p = pattern; *p != '\0'; p++) {
        if (static_cast<unsigned char>(*p) == CTLLIT && p[1] != '\0') {
            if (p[1] != '/') *q++ = *p;
            p++;
        }
        *q++ = *p;
    }
    *q = '\0';
}

static void globdir(size_t endoff, char *pattern) {
    // Find the first component holding a pattern character.
    char *compstart = pattern;
    char *p = pattern;
    bool meta = false;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0') break;
        if (c == CTLLIT) {
            p += p[1] != '\0' ? 2 : 1;
            continue;
        }
        if (c == '*' || c == '?') {
            meta = true;
        } else if (c == '[') {
            char *q = p + 1;
            if (*q == '!') q++;
            if (*q != '\0' && *q != '/') {
                if (static_cast<unsigned char>(*q) == CTLLIT && q[1] != '\0') q++;
                q++;
                for (; *q != '\0' && *q != '/'; q++) {
                    if (static_cast<unsigned char>(*q) == CTLLIT) {
                        if (q[1] == '\0') break;
                        q++;
                    } else if (*q == ']') {
                        meta = true;
                        break;
                    }
                }
            }
        } else if (c == '!' && p == compstart && p[1] == '!') {
            meta = true;
        } else if (c == '/') {
            if (meta) break;
            compstart = p + 1;
        }
        p++;
    }
    if (!meta) {
        globcopy(endoff, pattern, pattern + strlen(pattern));
        struct stat st;
        if (endoff > 0 && stat(globpath, &st) != 0) return;
        addglobmatch(globpath);
        return;
    }

    size_t off = globcopy(endoff, pattern, compstart);
    DIR *dir;
    if (off == 0) {
        dir = opendir(".");
    } else if (off == 1 && globpath[0] == '/') {
        dir = opendir("/");
    } else {
        globpath[off - 1] = '\0';
        dir = opendir(globpath);
        globpath[off - 1] = '/';
    }
    if (dir == nullptr) return;

    char *compend = compstart;
    while (*compend != '\0' && *compend != '/') {
        if (static_cast<unsigned char>(*compend) == CTLLIT && compend[1] != '\0') compend++;
        compend++;
    }
    bool lastcomp = *compend == '\0';
    if (!lastcomp) *compend = '\0';
    bool matchdot =
        compstart[0] == '.' || (static_cast<unsigned char>(compstart[0]) == CTLLIT && compstart[1] == '.');
    struct dirent *de;
    while (!intwaiting && (de = readdir(dir)) != nullptr) {
        const char *name = de->d_name;
        if (name[0] == '.' && !matchdot) continue;
        if (!matchpattern(compstart, name)) continue;
        size_t len = strlen(name);
        globroom(off + len + 2);
        memcpy(globpath + off, name, len + 1);
        if (lastcomp) {
            addglobmatch(globpath);
        } else {
            globpath[off + len] = '/';
            globpath[off + len + 1] = '\0';
            globdir(off + len + 1, compend + 1);
        }
    }
    closedir(dir);
    if (!lastcomp) *compend = '/';
}

// Stable merge sort of `count` records by unsigned byte order of their texts.
static wordfield *sortmatches(wordfield *list, int count) {
    if (count <= 1) return list;
    int half = count / 2;
    wordfield *tail = list;
    for (int i = 1; i < half; i++)
        tail = tail->next;
    wordfield *second = tail->next;
    tail->next = nullptr;
    wordfield *a = sortmatches(list, half);
    wordfield *b = sortmatches(second, count - half);
    wordfield *head = nullptr;
    wordfield **link = &head;
    while (a != nullptr && b != nullptr) {
        if (strcmp(b->text, a->text) < 0) {
            *link = b;
            b = b->next;
        } else {
            *link = a;
            a = a->next;
        }
        link = &(*link)->next;
    }
    *link = a != nullptr ? a : b;
    return head;
}

void globfields(fieldlist *list, int flags) {
    (void)flags;
    wordfield **link = &list->head;
    while (*link != nullptr) {
        wordfield *f = *link;
        if (fflag || strpbrk(f->text, "*?[!") == nullptr) {
            stripescapes(f->text);
            link = &f->next;
            continue;
        }
        fieldlist matches;
        initfieldlist(&matches);
        {
            intholdguard hold;
            size_t len = strlen(f->text);
            globsize = len > 2048 ? len : 2048;
            globpath = static_cast<char *>(mustalloc(globsize));
            globpath[0] = '\0';
            globmatches = &matches;
            globcount = 0;
            struct pathguard {
                ~pathguard() {
                    free(globpath);
                    globpath = nullptr;
                    globsize = 0;
                    globmatches = nullptr;
                }
            } freepath;
            unquoteslashes(f->text);
            globdir(0, f->text);
        }
        if (matches.head == nullptr) {
            stripescapes(f->text);
            link = &f->next;
            continue;
        }
        int count = 0;
        for (wordfield *m = matches.head; m != nullptr; m = m->next)
            count++;
        wordfield *sorted = sortmatches(matches.head, count);
        wordfield *last = sorted;
        while (last->next != nullptr)
            last = last->next;
        last->next = f->next;
        *link = sorted;
        if (list->last == &f->next) list->last = &last->next;
        link = &last->next;
    }
}

// ---- prompts --------------------------------------------------------------------------

// A bounded output for the prompt expander: text beyond the buffer is dropped.
struct promptout {
    char *p;
    char *end;
    void put(int c) {
        if (p < end) *p++ = static_cast<char>(c);
    }
    void puts(const char *s) {
        while (s != nullptr && *s != '\0')
            put(*s++);
    }
    void putnum(int v) {
        char digits[12];
        formatbuf(digits, sizeof digits, "%d", v);
        puts(digits);
    }
};

// The value of one parameter for a prompt: a name, a positional number or a special
// character.  An unset parameter is empty (nounset does not apply to prompts).
static void promptparam(const char *name, size_t len, promptout &out) {
    if (len == 1 && !isnamestart(static_cast<unsigned char>(*name))) {
        int c = static_cast<unsigned char>(*name);
        switch (c) {
        case '$': out.putnum(shellpid); return;
        case '#': out.putnum(curparams.count); return;
        case '?': out.putnum(laststatus); return;
        case '!':
            if (lastbgpid != -1) out.putnum(lastbgpid);
            return;
        case '-':
            for (int k = 0; k < NOPTS; k++)
                if (opttable[k].value == 1 && opttable[k].letter != '\0') out.put(opttable[k].letter);
            return;
        case '0': out.puts(dollarzero); return;
        case '*':
        case '@':
            for (int i = 0; i < curparams.count; i++) {
                if (i > 0) out.put(' ');
                out.puts(curparams.args[i]);
            }
            return;
        default:
            if (c >= '1' && c <= '9' && curparams.count >= c - '0') out.puts(curparams.args[c - '1']);
            return;
        }
    }
    if (*name >= '0' && *name <= '9') {
        int n = 0;
        for (size_t i = 0; i < len && n < 100000; i++)
            n = n * 10 + (name[i] - '0');
        if (n >= 1 && n <= curparams.count)
            out.puts(curparams.args[n - 1]);
        else if (n == 0)
            out.puts(dollarzero);
        return;
    }
    char varname[256];
    if (len >= sizeof varname) return;
    memcpy(varname, name, len);
    varname[len] = '\0';
    out.puts(valueof(varname));
}

static bool isparamname(const char *s, size_t len) {
    if (len == 0) return false;
    if (len == 1 && strchr("$#?!-*@", *s) != nullptr) return true;
    bool digits = true, name = isnamestart(static_cast<unsigned char>(*s));
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!(c >= '0' && c <= '9')) digits = false;
        if (!(isnamestart(c) || (c >= '0' && c <= '9'))) name = false;
    }
    return digits || name;
}

// Parameter expansion of a prompt: $name, ${name}, $1 ... and the special parameters are
// replaced by their values, and \$ and \\ stand for $ and \ as inside double quotes.  Other
// forms ($(...), ${name-word} ...) are shown as they are written.  A '!' of the text itself
// (not one of a value) is the history number `eventnum` when that is 0 or more.  It needs no
// stack memory, so that a prompt can be made while the lexer is building a word.
void expandprompt(const char *text, char *buf, int size, int eventnum) {
    promptout out{buf, buf + size - 1};
    for (const char *p = text; *p != '\0';) {
        if (*p == '\\' && (p[1] == '$' || p[1] == '\\')) {
            out.put(p[1]);
            p += 2;
            continue;
        }
        if (*p == '!' && eventnum >= 0) {
            if (p[1] == '!') {
                out.put('!');
                p += 2;
            } else {
                out.putnum(eventnum);
                p++;
            }
            continue;
        }
        if (*p != '$') {
            out.put(*p++);
            continue;
        }
        const char *q = p + 1;
        if (*q == '{') {
            const char *close = strchr(q, '}');
            if (close != nullptr && isparamname(q + 1, static_cast<size_t>(close - q - 1))) {
                promptparam(q + 1, static_cast<size_t>(close - q - 1), out);
                p = close + 1;
                continue;
            }
        } else if (isnamestart(static_cast<unsigned char>(*q))) {
            const char *e = q;
            while (isnamestart(static_cast<unsigned char>(*e)) || (*e >= '0' && *e <= '9'))
                e++;
            promptparam(q, static_cast<size_t>(e - q), out);
            p = e;
            continue;
        } else if (*q != '\0' && strchr("$#?!-*@0123456789", *q) != nullptr) {
            promptparam(q, 1, out);
            p = q + 1;
            continue;
        }
        out.put(*p++);
    }
    *out.p = '\0';
}
