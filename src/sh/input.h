// input.h — the stack of input sources the lexer reads characters from.
#pragma once

struct aliasent;

inline constexpr int INPUTBUFSIZE = 512;   // a read takes at most INPUTBUFSIZE - 1 bytes
inline constexpr int INPUTEOF = -129;      // returned at end of input
inline constexpr int NLEFTEOF = -99;       // inputnleft after a read found the end of the source

// One piece of text pushed inside a source (an alias value, a here-document line).
struct pushedstr {
    pushedstr* prev;    // string pushed before this one on the same source
    char* savednextc;   // reading position to go back to
    int savednleft;     // character count to go back to
    aliasent* alias;    // the alias whose value this is, or null
    int heldbase;       // aliases held for this string: heldaliases[0 .. heldbase)
};

// One source on the stack.
struct inputsrc {
    inputsrc* prev;      // source below; null for the bottom one
    int lineno;          // inputlineno saved while another source is on top
    int fd;              // 0 standard input, -1 a string, else a descriptor >= 10
    int savednleft;      // inputnleft saved while another source is on top
    char* savednextc;    // inputnextc saved while another source is on top
    char* buf;           // INPUTBUFSIZE-byte read buffer; null for a string source
    pushedstr* strtop;   // most recently pushed string, or null
    pushedstr basestr;   // storage for the first pushed string
};

int preadbuffer();                      // slow path of pnextc
char* pnextline(char* line, int len);   // one line (with its newline), or null at EOF
void pushinputstr(char* text, int len, aliasent* alias);
void popinputstr();
void openinputfile(const char* name, int push);   // "Can't open %s", "Out of file descriptors"
void useinputfd(int fd, int push);
void useinputstring(char* text, int push);
void pushinputsrc();
void popinputsrc();
void popallinputsrcs();
void closeinputscript();   // in a child that reads no more commands
// The descriptors closeinputscript closes, into fds; -1 if there are more than max.
int inputfds(int* fds, int max);
int* inputfdholder(int fd);   // the fd field of the source that reads fd (above 0), or null
int stdinpartial();           // the line last read from descriptor 0 goes on
bool interruptdue();          // ^C waits: untrapped, or trapped at the prompt
// 1 once descriptor 0 has input; 0 if a signal came first or an interrupt is due.
int waitstdin();
void releaseheldaliases();   // the lexer starts a new token
void initinput();            // start-up: baseinputsrc reads into basebuf
void resetinput();           // after an error: drop buffered input (unless
                             // restarting on a script) and pushed sources

// module state
extern inputsrc* cursrc;        // top source
extern inputsrc baseinputsrc;   // bottom source, standard input
extern char basebuf[INPUTBUFSIZE];
extern char* inputnextc;   // reading position of the top source
extern int inputnleft;     // characters left there
extern int inputlineno;    // line number of the top source

// Next character as a signed byte widened to int, or INPUTEOF.
inline int pnextc() {
    if (--inputnleft >= 0) return static_cast<signed char>(*inputnextc++);
    return preadbuffer();
}

// Step back one character; allowed once after any pnextc, including one that gave INPUTEOF.
inline void punreadc() {
    inputnleft++;
    inputnextc--;
}
