// printf.h — the printf builtin.
#pragma once

int printfbltin(int argc, char** argv);   // printf format [arg ...]
