// mail.h — the mailbox check made before each interactive top-level prompt.
#pragma once

constexpr int MAXMBOXES = 10;   // list positions watched at most

void ckmail(int silent);   // silent: only record sizes (after MAIL/MAILPATH assignment)

// module state
extern int mailsizes[MAXMBOXES];   // last seen size of each mailbox, by list position
extern int mailcount;              // positions the last check walked; 0: no check yet
