// nodes.h — the parse tree: node kinds and layouts, the encoded word format, and the copy
// of a function body into one heap block.
#pragma once
#include <cstddef>

// Node kinds.  Every user switches on these numbers; never renumber.
#define SH_NODEKINDS(X) \
    X(NSEQ, 0) \
    X(NSIMPLE, 1) X(NPIPELINE, 2) X(NREDIRECTED, 3) X(NASYNC, 4) X(NSUBSHELL, 5) X(NANDIF, 6) X(NORIF, 7) \
        X(NIF, 8) X(NWHILE, 9) X(NUNTIL, 10) X(NFOR, 11) X(NCASE, 12) X(NCASEITEM, 13) X(NFUNCDEF, 14) \
            X(NWORD, 15) X(NTOFILE, 16) X(NFROMFILE, 17) X(NAPPENDFILE, 18) X(NDUPOUT, 19) X(NDUPIN, 20) \
                X(NHEREDOC, 21) X(NHEREDOCX, 22) X(NNEGATE, 23) X(NCLOBBER, 24) X(NRDWR, 25)

enum nodekind : int {
#define X(name, value) name = value,
    SH_NODEKINDS(X)
#undef X
};
inline constexpr int NODEKINDS = 26;
static_assert(NNEGATE == 23, "node kinds index tables; never renumber");

// Control bytes of encoded word text.  Every other byte stands for itself.
enum : int {
    CTLLIT = 0x81,        // the following byte is literal
    CTLPARAM = 0x82,      // start of a parameter reference: flag byte, name, '=', [word CTLPARAMEND]
    CTLPARAMEND = 0x83,   // end of the word of a ${name op word} reference
    CTLCMDSUB = 0x84,     // command substitution outside double quotes (next entry of cmdsubs)
    CTLCMDSUBQ = 0x85,    // the same inside double quotes or arithmetic (CTLCMDSUB | 1)
    CTLARI = 0x86,        // start of an arithmetic expansion
    CTLARIEND = 0x87,     // end of an arithmetic expansion
};

// The flag byte after CTLPARAM: the kind in the low five bits, plus two flags.  Every kind
// but PARAMPLAIN has a word ended by CTLPARAMEND; the word of PARAMLENGTH is empty.
enum : int {
    PARAMPLAIN = 1,            // $name ${name} $c
    PARAMDEFAULT = 2,          // ${name-word}
    PARAMALT = 3,              // ${name+word}
    PARAMERROR = 4,            // ${name?word}
    PARAMDEFSET = 5,           // ${name=word}
    PARAMLENGTH = 6,           // ${#name}
    PARAMTRIMSUFFIX = 7,       // ${name%pattern}
    PARAMTRIMSUFFIXMAX = 8,    // ${name%%pattern}
    PARAMTRIMPREFIX = 9,       // ${name#pattern}
    PARAMTRIMPREFIXMAX = 10,   // ${name##pattern}
    PARAMKINDMASK = 0x1f,
    PARAMCOLON = 0x20,      // the ':' forms
    PARAMINQUOTES = 0x40,   // inside double quotes or arithmetic
};

union cmdnode;
struct treelist {
    treelist* next;
    cmdnode* tree;
};

// Layouts.  Each starts with the kind; the fields follow in a fixed order.
struct pairnode {   // NSEQ NANDIF NORIF NWHILE NUNTIL (left: condition, right: body)
    nodekind kind;
    cmdnode* left;
    cmdnode* right;
};
// `lineno` in the command layouts: the line of its input source on which the command
// starts, which $LINENO gives while the command runs.  Where the layout had a hole after
// the kind, it fills the hole.
struct simplenode {   // NSIMPLE
    nodekind kind;
    int background;    // 1 when followed by '&'
    cmdnode* args;     // NWORD list; assignments are its leading words
    cmdnode* redirs;   // redirection list
    int lineno;
};
struct pipenode {   // NPIPELINE
    nodekind kind;
    int background;
    treelist* cmds;   // at least two members, in order
};
struct redirnode {   // NREDIRECTED NASYNC NSUBSHELL
    nodekind kind;
    int lineno;      // 0 for an NASYNC put around a command that has no redirections
    cmdnode* body;   // null for an empty group
    cmdnode* redirs;
};
struct ifnode {   // NIF
    nodekind kind;
    cmdnode* cond;
    cmdnode* thenpart;
    cmdnode* elsepart;   // null, a list, or another NIF for elif
};
struct fornode {   // NFOR
    nodekind kind;
    int lineno;
    cmdnode* words;   // NWORD list
    cmdnode* body;
    char* var;   // loop variable's name
};
struct casenode {   // NCASE
    nodekind kind;
    int lineno;
    cmdnode* subject;   // one NWORD
    cmdnode* items;     // NCASEITEM list
};
struct caseitemnode {   // NCASEITEM
    nodekind kind;
    cmdnode* next;
    cmdnode* patterns;   // NWORD list, at least one
    cmdnode* body;
};
struct wordnode {   // NWORD
    nodekind kind;
    cmdnode* next;
    char* text;          // encoded text
    treelist* cmdsubs;   // trees of the command substitutions in text, in order; null when none
};
struct funcdefnode {   // NFUNCDEF: the word layout with its fields renamed
    nodekind kind;
    cmdnode* body;
    char* name;
    treelist* namecmdsubs;
};
struct filenode {   // NTOFILE NFROMFILE NAPPENDFILE NCLOBBER (">|") NRDWR ("<>")
    nodekind kind;
    cmdnode* next;
    int fd;
    cmdnode* target;   // one NWORD
    char* expanded;    // set by the evaluator before the redirection is made; never copied
};
struct dupnode {   // NDUPOUT NDUPIN
    nodekind kind;
    cmdnode* next;
    int fd;
    int dupfd;         // the descriptor, -1 for '-' (close), or DUPEXPANDED: the target word gives it
    cmdnode* target;   // one NWORD holding an expansion when dupfd is DUPEXPANDED, else null
    char* expanded;    // what target expanded to, set by the evaluator before the redirection
                       // is made (it must be digits or '-'); never copied
};
inline constexpr int DUPEXPANDED = -2;
struct herenode {   // NHEREDOC NHEREDOCX
    nodekind kind;
    cmdnode* next;
    int fd;
    cmdnode* body;   // one NWORD, filled when the body has been read
};
struct negatenode {   // NNEGATE
    nodekind kind;
    cmdnode* body;
};

