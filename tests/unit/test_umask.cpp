// Mode parsing and application of the umask builtin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "umask/umask.h"

// Applies text to mode; -1 when parsemode refuses the text.
static long apply(const char* text, mode_t mode) {
    modecmd* list = parsemode(text);
    if (list == nullptr) return -1;
    mode_t result = applymode(list, mode);
    free(list);
    return static_cast<long>(result);
}

// Runs a test body under a given creation mask and restores the old one.
class maskscope {
    mode_t saved;

public:
    explicit maskscope(mode_t m) : saved(umask(m)) {}
    ~maskscope() { umask(saved); }
};

TEST(parsemode, octalreplacesallbits) {
    EXPECT_EQ(apply("022", 0777), 022);
    EXPECT_EQ(apply("0", 04755), 0);
    EXPECT_EQ(apply("4755", 0), 04755);
    EXPECT_EQ(apply("6777", 0), 06777);
}

TEST(parsemode, invalidtexts) {
    const char* bad[] = {"",  "8",     "0778", "7777", "17777", "12a", "u+s",        "a+t", "u",
                         "x", "u+rwz", "u+r,", ",",    "u=gr",  "+ug", "u=rwx,,g=r", "q=r", " u+r"};
    for (const char* text : bad)
        EXPECT_EQ(parsemode(text), nullptr) << "text: \"" << text << "\"";
}

struct symcase {
    const char* text;
    mode_t before;
    mode_t after;
};

TEST(applymode, symbolic) {
    maskscope scope(022);
    const symcase cases[] = {
        {"g+w", 0755, 0775},
        {"g-w", 0775, 0755},
        {"u=rwx,g=rx,o=", 0777, 0750},
        {"a=", 0755, 0},
        {"a=", 04755, 0},   // a covers the set-id bits too
        {"o=u", 0750, 0757},
        {"go=u", 0700, 0777},
        {"a=u", 0750, 0777},   // the source is read before the classes are cleared
        {"a=u", 06750, 0777},
        {"u=g", 04750, 04550},   // u is 0700 alone: the set-user-id bit stays
        {"u-u", 0750, 0050},
        {"o+g", 0750, 0755},
        {"ug+rw-x", 0111, 0661},
        {"u=rw,g=r,o=r", 0, 0644},
        {"+w", 0555, 0755},   // no class: only what the mask 022 lets through
        {"=r", 0755, 0444},
        {"u+x,g-r,o=rwx", 0640, 0707},
        {"a+X", 0644, 0644},   // no execute bit anywhere: X adds nothing
        {"a+X", 0744, 0755},
        {"a+X", S_IFDIR | 0644, S_IFDIR | 0755},
        {"g=", 0777, 0707},
    };
    for (const symcase& c : cases)
        EXPECT_EQ(apply(c.text, c.before), static_cast<long>(c.after))
            << c.text << " on " << std::oct << c.before;
}

// The text umask -S prints for a mask.
static std::string symbolicform(mode_t mask) {
    std::string s;
    const char* classes[] = {"u=", ",g=", ",o="};
    for (int k = 0; k < 3; k++) {
        s += classes[k];
        int shift = 6 - 3 * k;
        if (!(mask & (04 << shift))) s += 'r';
        if (!(mask & (02 << shift))) s += 'w';
        if (!(mask & (01 << shift))) s += 'x';
    }
    return s;
}

TEST(applymode, printedmasksroundtrip) {
    for (mode_t mask = 0; mask <= 0777; mask++) {
        maskscope scope(mask);
        std::string text = symbolicform(mask);
        long perms = apply(text.c_str(), ~mask & 0777);
        ASSERT_GE(perms, 0) << text;
        EXPECT_EQ(~static_cast<mode_t>(perms) & 0777, mask) << text;
    }
}
