// fuzz_printf.cpp — the printf builtin's format and operand handling.  The input split at
// NUL bytes gives the format and the operands; output goes to a fixed buffer.  Widths and
// precisions are kept small (at most four digits in the format, operands for '*' at most
// 4096) so that a run measures the handling, not the writing of huge padding.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error.h"
#include "fuzzshell.h"
#include "memalloc.h"
#include "output.h"
#include "printf/printf.h"

static bool longdigitrun(const std::string& s) {
    int run = 0;
    for (char c : s) {
        run = isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run > 4) return true;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinit();
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    if (fields.size() > 64 || longdigitrun(fields[0])) return 0;
    if (fields[0].find('*') != std::string::npos) {
        for (size_t i = 1; i < fields.size(); i++) {
            long v = strtol(fields[i].c_str(), nullptr, 0);
            if (v > 4096 || v < -4096) return 0;
        }
    }
    std::vector<char*> argv;
    argv.push_back(dupstring("printf"));
    for (const std::string& f : fields)
        argv.push_back(dupstring(f.c_str()));
    argv.push_back(nullptr);
    outstream* savedout = curout;
    curout = fuzzsink();
    try {
        stackmarkguard mark;
        printfbltin(static_cast<int>(argv.size() - 1), argv.data());
    } catch (shellexception&) {
        clearintholds();
    }
    curout = savedout;
    for (char* a : argv)
        free(a);
    return 0;
}
