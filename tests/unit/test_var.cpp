// Variables: the hash and bucket order, built-in defaults, assignment and its refusals,
// the environment handed to programs, function locals and the reset of a restarting shell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "error.h"
#include "eval.h"
#include "memalloc.h"
#include "options.h"
#include "output.h"
#include "var.h"

#include "capture.h"

namespace {

// These records have static storage, so they are recognised by address and must never be passed to
// free, unlike the records that assignments create.
shellvar* const builtinrecords[] = {&varhistsize, &varifs, &varmail, &varmailpath,
                                    &varpath,     &varps2, &varps4, &varps1, &varlineno};

bool isbuiltin(shellvar* vp) {
    for (shellvar* b : builtinrecords)
        if (b == vp) return true;
    return false;
}

// Every test starts from a table holding only the built-in records at their defaults.
class Vars : public ::testing::Test {
protected:
    void SetUp() override { wipe(); }
    void TearDown() override { wipe(); }
    // Runs both before and after each test, so a test neither sees what came before nor leaves
    // anything behind, even when an ASSERT ends it early.
    static void wipe() {
        while (savedvars != nullptr) {
            savedvar* sv = savedvars;
            savedvars = sv->next;
            if (sv->var == nullptr) free(sv->text);
            free(sv);
        }
        // head is a reference to the bucket itself, so moving it on unlinks each record before
        // that record is freed and leaves the bucket empty at the end.
        for (shellvar*& head : vartable) {
            while (head != nullptr) {
                shellvar* vp = head;
                head = vp->next;
                // Text with either flag belongs to someone else, such as an environment entry or a
                // caller's array, and must not be freed here.
                if ((vp->flags & (VFTEXTSTATIC | VFONSTACK)) == 0) free(vp->text);
                if (isbuiltin(vp))
                    vp->flags = 0;
                else
                    free(vp);
            }
        }
        // The old links may lead to records freed just above, so they are cleared before initvars
        // puts the built-in records back into the table.
        for (shellvar* b : builtinrecords)
            b->next = nullptr;
        initvars();
        // A refused assignment ends in an exception that can leave interrupts held, so the count
        // is reset for the next test.
        clearintholds();
    }
};

// Takes a plain function pointer, so only lambdas without captures fit. The exception is caught
// inside the captured call, which keeps the message off the terminal, and only the EXCFAIL kind
// counts.
bool raises(void (*f)()) {
    bool raised = false;
    captured(2, [&] {
        try {
            f();
        } catch (shellexception& e) {
            raised = e.kind == EXCFAIL;
            clearintholds();
        }
    });
    return raised;
}

// Keeps an unset variable, shown as <unset>, apart from one that is set to the empty string.
std::string value(const char* name) {
    const char* v = valueof(name);
    return v != nullptr ? v : "<unset>";
}

}   // namespace

// The bucket is 16 times the first byte plus the sum of all bytes, modulo 39. PS1 gives 1280 + 80
// + 83 + 49 = 1492, which leaves 10; PATH and PPID both give 1581 and so share 21. The last case
// sums to -934, which as an unsigned 32-bit value leaves 24, where a signed remainder would be
// negative.
TEST(Varhash, NamesLandInTheirBuckets) {
    EXPECT_EQ(21, varhash("PATH"));
    EXPECT_EQ(21, varhash("PPID"));
    EXPECT_EQ(29, varhash("IFS"));
    EXPECT_EQ(10, varhash("PS1"));
    EXPECT_EQ(6, varhash("HOME"));
    EXPECT_EQ(varhash("HOME"), varhash("HOME=/root"));   // the name ends at '='
    // Bytes above 127 count as negative values; the sum is taken as unsigned.
    EXPECT_EQ(static_cast<int>(static_cast<uint32_t>(-62 * 16 - 62 + 'x') % 39), varhash("\xc2x"));
}

// Only the part before '=' is judged: "X=1x" has the good name X, while "=x" has an empty name and
// is refused.
TEST(Goodname, LettersDigitsAndUnderscore) {
    EXPECT_TRUE(goodname("_a1"));
    EXPECT_TRUE(goodname("X=1x"));
    EXPECT_FALSE(goodname("1x"));
    EXPECT_FALSE(goodname("a-b"));
    EXPECT_FALSE(goodname(""));
    EXPECT_FALSE(goodname("=x"));
}

