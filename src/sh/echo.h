// echo.h — the echo builtin.
#pragma once

int echobltin(int argc, char** argv);   // echo [-n | -e] [string ...]
