// parser.cpp — the syntax tables, the lexer and the recursive-descent parser.
//
// The lexer reads words with one table lookup per character: the table in force stands
// for the quoting context (outside quotes, inside double or single quotes, inside
// arithmetic).  Words come out as encoded text (see nodes.h); command substitutions are
// parsed at once into trees by calling the parser back.  Nesting of compound commands and
// substitutions is bounded by MAXPARSEDEPTH so that deep input gets a syntax error rather
// than running the process out of stack.
#include "parser.h"

#include <cstdlib>
#include <cstring>

#include "alias.h"
#include "error.h"
#include "holders.h"
#include "expand.h"
#include "histedit.h"
#include "input.h"
#include "lineedit.h"
#include "memalloc.h"
#include "mystring.h"
#include "output.h"
#include "var.h"

// ---------------------------------------------------------------------------------------
// Tables

constinit const char* const tokennames[NTOKENS] = {
#define X(name, text, ends) text,
    SH_TOKENS(X)
#undef X
};

constinit const char tokenendslist[NTOKENS] = {
#define X(name, text, ends) ends,
    SH_TOKENS(X)
#undef X
};

constinit const char* const keywords[NKEYWORDS] = {
    "if", "then", "else", "elif", "fi", "while", "until", "for", "do", "done", "{", "}", "case", "esac", "!",
};
static_assert(FIRSTKEYWORD + NKEYWORDS - 1 == TNOT);

enum : int {
    TABBASIC,
    TABDQUOTE,
    TABSQUOTE,
    TABARI
};

// The class of character value c (INPUTEOF, or a signed byte) in one of the four tables.
static consteval char synclass(int table, int c) {
    if (c == INPUTEOF) return SYNEOF;
    int b = c & 0xff;
    if (b >= CTLLIT && b <= CTLARIEND) return SYNCTL;
    bool basic = table == TABBASIC, dq = table == TABDQUOTE, sq = table == TABSQUOTE;
    switch (b) {
    case '\t':
    case ' ': return basic ? SYNDELIM : SYNWORD;
    case '\n': return SYNNL;
    case '!':
    case '*':
    case '/':
    case ':':
    case '=':
    case '?':
    case '[':
    case '~':
    case '-':
    case '^':   // quoted, they are plain members of a bracket expression
        return dq || sq ? SYNCTL : SYNWORD;
    case '"': return dq ? SYNENDQUOTE : sq ? SYNWORD : SYNDQUOTE;
    case '\'': return sq ? SYNENDQUOTE : dq ? SYNWORD : SYNSQUOTE;
    case '$': return sq ? SYNWORD : SYNDOLLAR;
    case '&':
    case ';':
    case '<':
    case '>':
    case '|': return basic ? SYNDELIM : SYNWORD;
    case '(': return basic ? SYNDELIM : table == TABARI ? SYNLPAREN : SYNWORD;
    case ')': return basic ? SYNDELIM : table == TABARI ? SYNRPAREN : SYNWORD;
    case '\\': return sq ? SYNWORD : SYNBACKSL;
    case '`': return sq ? SYNWORD : SYNBACKQ;
    case '}': return sq ? SYNWORD : SYNENDPARAM;
    default: return SYNWORD;
    }
}

static consteval char chartypeof(int c) {
    if (c >= '0' && c <= '9') return CHDIGIT;
    if (c >= 'A' && c <= 'Z') return CHUPPER;
    if (c >= 'a' && c <= 'z') return CHLOWER;
    if (c == '_') return CHUNDER;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '*':
    case '-':
    case '?':
    case '@': return CHSPECIAL;
    default: return 0;
    }
}

// Each table lists its 257 entries from index 0 (INPUTEOF) to 256 (the byte 127).
#define SH_E1(f, i) f((i)-CHARBASE),
#define SH_E4(f, i) SH_E1(f, i) SH_E1(f, i + 1) SH_E1(f, i + 2) SH_E1(f, i + 3)
#define SH_E16(f, i) SH_E4(f, i) SH_E4(f, i + 4) SH_E4(f, i + 8) SH_E4(f, i + 12)
#define SH_E64(f, i) SH_E16(f, i) SH_E16(f, i + 16) SH_E16(f, i + 32) SH_E16(f, i + 48)
#define SH_E257(f) SH_E64(f, 0) SH_E64(f, 64) SH_E64(f, 128) SH_E64(f, 192) SH_E1(f, 256)

#define SH_BASIC(c) synclass(TABBASIC, c)
#define SH_DQUOTE(c) synclass(TABDQUOTE, c)
#define SH_SQUOTE(c) synclass(TABSQUOTE, c)
#define SH_ARI(c) synclass(TABARI, c)
#define SH_CHTYPE(c) chartypeof(c)

constinit const char basicsyntax[SYNTABSIZE] = {SH_E257(SH_BASIC)};
constinit const char dquotesyntax[SYNTABSIZE] = {SH_E257(SH_DQUOTE)};
constinit const char squotesyntax[SYNTABSIZE] = {SH_E257(SH_SQUOTE)};
constinit const char arisyntax[SYNTABSIZE] = {SH_E257(SH_ARI)};
constinit const char chartype[SYNTABSIZE] = {SH_E257(SH_CHTYPE)};

static_assert(sizeof(basicsyntax) == SYNTABSIZE);

// ---------------------------------------------------------------------------------------
// State

constinit int curtoken = TENDOFFILE;
constinit int tokenpushed = 0;
constinit int kwdmode = 0;
constinit char* tokentext = nullptr;
constinit int tokenquoted = 0;
constinit int tokenchecked = 0;
constinit treelist* tokencmdsubs = nullptr;
constinit cmdnode* tokenredir = nullptr;
constinit int tokenlineno = 1;
constinit int inoldcmdsub = 0;
constinit heredocent* pendingheredoc = nullptr;
constinit heredocent* heredocqueue = nullptr;
constinit int promptenabled = 0;
constinit int promptpending = 0;
constinit int curprompt = 0;
constinit int parsedepth = 0;

// Counts one level of nesting for the life of the scope.
class depthguard {
public:
    depthguard() {
        if (++parsedepth > MAXPARSEDEPTH) {
            parsedepth--;   // no destructor runs for a guard whose constructor throws
            syntaxerror("Nesting too deep");
        }
    }
    ~depthguard() {
        if (parsedepth > 0) parsedepth--;
    }
    depthguard(const depthguard&) = delete;
    depthguard& operator=(const depthguard&) = delete;
};

