// Arithmetic: precedence and associativity, 64-bit wrapping, the token rules, and the error
// messages for bad expressions, division by zero and nesting that fills the parser's stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "arith.h"
#include "capture.h"
#include "error.h"
#include "output.h"

// Each test hands expression strings to evalarith and compares either the value it returns or the
// exact text it writes to the error stream. Failing input goes through arithmessage, which
// captures the error stream and also checks that EXCFAIL was raised; parsermessage builds the line
// expected from the parser. Errors from the scanner have a different layout, so their test spells
// out its own text. The last test mixes failing and good calls in a fixed order, because it checks
// that one call leaves nothing behind for the next.
struct valuecase {
    const char *expr;
    int64_t value;
};

TEST(Arith, Values) {
    // Most rows are picked so that a wrong grouping changes the result. For "6 | 3 ^ 1 & 1", 1&1
    // is 1, 3^1 is 2 and 6|2 is 6, while working from left to right would end in 0. Likewise "3 >
    // 2 > 1" compares the 1 from 3 > 2 with 1 and gives 0.
    const valuecase cases[] = {
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"1-2-3", -4},
        {"100/10/5", 2},
        {"2*3%4", 2},
        {"!1+2", 2},
        {"-1*2", -2},
        {"1 < 2 == 1", 1},
        {"1 == 2 < 3", 1},
        {"3 > 2 > 1", 0},
        {"2 != 3", 1},
        {"2 <= 2", 1},
        {"3 >= 4", 0},
        {"+5", 5},
        {"1++2", 3},
        {"1--2", 3},
        {"1 - -1", 2},
        {"- -1", 1},
        {"- - - 1", -1},
        {"!0", 1},
        {"!!5", 1},
        {"5 || 0", 1},
        {"0 || 7", 1},
        {"0 || 0", 0},
        {"2 && 3", 1},
        {"0 && 3", 0},
        {"2 && 0", 0},
        {"1 || 2 && 0", 1},
        {"0 || 2 && 3", 1},
        {"0 && 1/0", 0},   // the side not needed is not computed
        {"1 || 1%0", 1},
        {"1 ? 5 : 1/0", 5},
        {"0 ? 1/0 : 6", 6},
        {"1 ? 0 ? 1 : 2 : 3", 2},
        {"010", 8},
        {"0007", 7},
        {"0", 0},
        {"0x1F + 0X10", 47},
        {"2147483647 + 1", 2147483648LL},
        {"4294967296", 4294967296LL},
        {"9223372036854775807 + 1", INT64_MIN},
        {"9223372036854775808", INT64_MIN},   // constants wrap modulo 2^64
        {"18446744073709551617", 1},
        {"4294967296 * 4294967296", 0},
        {"-7 / 2", -3},
        {"-7 % 2", -1},
        {"7 % -2", 1},
        {"-9223372036854775807 - 1", INT64_MIN},
        {"-(-9223372036854775807 - 1)", INT64_MIN},
        {"(-9223372036854775807 - 1) / -1", INT64_MIN},   // wraps like the negation
        {"(-9223372036854775807 - 1) % -1", 0},
        {"~0", -1},
        {"~5 & 0xff", 250},
        {"6 ^ 3", 5},
        {"6 | 3 ^ 1 & 1", 6},   // & before ^ before |
        {"1 | 2 == 2", 1},      // == before |
        {"1 << 4 >> 2", 4},
        {"1 + 1 << 1 + 1", 8},    // + before <<
        {"1 << 2 < 1 << 3", 1},   // << before <
        {"1 << 63", INT64_MIN},
        {"1 << 64", 1},   // the count is taken modulo 64
        {"-8 >> 1", -4},
        {"-1 >> 63", -1},
        {"\t1\n+\n2 ", 3},
        {"((((1))))", 1},
        {"(1)+(2)*(3)", 7},
    };
    for (const valuecase &c : cases) {
        EXPECT_EQ(c.value, evalarith(c.expr)) << c.expr;
        // A hold left over after a successful evaluation would keep interrupts waiting for the
        // rest of the run, so the count must be back at zero.
        EXPECT_EQ(0, intholds) << c.expr;
    }
}

// Runs evalarith expecting an error; returns what was written to the error stream.
static std::string arithmessage(const std::string &expr) {
    bool raised = false;
    std::string text = captured(
        2, [&] { evalarith(expr.c_str()); }, &raised);
    // exkind means something only once an error was raised, hence the order of the two tests.
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(raised && exkind == EXCFAIL) << expr;
    return text;
}

static std::string parsermessage(const char *reason, const std::string &expr) {
    // The whole expression is echoed, blanks included, so "1 <<" ends the line as "1 <<" in quotes
    // followed by one newline.
    return std::string("arithmetic expression: ") + reason + ": \"" + expr + "\"\n";
}

TEST(Arith, SyntaxErrors) {
    const char *cases[] = {"1 2",   "1 <<",    "",     "   ",    "(1",       "1)",   "()",    "1 +",
                           "* 2",   "!",       "1 !2", "(1)(2)", "1 2 +",    "((1)", "1 ? 2", "1 ? 2 3",
                           "1 : 2", "? 1 : 2", "~",    "1 ~ 2",  "1 ==== 2", "x y"};
    // Empty and blank strings are in the table because an expression needs at least one operand;
    // they are errors and do not count as zero.
    for (const char *expr : cases) {
        EXPECT_EQ(parsermessage("syntax error", expr), arithmessage(expr)) << expr;
    }
}

