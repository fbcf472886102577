// Pattern matching, escape removal and field splitting over tables of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "error.h"
#include "expand.h"
#include "memalloc.h"
#include "nodes.h"
#include "var.h"

// "\x81" is CTLLIT: the byte after it is literal.
struct matchcase {
    const char *pattern;
    const char *string;
    int expected;
};

TEST(MatchPattern, Table) {
    const matchcase cases[] = {
        {"", "", 1},
        {"", "a", 0},
        {"abc", "abc", 1},
        {"abc", "abd", 0},
        {"abc", "ab", 0},
        {"ab", "abc", 0},
        {"?", "a", 1},
        {"?", "", 0},
        {"a?c", "abc", 1},
        {"??", "a", 0},
        {"*", "", 1},
        {"*", "anything", 1},
        {"*.c", "main.c", 1},
        {"*.c", "main.cc", 0},
        {"*.c", ".c", 1},
        {"*.c", "a.c.c", 1},
        {"a*", "a", 1},
        {"a*b*c", "aXbYc", 1},
        {"a*b*c", "aXbY", 0},
        {"*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
        {"**x", "abx", 1},
        {"*?", "", 0},
        {"*?", "a", 1},
        {"*[0-9]", "abc7", 1},
        {"*[0-9]", "abc", 0},
        {"[abc]", "b", 1},
        {"[abc]", "d", 0},
        {"[a-c]", "b", 1},
        {"[a-c]", "-", 0},
        {"[]a]", "]", 1},
        {"[]a]", "a", 1},
        {"[]a]", "b", 0},
        {"[!]]", "]", 0},
        {"[!]]", "x", 1},
        {"[a-]", "a", 1},
        {"[a-]", "-", 1},
        {"[a-]", "b", 0},
        {"[!a]", "a", 0},
        {"[!a]", "b", 1},
        {"x[!y]", "x", 0},   // a bracket expression never matches at the end
        {"x[y]", "x", 0},
        {"[abc", "[abc", 1},   // not closed: the [ is an ordinary byte
        {"[abc", "a", 0},
        {"[", "[", 1},
        {"[!", "[!", 1},
        {"[]", "[]", 1},   // the byte after [ never closes it
        {"a[", "a[", 1},
        {"\x81*", "*", 1},
        {"\x81*", "a", 0},
        {"\x81?", "?", 1},
        {"\x81?", "a", 0},
        {"\x81[a]", "[a]", 1},
        {"\x81[a]", "a", 0},
        {"[\x81]]", "]", 1},     // an escaped member
        {"[a\x81-z]", "-", 1},   // an escaped '-' is a plain member
        {"[a\x81-z]", "m", 0},
        {"[A-\x81]]", "B", 1},   // the upper bound may be escaped
        {"[A-\x81]]", "^", 0},
        {"[\x81!a]", "!", 1},
        {"*\x81*", "ab*", 1},
        {"*\x81*", "ab", 0},
        // Ranges compare signed bytes: 0x80..0xff sort below 0x00..0x7f.
        {"[\x01-\x7f]", "\xc3", 0},
        {"[\xc0-\x01]", "\xc3", 1},
        {"[\xc0-\x01]", "a", 0},
        {"[a-\xc0]", "b", 0},
        {"\xc3\x81\x81", "\xc3\x81", 1},
        {"\xc3\x81\x81", "\xc3", 0},
        {"\xc3\x81\x81*", "\xc3\x81xyz", 1},
    };
    for (const matchcase &c : cases) {
        EXPECT_EQ(c.expected, matchpattern(c.pattern, c.string))
            << "pattern '" << c.pattern << "' string '" << c.string << "'";
    }
}

TEST(MatchPattern, LongInputsStayFast) {
    std::string name(200000, 'x');
    name += ".c";
    EXPECT_EQ(1, matchpattern("*.c", name.c_str()));
    EXPECT_EQ(0, matchpattern("*.h", name.c_str()));
    std::string stars(100000, '*');
    EXPECT_EQ(1, matchpattern(stars.c_str(), "abc"));
    std::string many;
    for (int i = 0; i < 20000; i++)
        many += "*x";
    EXPECT_EQ(0, matchpattern(many.c_str(), name.c_str()));
}

TEST(StripEscapes, Table) {
    const char *cases[][2] = {
        {"", ""},
        {"plain", "plain"},
        {"\x81*", "*"},
        {"a\x81\x81"
         "b",
         "a\x81"
         "b"},
        {"\x81"
         "a\x81"
         "b\x81",
         "ab"},
    };
    for (auto &c : cases) {
        std::string s = c[0];
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back('\0');
        stripescapes(buf.data());
        EXPECT_STREQ(c[1], buf.data()) << c[0];
    }
}

// Splits `value`, which lies between the literal texts `before` and `after`, with the given
// IFS text; returns the fields joined as [f1][f2]....
static std::string split(const char *ifs, const std::string &before, const std::string &value,
                         const std::string &after, int nulsep = 0) {
    std::string ifstext = std::string("IFS=") + ifs;
    std::vector<char> ifsbuf(ifstext.begin(), ifstext.end());
    ifsbuf.push_back('\0');
    char *savedifs = varifs.text;
    varifs.text = ifsbuf.data();

    std::string whole = before + value + after;
    std::vector<char> buf(whole.begin(), whole.end());
    buf.push_back('\0');
    stkmark mark;
    markstack(&mark);
    clearsplitregions();
    notesplitregion(static_cast<int>(before.size()), static_cast<int>(before.size() + value.size()), nulsep);
    fieldlist list;
    initfieldlist(&list);
    splitfields(buf.data(), &list);
    clearsplitregions();
    std::string out;
    for (wordfield *f = list.head; f != nullptr; f = f->next)
        out += "[" + std::string(f->text) + "]";
    releasestack(&mark);
    varifs.text = savedifs;
    return out;
}

struct splitcase {
    const char *ifs;
    const char *before;
    const char *value;
    const char *after;
    const char *expected;
};

TEST(SplitFields, Table) {
    const splitcase cases[] = {
        {" \t\n", "", "a b", "", "[a][b]"},
        {" \t\n", "", "  a \t\n b  ", "", "[a][b]"},
        {" \t\n", "", "", "", ""},
        {" \t\n", "", "   ", "", ""},
        {" \t\n", "x", "", "", "[x]"},
        {" \t\n", "x", " a ", "y", "[x][a][y]"},
        {" \t\n", "x", "a b", "y", "[xa][by]"},
        {":", "", "a::b:", "", "[a][][b][]"},
        {":", "", ":", "", "[][]"},
        {":", "", "", "", ""},
        {":", "", "a", "", "[a]"},
        {":", "x", ":", "", "[x][]"},
        {":", "", "a b", "", "[a b]"},
        {" :", "", "a : b", "", "[a][b]"},
        {" :", "", "a::b", "", "[a][b]"},
        {" :", "", ": a :", "", "[a]"},
        {":,", "", "a,b:c", "", "[a][b][c]"},
        {"", "", "a b\tc", "", "[a b\tc]"},
        {"\t", "", "a\t\tb", "", "[a][][b]"},   // only a leading space makes runs merge
        // An escaped byte is still tested, and a field ends before its CTLLIT.
        {" \t\n", "", "a\x81 b", "", "[a][b]"},
        {"x", "", "ax\x81xb", "", "[a][][b]"},
    };
    for (const splitcase &c : cases) {
        EXPECT_EQ(c.expected, split(c.ifs, c.before, c.value, c.after))
            << "IFS '" << c.ifs << "' value '" << c.value << "'";
    }
}

TEST(SplitFields, NulSeparatedRegions) {
    // A quoted $@: only NUL bytes cut, whatever IFS holds.
    std::string value("a b\0\0c", 6);
    EXPECT_EQ("[a b][][c]", split(" \t\n", "", value, "", 1));
    EXPECT_EQ("[xa b][][cy]", split(" \t\n", "x", value, "y", 1));
    EXPECT_EQ("", split(" \t\n", "", "", "", 1));
    EXPECT_EQ("[xy]", split(" \t\n", "x", "", "y", 1));
    // NUL always separates, also in an unquoted region.
    EXPECT_EQ("[a][b]", split("", "", std::string("a\0b", 3), ""));
}

TEST(SplitFields, NoRegionGivesOneField) {
    char text[] = "a b";
    fieldlist list;
    initfieldlist(&list);
    stkmark mark;
    markstack(&mark);
    clearsplitregions();
    splitfields(text, &list);
    ASSERT_NE(nullptr, list.head);
    EXPECT_STREQ("a b", list.head->text);
    EXPECT_EQ(nullptr, list.head->next);
    char empty[] = "";
    initfieldlist(&list);
    splitfields(empty, &list);
    ASSERT_NE(nullptr, list.head);
    EXPECT_STREQ("", list.head->text);
    releasestack(&mark);
}

// Expands encoded word text the way the evaluator does and returns the fields.
static std::vector<std::string> expand(const std::string &text, int flags) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    cmdnode word{};
    word.nword.kind = NWORD;
    word.nword.text = buf.data();
    stkmark mark;
    markstack(&mark);
    fieldlist list;
    initfieldlist(&list);
    expandword(&word, &list, flags);
    std::vector<std::string> out;
    for (wordfield *f = list.head; f != nullptr; f = f->next)
        out.emplace_back(f->text);
    releasestack(&mark);
    return out;
}