static void* newnode(nodekind kind) {
    cmdnode* n = static_cast<cmdnode*>(stackalloc(nodesize[kind]));
    memset(n, 0, nodesize[kind]);
    n->kind = kind;
    return n;
}

static cmdnode* newword(char* text, treelist* cmdsubs) {
    cmdnode* n = static_cast<cmdnode*>(newnode(NWORD));
    n->nword.text = text;
    n->nword.cmdsubs = cmdsubs;
    return n;
}

static cmdnode* newpair(nodekind kind, cmdnode* left, cmdnode* right) {
    cmdnode* n = static_cast<cmdnode*>(newnode(kind));
    n->npair.left = left;
    n->npair.right = right;
    return n;
}

// ---------------------------------------------------------------------------------------
// Lexer

int isvalidname(const char* s) {
    if (!isnamestart(static_cast<signed char>(*s))) return 0;
    while (*++s != '\0')
        if (!isnamechar(static_cast<signed char>(*s))) return 0;
    return 1;
}

int isplainword(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
        if (*p == CTLLIT) {
            if (*++p == 0) break;
        } else if (*p > CTLLIT && *p <= CTLARIEND) {
            return 0;
        }
    }
    return 1;
}

int peeknexttoken() {
    int t = nexttoken();
    tokenpushed = 1;
    return t;
}

int nexttoken() {
    int savedmode = kwdmode;
    for (;;) {
        int t = scantoken();
        if (kwdmode != 0) {
            if (kwdmode == 2) {
                kwdmode = 0;
                while (t == TNEWLINE) {
                    readheredocs();
                    t = scantoken();
                }
            } else {
                kwdmode = 0;
            }
            // A word is looked up once: a pushed-back word that was looked up already is
            // not substituted again when it is read the second time.
            if (t == TWORD && !tokenquoted && !tokenchecked) {
                tokenchecked = 1;
                for (int k = 0; k < NKEYWORDS; k++) {
                    if (strcmp(tokentext, keywords[k]) == 0) {
                        t = curtoken = FIRSTKEYWORD + k;
                        return t;
                    }
                }
                if (aliasent* ap = findalias(tokentext, 1); ap != nullptr) {
                    pushinputstr(ap->value, static_cast<int>(strlen(ap->value)), ap);
                    kwdmode = savedmode;
                    continue;
                }
            }
            kwdmode = 0;
        }
        return t;
    }
}

static int newline(int t) {
    inputlineno++;
    promptpending = promptenabled;
    return curtoken = t;
}

int scantoken() {
    if (tokenpushed) {
        tokenpushed = 0;
        return curtoken;
    }
    releaseheldaliases();
    if (promptpending) {
        showprompt(2);
        promptpending = 0;
    }
    tokenlineno = inputlineno;
    for (;;) {
        int c = pnextc();
        switch (c) {
        case ' ':
        case '\t': continue;
        case '#':
            do
                c = pnextc();
            while (c != '\n' && c != INPUTEOF);
            punreadc();
            continue;
        case '\\':
            if (pnextc() == '\n') {
                inputlineno++;
                tokenlineno = inputlineno;
                showprompt(promptenabled ? 2 : 0);
                continue;
            }
            punreadc();
            return scanword('\\', basicsyntax, nullptr, 0);
        case '\n': return newline(TNEWLINE);
        case INPUTEOF: return curtoken = TENDOFFILE;
        case '&':
            if (pnextc() == '&') return curtoken = TANDIF;
            punreadc();
            return curtoken = TAMPERSAND;
        case '|':
            if (pnextc() == '|') return curtoken = TORIF;
            punreadc();
            return curtoken = TPIPE;
        case ';':
            if (pnextc() == ';') return curtoken = TDSEMI;
            punreadc();
            return curtoken = TSEMICOLON;
        case '(': return curtoken = TLPAREN;
        case ')': return curtoken = TRPAREN;
        default: return scanword(c, basicsyntax, nullptr, 0);
        }
    }
}

// The here-document end check at the start of a body line.  `c` is the line's first
// character; the result is the character to go on with, INPUTEOF when the line was the
// delimiter.  A line read ahead and found different is pushed back to be read as body.
static int heredocend(int c, const char* marker, int tabstrip, char* line, int linesize) {
    if (tabstrip)
        while (c == '\t')
            c = pnextc();
    if (c != static_cast<signed char>(marker[0]) || c == INPUTEOF) return c;
    if (pnextline(line, linesize) == nullptr) {
        // End of input right after the delimiter's first character.  The parser meets
        // that end again without another read.
        punreadc();
        if (marker[1] == '\0') {
            inputlineno++;
            promptpending = promptenabled;
            return INPUTEOF;
        }
        return c;
    }
    size_t restlen = strlen(marker + 1);
    size_t len = strlen(line);
    // A line without its newline that did not fill the buffer ended at the end of input.
    int ateof = line[len - 1] != '\n' && len < static_cast<size_t>(linesize - 1);
    if (ateof) punreadc();
    if (strncmp(line, marker + 1, restlen) == 0 &&
        ((len == restlen + 1 && line[restlen] == '\n') || (len == restlen && ateof))) {
        // The delimiter line; the last line of the input may lack its newline.
        inputlineno++;
        promptpending = promptenabled;
        return INPUTEOF;
    }
    pushinputstr(line, static_cast<int>(len), nullptr);
    return c;
}

static int hexvalue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of the control escape \cX, or -1 when X has none.
static int controlbyte(int x) {
    if (x == '?') return 0x7f;
    if ((x >= '@' && x <= '_') || (x >= 'a' && x <= 'z')) return x & 0x1f;
    return -1;
}

