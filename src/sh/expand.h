// expand.h — word expansion, field splitting, pathname generation and pattern matching.
#pragma once

union cmdnode;
struct treelist;

// One field produced by expansion; records and texts live on the stack allocator.
struct wordfield {
    wordfield *next;
    char *text;   // NUL-terminated
};

// A caller's result list: the first record and the link where the next record is hooked.
struct fieldlist {
    wordfield *head;
    wordfield **last;
};

// Expansion flags.
enum : int {
    XF_FIELDS = 0x01,      // split into fields and generate pathnames
    XF_TILDE = 0x02,       // tilde expansion at the start of the word
    XF_EQTILDE = 0x04,     // tilde expansion at the start and after = and : (assignment words)
    XF_REDIRNAME = 0x08,   // redirection target: escape bytes are removed from the single result
    XF_CASEPAT = 0x10,     // case pattern: escape bytes are kept for the matcher
    XF_TRIMPAT = 0x20,     // pattern of ${name%pattern} and the like: as a case pattern, and
                           // quoted positional parameters are marked literal too
    XF_ESCAPING = XF_FIELDS | XF_CASEPAT | XF_REDIRNAME | XF_TRIMPAT,   // values marked literal
};

// A stretch of the expanded output that field splitting may cut (offsets into the output block).
struct splitregion {
    splitregion *next;
    int begin;
    int end;      // exclusive
    int nulsep;   // non-zero: cut only at NUL bytes (a quoted $@)
};

inline void initfieldlist(fieldlist *list) {
    list->head = nullptr;
    list->last = &list->head;
}

// Word expansion.
void expandword(cmdnode *word, fieldlist *list,
                int flags);   // list null: leave the text in the growable string
void expandheredoc(cmdnode *word, int fd);
int expandheredocinline(cmdnode *word, int fd, int room);   // 1: written by the shell; 0: needs a writer
char *expandtext(char *text, int flags);
// A prompt with its parameters replaced; with eventnum 0 or more, '!' stands for that number
// and "!!" for '!'.
void expandprompt(const char *text, char *buf, int size, int eventnum);

// Field splitting, pathname generation and pattern matching.
void notesplitregion(int begin, int end, int nulsep);
void clearsplitregions();
void splitfields(char *string, fieldlist *list);
void globfields(fieldlist *list, int flags);
int matchpattern(const char *pattern,
                 const char *string);   // 1 when the encoded pattern matches all of string
void stripescapes(char *string);
int matchcasepattern(cmdnode *patternword, const char *subject);

// module state (heredocfd, the here-document descriptor, belongs to memalloc.h)
extern treelist *cmdsubcursor;   // next command substitution of the word being expanded
