// histedit.h — the command history of an interactive shell and the fc builtin.
#pragma once

struct history;   // libedit's history object

void histsetup();                   // create/destroy the history to follow the interactive option
void applyhistsize();               // set the history size from HISTSIZE
int histsize();                     // HISTSIZE as a number of events (100 unless a plain number)
int histenter(const char* text);    // enter text as a new event; its number, -1 if none kept
int histappend(const char* text);   // append text to the newest event; its number
int histnextevent();                // the number the next event gets, -1 without a history

void histload();                   // first prompt: HISTFILE's events into the history
void histsave(int inputmidline);   // the newest event, once complete, onto HISTFILE

int histcmd(int argc, char** argv);          // fc [-e editor] [-lnrs] [old=new] [first [last]]
int fcevent(const char* text, int strict);   // event number for a first/last operand; strict:
                                             // it must exist (else the range is cut to the history)
char* fcsubst(const char* text, char* old, const char* repl);   // first old replaced by repl, on the stack

constexpr int FCMAXDEPTH = 4;     // nesting limit of non-listing fc
constexpr int FCFILESIZE = 512;   // size of the temporary file name buffer

// module state
extern struct history* cmdhistory;   // exists exactly while the shell is interactive
extern int fcdepth;                  // non-listing fc invocations currently running
extern int fcecho;                   // set by the evaluator per tree; fc -s echoes while set
extern char fcfile[FCFILESIZE];
extern int
    promptevent;   // event of the line last read at the prompt, or -1             // temporary file of the editing form; empty when none
