// miscbltin.h — the read builtin and the zelnar version banner.
#pragma once

int readbltin(int argc, char** argv);     // read [-r] [-p prompt] name ...
int zelnarbltin(int argc, char** argv);   // prints the package title and the date
