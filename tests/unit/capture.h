// Test helper: what the shell writes on its descriptors while a piece of code runs.  Every
// unit suite captures output through this.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "error.h"
#include "output.h"

// Sends the given descriptors (at most three) to one temporary file while it lives, or
// until text() ends the capture.  Several descriptors share the file, so what they
// receive keeps the order in which it was written.  The shell's buffered output is
// flushed before the capture starts and before it ends.
class fdcapture {
public:
    explicit fdcapture(std::initializer_list<int> fds) {
        flushboth();
        tmp = tmpfile();
        for (int fd : fds) {
            if (nsaved == 3) break;
            saved[nsaved].fd = fd;
            saved[nsaved].copy = dup(fd);
            dup2(fileno(tmp), fd);
            nsaved++;
        }
    }
    explicit fdcapture(int fd) : fdcapture({fd}) {}
    fdcapture(const fdcapture&) = delete;
    fdcapture& operator=(const fdcapture&) = delete;

    // Ends the capture (the descriptors are themselves again and the file is closed) and
    // returns what arrived; later calls return the same text.
    std::string text() {
        if (nsaved > 0) {
            flushboth();
            restore();
            rewind(tmp);
            for (int c; (c = fgetc(tmp)) != EOF;)
                got += static_cast<char>(c);
            fclose(tmp);
            tmp = nullptr;
        }
        return got;
    }

    ~fdcapture() {
        restore();
        if (tmp != nullptr) fclose(tmp);
    }

private:
    void restore() {
        while (nsaved > 0) {
            nsaved--;
            dup2(saved[nsaved].copy, saved[nsaved].fd);
            close(saved[nsaved].copy);
        }
    }
    struct {
        int fd;
        int copy;
    } saved[3] = {};
    int nsaved = 0;
    FILE* tmp;
    std::string got;
};

// Runs f with descriptor fd captured and returns what was written; an error raised by f
// is caught (its holds cleared) and reported through raised.
template <class F> std::string captured(int fd, F f, bool* raised = nullptr) {
    fdcapture cap(fd);
    if (raised != nullptr) *raised = false;
    try {
        f();
    } catch (shellexception&) {
        clearintholds();
        if (raised != nullptr) *raised = true;
    }
    return cap.text();
}
