// main.h — the shell's spine: start-up, the command loop, resets, and the . and exit builtins.
#pragma once

int shellmain(int argc, char** argv);   // the program entry's body; ends through exitshell
void cmdloop(int top);                  // read, parse and run commands until input ends
void runprofile(const char* path);      // run a start-up file; skipped silently if it cannot be opened
void readcmdfile(const char* path);     // run a file's commands; "Can't open %s" if it cannot be opened
void runsource();                       // run the commands of the source just pushed, then pop it
void installcorehooks();                // connect the runtime core to the shell; first thing at start
void initshell();                       // once at start
void resetshell();                      // after an exception reaches the top level
void reinitshell();                     // before restarting on a script without interpreter line
int dotbltin(int argc, char** argv);    // .
int exitbltin(int argc, char** argv);   // exit

// module state
extern int rootshell;    // 1 in the top-level shell process, 0 in forked children
extern int shellpid;     // $$
extern int laststatus;   // $?
