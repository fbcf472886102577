// redir.h — redirection of the shell's descriptors, with saving and undoing, and here-document pipes.
#pragma once
#include <cstdint>

#include "nodes.h"

constexpr int REDIRSAVE = 1;          // push a frame and save the descriptors that are displaced
constexpr int REDIRTOMEM = 2;         // standard output of the builtin goes to memstream
constexpr int HEREDOCINLINE = 4096;   // largest literal here-document body the shell writes itself
constexpr int FDNOTSAVED = -2;        // frame slot: descriptor not displaced by this frame
constexpr int REDIRFDS = 10;          // the shell's own descriptors are made at 10 and above

// One descriptor a frame displaced: copy is the number (10 or more) of the copy holding what
// fd was, or -1 when fd was closed (undoing only closes it).
struct savedfd {
    int fd;
    int copy;
};
// One saved set of displaced descriptors, each descriptor at most once, in the order they
// were displaced.  The entries follow the record in the same heap block, room for one per
// redirection of the list.
struct redirframe {
    redirframe* next;
    int count;
    savedfd* saved;
};
// The copy `frame` holds of fd (or -1 when fd was closed), FDNOTSAVED when it did not displace fd.
int savedcopy(const redirframe* frame, int fd);

// Apply a list of redirection nodes in order. With REDIRSAVE a frame is pushed first (and stays
// pushed when an error is raised part way, for the caller's cleanup or resetshell to undo).
// A redirection that cannot be made raises redirfailure (redirerror).
void applyredirs(cmdnode* list, int flags);
// Open the target of one redirection onto its (already closed) descriptor. tomem has REDIRFDS
// entries: a set entry means the descriptor writes into memstream rather than a real descriptor
// (descriptors above 9 never do).
void openredirtarget(cmdnode* redir, char* tomem);
// Return the read end of a pipe from which the here-document body of redir can be read.
int openheredoc(cmdnode* redir);
// applyredirs for the redirections of one command, which fail only that command when one of
// them cannot be made (redirfailure): the message has been written, every frame pushed is
// undone and the result is false.  Any other error passes on.
bool tryredirs(cmdnode* list, int flags);
// Undo the top frame: restore (or close) every descriptor it displaced, then pop it.
void undoredirs();
// Pop the top frame without undoing it: the descriptors it displaced are gone for good.
void keepredirs();
// Undo frames until redirstack is `mark` again (a value read before applyredirs); for cleanups.
void undoredirsto(redirframe* mark);
// In a child about to run a program: close every saved copy; nothing will be restored.
void forgetredirs();
// Non-zero while descriptor 0 is redirected.
int stdinredirected();
// The innermost saved copy of descriptor 2 (where the shell's own error output went before
// descriptor 2 was redirected), or -1.
int savederrfd();
// fcntl(from, F_DUPFD, min): the new number, FDNOTSAVED when out of descriptors, -1 on other failure.
int dupatleast(int from, int min);

// module state
extern redirframe* redirstack;   // top frame, or null
extern int stdinredirs;          // redirections of descriptor 0 applied and not undone