TEST(ExpandWord, RedirectionNamesKeepBytesThatLookLikeEscapes) {
    // U+00C1 is C3 81 in UTF-8; 0x81 is also the escape byte of encoded text.
    const std::string name = "\xc3\x81.txt";
    EXPECT_EQ(std::vector<std::string>{name}, expand("\xc3\x81\x81.txt", XF_TILDE | XF_REDIRNAME));
    assignvar("v", name.c_str(), 0);
    EXPECT_EQ(std::vector<std::string>{name}, expand("\x82\x01v=", XF_TILDE | XF_REDIRNAME));
    EXPECT_EQ(std::vector<std::string>{name}, expand("\x82\x01v=", XF_FIELDS | XF_TILDE));
    EXPECT_EQ(std::vector<std::string>{name}, expand("\x82\x01v=", XF_EQTILDE));
    assignvar("v", nullptr, 0);
}

TEST(ExpandWord, HereDocumentStreamsArithmeticIntact) {
    // The body is written out in pieces while it grows; an arithmetic expansion that
    // straddles a piece boundary must still find its start.
    std::string text, want;
    for (int i = 0; i < 20000; i++) {
        std::string n = std::to_string(i);
        text += "line " + n + " \x86" + n + " + 1\x87 ....\n";
        want += "line " + n + " " + std::to_string(i + 1) + " ....\n";
    }
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    cmdnode word{};
    word.nword.kind = NWORD;
    word.nword.text = buf.data();
    FILE *tmp = tmpfile();
    stkmark mark;
    markstack(&mark);
    expandheredoc(&word, fileno(tmp));
    heredocfd = -1;
    releasestack(&mark);
    std::string got;
    rewind(tmp);
    int c;
    while ((c = fgetc(tmp)) != EOF)
        got += static_cast<char>(c);
    fclose(tmp);
    EXPECT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got);
}