TEST_F(Vars, BuiltinDefaults) {
    const bool root = geteuid() == 0;
    EXPECT_EQ(root ? "# " : "$ ", value("PS1"));
    // The empty first entry means the current directory, and the superuser's default leaves it
    // out.
    EXPECT_EQ(root ? "/bin:/usr/bin" : ":/bin:/usr/bin", value("PATH"));
    EXPECT_EQ("> ", value("PS2"));
    EXPECT_EQ("+ ", value("PS4"));
    EXPECT_EQ(" \t\n", value("IFS"));
    EXPECT_STREQ("IFS= \t\n", varifs.text);
    EXPECT_EQ("<unset>", value("MAIL"));
    EXPECT_EQ("<unset>", value("MAILPATH"));
    EXPECT_EQ("<unset>", value("HISTSIZE"));
}

TEST_F(Vars, AssignAndRedefine) {
    assignvar("FOO", "bar", 0);
    EXPECT_EQ("bar", value("FOO"));
    assignvar("FOO=ignored", "baz", VFEXPORT);   // the name stops at '='
    EXPECT_EQ("baz", value("FOO"));
    EXPECT_EQ(VFEXPORT, findvar("FOO")->flags);
    // definevar keeps the text it is given instead of copying it, and without a static flag that
    // text is freed later, so it has to come from the heap.
    definevar(dupstring("FOO=qux"), 0);
    EXPECT_EQ("qux", value("FOO"));
    EXPECT_EQ(VFEXPORT, findvar("FOO")->flags);   // flags are added, never taken away
    // A null value unsets the variable but leaves its record in the table, as the last check
    // shows.
    assignvar("FOO", nullptr, 0);
    EXPECT_EQ("<unset>", value("FOO"));
    EXPECT_NE(nullptr, findvar("FOO"));
}