// Reads the text of $'...' after its opening quote.  The bytes up to the closing quote,
// after the backslash escapes, are stored as single-quoted text is.  An escape that gives
// the byte 0 ends the value: what follows up to the closing quote is read and dropped, as
// the word's text cannot hold that byte.  An escape not listed below stays as written,
// backslash and all.  Returns the quote, or INPUTEOF when the input ended first.
static int readdollarsquote(char*& p) {
    int dropping = 0;
    auto store = [&](int b) {
        if (dropping) return;
        if (b == 0) {
            dropping = 1;
            return;
        }
        int c = static_cast<signed char>(b);
        if (squotesyntax[c + CHARBASE] == SYNCTL) stputc(CTLLIT, p);
        stputc(c, p);
    };
    for (;;) {
        int c = pnextc();
        if (c == INPUTEOF || c == '\'') return c;
        if (c == '\n') {
            inputlineno++;
            showprompt(promptenabled ? 2 : 0);
        }
        if (c != '\\') {
            store(c & 0xff);
            continue;
        }
        c = pnextc();
        switch (c) {
        case '"':
        case '\'':
        case '\\': store(c); break;
        case 'a': store('\a'); break;
        case 'b': store('\b'); break;
        case 'e': store(0x1b); break;
        case 'f': store('\f'); break;
        case 'n': store('\n'); break;
        case 'r': store('\r'); break;
        case 't': store('\t'); break;
        case 'v': store('\v'); break;
        case 'c': {
            int x = pnextc();
            int b = controlbyte(x);
            if (b < 0) {
                store('\\');
                store('c');
                punreadc();
                break;
            }
            // \c\\ is the control byte of the backslash; a lone \c\ gives it too.
            if (x == '\\' && pnextc() != '\\') punreadc();
            store(b);
            break;
        }
        case 'x': {
            int d = hexvalue(pnextc());
            if (d < 0) {
                punreadc();
                store('\\');
                store('x');
                break;
            }
            int d2 = hexvalue(pnextc());
            if (d2 < 0)
                punreadc();
            else
                d = d * 16 + d2;
            store(d);
            break;
        }
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            int v = c - '0';
            for (int i = 1; i < 3; i++) {
                int d = pnextc();
                if (d < '0' || d > '7') {
                    punreadc();
                    break;
                }
                v = v * 8 + d - '0';
            }
            store(v & 0xff);
            break;
        }
        case INPUTEOF:
            store('\\');
            punreadc();
            break;
        default:
            if (c == '\n') {
                inputlineno++;
                showprompt(promptenabled ? 2 : 0);
            }
            store('\\');
            store(c & 0xff);
            break;
        }
    }
}

static void heapfree(char* p) {
    if (p == nullptr) return;
    intholdguard hold;
    free(p);
}

// Reads a command substitution (the text after "$(" or a backquote) and parses it; the
// word built so far is kept on the heap meanwhile, since the tree uses the stack.  Returns
// the new end of the growable string, which holds the word again.
static char* readcmdsub(char* p, int backquoted, int indquotes, treelist**& cmdsubtail) {
    int savedlen = static_cast<int>(p - blockbase());
    char* saved = nullptr;
    char* text = nullptr;
    inputsrc* outersrc = cursrc;
    // The nested parse changes these; the word around it goes on with its own.
    savedglobal<int> keepold(inoldcmdsub);
    savedglobal<int> keepkwd(kwdmode);
    savedglobal<int> keepline(tokenlineno);
    savedglobal<heredocent*> keeppending(pendingheredoc);
    {
        onunwind giveback([&] {
            if (cursrc != outersrc) popinputsrc();
            free(text);
            free(saved);
        });
        if (savedlen > 0) {
            intholdguard hold;
            saved = static_cast<char*>(mustalloc(savedlen));
            memcpy(saved, blockbase(), savedlen);
        }
        if (backquoted) {
            int startline = inputlineno;
            char* q = startstring();
            for (;;) {
                int c = pnextc();
                if (c == '`') break;
                if (c == INPUTEOF) {
                    tokenlineno = inputlineno;
                    syntaxerror("Missing '`'");
                }
                if (c == '\\') {
                    int c2 = pnextc();
                    if (c2 == '\\' || c2 == '`' || c2 == '$' || (indquotes && c2 == '"')) {
                        c = c2;
                    } else if (c2 != INPUTEOF) {
                        stputc('\\', q);
                        c = c2;
                    } else {
                        punreadc();
                    }
                }
                if (c == '\n') {
                    inputlineno++;
                    showprompt(promptenabled ? 2 : 0);
                }
                stputc(c, q);
            }
            stputc('\0', q);
            int len = static_cast<int>(q - blockbase());
            {
                intholdguard hold;
                text = static_cast<char*>(mustalloc(len));
                memcpy(text, blockbase(), len);
            }
            useinputstring(text, 1);
            inputlineno = startline;
        }
        treelist* entry = static_cast<treelist*>(stackalloc(sizeof(treelist)));
        entry->next = nullptr;
        entry->tree = nullptr;
        *cmdsubtail = entry;
        cmdsubtail = &entry->next;
        inoldcmdsub = backquoted;
        cmdnode* tree = parselist(0);
        if (backquoted) {
            if (nexttoken() != TENDOFFILE) syntaxexpect(-1);
        } else if (nexttoken() != TRPAREN) {
            syntaxexpect(TRPAREN);
        }
        entry->tree = tree;
        if (cursrc != outersrc) popinputsrc();
        heapfree(text);
        text = nullptr;
    }
    while (blockroom() <= savedlen + 3)
        growblock();
    char* base = startstring();
    if (savedlen > 0) memcpy(base, saved, savedlen);
    strleft -= savedlen;
    heapfree(saved);
    tokenpushed = 0;
    return base + savedlen;
}

static inline void setlevelbit(unsigned char* bits, int level, int on) {
    unsigned char mask = static_cast<unsigned char>(1u << (level & 7));
    if (on)
        bits[level >> 3] |= mask;
    else
        bits[level >> 3] &= static_cast<unsigned char>(~mask);
}

static inline int levelbit(const unsigned char* bits, int level) {
    return (bits[level >> 3] >> (level & 7)) & 1;
}

// Removes the marks of empty quotes (CTLPARAM, a plain quoted flag, '=': a parameter without a
// name) from the encoded text [p, end); returns the new end.
static char* dropquotednulls(char* p, char* end) {
    char* out = p;
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == CTLPARAM && end - p >= 3 && p[2] == '=' &&
            static_cast<unsigned char>(p[1]) == (PARAMPLAIN | PARAMINQUOTES)) {
            p += 3;
            continue;
        }
        int n = (c == CTLLIT || c == CTLPARAM) && end - p >= 2 ? 2 : 1;
        while (n-- > 0)
            *out++ = *p++;
    }
    return out;
}

