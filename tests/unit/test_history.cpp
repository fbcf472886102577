// History event lookup and the old=new substitution of fc.
#include <gtest/gtest.h>

#include <cstring>

#include "sh/error.h"
#include "sh/histedit.h"
#include "sh/memalloc.h"
#include "sh/options.h"

// A history holding "echo one" ... as events 1 to 5, the last being the fc line itself.
class historyfixture : public ::testing::Test {
protected:
    void SetUp() override {
        iflag = 1;
        histsetup();
        ASSERT_NE(cmdhistory, nullptr);
        for (const char* line : {"echo one\n", "ls -l\n", "echo two\n", "cat x\n", "fc -l\n"})
            histenter(line);
        markstack(&mark);
    }
    void TearDown() override {
        releasestack(&mark);
        iflag = 0;
        histsetup();
        EXPECT_EQ(cmdhistory, nullptr);
    }
    stkmark mark;
};

TEST_F(historyfixture, relativeandabsolutenumbers) {
    EXPECT_EQ(fcevent("-1", 0), 4);
    EXPECT_EQ(fcevent("-4", 0), 1);
    EXPECT_EQ(fcevent("-16", 0), 1);     // past the oldest: the oldest
    EXPECT_EQ(fcevent("-0", 1), 5);
    EXPECT_EQ(fcevent("2", 0), 2);
    EXPECT_EQ(fcevent("+3", 1), 3);
    EXPECT_EQ(fcevent("99", 1), 5);      // absent: the newest for last
    EXPECT_EQ(fcevent("99", 0), 1);      // and the oldest for first
}

TEST_F(historyfixture, prefixes) {
    EXPECT_EQ(fcevent("echo", 0), 3);    // the newest event beginning with the text
    EXPECT_EQ(fcevent("echo o", 0), 1);
    EXPECT_EQ(fcevent("l", 0), 2);
    EXPECT_THROW(fcevent("nosuch", 0), shellexception);
}

TEST(fcevent, emptyhistory) {
    iflag = 1;
    histsetup();
    EXPECT_THROW(fcevent("-1", 0), shellexception);
    EXPECT_THROW(fcevent("3", 1), shellexception);
    iflag = 0;
    histsetup();
}

TEST(fcsubst, replacesthefirstoccurrenceonce) {
    stkmark mark;
    markstack(&mark);
    char old[] = "a";
    EXPECT_STREQ(fcsubst("banana\n", old, "o"), "bonana\n");
    EXPECT_STREQ(old, "");               // used up for the rest of the run
    EXPECT_STREQ(fcsubst("banana\n", old, "o"), "banana\n");

    char longer[] = "ana";
    EXPECT_STREQ(fcsubst("banana\n", longer, "[ANA]"), "b[ANA]na\n");
    char absent[] = "xyz";
    EXPECT_STREQ(fcsubst("banana\n", absent, "q"), "banana\n");
    EXPECT_STREQ(absent, "xyz");         // nothing replaced: still in force
    char empty[] = "";
    EXPECT_STREQ(fcsubst("banana\n", empty, "q"), "banana\n");
    char tail[] = "na\n";
    EXPECT_STREQ(fcsubst("banana\n", tail, ""), "bana");
    releasestack(&mark);
}
