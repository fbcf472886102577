// fuzzshell.cpp — set-up shared by the fuzz entry points.
#include "fuzzshell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "alias.h"
#include "error.h"
#include "input.h"
#include "main.h"
#include "memalloc.h"
#include "options.h"
#include "output.h"
#include "var.h"

void fuzzinit() {
    static bool done = false;
    if (done) return;
    // Set before the work starts, so the tables, variables and aliases are built once per process
    // and carry over from one input to the next.
    done = true;
    installcorehooks();
    initinput();
    initvars();
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        // Only the stream objects change descriptor; the process's own descriptors 1 and 2 stay
        // open for the fuzzer's reports.
        stderrstream->fd = static_cast<int16_t>(devnull);
        stdoutstream->fd = static_cast<int16_t>(devnull);
    }
    assignvar("a", "one", 0);
    assignvar("b", "two words", 0);
    assignvar("e", "", 0);
    assignvar("g", "*.c [ab]?", 0);
    assignvar("n", "42", 0);
    assignvar("m", "-7", 0);
    assignvar("HOME", "/home/fuzz", 0);
    // The colon makes a value such as "a:b" split into two fields.
    assignvar("IFS", " \t\n:", 0);
    static char p1[] = "first", p2[] = "second arg", p3[] = "", p4[] = "x*";
    static char* params[] = {p1, p2, p3, p4, nullptr};
    replaceparams(params);
    definealias("al", "echo alias ");
    // An alias whose text begins with its own name; the next two leave a construct unclosed.
    definealias("rec", "rec x");
    definealias("open", "( ");
    definealias("kw", "if true; then ");
}

char* fuzztext(const uint8_t* data, size_t size) {
    // One byte more for the NUL, enough even when no byte is dropped.
    char* text = static_cast<char*>(mustalloc(size + 1));
    size_t n = 0;
    for (size_t i = 0; i < size; i++)
        if (data[i] != 0) text[n++] = static_cast<char>(data[i]);
    text[n] = '\0';
    return text;
}

outstream* fuzzsink() {
    static char buf[4096];
    static outstream s;
    // Every call resets the one shared stream, so a stream obtained earlier starts over too.
    s = {buf, sizeof buf, buf, sizeof buf, FDSTRING, 0};
    return &s;
}