// Stores without a room test: the loop makes room for three bytes per input character.
#define PUTC(ch) (strleft--, *p++ = static_cast<char>(ch))

int scanword(int c, const char* table, const char* marker, int tabstrip) {
    const char* syntax = table;
    const char* arisaved = basicsyntax;   // the table to go back to when arithmetic ends
    int indquotes = table == dquotesyntax;
    int quoted = 0;
    int paramdepth = 0;
    int arithdepth = 0;
    int parendepth = 0;
    treelist* cmdsubs = nullptr;
    treelist** cmdsubtail = &cmdsubs;
    char line[80];
    // The pattern of ${name%pattern} and the like is read as unquoted text, also inside
    // double quotes or a here-document, and a '}' inside a quote of the pattern is text.  By
    // open ${...} level: whether it is such a form, whether its '}' goes back into double
    // quotes, and the `openquote` it interrupted.
    unsigned char trimlevel[MAXPARSEDEPTH / 8 + 1];
    unsigned char dqrestore[MAXPARSEDEPTH / 8 + 1];
    unsigned char quoterestore[MAXPARSEDEPTH / 8 + 1];
    // The word of ${name-word} and the like inside double quotes is quoted as a whole, and a
    // pair of double quotes inside it quotes as well: "${x:-"$y"}" is one field.  By open
    // level: whether the form was opened inside double quotes, whether such a pair is open.
    unsigned char dqword[MAXPARSEDEPTH / 8 + 1];
    unsigned char nestedquote[MAXPARSEDEPTH / 8 + 1];
    int openquote = 0;   // a quote opened by the word's text is open
    // An empty pair of quotes stands for an empty field; it leaves a mark only in a word that
    // field splitting may empty (one with an unquoted expansion).
    int quotestart = -1;   // offset of the output where the open quote began
    int quotednulls = 0;   // marks written
    int unquotedexp = 0;   // an unquoted parameter or command substitution was read
    char* p = startstring();
    tokenlineno = inputlineno;

    if (marker != nullptr) c = heredocend(c, marker, tabstrip, line, sizeof line);
    for (;;) {
        if (strleft < 3) p = makeroom();
        switch (syntax[c + CHARBASE]) {
        case SYNWORD: PUTC(c); break;
        case SYNCTL:
            if (marker == nullptr || indquotes || syntax != table) PUTC(CTLLIT);
            PUTC(c);
            break;
        case SYNNL:
            if (syntax == basicsyntax) goto endword;
            PUTC(c);
            inputlineno++;
            showprompt(promptenabled ? 2 : 0);
            c = pnextc();
            if (marker != nullptr) c = heredocend(c, marker, tabstrip, line, sizeof line);
            continue;
        case SYNBACKSL:
            c = pnextc();
            if (c == INPUTEOF) {
                PUTC('\\');
                punreadc();
            } else if (c == '\n') {
                inputlineno++;
                showprompt(promptenabled ? 2 : 0);
            } else {
                if (indquotes && c != '\\' && c != '`' && c != '$' && (c != '"' || marker != nullptr))
                    PUTC('\\');
                if (squotesyntax[c + CHARBASE] == SYNCTL) PUTC(CTLLIT);
                PUTC(c);
                quoted++;
            }
            break;
        case SYNSQUOTE:
            syntax = squotesyntax;
            openquote = 1;
            quotestart = static_cast<int>(p - blockbase());
            break;
        case SYNDQUOTE:
            syntax = dquotesyntax;
            indquotes = 1;
            openquote = 1;
            quotestart = static_cast<int>(p - blockbase());
            break;
        case SYNENDQUOTE:
            if (marker == nullptr && syntax == dquotesyntax && paramdepth > 0 &&
                levelbit(dqword, paramdepth - 1)) {
                setlevelbit(nestedquote, paramdepth - 1, !levelbit(nestedquote, paramdepth - 1));
            } else if (marker != nullptr && !openquote) {
                PUTC(c);
            } else {
                if (marker == nullptr && quotestart == static_cast<int>(p - blockbase())) {
                    PUTC(CTLPARAM);
                    PUTC(PARAMPLAIN | PARAMINQUOTES);
                    PUTC('=');
                    quotednulls = 1;
                }
                syntax = arithdepth > 0 ? arisyntax : basicsyntax;
                quoted++;
                indquotes = 0;
                openquote = 0;
            }
            break;
        case SYNDOLLAR: {
            c = pnextc();
            if (c == '(') {
                c = pnextc();
                if (c == '(') {
                    if (++arithdepth == 1) {
                        arisaved = syntax;
                        syntax = arisyntax;
                        PUTC(CTLARI);
                    } else {
                        PUTC('(');
                    }
                } else {
                    punreadc();
                    depthguard depth;
                    p = readcmdsub(p, 0, indquotes, cmdsubtail);
                    stputc(arithdepth > 0 || indquotes ? CTLCMDSUBQ : CTLCMDSUB, p);
                    if (arithdepth == 0 && !indquotes) unquotedexp = 1;
                }
            } else if (c == '\'' && syntax == basicsyntax && marker == nullptr) {
                // $'...' is a quote of its own only outside quotes and here-documents.
                int start = static_cast<int>(p - blockbase());
                if (readdollarsquote(p) == INPUTEOF) {
                    // As for '...': inside backquotes the end of the text ends the word.
                    if (!inoldcmdsub) syntaxerror("Unterminated quoted string");
                    punreadc();
                }
                if (static_cast<int>(p - blockbase()) == start) {
                    stputc(CTLPARAM, p);
                    stputc(PARAMPLAIN | PARAMINQUOTES, p);
                    stputc('=', p);
                    quotednulls = 1;
                }
                quoted++;
            } else if (c == '{' || isnamestart(c) || isoneparam(c)) {
                PUTC(CTLPARAM);
                int flagpos = static_cast<int>(p - blockbase());
                PUTC(PARAMPLAIN);
                int braced = 0;
                int length = 0;
                int hashname = 0;   // the name is '#' and c is the character after it
                if (c == '{') {
                    braced = 1;
                    c = pnextc();
                    if (c == '#') {
                        // ${#name} is a length; ${#}, and ${#-word} and the other forms
                        // with an operator after the '#', are the parameter '#'.
                        c = pnextc();
                        if (isnamestart(c) || (chartype[c + CHARBASE] & CHDIGIT)) {
                            length = 1;
                        } else if (isoneparam(c)) {
                            int c2 = pnextc();
                            punreadc();
                            if (c2 == '}')
                                length = 1;
                            else
                                hashname = 1;
                        } else {
                            hashname = 1;
                        }
                    }
                }
                if (hashname) {
                    stputc('#', p);
                } else if (isnamestart(c)) {
                    do {
                        stputc(c, p);
                        c = pnextc();
                    } while (isnamechar(c));
                } else if (braced && (chartype[c + CHARBASE] & CHDIGIT)) {
                    // Inside braces a positional parameter takes every digit: ${10}, ${#12}.
                    do {
                        stputc(c, p);
                        c = pnextc();
                    } while (chartype[c + CHARBASE] & CHDIGIT);
                } else if (isoneparam(c)) {
                    if (c == '@') unquotedexp = 1;   // "$@" may stand for no field at all
                    stputc(c, p);
                    c = pnextc();
                } else {
                    syntaxerror("Bad substitution");
                }
                stputc('=', p);
                int kind = PARAMPLAIN;
                int flags = 0;
                if (length) {
                    if (c != '}') syntaxerror("Bad substitution");
                    kind = PARAMLENGTH;
                    stputc(CTLPARAMEND, p);
                } else if (braced) {
                    if (c == ':') {
                        flags |= PARAMCOLON;
                        c = pnextc();
                    }
                    switch (c) {
                    case '}': kind = PARAMPLAIN; break;
                    case '-': kind = PARAMDEFAULT; break;
                    case '+': kind = PARAMALT; break;
                    case '?': kind = PARAMERROR; break;
                    case '=': kind = PARAMDEFSET; break;
                    case '%':
                    case '#':
                        if (flags & PARAMCOLON) syntaxerror("Bad substitution");
                        {
                            int op = c;
                            c = pnextc();
                            if (c == op) {
                                kind = op == '%' ? PARAMTRIMSUFFIXMAX : PARAMTRIMPREFIXMAX;
                            } else {
                                punreadc();
                                kind = op == '%' ? PARAMTRIMSUFFIX : PARAMTRIMPREFIX;
                            }
                        }
                        break;
                    default: syntaxerror("Bad substitution");
                    }
                } else {
                    punreadc();
                }
                if (indquotes || arithdepth > 0)
                    flags |= PARAMINQUOTES;
                else
                    unquotedexp = 1;
                blockbase()[flagpos] = static_cast<char>(kind | flags);
                if (kind != PARAMPLAIN && kind != PARAMLENGTH) {
                    // Each level is one more recursion when the word is expanded.
                    if (parsedepth + paramdepth >= MAXPARSEDEPTH) syntaxerror("Nesting too deep");
                    // Double quotes around the whole form do not quote a pattern: it is read
                    // as outside them, and its own quotes quote.  The closing '}' goes back.
                    int trim = kind >= PARAMTRIMSUFFIX && kind <= PARAMTRIMPREFIXMAX;
                    int restore = trim && syntax == dquotesyntax;
                    setlevelbit(trimlevel, paramdepth, trim);
                    setlevelbit(dqrestore, paramdepth, restore);
                    setlevelbit(quoterestore, paramdepth, openquote);
                    setlevelbit(dqword, paramdepth, !trim && marker == nullptr && syntax == dquotesyntax);
                    setlevelbit(nestedquote, paramdepth, 0);
                    if (trim) openquote = 0;
                    if (restore) {
                        syntax = basicsyntax;
                        indquotes = 0;
                    }
                    paramdepth++;
                }
            } else {
                PUTC('$');
                punreadc();
            }
            break;
        }
        case SYNENDPARAM:
            if (paramdepth > 0 && !(openquote && levelbit(trimlevel, paramdepth - 1)) &&
                !levelbit(nestedquote, paramdepth - 1)) {
                paramdepth--;
                PUTC(CTLPARAMEND);
                if (levelbit(trimlevel, paramdepth)) openquote = levelbit(quoterestore, paramdepth);
                if (levelbit(dqrestore, paramdepth)) {
                    syntax = dquotesyntax;
                    indquotes = 1;
                }
            } else {
                PUTC(c);
            }
            break;
        case SYNLPAREN:
            parendepth++;
            PUTC(c);
            break;
        case SYNRPAREN:
            if (parendepth > 0) {
                PUTC(c);
                parendepth--;
            } else {
                c = pnextc();
                if (c == ')') {
                    if (--arithdepth == 0) {
                        PUTC(CTLARIEND);
                        syntax = arisaved;
                    } else {
                        PUTC(')');
                    }
                } else {
                    punreadc();
                    PUTC(')');
                }
            }
            break;
        case SYNBACKQ: {
            depthguard depth;
            p = readcmdsub(p, 1, indquotes, cmdsubtail);
            stputc(arithdepth > 0 || indquotes ? CTLCMDSUBQ : CTLCMDSUB, p);
            if (arithdepth == 0 && !indquotes) unquotedexp = 1;
            break;
        }
        case SYNEOF: goto endword;
        case SYNDELIM:
            if (paramdepth == 0) goto endword;
            PUTC(c);
            break;
        }
        c = pnextc();
    }

endword:
    if (syntax == arisyntax) syntaxerror("Missing '))'");
    if (syntax != basicsyntax && !inoldcmdsub && marker == nullptr) syntaxerror("Unterminated quoted string");
    if (paramdepth != 0) {
        tokenlineno = inputlineno;
        syntaxerror("Missing '}'");
    }
    if (quotednulls && !unquotedexp) {
        // Nothing can empty the word: the marks of empty quotes go again.
        char* end = dropquotednulls(blockbase(), p);
        strleft += static_cast<int>(p - end);
        p = end;
    }
    stputc('\0', p);
    char* base = blockbase();
    int len = static_cast<int>(p - base);   // with the NUL
    if (marker == nullptr) {
        // A number of any length names the descriptor; one too large fails when the
        // redirection is made.
        if ((c == '<' || c == '>') && quoted == 0 && (len == 1 || alldigits(base))) {
            int fd = len > 1 ? boundednumber(base) : -1;
            cmdnode* n;
            if (c == '>') {
                c = pnextc();
                if (c == '>') {
                    n = static_cast<cmdnode*>(newnode(NAPPENDFILE));
                } else if (c == '|') {
                    n = static_cast<cmdnode*>(newnode(NCLOBBER));
                } else if (c == '&') {
                    n = static_cast<cmdnode*>(newnode(NDUPOUT));
                } else {
                    punreadc();
                    n = static_cast<cmdnode*>(newnode(NTOFILE));
                }
                n->nfile.fd = 1;
            } else {
                c = pnextc();
                if (c == '<') {
                    n = static_cast<cmdnode*>(newnode(NHEREDOC));
                    heredocent* h = static_cast<heredocent*>(stackalloc(sizeof(heredocent)));
                    h->next = nullptr;
                    h->redir = n;
                    h->marker = nullptr;
                    c = pnextc();
                    if (c == '-') {
                        h->tabstrip = 1;
                    } else {
                        punreadc();
                        h->tabstrip = 0;
                    }
                    pendingheredoc = h;
                } else if (c == '&') {
                    n = static_cast<cmdnode*>(newnode(NDUPIN));
                } else if (c == '>') {
                    n = static_cast<cmdnode*>(newnode(NRDWR));
                } else {
                    punreadc();
                    n = static_cast<cmdnode*>(newnode(NFROMFILE));
                }
                n->nfile.fd = 0;
            }
            if (fd >= 0) n->nfile.fd = fd;
            tokenredir = n;
            return curtoken = TREDIR;
        }
        punreadc();
    }
    tokenquoted = quoted != 0;
    tokenchecked = 0;
    tokencmdsubs = cmdsubs;
    claimblock(len);
    tokentext = base;
    return curtoken = TWORD;
}

