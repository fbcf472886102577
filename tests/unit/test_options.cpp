// Options and positional parameters: the command line, set's option words, shift,
// getopts over parameter lists, and nextflag, the scanner of builtins.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "error.h"
#include "options.h"
#include "output.h"
#include "var.h"

#include "capture.h"

namespace {

// An argument vector whose strings outlive the call (the shell keeps pointers into it).
struct argvec {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit argvec(std::vector<std::string> w) : words(std::move(w)) {
        // The pointers are taken only once the strings sit in their final place in words. Changing
        // words later could move the characters and leave ptrs dangling.
        for (std::string& s : words)
            ptrs.push_back(s.data());
        // The null ends the vector as in main's argv. It is not counted by argc().
        ptrs.push_back(nullptr);
    }
    // A copy would have its own strings, but its ptrs would still point into those of the source.
    argvec(const argvec&) = delete;
    argvec& operator=(const argvec&) = delete;
    int argc() const { return static_cast<int>(words.size()); }
    char** argv() { return ptrs.data(); }
};

std::vector<std::string> params() {
    std::vector<std::string> v;
    for (int i = 0; i < curparams.count; i++)
        v.push_back(curparams.args[i]);
    // The list must keep a null just after its last word, also once set or shift has changed it.
    EXPECT_EQ(nullptr, curparams.args[curparams.count]);
    return v;
}

// An unset variable reads as "<unset>", so a test can tell it from one set to the empty string.
std::string value(const char* name) {
    const char* v = valueof(name);
    return v != nullptr ? v : "<unset>";
}

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        for (optentry& o : opttable)
            o.value = 0;
        // Static because curparams keeps the pointer after SetUp has returned.
        static char* none[] = {nullptr};
        curparams = {0, 0, none, nullptr, nullptr};
        flagcursor = nullptr;
    }
    void TearDown() override {
        for (optentry& o : opttable)
            o.value = 0;
        // Tests that run set leave a list with owned at 1, so it goes to freeparams before the
        // struct is overwritten.
        freeparams(&curparams);
        curparams = {0, 0, nullptr, nullptr, nullptr};
    }
    // Runs a builtin as the evaluator does: argcursor after the name, flagcursor cleared.
    static int run(int (*bltin)(int, char**), argvec& a) {
        argcursor = a.argv() + 1;
        flagcursor = nullptr;
        return bltin(a.argc(), a.argv());
    }
};

}   // namespace

// The order is part of the contract: iflag, lflag and pipefailflag are the value fields of rows 3,
// 15 and 16, so inserting a row in the middle would shift the flags behind it.
TEST(Opttable, RowsInOrder) {
    const char* names[] = {"errexit",   "noglob", "ignoreeof", "interactive", "monitor", "noexec",
                           "stdin",     "xtrace", "verbose",   "vi",          "emacs",   "noclobber",
                           "allexport", "notify", "nounset",   "login",   "pipefail"};
    ASSERT_EQ(static_cast<int>(std::size(names)), NOPTS);
    std::string letters;
    for (int k = 0; k < NOPTS; k++) {
        EXPECT_STREQ(names[k], opttable[k].name);
        // A row without a letter adds nothing, so the 17 names give 16 letters; pipefail, the last
        // row, can be set by name only.
        if (opttable[k].letter != '\0') letters += opttable[k].letter;
    }
    EXPECT_EQ("efIimnsxvVECabul", letters);
    EXPECT_EQ('\0', opttable[16].letter);
    EXPECT_EQ(&opttable[3].value, &iflag);
    EXPECT_EQ(&opttable[15].value, &lflag);
    EXPECT_EQ(&opttable[16].value, &pipefailflag);
}

TEST_F(Options, CommandStringTakesTheFollowingWordsAsNameAndParameters) {
    // The first word after the options is the command string, the next becomes $0 and the rest are
    // parameters. Option reading has ended by then, so "-b" stays a plain word.
    argvec a({"zsh0", "-ec", "echo hi", "a", "-b"});
    startoptions(a.argc(), a.argv());
    EXPECT_STREQ("echo hi", cmdstring);
    EXPECT_STREQ("a", dollarzero);
    EXPECT_EQ((std::vector<std::string>{"-b"}), params());
    // The list is not owned here, whereas the one set builds is.
    EXPECT_EQ(0, curparams.owned);
    EXPECT_EQ(1, eflag);
    EXPECT_EQ(0, sflag);
    EXPECT_EQ(0, iflag);
    EXPECT_EQ(0, mflag);

    // Options may come between -c and the command string; without a name $0 is argv[0].
    argvec b({"zsh0", "-c", "-x", "echo hi"});
    startoptions(b.argc(), b.argv());
    EXPECT_STREQ("echo hi", cmdstring);
    EXPECT_STREQ("zsh0", dollarzero);
    EXPECT_EQ(1, xflag);
    EXPECT_TRUE(params().empty());
    xflag = 0;
}

