// test.h — the test and [ builtin.
#pragma once

int testbltin(int argc, char** argv);   // test expr, [ expr ]: 0 true, 1 false, 2 error