#undef PUTC

// ---------------------------------------------------------------------------------------
// Parser

// A parse abandoned by an error leaves the lexer clean, whoever catches the error: no
// pushed token, and no here-document of the abandoned command read later.
// command-line : newline | list (newline | end of file)
cmdnode* parsecmd(int interactive) {
    onunwind reset([] { resetparser(); });
    promptenabled = interactive;
    showprompt(interactive ? 1 : 0);
    promptpending = 0;
    int t = nexttoken();
    if (t == TENDOFFILE) return PARSEEOF;
    if (t == TNEWLINE) return nullptr;
    tokenpushed = 1;
    cmdnode* n = parselist(1);
    if (heredocqueue != nullptr) {
        // The list ended without a newline ("cat <<E;" at the end of input, or before a
        // token that cannot follow): no tree leaves here with a body missing.
        if (curtoken != TENDOFFILE) syntaxexpect(-1);
        readheredocs();
    }
    return n;
}

static cmdnode* markbackground(cmdnode* n) {
    if (n != nullptr && n->kind == NSIMPLE) {
        n->nsimple.background = 1;
    } else if (n != nullptr && n->kind == NPIPELINE) {
        n->npipe.background = 1;
    } else if (n != nullptr && n->kind == NREDIRECTED) {
        n->kind = NASYNC;
    } else {
        cmdnode* a = static_cast<cmdnode*>(newnode(NASYNC));
        a->nredir.body = n;
        a->nredir.redirs = nullptr;
        n = a;
    }
    return n;
}

