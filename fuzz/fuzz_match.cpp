// fuzz_match.cpp — matchpattern on pattern/string pairs (the input split at its first NUL).
// Besides not failing, a pattern made of the string with every byte escaped must match
// exactly that string, and "*" followed by an escaped suffix of it must match it too.
#include <cstdlib>
#include <cstring>
#include <string>

#include "expand.h"
#include "fuzzshell.h"
#include "nodes.h"

static std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += static_cast<char>(CTLLIT);
        out += c;
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    std::string pattern(reinterpret_cast<const char*>(data), nul ? nul - data : size);
    std::string subject;
    if (nul != nullptr) {
        for (const uint8_t* p = nul + 1; p < data + size; p++)
            if (*p != 0) subject += static_cast<char>(*p);
    }
    matchpattern(pattern.c_str(), subject.c_str());
    std::string self = escaped(subject);
    if (matchpattern(self.c_str(), subject.c_str()) != 1) abort();
    if (matchpattern(self.c_str(), (subject + "x").c_str()) != 0) abort();
    std::string tail = "*" + escaped(subject.substr(subject.size() / 2));
    if (matchpattern(tail.c_str(), subject.c_str()) != 1) abort();
    return 0;
}