union cmdnode {
    nodekind kind;
    pairnode npair;
    simplenode nsimple;
    pipenode npipe;
    redirnode nredir;
    ifnode nif;
    fornode nfor;
    casenode ncase;
    caseitemnode ncaseitem;
    wordnode nword;
    funcdefnode nfuncdef;
    filenode nfile;
    dupnode ndup;
    herenode nhere;
    negatenode nnot;
};

// The named kind keeps the layout the int field had: the kind first, then the fields.
static_assert(sizeof(nodekind) == sizeof(int));
static_assert(sizeof(pairnode) == 24 && offsetof(pairnode, left) == 8 && offsetof(pairnode, right) == 16);
static_assert(sizeof(simplenode) == 32 && offsetof(simplenode, background) == 4 &&
              offsetof(simplenode, args) == 8 && offsetof(simplenode, redirs) == 16 &&
              offsetof(simplenode, lineno) == 24);
static_assert(sizeof(pipenode) == 16 && offsetof(pipenode, background) == 4 && offsetof(pipenode, cmds) == 8);
static_assert(sizeof(redirnode) == 24 && offsetof(redirnode, lineno) == 4 && offsetof(redirnode, body) == 8 &&
              offsetof(redirnode, redirs) == 16);
static_assert(sizeof(ifnode) == 32 && offsetof(ifnode, cond) == 8 && offsetof(ifnode, thenpart) == 16 &&
              offsetof(ifnode, elsepart) == 24);
static_assert(sizeof(fornode) == 32 && offsetof(fornode, lineno) == 4 && offsetof(fornode, words) == 8 &&
              offsetof(fornode, body) == 16 && offsetof(fornode, var) == 24);
static_assert(sizeof(casenode) == 24 && offsetof(casenode, lineno) == 4 && offsetof(casenode, subject) == 8 &&
              offsetof(casenode, items) == 16);
static_assert(sizeof(caseitemnode) == 32 && offsetof(caseitemnode, next) == 8 &&
              offsetof(caseitemnode, patterns) == 16 && offsetof(caseitemnode, body) == 24);
static_assert(sizeof(wordnode) == 32 && offsetof(wordnode, next) == 8 && offsetof(wordnode, text) == 16 &&
              offsetof(wordnode, cmdsubs) == 24);
static_assert(sizeof(funcdefnode) == sizeof(wordnode) &&
              offsetof(funcdefnode, body) == offsetof(wordnode, next) &&
              offsetof(funcdefnode, name) == offsetof(wordnode, text) &&
              offsetof(funcdefnode, namecmdsubs) == offsetof(wordnode, cmdsubs));
static_assert(sizeof(filenode) == 40 && offsetof(filenode, next) == 8 && offsetof(filenode, fd) == 16 &&
              offsetof(filenode, target) == 24 && offsetof(filenode, expanded) == 32);
static_assert(sizeof(dupnode) == 40 && offsetof(dupnode, next) == 8 && offsetof(dupnode, fd) == 16 &&
              offsetof(dupnode, dupfd) == 20 && offsetof(dupnode, target) == 24 &&
              offsetof(dupnode, expanded) == 32);
static_assert(sizeof(herenode) == 32 && offsetof(herenode, next) == 8 && offsetof(herenode, fd) == 16 &&
              offsetof(herenode, body) == 24);
static_assert(sizeof(negatenode) == 16 && offsetof(negatenode, body) == 8);

// What parsecmd returns at end of input: never a node, compare by identity.
extern cmdnode parseeofnode;
#define PARSEEOF (&parseeofnode)

// Size of the record each kind uses.
extern const int nodesize[NODEKINDS];

// Copying a function body into one heap block (nodes first, then strings).
cmdnode* copyfunctree(const cmdnode* tree);   // null for a null tree
void freefunctree(cmdnode* copy);             // null does nothing

// module state (meaningful only during one copyfunctree)
extern int treeblocksize;   // node area bytes counted by the measuring pass
extern int treestrsize;     // string area bytes counted by the measuring pass
extern char* treeblock;     // next free byte of the node area
extern char* treestrs;      // next free byte of the string area