// A '&' puts only the and-or list before it in the background, so the lists are joined
// into the sequence after each one has been marked.
// list : and-or ((";" | "&" | newline) and-or)* [";" | "&"]
cmdnode* parselist(int atnewline) {
    kwdmode = 2;
    if (!atnewline && tokenendslist[peeknexttoken()]) return nullptr;
    cmdnode* list = nullptr;
    int havelist = 0;
    cmdnode* n = parseandor();
    auto join = [&] {
        list = havelist ? newpair(NSEQ, list, n) : n;
        havelist = 1;
    };
    for (;;) {
        int t = nexttoken();
        switch (t) {
        case TAMPERSAND:
        case TNEWLINE:
        case TSEMICOLON:
            if (t == TAMPERSAND) n = markbackground(n);
            if (t == TNEWLINE) tokenpushed = 1;
            join();
            if (nexttoken() == TNEWLINE) {
                readheredocs();
                if (atnewline) return list;
            } else {
                tokenpushed = 1;
            }
            kwdmode = 2;
            if (tokenendslist[peeknexttoken()]) return list;
            n = parseandor();
            break;
        case TENDOFFILE:
            if (heredocqueue != nullptr)
                readheredocs();
            else
                punreadc();
            join();
            return list;
        default:
            if (atnewline) syntaxexpect(-1);
            tokenpushed = 1;
            join();
            return list;
        }
    }
}

// and-or : pipeline (("&&" | "||") newline* pipeline)*
cmdnode* parseandor() {
    cmdnode* n = pipeline();
    for (;;) {
        int t = nexttoken();
        if (t == TANDIF) {
            n = newpair(NANDIF, n, pipeline());
        } else if (t == TORIF) {
            n = newpair(NORIF, n, pipeline());
        } else {
            tokenpushed = 1;
            return n;
        }
    }
}

// pipeline : "!"* command ("|" newline* command)*
cmdnode* pipeline() {
    int inverted = 0;
    kwdmode = 2;   // a '!' may begin every pipeline of an and-or list
    while (nexttoken() == TNOT)
        inverted ^= 1;
    tokenpushed = 1;
    cmdnode* n = parsecommand();
    if (nexttoken() == TPIPE) {
        cmdnode* pipe = static_cast<cmdnode*>(newnode(NPIPELINE));
        pipe->npipe.background = 0;
        treelist* first = static_cast<treelist*>(stackalloc(sizeof(treelist)));
        first->tree = n;
        first->next = nullptr;
        pipe->npipe.cmds = first;
        treelist* last = first;
        do {
            treelist* l = static_cast<treelist*>(stackalloc(sizeof(treelist)));
            l->tree = parsecommand();
            l->next = nullptr;
            last->next = l;
            last = l;
        } while (nexttoken() == TPIPE);
        n = pipe;
    }
    tokenpushed = 1;
    if (inverted) {
        cmdnode* neg = static_cast<cmdnode*>(newnode(NNEGATE));
        neg->nnot.body = n;
        n = neg;
    }
    return n;
}

static void expect(int token) {
    if (nexttoken() != token) syntaxexpect(token);
}

// The "$@" word that a for loop without "in" runs over.
static cmdnode* alltheparams() {
    char* text = static_cast<char*>(stackalloc(5));
    text[0] = static_cast<char>(CTLPARAM);
    text[1] = static_cast<char>(PARAMPLAIN | PARAMINQUOTES);
    text[2] = '@';
    text[3] = '=';
    text[4] = '\0';
    return newword(text, nullptr);
}