TEST_F(Options, StdinOptionAndForcedInteractive) {
    // "+i" keeps interactive off. "x" is the first word that is no option, so "-y" after it is a
    // parameter.
    argvec a({"sh", "-s", "-m", "+i", "x", "-y"});
    startoptions(a.argc(), a.argv());
    EXPECT_EQ(nullptr, cmdstring);
    EXPECT_EQ(1, sflag);
    EXPECT_EQ(0, iflag);
    EXPECT_EQ(1, mflag);
    EXPECT_EQ((std::vector<std::string>{"x", "-y"}), params());

    argvec b({"sh", "-i"});
    startoptions(b.argc(), b.argv());
    EXPECT_EQ(1, iflag);
    EXPECT_EQ(1, mflag);   // monitor follows interactive
    EXPECT_EQ(1, sflag);   // no words left: commands come from standard input
    EXPECT_TRUE(params().empty());
    iflag = 0;
    // TearDown zeroes the option values without calling applyoptions, so this test calls it itself
    // once interactive is off.
    applyoptions();
}

TEST_F(Options, CommandLineErrors) {
    struct row {
        std::vector<std::string> words;
        const char* message;
    };
    // In the second row "-e" is still read as an option, which leaves no word for the command
    // string, so it fails just like a lone "-c".
    const row rows[] = {
        {{"sh", "-c"}, "Bad -c option\n"},
        {{"sh", "-c", "-e"}, "Bad -c option\n"},
        {{"sh", "-q"}, "Illegal option -q\n"},
        {{"sh", "-o", "bogus"}, "Illegal option -o bogus\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        argvec a(r.words);
        bool raised;
        EXPECT_EQ(r.message, captured(
                                 2, [&] { startoptions(a.argc(), a.argv()); }, &raised));
        EXPECT_TRUE(raised);
    }
}

TEST_F(Options, SetChangesOptionsAndParameters) {
    // One word may carry several letters, "-o" and "+o" take the option's name from the next word,
    // and "--" ends the options so that p and q become the parameters.
    argvec a({"set", "-xv", "-o", "vi", "+o", "noglob", "--", "p", "q"});
    EXPECT_EQ(0, run(setbltin, a));
    EXPECT_EQ(1, xflag);
    EXPECT_EQ(1, vflag);
    EXPECT_EQ(1, Vflag);
    EXPECT_EQ((std::vector<std::string>{"p", "q"}), params());
    EXPECT_EQ(1, curparams.owned);

    // vi was turned on by the call above; turning emacs on must clear it, as the two exclude each
    // other.
    argvec emacs({"set", "-o", "emacs"});
    run(setbltin, emacs);
    EXPECT_EQ(0, Vflag);
    EXPECT_EQ(1, Eflag);

    argvec dash({"set", "-", "r"});   // xtrace and verbose off, nothing else
    run(setbltin, dash);
    EXPECT_EQ(0, xflag);
    EXPECT_EQ(0, vflag);
    EXPECT_EQ(1, Eflag);
    EXPECT_EQ((std::vector<std::string>{"r"}), params());

    // The list still holds r from the step before, so an empty result shows that "--" alone clears
    // the parameters.
    argvec dashdash({"set", "--"});
    run(setbltin, dashdash);
    EXPECT_TRUE(params().empty());
}

TEST_F(Options, SetRefusesUnknownLettersAndC) {
    // "-c" is accepted on the command line by startoptions but refused by set, with the same
    // message as an unknown letter.
    for (const char* word : {"-q", "-c"}) {
        argvec a({"set", word, "x"});
        bool raised;
        EXPECT_EQ(std::string("Illegal option ") + word + "\n", captured(
                                                                    2, [&] { run(setbltin, a); }, &raised));
        EXPECT_TRUE(raised);
    }
    // The error comes before the parameters are replaced, so x has not become one.
    EXPECT_TRUE(params().empty());
}

TEST_F(Options, SetDashOListsEveryOption) {
    // One option is on, so both the "on" and the "off" wording are exercised.
    nflag = 1;
    argvec a({"set", "-o"});
    std::string out = captured(1, [&] { run(setbltin, a); });
    std::string expected = "Current option settings\n";
    for (const optentry& o : opttable) {
        std::string line = o.name;
        // Names are padded to 16 columns: "noexec" is followed by ten blanks and then "on".
        line.resize(16, ' ');
        expected += line + (o.letter == 'n' ? "on\n" : "off\n");
    }
    EXPECT_EQ(expected, out);
}

TEST_F(Options, SetPlusOWritesCommandsForEveryOption) {
    nflag = 1;
    argvec a({"set", "+o"});
    std::string out = captured(1, [&] { run(setbltin, a); });
    std::string expected;
    // The lines are commands the shell can read back: "set -o noexec" for the option that is on,
    // "set +o" and the name for the others.
    for (const optentry& o : opttable)
        expected += std::string(o.letter == 'n' ? "set -o " : "set +o ") + o.name + "\n";
    EXPECT_EQ(expected, out);
}

TEST_F(Options, Shift) {
    argvec set({"set", "a", "b", "c"});
    run(setbltin, set);
    argvec two({"shift", "2"});
    EXPECT_EQ(0, run(shiftbltin, two));
    EXPECT_EQ((std::vector<std::string>{"c"}), params());
    // Only c is left, so 3 is too many. The call raises, and the list must stay as it was.
    argvec toomany({"shift", "3"});
    bool raised;
    EXPECT_EQ("can't shift that many\n", captured(
                                             2, [&] { run(shiftbltin, toomany); }, &raised));
    EXPECT_TRUE(raised);
    EXPECT_EQ((std::vector<std::string>{"c"}), params());
    // Without an operand shift drops one parameter.
    argvec one({"shift"});
    EXPECT_EQ(0, run(shiftbltin, one));
    EXPECT_TRUE(params().empty());
}

// One getopts call: its status, the variable, OPTARG and what it wrote on the error stream.
struct getoptsstep {
    // 0 means an option was reported, even a bad one that sets the variable to "?"; 1 means the
    // options have ended.
    int status;
    const char* var;
    const char* optarg;
    const char* out;
};

// Installs words as the parameters, clears the variables getopts writes, then makes one getopts
// call per step and compares its results. OPTIND is compared once, after the last step.
static void rungetopts(const char* optstring, std::vector<std::string> words,
                       const std::vector<getoptsstep>& steps, const char* optind) {
    // Without the "--", words such as "-a" would be taken as options of set itself.
    words.insert(words.begin(), {"set", "--"});
    argvec set(words);
    argcursor = set.argv() + 1;
    setbltin(set.argc(), set.argv());
    unsetvariable("OPTARG");
    unsetvariable("OPTIND");
    unsetvariable("v");
    for (const getoptsstep& s : steps) {
        // A new vector for each call is fine because the scan position is kept by the shell
        // between calls, not in getopts' own arguments.
        argvec g({"getopts", optstring, "v"});
        int status = -1;
        std::string out = captured(2, [&] { status = getoptsbltin(g.argc(), g.argv()); });
        EXPECT_EQ(s.status, status);
        EXPECT_EQ(s.var, value("v"));
        EXPECT_EQ(s.optarg, value("OPTARG"));
        EXPECT_EQ(s.out, out);
    }
    EXPECT_EQ(optind, value("OPTIND"));
}

TEST_F(Options, GetoptsScansTheParameters) {
    // Static because dollarzero still points at it after the test ends.
    static char prog[] = "prog";   // $0, which names the script in getopts' messages
    dollarzero = prog;
    {
        SCOPED_TRACE("-a -b foo bar");
        // "-b" takes the next word, so three words are used up and OPTIND is 4, the place of
        // "bar". The call that finds the end leaves v and OPTARG as they were.
        rungetopts("ab:", {"-a", "-b", "foo", "bar"},
                   {{0, "a", "<unset>", ""}, {0, "b", "foo", ""}, {1, "b", "foo", ""}}, "4");
    }
    {
        SCOPED_TRACE("-bfoo bar");
        rungetopts("ab:", {"-bfoo", "bar"}, {{0, "b", "foo", ""}, {1, "b", "foo", ""}}, "2");
    }
    {
        SCOPED_TRACE("-x");
        rungetopts("ab", {"-x"}, {{0, "?", "<unset>", "prog: Illegal option -x\n"}, {1, "?", "<unset>", ""}},
                   "2");
    }
    {
        SCOPED_TRACE("-- a");
        // "--" is consumed, so OPTIND moves on to 2. In the next case a lone "-" is an ordinary
        // word, which ends the scan without being consumed, and OPTIND stays 1.
        rungetopts("ab", {"--", "a"}, {{1, "<unset>", "<unset>", ""}}, "2");
    }
    {
        SCOPED_TRACE("- a");
        rungetopts("ab", {"-", "a"}, {{1, "<unset>", "<unset>", ""}}, "1");
    }
    {
        SCOPED_TRACE("-ab in one word, then a missing argument");
        // "-ba" is served by two calls, one letter each. "-c" is the last word, so its argument is
        // missing.
        rungetopts("abc:", {"-ba", "-c"},
                   {{0, "b", "<unset>", ""},
                    {0, "a", "<unset>", ""},
                    {0, "?", "<unset>", "prog: No arg for -c option\n"},
                    {1, "?", "<unset>", ""}},
                   "3");
    }
    {
        SCOPED_TRACE("a leading colon: silent, the letter in OPTARG");
        // An unknown letter gives "?" and a missing argument gives ":", each with the letter in
        // OPTARG. "-:" is unknown too, since a colon in the option string is only a mark. The step
        // for a shows ":" because an option without an argument leaves OPTARG alone.
        rungetopts(
            ":ab:", {"-x", "-:", "-ab"},
            {{0, "?", "x", ""}, {0, "?", ":", ""}, {0, "a", ":", ""}, {0, ":", "b", ""}, {1, ":", "b", ""}},
            "4");
    }
    {
        SCOPED_TRACE("no parameters");
        rungetopts("a", {}, {{1, "<unset>", "<unset>", ""}}, "1");
    }
}

TEST_F(Options, GetoptsStartsOverAfterTheEndAndAfterShift) {
    argvec set2({"set", "--", "-a", "-b"});
    run(setbltin, set2);
    argvec g({"getopts", "ab", "v"});
    EXPECT_EQ(0, getoptsbltin(g.argc(), g.argv()));
    EXPECT_EQ("a", value("v"));
    // Shifting by 0 removes nothing but still restarts the scan, so the next call reports a again
    // instead of b.
    argvec shift0({"shift", "0"});
    run(shiftbltin, shift0);
    EXPECT_EQ(0, getoptsbltin(g.argc(), g.argv()));
    EXPECT_EQ("a", value("v"));
    EXPECT_EQ(0, getoptsbltin(g.argc(), g.argv()));
    EXPECT_EQ("b", value("v"));
    EXPECT_EQ(1, getoptsbltin(g.argc(), g.argv()));
    EXPECT_EQ(0, getoptsbltin(g.argc(), g.argv()));   // again from the first parameter
    EXPECT_EQ("a", value("v"));
    // The variable name is missing, which gives the usage message.
    argvec bad({"getopts", "ab"});
    EXPECT_EQ("Usage: getopts optstring var\n", captured(2, [&] { getoptsbltin(bad.argc(), bad.argv()); }));
}

TEST_F(Options, NextflagScansABuiltinsOptions) {
    argvec a({"cmd", "-ab", "-cARG", "-c", "next", "--", "-a"});
    argcursor = a.argv() + 1;
    std::string seen;
    int c;
    while ((c = nextflag("abc:")) != 0) {
        seen += static_cast<char>(c);
        // flagarg is read only for c, the one letter that "abc:" marks as taking an argument. It
        // may be the rest of the word, as in "-cARG", or the word after it.
        if (c == 'c') seen += std::string("=") + flagarg;
        seen += ' ';
    }
    EXPECT_EQ("a b c=ARG c=next ", seen);
    EXPECT_STREQ("-a", *argcursor);   // "--" is consumed, the word after it is not

    argvec plain({"cmd", "-", "x"});
    argcursor = plain.argv() + 1;
    // The scan above used another vector, so the cursor inside a word is cleared before argcursor
    // is used on this one.
    flagcursor = nullptr;
    EXPECT_EQ(0, nextflag("a"));
    // A lone "-" is an operand, so it is left for the builtin to read.
    EXPECT_STREQ("-", *argcursor);

    struct row {
        std::vector<std::string> words;
        const char* message;
    };
    // The colon in "ac:" marks c as taking an argument and is no option letter itself, so "-:" is
    // refused.
    const row rows[] = {
        {{"cmd", "-q"}, "Illegal option -q\n"},
        {{"cmd", "-c"}, "No arg for -c option\n"},
        {{"cmd", "-:"}, "Illegal option -:\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        argvec w(r.words);
        argcursor = w.argv() + 1;
        flagcursor = nullptr;
        bool raised;
        EXPECT_EQ(r.message, captured(
                                 2,
                                 [&] {
                                     // The body is empty because the raise inside nextflag is what
                                     // should end the loop; a return of 0 would leave raised false
                                     // and fail the check below.
                                     while (nextflag("ac:") != 0) {}
                                 },
                                 &raised));
        EXPECT_TRUE(raised);
    }
}
