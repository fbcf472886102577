// miscbltin.h — the read, times and ulimit builtins and the zelnar version banner.
#pragma once

int readbltin(int argc, char** argv);     // read [-r] [-p prompt] name ...
int zelnarbltin(int argc, char** argv);   // prints the package title and the date
int timesbltin(int argc, char** argv);    // the shell's and its children's processor times
int ulimitbltin(int argc, char** argv);   // ulimit [-H] [-S] [-a | -cdefilmnqrstuvx] [limit]
// Where read holds descriptor fd of its private pipe, or null.
int* readpipeholder(int fd);