// for : "for" name ["in" word* (";" | newline)] newline* ("do" list "done" | "{" list "}")
static cmdnode* parsefor() {
    if (nexttoken() != TWORD || tokenquoted || !isvalidname(tokentext)) syntaxerror("Bad for loop variable");
    cmdnode* n = static_cast<cmdnode*>(newnode(NFOR));
    n->nfor.var = tokentext;
    int t = nexttoken();
    if (t == TWORD && !tokenquoted && strcmp(tokentext, "in") == 0) {
        cmdnode** tail = &n->nfor.words;
        while ((t = nexttoken()) == TWORD) {
            *tail = newword(tokentext, tokencmdsubs);
            tail = &(*tail)->nword.next;
        }
        if (t != TNEWLINE && t != TSEMICOLON) syntaxexpect(-1);
    } else {
        n->nfor.words = alltheparams();
        if (t != TNEWLINE && t != TSEMICOLON) tokenpushed = 1;
    }
    kwdmode = 2;
    t = nexttoken();
    int closing;
    if (t == TDO)
        closing = TDONE;
    else if (t == TLBRACE)
        closing = TRBRACE;
    else
        syntaxexpect(-1);
    n->nfor.body = parselist(0);
    expect(closing);
    return n;
}

// case : "case" word newline* "in" newline* (["("] pattern ("|" pattern)* ")" list [";;"] newline*)* "esac"
static cmdnode* parsecase() {
    cmdnode* n = static_cast<cmdnode*>(newnode(NCASE));
    if (nexttoken() != TWORD) syntaxexpect(TWORD);
    n->ncase.subject = newword(tokentext, tokencmdsubs);
    int t;
    while ((t = nexttoken()) == TNEWLINE) {}
    if (t != TWORD || strcmp(tokentext, "in") != 0) syntaxerror("expecting \"in\"");
    cmdnode** itemtail = &n->ncase.items;
    for (;;) {
        kwdmode = 2;
        t = nexttoken();
        // Where a pattern may stand, only esac is a reserved word: `fi)` and `done)` are
        // patterns.
        if (t >= FIRSTKEYWORD && t != TESAC) t = curtoken = TWORD;
        if (t == TLPAREN) {
            // A pattern list may begin with '('; its first word is a pattern even if it
            // reads "esac".
            t = nexttoken();
            if (t != TWORD) syntaxexpect(TWORD);
        } else if (t != TWORD) {
            break;
        }
        cmdnode* item = static_cast<cmdnode*>(newnode(NCASEITEM));
        item->ncaseitem.patterns = newword(tokentext, tokencmdsubs);
        cmdnode** pattail = &item->ncaseitem.patterns->nword.next;
        while ((t = nexttoken()) == TPIPE) {
            if (nexttoken() != TWORD) syntaxexpect(TWORD);
            *pattail = newword(tokentext, tokencmdsubs);
            pattail = &(*pattail)->nword.next;
        }
        if (t != TRPAREN) syntaxexpect(TRPAREN);
        item->ncaseitem.body = parselist(0);
        t = nexttoken();
        if (t == TESAC)
            tokenpushed = 1;
        else if (t != TDSEMI)
            syntaxexpect(TDSEMI);
        *itemtail = item;
        itemtail = &item->ncaseitem.next;
    }
    if (t != TESAC) syntaxexpect(TESAC);
    return n;
}

// command : redirection* (if | while | until | for | case | "(" list ")" | "{" list "}")
//           redirection*  |  simple-command
// if : "if" list "then" list ("elif" list "then" list)* ["else" list] "fi"
cmdnode* parsecommand() {
    depthguard depth;
    kwdmode = 2;
    cmdnode* redirs = nullptr;
    cmdnode** redirtail = &redirs;
    int t = nexttoken();
    int lineno = tokenlineno;   // where the command starts, leading redirections included
    for (; t == TREDIR; t = nexttoken()) {
        *redirtail = tokenredir;
        redirtail = &tokenredir->nfile.next;
        parseredirtarget();
    }
    tokenpushed = 1;
    cmdnode* n;
    t = nexttoken();
    switch (t) {
    case TIF: {
        n = static_cast<cmdnode*>(newnode(NIF));
        n->nif.cond = parselist(0);
        expect(TTHEN);
        n->nif.thenpart = parselist(0);
        cmdnode* last = n;
        while ((t = nexttoken()) == TELIF) {
            cmdnode* e = static_cast<cmdnode*>(newnode(NIF));
            last->nif.elsepart = e;
            e->nif.cond = parselist(0);
            expect(TTHEN);
            e->nif.thenpart = parselist(0);
            last = e;
        }
        if (t == TELSE)
            last->nif.elsepart = parselist(0);
        else
            tokenpushed = 1;
        expect(TFI);
        break;
    }
    case TWHILE:
    case TUNTIL:
        n = static_cast<cmdnode*>(newnode(t == TWHILE ? NWHILE : NUNTIL));
        n->npair.left = parselist(0);
        expect(TDO);
        n->npair.right = parselist(0);
        expect(TDONE);
        break;
    case TFOR:
        n = parsefor();
        n->nfor.lineno = lineno;
        break;
    case TCASE:
        n = parsecase();
        n->ncase.lineno = lineno;
        break;
    case TLPAREN:
        n = static_cast<cmdnode*>(newnode(NSUBSHELL));
        n->nredir.lineno = lineno;
        n->nredir.body = parselist(0);
        n->nredir.redirs = nullptr;
        expect(TRPAREN);
        break;
    case TLBRACE:
        n = parselist(0);
        expect(TRBRACE);
        break;
    case TWORD:
    case TNEWLINE:
        tokenpushed = 1;
        n = parsesimple(redirtail, redirs);
        if (n->kind == NSIMPLE) n->nsimple.lineno = lineno;
        return n;
    default:
        // A command of redirections alone may end at any token that ends a command.
        if (redirs != nullptr) {
            tokenpushed = 1;
            n = parsesimple(redirtail, redirs);
            if (n->kind == NSIMPLE) n->nsimple.lineno = lineno;
            return n;
        }
        syntaxexpect(-1);
    }
    kwdmode = 1;
    while (nexttoken() == TREDIR) {
        *redirtail = tokenredir;
        redirtail = &tokenredir->nfile.next;
        parseredirtarget();
    }
    tokenpushed = 1;
    if (redirs != nullptr) {
        if (n != nullptr && n->kind == NSUBSHELL) {
            n->nredir.redirs = redirs;
        } else {
            cmdnode* r = static_cast<cmdnode*>(newnode(NREDIRECTED));
            r->nredir.lineno = lineno;
            r->nredir.body = n;
            r->nredir.redirs = redirs;
            n = r;
        }
    }
    return n;
}