TEST_F(Vars, BadNamesAreRefusedWithTheScannedName) {
    struct row {
        const char* name;
        const char* message;
    };
    const row rows[] = {
        {"1x", "1x: bad variable name\n"},
        {"a-b", "a-b: bad variable name\n"},
        {"a-b=c", "a-b: bad variable name\n"},
        {"", ": bad variable name\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.message, captured(2, [&] { assignvar(r.name, "v", 0); }));
        EXPECT_EQ(nullptr, valueof(r.name));
    }
}

TEST_F(Vars, ReadonlyRefusesAssignmentAndUnset) {
    assignvar("X", "1", VFREADONLY);
    EXPECT_EQ("X: is read only\n", captured(2, [] { assignvar("X", "2", 0); }));
    EXPECT_EQ("X: is read only\n", captured(2, [] { definevar(const_cast<char*>("X=3"), 0); }));
    EXPECT_EQ(1, unsetvariable("X"));
    EXPECT_EQ("1", value("X"));
    EXPECT_EQ(0, unsetvariable("NOSUCH"));   // nothing to unset is no failure
}

TEST_F(Vars, UnsetKeepsBuiltinRecordsAndDropsOthers) {
    assignvar("FOO", "1", VFEXPORT);
    EXPECT_EQ(0, unsetvariable("FOO"));
    EXPECT_EQ(nullptr, findvar("FOO"));
    EXPECT_EQ(0, unsetvariable("PS2"));
    // The shell refers to this record directly, so it stays in the table marked VFUNSET, while
    // FOO's record is removed although it was exported.
    EXPECT_EQ(&varps2, findvar("PS2"));
    EXPECT_STREQ("PS2=", varps2.text);   // emptied first, so readers of the text see ""
    EXPECT_TRUE(varps2.flags & VFUNSET);
}

TEST_F(Vars, EnvironmentGivesNoIfsAndToTheSuperuserNoPs4) {
    char ifs[] = "IFS=:";
    char ps4[] = "PS4=$(id) ";
    char* env[] = {ifs, ps4, nullptr};
    importenviron(env);
    EXPECT_EQ(" \t\n", value("IFS"));
    // valueof returns the text unexpanded, so an ordinary user sees the imported "$(id) "
    // literally, while the superuser keeps the default.
    EXPECT_EQ(geteuid() == 0 ? "+ " : "$(id) ", value("PS4"));
}

TEST_F(Vars, ImportedEntriesAreUsedInPlace) {
    char path[] = "PATH=/opt/bin";
    char home[] = "HOME=/h";
    char* env[] = {path, home, nullptr};
    importenviron(env);
    // The pointers are compared, not the strings: the record uses this array itself. VFTEXTSTATIC
    // keeps wipe from freeing it when TearDown runs.
    EXPECT_EQ(path, varpath.text);
    EXPECT_EQ(VFSTATIC | VFEXPORT | VFTEXTSTATIC, varpath.flags);
    EXPECT_EQ(home, findvar("HOME")->text);
    assignvar("HOME", "/new", 0);   // the environment block is never freed
    EXPECT_EQ("/new", value("HOME"));
    EXPECT_STREQ("HOME=/h", home);
}

TEST_F(Vars, EnvironmentHoldsExportedTextsInBucketOrder) {
    assignvar("PATH", "/p", VFEXPORT);
    assignvar("PPID", "7", VFEXPORT);   // same bucket, linked in front of PATH
    assignvar("HOME", "/h", VFEXPORT);
    assignvar("PRIVATE", "x", 0);
    assignvar("EMPTY", nullptr, VFEXPORT);   // export of a name with no value
    stkmark mark;
    markstack(&mark);
    std::vector<std::string> env;
    // The list is built on the shell's own memory stack, so each entry is copied into a
    // std::string before releasestack gives that memory back.
    for (char** ep = buildenviron(); *ep != nullptr; ep++)
        env.push_back(*ep);
    releasestack(&mark);
    // HOME is in bucket 6; EMPTY, PPID and PATH share bucket 21, newest first.
    ASSERT_EQ(6, varhash("HOME"));
    ASSERT_EQ(21, varhash("EMPTY"));
    // Buckets come out in ascending order. EMPTY hashes to 1503, which leaves 21, and being the
    // newest there it leads. PRIVATE is not exported, and EMPTY appears with an empty value
    // although it counts as unset.
    const std::vector<std::string> expected = {"HOME=/h", "EMPTY=", "PPID=7", "PATH=/p"};
    EXPECT_EQ(expected, env);
    EXPECT_EQ("<unset>", value("EMPTY"));
}

TEST_F(Vars, ShowvarsListsSetVariablesInHashOrder) {
    assignvar("PPID", "42", 0);
    assignvar("GONE", nullptr, VFEXPORT);
    std::string out = captured(1, [] { showvars(); });
    size_t ppid = out.find("PPID=42\n");
    size_t path = out.find("PATH=");
    ASSERT_NE(std::string::npos, ppid);
    ASSERT_NE(std::string::npos, path);
    // Both names are in bucket 21, and PPID was linked in front of PATH, so it is listed first.
    EXPECT_LT(ppid, path);
    EXPECT_EQ(std::string::npos, out.find("GONE"));
    EXPECT_EQ(std::string::npos, out.find("MAIL"));
    // The value itself ends in a newline, and the listing adds its own after it.
    EXPECT_NE(std::string::npos, out.find("IFS= \t\n\n"));   // values are not quoted
}

TEST_F(Vars, LocalsAreRestoredNewestFirst) {
    assignvar("x", "1", VFEXPORT);
    makelocal("x=2");
    makelocal("y=3");   // did not exist
    makelocal("z");     // did not exist, stays unset
    makelocal("x");     // a second local of x keeps its value
    EXPECT_EQ("2", value("x"));
    EXPECT_EQ("3", value("y"));
    EXPECT_EQ("<unset>", value("z"));
    assignvar("x", "4", 0);
    assignvar("z", "5", 0);
    // Undoes four records: the second x first gives back 2, then z and y become unset, and the
    // first x gives back 1 with its export flag. In the opposite order x would end as 2.
    restorelocals();
    EXPECT_EQ(nullptr, savedvars);
    EXPECT_EQ("1", value("x"));
    EXPECT_EQ(VFEXPORT, findvar("x")->flags);
    EXPECT_EQ("<unset>", value("y"));
    EXPECT_EQ("<unset>", value("z"));
    EXPECT_NE(nullptr, findvar("y"));   // created static, it stays as an unset record
}

TEST_F(Vars, LocalOfBuiltinRecordIsRestoredWithoutFreeingItsText) {
    char* before = varps2.text;
    makelocal("PS2=>> ");
    EXPECT_EQ(">> ", value("PS2"));
    restorelocals();
    // The same pointer has to come back, not an equal copy, because the restored flags again say
    // that this text is static.
    EXPECT_EQ(before, varps2.text);
    EXPECT_EQ(VFSTATIC | VFTEXTSTATIC, varps2.flags);
}

TEST_F(Vars, LocalDashSavesTheOptionTable) {
    xflag = 0;
    eflag = 1;
    makelocal("-");
    // Both flags are flipped in opposite directions, so a restore that merely cleared the options,
    // or set them, would fail one of the checks.
    xflag = 1;
    eflag = 0;
    restorelocals();
    EXPECT_EQ(0, xflag);
    EXPECT_EQ(1, eflag);
    eflag = 0;
}

TEST_F(Vars, LocalRefusesANewValueForReadonly) {
    assignvar("R", "1", VFREADONLY);
    EXPECT_EQ("R: is read only\n", captured(2, [] { makelocal("R=2"); }));
    // The refusal comes before anything is pushed. A record left here would make a later
    // restorelocals act on a local that was never made.
    EXPECT_EQ(nullptr, savedvars);
    EXPECT_EQ(VFREADONLY, findvar("R")->flags);
    EXPECT_EQ("1: bad variable name\n", captured(2, [] { makelocal("1=2"); }));
    EXPECT_EQ(nullptr, savedvars);
}

TEST_F(Vars, DropprivatevarsKeepsOnlyExportedVariables) {
    assignvar("PUB", "1", VFEXPORT);
    assignvar("PRIV", "2", 0);
    assignvar("PS2", "%% ", 0);
    char stacktext[] = "ONSTACK=3";
    definevar(stacktext, VFEXPORT | VFONSTACK);
    dropprivatevars();
    EXPECT_EQ("1", value("PUB"));
    EXPECT_EQ(nullptr, findvar("PRIV"));
    // A built-in record cannot be dropped, so it goes back to its default value instead.
    EXPECT_EQ("> ", value("PS2"));
    shellvar* vp = findvar("ONSTACK");
    ASSERT_NE(nullptr, vp);
    // The caller's array would not outlive its function, so the kept variable gets its own text
    // and loses VFONSTACK, as the exact flags below confirm.
    EXPECT_NE(stacktext, vp->text);   // copied to the heap
    EXPECT_EQ(VFEXPORT, vp->flags);
    EXPECT_EQ("3", value("ONSTACK"));
}

// The tests above compare only the messages; these calls check that the refusal also raises, and
// that it is an EXCFAIL.
TEST_F(Vars, ReadonlyBuiltinAndErrorsRaiseFailures) {
    EXPECT_TRUE(raises([] { assignvar("9", "x", 0); }));
    assignvar("RO", "v", VFREADONLY);
    EXPECT_TRUE(raises([] { assignvar("RO", "w", 0); }));
}

// LINENO reads the line of the running command until it is given a value of its own; a
// local value ends with its function, and the environment never gives it one.
TEST_F(Vars, LinenoFollowsTheCommandUntilItIsAssigned) {
    cmdlineno = 12;
    // No assignment happens between the two reads; only cmdlineno changes, so the value must be
    // worked out at each read.
    EXPECT_EQ("12", value("LINENO"));
    cmdlineno = 3;
    EXPECT_EQ("3", value("LINENO"));
    char imported[] = "LINENO=77";
    char* env[] = {imported, nullptr};
    importenviron(env);
    EXPECT_EQ("3", value("LINENO"));

    findvar("LINENO")->flags |= VFEXPORT;   // as export does for a variable that exists
    cmdlineno = 8;
    std::vector<std::string> exported;
    {
        stkmark mark;
        markstack(&mark);
        for (char** ep = buildenviron(); *ep != nullptr; ep++)
            exported.push_back(*ep);
        releasestack(&mark);
    }
    // The entry carries the line current when the environment is built, 8, and neither the 3 read
    // earlier nor the imported 77.
    EXPECT_EQ(std::vector<std::string>{"LINENO=8"}, exported);
    EXPECT_NE(std::string::npos, captured(1, [] { showvars(); }).find("LINENO=8\n"));

    makelocal("LINENO=50");
    cmdlineno = 9;
    EXPECT_EQ("50", value("LINENO"));
    // This must bring back the following of cmdlineno and not a saved number: cmdlineno became 9
    // while the local was in force, and 9 is what is read afterwards.
    restorelocals();
    EXPECT_EQ("9", value("LINENO"));

    assignvar("LINENO", "100", 0);
    cmdlineno = 10;
    EXPECT_EQ("100", value("LINENO"));
    // Unsetting ends the special reading for good. cmdlineno is still 10, yet LINENO has no value.
    EXPECT_EQ(0, unsetvariable("LINENO"));
    EXPECT_EQ("<unset>", value("LINENO"));
    // A global that wipe does not touch, so it is reset here for the other tests.
    cmdlineno = 0;
}
