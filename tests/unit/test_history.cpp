// History event lookup and the old=new substitution of fc.
#include <gtest/gtest.h>

#include <cstring>

#include "sh/error.h"
#include "sh/histedit.h"
#include "sh/memalloc.h"
#include "sh/options.h"
#include "sh/var.h"

// A history holding "echo one" ... as events 1 to 5, the last being the fc line itself.
class historyfixture : public ::testing::Test {
protected:
    void SetUp() override {
        iflag = 1;
        histsetup();
        ASSERT_NE(cmdhistory, nullptr);
        for (const char* line : {"echo one\n", "ls -l\n", "echo two\n", "cat x\n", "fc -l\n"})
            promptevent = histenter(line);
        markstack(&mark);
    }
    void TearDown() override {
        releasestack(&mark);
        promptevent = -1;
        iflag = 0;
        histsetup();
        EXPECT_EQ(cmdhistory, nullptr);
    }
    stkmark mark;
};

// Operands and the event they name: in a listing (0) a range is cut to the history, while
// re-executing or editing (1) needs an event that exists.  The fc line is never named.
TEST_F(historyfixture, numbersandprefixes) {
    struct row {
        const char* operand;
        int listing;   // event for a listing; 0: an error
        int strict;    // event for fc -s or -e; 0: an error
    };
    const row rows[] = {
        {"-1", 4, 4},   {"-4", 1, 1},     {"-16", 1, 0}, {"-0", 4, 4}, {"2", 2, 2},
        {"+3", 3, 3},   {"99", 4, 0},     {"5", 4, 0},   {"0", 1, 0},  {"99999999999", 4, 0},
        {"echo", 3, 3}, {"echo o", 1, 1}, {"l", 2, 2},   {"fc", 0, 0}, {"nosuch", 0, 0},
    };
    for (const row& r : rows) {
        for (int strict = 0; strict < 2; strict++) {
            int want = strict ? r.strict : r.listing;
            if (want == 0)
                EXPECT_THROW(fcevent(r.operand, strict), shellexception) << r.operand;
            else
                EXPECT_EQ(fcevent(r.operand, strict), want) << r.operand << " strict " << strict;
        }
    }
}

TEST(fcevent, emptyhistory) {
    iflag = 1;
    histsetup();
    for (int strict = 0; strict < 2; strict++) {
        EXPECT_THROW(fcevent("-1", strict), shellexception);
        EXPECT_THROW(fcevent("3", strict), shellexception);
        EXPECT_THROW(fcevent("echo", strict), shellexception);
    }
    iflag = 0;
    histsetup();
}

TEST(histsize, anythingbutaplainnumberisthedefault) {
    struct row {
        const char* value;   // null: unset
        int size;
    };
    const row rows[] = {{nullptr, 100},       {"", 100}, {"abc", 100}, {"-5", 100}, {"12x", 100},
                        {"99999999999", 100}, {"0", 0},  {"7", 7},     {"500", 500}};
    for (const row& r : rows) {
        if (r.value == nullptr)
            unsetvariable("HISTSIZE");
        else
            assignvar("HISTSIZE", r.value, 0);
        EXPECT_EQ(histsize(), r.size) << (r.value ? r.value : "unset");
    }
    unsetvariable("HISTSIZE");
}

TEST(fcsubst, replacesthefirstoccurrenceonce) {
    stkmark mark;
    markstack(&mark);
    char old[] = "a";
    EXPECT_STREQ(fcsubst("banana\n", old, "o"), "bonana\n");
    EXPECT_STREQ(old, "");   // used up for the rest of the run
    EXPECT_STREQ(fcsubst("banana\n", old, "o"), "banana\n");

    char longer[] = "ana";
    EXPECT_STREQ(fcsubst("banana\n", longer, "[ANA]"), "b[ANA]na\n");
    char absent[] = "xyz";
    EXPECT_STREQ(fcsubst("banana\n", absent, "q"), "banana\n");
    EXPECT_STREQ(absent, "xyz");   // nothing replaced: still in force
    char empty[] = "";
    EXPECT_STREQ(fcsubst("banana\n", empty, "q"), "banana\n");
    char tail[] = "na\n";
    EXPECT_STREQ(fcsubst("banana\n", tail, ""), "bana");
    releasestack(&mark);
}