// simple-command : (assignment | redirection)* (word | redirection)*
//                | name "(" ")" newline* command
// `redirs` is the list of the leading redirections and `redirtail` the link after its last
// element; further redirections are appended there.
cmdnode* parsesimple(cmdnode** redirtail, cmdnode* redirs) {
    if (redirs == nullptr) redirtail = &redirs;
    cmdnode* args = nullptr;
    cmdnode** argtail = &args;
    int nwords = 0;
    int sawredir = 0;
    for (;;) {
        int t = nexttoken();
        if (t == TWORD) {
            *argtail = newword(tokentext, tokencmdsubs);
            argtail = &(*argtail)->nword.next;
            nwords++;
        } else if (t == TREDIR) {
            *redirtail = tokenredir;
            redirtail = &tokenredir->nfile.next;
            parseredirtarget();
            sawredir = 1;
        } else if (t == TLPAREN && nwords == 1 && !sawredir) {
            expect(TRPAREN);
            args->kind = NFUNCDEF;
            args->nfuncdef.body = parsecommand();
            return args;
        } else {
            tokenpushed = 1;
            break;
        }
    }
    cmdnode* n = static_cast<cmdnode*>(newnode(NSIMPLE));
    n->nsimple.background = 0;
    n->nsimple.args = args;
    n->nsimple.redirs = redirs;
    return n;
}

// Removes the CTLLIT bytes of a plain word in place.
static void removelits(char* s) {
    char* q = s;
    for (char* p = s; *p != '\0'; p++) {
        if (static_cast<unsigned char>(*p) == CTLLIT) {
            if (*++p == '\0') break;
        }
        *q++ = *p;
    }
    *q = '\0';
}

// redirection : [digits] redirection-operator word
void parseredirtarget() {
    cmdnode* n = tokenredir;
    if (nexttoken() != TWORD) syntaxexpect(-1);
    switch (n->kind) {
    case NHEREDOC: {
        if (!tokenquoted) n->kind = NHEREDOCX;
        heredocent* h = pendingheredoc;
        char* text = tokentext;
        if (h->tabstrip)
            while (*text == '\t')
                text++;
        size_t len = strlen(text);
        if (!isplainword(text) || len < 1 || len > 79) syntaxerror("Illegal eof marker for << redirection");
        removelits(text);
        h->marker = text;
        heredocent** tail = &heredocqueue;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = h;
        pendingheredoc = nullptr;
        break;
    }
    case NDUPOUT:
    case NDUPIN:
        if (!isplainword(tokentext)) {
            // >&$fd: the descriptor is known once the word is expanded
            n->ndup.dupfd = DUPEXPANDED;
            n->ndup.target = newword(tokentext, tokencmdsubs);
            break;
        }
        removelits(tokentext);   // a quoted '-' is marked literal
        if (alldigits(tokentext))
            n->ndup.dupfd = boundednumber(tokentext);
        else if (tokentext[0] == '-' && tokentext[1] == '\0')
            n->ndup.dupfd = -1;
        else
            syntaxerror("Bad fd number");
        break;
    default: n->nfile.target = newword(tokentext, tokencmdsubs); break;
    }
}

// body-text : (character | parameter | "$(" list ")" | "`" list "`" | arithmetic)*
cmdnode* parsebodytext(char* text) {
    useinputstring(text, 1);
    {
        onunwind pop([] { popinputsrc(); });
        // An empty delimiter: no line of the text can end the body.
        scanword(pnextc(), dquotesyntax, "", 0);
    }
    popinputsrc();
    return newword(tokentext, tokencmdsubs);
}

void readheredocs() {
    int savedtoken = curtoken;   // a body is not a token: a pushed-back token stays intact
    while (heredocqueue != nullptr) {
        heredocent* h = heredocqueue;
        heredocqueue = h->next;
        if (promptpending) {
            showprompt(2);
            promptpending = 0;
        }
        const char* table = h->redir->kind == NHEREDOC ? squotesyntax : dquotesyntax;
        scanword(pnextc(), table, h->marker, h->tabstrip);
        h->redir->nhere.body = newword(tokentext, tokencmdsubs);
    }
    curtoken = savedtoken;
}

void syntaxexpect(int token) {
    char msg[64];
    if (token >= 0)
        formatbuf(msg, sizeof msg, "%s unexpected (expecting %s)", tokennames[curtoken], tokennames[token]);
    else
        formatbuf(msg, sizeof msg, "%s unexpected", tokennames[curtoken]);
    syntaxerror(msg);
}

void syntaxerror(const char* message) {
    if (msgprefix != nullptr) {
        ctlescapes escapes;
        formatto(stderrstream, "%s: %d: ", msgprefix, tokenlineno);
    }
    formatto(stderrstream, "Syntax error: %s\n", message);
    flushstream(stderrstream);
    error(nullptr);
}

const char* prompttext() {
    const char* v;
    switch (curprompt) {
    case 0: return "";
    case 1: v = valueof("PS1"); return v != nullptr ? v : "";
    case 2: v = valueof("PS2"); return v != nullptr ? v : "";
    default: return "<internal prompt error>";
    }
}

void expandcurprompt(char* buf, int size) {
    expandprompt(prompttext(), buf, size, curprompt == 1 ? histnextevent() : -1);
}

void showprompt(int which) {
    curprompt = which;
    if (which == 0 || editorwanted())   // the editor draws its prompt itself
        return;
    static char expanded[4096];
    expandcurprompt(expanded, sizeof expanded);
    outstr2(expanded);
}

void resetparser() {
    tokenpushed = 0;
    tokenchecked = 0;
    kwdmode = 0;
    heredocqueue = nullptr;
    pendingheredoc = nullptr;
    inoldcmdsub = 0;
    parsedepth = 0;
}
