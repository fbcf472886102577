// cd.h — the cd/chdir and pwd builtins and the shell's textual current directory.
#pragma once

int cdbltin(int argc, char** argv);    // cd [dir] / chdir [dir]
int pwdbltin(int argc, char** argv);   // pwd: prints curdir

int changedir(const char* path, int print);   // 0 after a successful change, -1 when chdir fails
void updatepwd(const char* dir);              // recompute curdir/prevdir after chdir(dir) succeeded
char* nextcomponent();                        // next '/'-separated component of comppath, or null
void initpwd();                               // learn curdir at start-up and set PWD to it
void runpwdprogram();                         // fill curdir from the pwd program when it is null

// module state
extern char* curdir;     // heap; the shell's idea of the current directory, or null
extern char* prevdir;    // heap; curdir before the last successful change, or null
extern char* comppath;   // stack copy of the path being applied by updatepwd
