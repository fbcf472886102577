// test.cpp — the test and [ builtin: conditions on files, strings and integers.
//
// With up to four arguments the meaning follows from their number and from which of them
// are operators, as POSIX lays it out (so `test ! = x` compares "!" with "x" and
// `test -n` is true); with more, the arguments form an expression of primaries joined by
// -a (and) and -o (or), with ! and parentheses, -a binding more tightly than -o.  Errors
// are raised through error(): the builtin runner writes them and gives status 2.
#include "test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "../sh/error.h"
#include "host.h"

namespace {

// UNONE and BNONE must stay 0, because findop returns 0 for a word that is in neither table.
enum unaryop : int {
    UNONE,
    UBLOCK,
    UCHAR,
    UDIR,
    UEXISTS,
    UREGULAR,
    USETGID,
    USYMLINK,
    UFIFO,
    UREAD,
    USIZE,
    USOCKET,
    UTERMINAL,
    USETUID,
    UWRITE,
    UEXEC,
    UNONEMPTY,
    UEMPTY,
};

enum binaryop : int {
    BNONE,
    BSTREQ,
    BSTRNE,
    BEQ,
    BNE,
    BGT,
    BGE,
    BLT,
    BLE,
    BAND,
    BOR,
};

// op is a plain int so that one findop can search both tables, whose values come from different
// enums.
struct opname {
    const char* name;
    int op;
};

constexpr opname unaryops[] = {
    {"-b", UBLOCK},    {"-c", UCHAR},    {"-d", UDIR},   {"-e", UEXISTS}, {"-f", UREGULAR},  {"-g", USETGID},
    {"-h", USYMLINK},  {"-L", USYMLINK}, {"-p", UFIFO},  {"-r", UREAD},   {"-s", USIZE},     {"-S", USOCKET},
    {"-t", UTERMINAL}, {"-u", USETUID},  {"-w", UWRITE}, {"-x", UEXEC},   {"-n", UNONEMPTY}, {"-z", UEMPTY},
};

constexpr opname binaryops[] = {
    {"=", BSTREQ}, {"!=", BSTRNE}, {"-eq", BEQ}, {"-ne", BNE}, {"-gt", BGT},
    {"-ge", BGE},  {"-lt", BLT},   {"-le", BLE}, {"-a", BAND}, {"-o", BOR},
};

template <size_t N> int findop(const opname (&table)[N], const char* s) {
    for (const opname& o : table)
        if (strcmp(o.name, s) == 0) return o.op;
    return 0;
}

int unaryof(const char* s) {
    return findop(unaryops, s);
}
int binaryof(const char* s) {
    return findop(binaryops, s);
}

bool isblankc(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// A decimal integer between optional blanks, with an optional sign.
int64_t integer(const char* s) {
    const char* p = s;
    while (isblankc(*p))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    // An empty string, blanks alone or a lone sign all stop here, since at least one digit is
    // required.
    if (*p < '0' || *p > '9') error("%s: not a number", s);
    uint64_t v = 0;
    // The negative range reaches one further than the positive one, so the magnitude 2^63 is
    // accepted only after a minus sign.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; *p >= '0' && *p <= '9'; p++) {
        unsigned d = static_cast<unsigned>(*p - '0');
        // Tested before multiplying, so v never exceeds limit. With the positive limit
        // 9223372036854775807 and v at 922337203685477580, a next digit 7 passes, but 8 lowers the
        // quotient to 922337203685477579 and raises the error.
        if (v > (limit - d) / 10) error("%s: out of range", s);
        v = v * 10 + d;
    }
    while (isblankc(*p))
        p++;
    if (*p != '\0') error("%s: not a number", s);
    // Negating while still unsigned keeps a magnitude of 2^63 from overflowing; it becomes the
    // smallest int64_t.
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

bool filetest(int op, const char* name) {
    struct stat st;
    switch (op) {
    case UTERMINAL: {
        int64_t fd = integer(name);
        // The range is checked before the cast, because 4294967296 would otherwise be cut down to
        // descriptor 0.
        return fd >= 0 && fd <= INT32_MAX && isatty2(static_cast<int>(fd));
    }
    // AT_EACCESS makes these three tests use the effective user and group ids; the default would
    // be the real ones.
    case UREAD: return faccessat(AT_FDCWD, name, R_OK, AT_EACCESS) == 0;
    case UWRITE: return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
    case UEXEC: return faccessat(AT_FDCWD, name, X_OK, AT_EACCESS) == 0;
    // This has to come before the stat below, which follows links and would report on the target.
    // A dangling link is therefore true for -h but false for -e.
    case USYMLINK: return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
    default: break;
    }
    if (stat(name, &st) != 0) return false;
    switch (op) {
    case UBLOCK: return S_ISBLK(st.st_mode);
    case UCHAR: return S_ISCHR(st.st_mode);
    case UDIR: return S_ISDIR(st.st_mode);
    case UEXISTS: return true;
    case UREGULAR: return S_ISREG(st.st_mode);
    case USETGID: return (st.st_mode & S_ISGID) != 0;
    case UFIFO: return S_ISFIFO(st.st_mode);
    case USIZE: return st.st_size > 0;
    case USOCKET: return S_ISSOCK(st.st_mode);
    case USETUID: return (st.st_mode & S_ISUID) != 0;
    default: return false;
    }
}

bool unary(int op, const char* arg) {
    switch (op) {
    case UNONEMPTY: return *arg != '\0';
    case UEMPTY: return *arg == '\0';
    default: return filetest(op, arg);
    }
}

bool binary(int op, const char* a, const char* b) {
    switch (op) {
    case BSTREQ: return strcmp(a, b) == 0;
    case BSTRNE: return strcmp(a, b) != 0;
    // Reached only through threeargs, as primary leaves -a and -o to andexpr and orexpr.
    case BAND: return *a != '\0' && *b != '\0';
    case BOR: return *a != '\0' || *b != '\0';
    default: break;
    }
    // Both operands are converted whichever comparison follows, so a malformed number on either
    // side raises an error. The string operators have returned by now and accept any text.
    int64_t x = integer(a), y = integer(b);
    switch (op) {
    case BEQ: return x == y;
    case BNE: return x != y;
    case BGT: return x > y;
    case BGE: return x >= y;
    case BLT: return x < y;
    case BLE: return x <= y;
    default: return false;
    }
}

bool is(const char* s, const char* word) {
    return strcmp(s, word) == 0;
}

// The expression grammar for more than four arguments.
struct testparser {
    char** arg;
    // One past the last operand. For [ this is the slot holding the closing bracket, so the end is
    // found by position and not by a null pointer.
    char** end;

    bool more() const { return arg < end; }

    const char* take() {
        if (!more()) error("argument expected");
        return *arg++;
    }

    bool primary() {
        const char* a = take();
        // A binary operator in second place wins, so "( = (" compares two strings.
        if (arg + 1 < end) {
            // The enclosing test guarantees an operand after the operator, so the second *arg++
            // below stays inside the range.
            int op = binaryof(*arg);
            if (op != BNONE && op != BAND && op != BOR) {
                arg++;
                return binary(op, a, *arg++);
            }
        }
        if (is(a, "(")) {
            bool v = orexpr();
            if (!more() || !is(*arg, ")")) error("missing )");
            arg++;
            return v;
        }
        int op = unaryof(a);
        // A unary operator with nothing after it counts as an ordinary string, which is true
        // because it is not empty.
        if (op != UNONE && more()) return unary(op, *arg++);
        return *a != '\0';
    }

    bool notexpr() {
        // "!" is an operand, not a negation, when a binary operator and one more word follow: in
        // `! = x -a y` it is compared with "x".
        if (more() && is(*arg, "!") && !(arg + 2 < end && binaryof(arg[1]) != BNONE)) {
            arg++;
            return !notexpr();
        }
        return primary();
    }

    bool andexpr() {
        bool v = notexpr();
        while (more() && is(*arg, "-a")) {
            arg++;
            // Parsed even when v is already false: the cursor must move past the operand, and
            // errors in it must still be raised.
            bool w = notexpr();
            v = v && w;
        }
        return v;
    }

    bool orexpr() {
        // Each operand of -o is a whole -a chain, so `a -o b -a c` groups as a -o (b -a c).
        bool v = andexpr();
        while (more() && is(*arg, "-o")) {
            arg++;
            bool w = andexpr();
            v = v || w;
        }
        return v;
    }
};

bool twoargs(char** a) {
    if (is(a[0], "!")) return a[1][0] == '\0';
    int op = unaryof(a[0]);
    if (op == UNONE) error("%s: unary operator expected", a[0]);
    return unary(op, a[1]);
}

bool threeargs(char** a) {
    int op = binaryof(a[1]);
    if (op != BNONE) return binary(op, a[0], a[2]);
    // Tried only after the binary operators, so `! = x` compares strings while `! -n x` negates
    // the two-argument test.
    if (is(a[0], "!")) return !twoargs(a + 1);
    if (is(a[0], "(") && is(a[2], ")")) return a[1][0] != '\0';
    error("%s: binary operator expected", a[1]);
}

bool evalexpr(char** a, int n) {
    switch (n) {
    case 0: return false;
    case 1: return a[0][0] != '\0';
    case 2: return twoargs(a);
    case 3: return threeargs(a);
    case 4:
        // Four arguments that fit neither form, such as `-n x -a y`, go on to the parser below.
        if (is(a[0], "!")) return !threeargs(a + 1);
        if (is(a[0], "(") && is(a[3], ")")) return twoargs(a + 1);
        break;
    default: break;
    }
    testparser p{a, a + n};
    bool v = p.orexpr();
    // Words left over mean the expression ended early: `a b c d e` stops after "a" and reports
    // "b".
    if (p.more()) error("%s: unexpected argument", *p.arg);
    return v;
}

}   // namespace

int testbltin(int argc, char** argv) {
    int n = argc - 1;
    if (is(argv[0], "[")) {
        if (n == 0 || !is(argv[n], "]")) error("missing ]");
        // Dropping the bracket from the count keeps it from being taken as an operand.
        n--;
    }
    // Exit status 0 means true, hence the inversion; with no operands evalexpr gives false and the
    // status is 1.
    return evalexpr(argv + 1, n) ? 0 : 1;
}
