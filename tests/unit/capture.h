// Test helper: what the shell writes on a descriptor while a piece of code runs.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "error.h"
#include "output.h"

// Runs f with descriptor fd sent to a temporary file and returns what was written;
// an error raised by f is caught and reported through raised.
template <class F>
std::string captured(int fd, F f, bool* raised = nullptr) {
    flushboth();
    FILE* tmp = tmpfile();
    int saved = dup(fd);
    dup2(fileno(tmp), fd);
    if (raised != nullptr) *raised = false;
    try {
        f();
    } catch (shellexception&) {
        clearintholds();
        if (raised != nullptr) *raised = true;
    }
    flushboth();
    dup2(saved, fd);
    close(saved);
    std::string text;
    rewind(tmp);
    int c;
    while ((c = fgetc(tmp)) != EOF) text += static_cast<char>(c);
    fclose(tmp);
    return text;
}
