// parser.h — tokens, syntax tables, the lexer and the recursive-descent parser.
#pragma once
#include "nodes.h"

// Tokens, in this order; tokennames and tokenendslist are indexed by them.
#define SH_TOKENS(X) \
    X(TENDOFFILE, "end of file", 1) \
    X(TNEWLINE, "newline", 0) X(TSEMICOLON, "\";\"", 0) X(TAMPERSAND, "\"&\"", 0) X(TANDIF, "\"&&\"", 0) \
        X(TORIF, "\"||\"", 0) X(TPIPE, "\"|\"", 0) X(TLPAREN, "\"(\"", 0) X(TRPAREN, "\")\"", 1) \
            X(TDSEMI, "\";;\"", 1) X(TBACKQUOTE, "\"`\"", 1) X(TREDIR, "redirection", 0) X(TWORD, "word", 0) \
                X(TIF, "\"if\"", 0) X(TTHEN, "\"then\"", 1) X(TELSE, "\"else\"", 1) X(TELIF, "\"elif\"", 1) \
                    X(TFI, "\"fi\"", 1) X(TWHILE, "\"while\"", 0) X(TUNTIL, "\"until\"", 0) \
                        X(TFOR, "\"for\"", 0) X(TDO, "\"do\"", 1) X(TDONE, "\"done\"", 1) \
                            X(TLBRACE, "\"{\"", 0) X(TRBRACE, "\"}\"", 1) X(TCASE, "\"case\"", 0) \
                                X(TESAC, "\"esac\"", 1) X(TNOT, "\"!\"", 0)

enum : int {
#define X(name, text, ends) name,
    SH_TOKENS(X)
#undef X
    NTOKENS
};
static_assert(TNOT == 27, "token numbers are fixed");

inline constexpr int FIRSTKEYWORD = TIF;   // keywords[n] gives token FIRSTKEYWORD + n
inline constexpr int NKEYWORDS = 15;

extern const char* const tokennames[NTOKENS];
extern const char tokenendslist[NTOKENS];
extern const char* const keywords[NKEYWORDS];

// Syntax classes.
enum : int {
    SYNWORD = 0,
    SYNNL = 1,
    SYNBACKSL = 2,
    SYNSQUOTE = 3,
    SYNDQUOTE = 4,
    SYNENDQUOTE = 5,
    SYNBACKQ = 6,
    SYNDOLLAR = 7,
    SYNENDPARAM = 8,
    SYNLPAREN = 9,
    SYNRPAREN = 10,
    SYNEOF = 11,
    SYNCTL = 12,
    SYNDELIM = 13,
};

// Character types.
enum : int {
    CHDIGIT = 1,
    CHUPPER = 2,
    CHLOWER = 4,
    CHUNDER = 8,
    CHSPECIAL = 16
};

// The tables are indexed by a character value (a signed byte widened to int, or INPUTEOF)
// plus CHARBASE.
inline constexpr int CHARBASE = 129;
inline constexpr int SYNTABSIZE = 257;
extern const char basicsyntax[SYNTABSIZE];
extern const char dquotesyntax[SYNTABSIZE];
extern const char squotesyntax[SYNTABSIZE];
extern const char arisyntax[SYNTABSIZE];
extern const char chartype[SYNTABSIZE];

inline int charclass(const char* table, int c) {
    return table[c + CHARBASE];
}
inline int isnamestart(int c) {
    return chartype[c + CHARBASE] & (CHUPPER | CHLOWER | CHUNDER);
}
inline int isnamechar(int c) {
    return chartype[c + CHARBASE] & (CHDIGIT | CHUPPER | CHLOWER | CHUNDER);
}
inline int isoneparam(int c) {
    return chartype[c + CHARBASE] & (CHDIGIT | CHSPECIAL);
}

// Deepest nesting of compound commands, substitutions and ${ } forms the parser accepts.
inline constexpr int MAXPARSEDEPTH = 1000;

// One pending here-document.
struct heredocent {
    heredocent* next;
    cmdnode* redir;   // the NHEREDOC (or NHEREDOCX) node
    char* marker;     // the delimiter
    int tabstrip;     // 1 for <<-
};

// Lexer.
// The next token, with reserved words and aliases recognised where kwdmode allows, and
// pending here-document bodies read at the newlines skipped in kwdmode 2.  A word's text,
// quoting and substitutions are in tokentext, tokenquoted and tokencmdsubs.
int nexttoken();
int peeknexttoken();   // nexttoken, pushed back: the next request returns it again
int scantoken();       // the next token as read: no reserved words, no aliases
// Reads one word starting with character c under syntax table into the growable string
// (tokentext, tokencmdsubs); with marker, a here-document body that ends at the line
// marker (tabstrip: leading tabs are removed first).  Returns TWORD.
int scanword(int c, const char* table, const char* marker, int tabstrip);
int isplainword(const char* text);   // the encoded text holds no substitution
int isvalidname(const char* s);      // a name: a letter or '_', then letters, digits and '_'

// Parser.
// The text read as the body of a here-document that no delimiter ends: a word whose
// parameters, command substitutions and arithmetic expand; quotes are plain characters.
cmdnode* parsebodytext(char* text);
// The next complete command of the input source: a tree on the stack (until the caller's
// releasestack), null for an empty line, or PARSEEOF.  interactive: prompts are shown.
// A syntax error is reported and raised, with the parser reset.
cmdnode* parsecmd(int interactive);
// The rules below parse what their grammar line in parser.cpp says and return the tree;
// they raise a syntax error otherwise.
cmdnode* parselist(int atnewline);   // atnewline: a newline ends the list
cmdnode* parseandor();
cmdnode* pipeline();
cmdnode* parsecommand();
cmdnode* parsesimple(cmdnode** redirtail, cmdnode* redirs);
void parseredirtarget();                     // the word after the redirection operator in tokenredir
void readheredocs();                         // read the bodies of the here-documents queued so far
[[noreturn]] void syntaxexpect(int token);   // -1: nothing in particular was expected
[[noreturn]] void syntaxerror(const char* message);
void showprompt(int which);   // 0 none, 1 PS1, 2 PS2
const char* prompttext();
void expandcurprompt(char* buf, int size);   // the current prompt, expanded: in PS1 '!' is the
                                             // number of the next history event
void resetparser();   // after an error: no pushed token, kwdmode 0,
                      // no pending here-documents

// module state: token state shared by the lexer and the parser
extern int curtoken;       // last token returned
extern int tokenpushed;    // the next request returns curtoken again
extern int kwdmode;        // 0 none, 1 reserved word/alias next, 2 the same after newlines
extern char* tokentext;    // encoded text of the last TWORD
extern int tokenquoted;    // that word contained quoting
extern int tokenchecked;   // that word has been looked up as a reserved word and alias
extern treelist* tokencmdsubs;
extern cmdnode* tokenredir;   // node of the last TREDIR
extern int tokenlineno;       // line at which the current token started
extern int inoldcmdsub;       // parsing the text of a backquoted substitution
extern heredocent* pendingheredoc;
extern heredocent* heredocqueue;
extern int promptenabled;   // prompts are shown while this command is parsed
extern int promptpending;   // a secondary prompt is due before the next token
extern int curprompt;       // prompt last requested: 0, 1 or 2
extern int parsedepth;      // current nesting of compound commands and substitutions