TEST(Arith, ScannerRejectsOtherBytes) {
    const char *cases[] = {"1.5", "$", "1 @ 2", "#", "1, 2", "\"1\"", "x[1]"};
    for (const char *expr : cases) {
        // Bytes the scanner refuses are reported with the prefix "arith: " and two newlines, and
        // the message quotes the full expression, not just the byte.
        EXPECT_EQ(std::string("arith: syntax error: \"") + expr + "\"\n\n", arithmessage(expr)) << expr;
    }
}

TEST(Arith, BadConstantsAndTargets) {
    // Each pair holds the expression and the part of it that the message must name. In "1 + 0x1g"
    // that is all of "0x1g": the letter that does not fit belongs to the bad constant and does not
    // start a new token.
    const char *constants[][2] = {{"08", "08"},         {"0x", "0x"},   {"1a", "1a"},
                                  {"1 + 0x1g", "0x1g"}, {"019", "019"}, {"1 + 2b3", "2b3"}};
    for (const auto &c : constants) {
        EXPECT_EQ(parsermessage((std::string(c[1]) + ": not a number").c_str(), c[0]), arithmessage(c[0]))
            << c[0];
    }
    // Only a bare name can be assigned to, so even "(x) = 1" fails. In "1 ? x : y = 2" the whole
    // conditional is the left side.
    const char *targets[] = {"1 = 2", "(x) = 1", "x + 1 = 2", "-x = 1", "1 ? x : y = 2", "2 += 1"};
    for (const char *expr : targets) {
        EXPECT_EQ(parsermessage("assignment to a non-variable", expr), arithmessage(expr)) << expr;
    }
}

TEST(Arith, DivisionByZero) {
    // These are the counterparts of the short-circuit rows in Values: in "1 && 1/0" the left side
    // is true, so the right side is needed and its division must fail.
    const char *cases[] = {"7 / 0", "7 % 0", "1 && 1/0", "0 || 1%0", "1 / (2 - 2)", "0 ? 1 : 1/0"};
    for (const char *expr : cases) {
        EXPECT_EQ(parsermessage("division by zero", expr), arithmessage(expr)) << expr;
    }
}

TEST(Arith, DeepNestingFillsTheStack) {
    // 400 levels must fit and 600 must not; the exact limit between them is left open.
    std::string ok = std::string(400, '(') + "1" + std::string(400, ')');
    EXPECT_EQ(1, evalarith(ok.c_str()));

    std::string parens = std::string(600, '(') + "1" + std::string(600, ')');
    EXPECT_EQ(parsermessage("yacc stack overflow", parens), arithmessage(parens));

    // A unary minus cannot be applied before its operand is complete, so all 600 stay on the stack
    // until the final 1.
    std::string minus;
    for (int i = 0; i < 600; i++)
        minus += "- ";
    minus += "1";
    EXPECT_EQ(parsermessage("yacc stack overflow", minus), arithmessage(minus));

    // Assignment groups to the right, so every "x =" waits for the value of the ones after it.
    std::string assigns;
    for (int i = 0; i < 600; i++)
        assigns += "x = ";
    assigns += "1";
    EXPECT_EQ(parsermessage("yacc stack overflow", assigns), arithmessage(assigns));

    // Here the nesting is in the middle operand: no conditional can finish before the innermost 1
    // and its ": 0" are read.
    std::string conds;
    for (int i = 0; i < 600; i++)
        conds += "1 ? ";
    conds += "1";
    for (int i = 0; i < 600; i++)
        conds += " : 0";
    EXPECT_EQ(parsermessage("yacc stack overflow", conds), arithmessage(conds));

    // The parentheses are never closed, yet the overflow is what gets reported, because the stack
    // fills long before the end of the text shows the syntax error.
    std::string huge = std::string(100000, '(') + "1";
    EXPECT_EQ(parsermessage("yacc stack overflow", huge), arithmessage(huge));
}

TEST(Arith, OverlongNumberEndsTheShell) {
    std::string fits(16382, '1');
    // Only acceptance matters here; the value has wrapped many times and is not checked.
    evalarith(fits.c_str());
    std::string overlong = "1 + " + std::string(16383, '0');
    // EXPECT_EXIT evaluates in a child process, so the exit does not end the test program. The
    // anchored pattern allows no other output.
    EXPECT_EXIT(evalarith(overlong.c_str()), ::testing::ExitedWithCode(1),
                "^fatal error - scanner input buffer overflow\n$");
}

TEST(Arith, ErrorsLeaveTheScannerClean) {
    arithmessage("1 +");
    EXPECT_EQ(3, evalarith("1+2"));
    // This fails just after an operand, where a minus sign would mean subtraction. The next call
    // must still read the leading '-' of "-1" as a sign.
    arithmessage("1 @");
    EXPECT_EQ(-1, evalarith("-1"));   // starts with an operator expected again
    arithmessage("2 / 0");
    EXPECT_EQ(2, evalarith("+2"));
}
