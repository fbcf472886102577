// Command lookup tables: builtin names, PATH candidates, the hash table order and the
// entries a PATH change drops; and the command text rendered for job listings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec.h"
#include "jobs.h"
#include "memalloc.h"
#include "nodes.h"
#include "var.h"

namespace {

// Both strings are copies, so a result outlives the allocator memory and the global option it was
// read from. An entry with an empty option looks the same as one with none.
struct candidate {
    std::string path;
    std::string option;   // "" when the entry had none
};

std::vector<candidate> candidates(const char *path, const char *name) {
    std::vector<candidate> out;
    const char *cursor = path;
    char *c;
    // pathnext moves the cursor forward on each call and returns null once the entries run out.
    // pathoption describes the entry just returned, so it has to be read before the next call.
    while ((c = pathnext(&cursor, name)) != nullptr) {
        out.push_back({c, pathoption != nullptr ? pathoption : ""});
        // Giving the string back right after copying it keeps the stack allocator at the same
        // level on every round.
        stunalloc(c);
    }
    return out;
}

void clearhash() {
    // The reference to the table slot matters: popping entries through it leaves the slot itself
    // null, so the table can be filled again at once.
    for (auto &bucket : cmdhash) {
        while (bucket != nullptr) {
            hashcmd *e = bucket;
            bucket = e->next;
            free(e);
        }
    }
}

void enter(const char *name, int type, int index) {
    lookupresult r;
    r.cmdtype = type;
    // The index means different things by type: for CTPROGRAM it is the position in PATH, for
    // CTBUILTIN the number of the builtin.
    r.param.index = index;
    sethashentry(name, &r);
}

// The variable table is set up once for the whole program.
void varsready() {
    static bool done = false;
    // Several tests call this in any order or alone, and the static flag makes sure that only the
    // first call runs initvars.
    if (!done) initvars();
    done = true;
}

bool present(const char *name) {
    // With 0 as the second argument an unknown name gives null, so asking does not make the name
    // present.
    return hashlookup(name, 0) != nullptr;
}

TEST(BuiltinTable, NamesAndNumbers) {
    // Names that share a function share a number, such as break and continue, or ":" and true. The
    // last four are written relative to BLTFALSE, so they follow if entries before it are added.
    struct row {
        const char *name;
        int number;
    } rows[] = {{"command", 0},
                {"break", 1},
                {"continue", 1},
                {"chdir", 2},
                {".", 3},
                {"exec", 6},
                {"let", 8},
                {"readonly", 9},
                {"fc", 10},
                {"hash", 12},
                {"return", 19},
                {"trap", 23},
                {":", 24},
                {"true", 24},
                {"alias", 29},
                {"zelnar", 30},
                {"fg", BLTFALSE + 1},
                {"bg", BLTFALSE + 2},
                {"kill", BLTFALSE + 3},
                {"type", BLTFALSE + 4}};
    for (const row &r : rows)
        EXPECT_EQ(builtinlookup(r.name), r.number) << r.name;
    EXPECT_EQ(builtinlookup("ls"), -1);
    EXPECT_EQ(builtinlookup(""), -1);
    // A prefix of echo must not match; the lookup compares whole names.
    EXPECT_EQ(builtinlookup("ech"), -1);
    for (int n = 0; n < NBUILTINS; n++)
        EXPECT_NE(builtinfuncs[n], nullptr) << n;
    // The function table has one slot more than NBUILTINS, and it holds null as an end mark.
    EXPECT_EQ(builtinfuncs[NBUILTINS], nullptr);
}

TEST(PathNext, EntriesOptionsAndEmptyDirectories) {
    auto c = candidates("/bin::%builtin:/usr/bin%func:.:", "ls");
    // ASSERT stops the test here on a wrong count, since the checks below index the vector.
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].path, "/bin/ls");
    EXPECT_EQ(c[1].path, "ls");   // empty entry: the current directory
    EXPECT_EQ(c[2].path, "ls");
    EXPECT_EQ(c[2].option, "builtin:/usr/bin%func:.:");   // the option runs to the end of PATH
    EXPECT_EQ(c[3].path, "/usr/bin/ls");
    EXPECT_EQ(c[3].option, "func:.:");
    EXPECT_EQ(c[4].path, "./ls");
    EXPECT_EQ(c[5].path, "ls");   // a trailing ':' yields one more entry
    // An empty PATH still holds one entry, the current directory.
    EXPECT_TRUE(candidates("", "x").size() == 1);
}

TEST(HashTable, BucketsAndChainOrder) {
    clearhash();
    // "prog" and "sub" share a bucket: the later entry goes last in its chain.
    enter("sub", CTPROGRAM, 0);
    // Goes in after "sub", so it ends up behind it in the shared chain.
    enter("prog", CTPROGRAM, 0);
    enter("hash", CTBUILTIN, 12);
    std::vector<std::string> order;
    // The walk follows bucket order first and chain order second, so the expected list depends on
    // the hash function as well as on the order of entry.
    for (hashcmd *bucket : cmdhash)
        for (hashcmd *e = bucket; e != nullptr; e = e->next)
            order.push_back(e->name);
    EXPECT_EQ(order, (std::vector<std::string>{"sub", "prog", "hash"}));
    ASSERT_TRUE(present("prog"));
    // unlinkhashentry takes no argument: it removes the entry found by the last lookup. The lookup
    // of "prog" must come directly before it, with no other lookup in between.
    unlinkhashentry();
    EXPECT_FALSE(present("prog"));
    // "prog" was the last in the chain, so unlinking it must leave the entry before it in place.
    EXPECT_TRUE(present("sub"));
    clearhash();
}

TEST(PathChanged, DropsEntriesFromTheFirstChangedPosition) {
    varsready();
    assignvar("PATH", "/a:/b:/c", 0);
    struct change {
        const char *newpath;
        std::vector<bool> kept;   // entries at index 0, 1, 2 after the change
    } changes[] = {
        {"/a:/b:/c:/d", {true, true, true}},   // added at the end: nothing dropped
        {"/a:/b", {true, true, false}},        // removed at the end: the lost position goes
        {"/a:/x:/c", {true, false, false}},
        {"/z:/b:/c", {false, false, false}},
    };
    for (const change &ch : changes) {
        // The old PATH is restored before the table is filled, because assigning PATH itself drops
        // entries.
        assignvar("PATH", "/a:/b:/c", 0);
        clearhash();
        enter("p0", CTPROGRAM, 0);
        enter("p1", CTPROGRAM, 1);
        enter("p2", CTPROGRAM, 2);
        enter("echo", CTBUILTIN, 4);
        // The old and new values are compared entry by entry. For "/a:/x:/c" the first difference
        // is at position 1, so p1 goes, and p2 goes too although /c is still third: a program in
        // /x could now come before it.
        assignvar("PATH", ch.newpath, 0);
        EXPECT_EQ(present("p0"), ch.kept[0]) << ch.newpath;
        EXPECT_EQ(present("p1"), ch.kept[1]) << ch.newpath;
        EXPECT_EQ(present("p2"), ch.kept[2]) << ch.newpath;
        EXPECT_TRUE(present("echo")) << ch.newpath;   // no %builtin entry: builtins stay
    }
    // Placing builtins with %builtin, and removing the entry again, drops builtins too.
    assignvar("PATH", "/a:%builtin:/c", 0);
    // builtinpathidx is the position of the %builtin entry counted from 0, and -1 when PATH has
    // none.
    EXPECT_EQ(builtinpathidx, 1);
    enter("echo", CTBUILTIN, 4);
    enter("p0", CTPROGRAM, 0);
    assignvar("PATH", "/a:/c", 0);
    EXPECT_EQ(builtinpathidx, -1);
    EXPECT_FALSE(present("echo"));
    // p0 was found at position 0, which did not change, yet it is gone: removing %builtin clears
    // more than the entries from the first difference on.
    EXPECT_FALSE(present("p0"));
    clearhash();
}

TEST(MarkStale, ProgramsOnlyUnlessBuiltinsArePlaced) {
    varsready();
    assignvar("PATH", "/a:/b", 0);
    clearhash();
    enter("p0", CTPROGRAM, 0);
    enter("echo", CTBUILTIN, 4);
    markstale();
    // Stale entries are flagged, not removed, so the lookup still finds them and can be
    // dereferenced.
    EXPECT_EQ(hashlookup("p0", 0)->stale, 1);
    EXPECT_EQ(hashlookup("echo", 0)->stale, 0);
    clearhash();
}

// Builders for hand-made trees on the stack allocator.
cmdnode *node(nodekind kind) {
    auto *n = static_cast<cmdnode *>(stackalloc(sizeof(cmdnode)));
    // Zeroing makes each unset link null, which is what ends the argument and redirection lists
    // when the tree is walked.
    memset(n, 0, sizeof(cmdnode));
    n->kind = kind;
    return n;
}

cmdnode *word(const char *text, cmdnode *next = nullptr) {
    cmdnode *w = node(NWORD);
    // The text is shared, not copied, so it has to outlive the tree. The cast is there only for
    // the field type; the tests pass literals and const arrays, which must not be written to.
    w->nword.text = const_cast<char *>(text);
    w->nword.next = next;
    return w;
}

cmdnode *simple(cmdnode *args, cmdnode *redirs = nullptr) {
    cmdnode *n = node(NSIMPLE);
    n->nsimple.args = args;
    n->nsimple.redirs = redirs;
    return n;
}

std::string render(cmdnode *n) {
    // rendercmd returns a heap string that the caller owns, so it is copied and freed here.
    char *text = rendercmd(n);
    std::string s = text;
    free(text);
    return s;
}

TEST(RenderCmd, RedirectionsPipelinesAndLists) {
    cmdnode *close2 = node(NDUPOUT);
    close2->ndup.fd = 2;
    // A dupfd of -1 means closing the descriptor and is shown as "-".
    close2->ndup.dupfd = -1;
    EXPECT_EQ(render(simple(word("ls"), close2)), "ls 2>&-");

    cmdnode *pipe = node(NPIPELINE);
    auto *t2 = static_cast<treelist *>(stackalloc(sizeof(treelist)));
    auto *t1 = static_cast<treelist *>(stackalloc(sizeof(treelist)));
    // The cells are linked by hand: t1 comes first, so its command is printed left of the bar.
    t1->tree = simple(word("a"));
    t1->next = t2;
    t2->tree = simple(word("b"));
    t2->next = nullptr;
    pipe->npipe.cmds = t1;
    cmdnode *andif = node(NANDIF);
    andif->npair.left = pipe;
    andif->npair.right = simple(word("c"));
    EXPECT_EQ(render(andif), "a | b && c");

    cmdnode *out = node(NTOFILE);
    // Descriptor 1 is the default for ">" and is left out of the text, while the 3 before "<" is
    // not the default and must be shown.
    out->nfile.fd = 1;
    out->nfile.target = word("f");
    cmdnode *in = node(NFROMFILE);
    in->nfile.fd = 3;
    in->nfile.target = word("g");
    out->nfile.next = in;
    EXPECT_EQ(render(simple(word("x"), out)), "x >f 3<g");
}

TEST(RenderCmd, EncodedWords) {
    // ${v:-d}, a literal byte and a command substitution that shows as nothing.
    const char text[] = {'\x82', '\x22', 'v', '=', 'd', '\x83', ' ', '\x81', '*', '\x84', 0};
    EXPECT_EQ(render(word(text)), "${v-d} *");
    const char plain[] = {'\x82', '\x01', 'x', '=', 0};
    EXPECT_EQ(render(word(plain)), "${x}");
    // ${#x}, "${1%%.*}", ${x#a}, ${x##a}, ${x%a}
    const char forms[] = {'\x82', '\x06', 'x', '=',    '\x83', ' ',    '\x82', '\x48', '1',    '=',    '.',
                          '*',    '\x83', ' ', '\x82', '\x09', 'x',    '=',    'a',    '\x83', '\x82', '\x0a',
                          'x',    '=',    'a', '\x83', '\x82', '\x07', 'x',    '=',    'a',    '\x83', 0};
    EXPECT_EQ(render(word(forms)), "${#x} ${1%%.*} ${x#a}${x##a}${x%a}");
    // positional parameters of several digits, leading zeros as written
    EXPECT_EQ(render(word("\x82\x01" "10= \x82\x06" "12=\x83 \x82\x22" "011=d\x83 \x82\x48" "10=.c\x83")),
              "${10} ${#12} ${011-d} ${10%%.c}");
}

TEST(RenderCmd, DuplicationFromAnExpansion) {
    cmdnode *dup = node(NDUPOUT);
    dup->ndup.fd = 2;
    // Marks the descriptor as known only after expansion, so the text comes from the target word
    // instead of a number.
    dup->ndup.dupfd = DUPEXPANDED;
    const char fd[] = {'\x82', '\x01', 'f', 'd', '=', 0};
    dup->ndup.target = word(fd);
    EXPECT_EQ(render(simple(word("echo"), dup)), "echo 2>&${fd}");
}

TEST(RenderCmd, OperatorCutByTheBudget) {
    // The budget ends inside "%%": the text is cut there, never overrun.
    std::string text(192, 'w');
    text += "\x82\x08x=a\x83";
    EXPECT_EQ(render(simple(word(text.c_str()))), std::string(192, 'w') + "${x%...");
}

TEST(RenderCmd, LongTextIsCut) {
    std::string longword(300, 'w');
    std::string s = render(simple(word(longword.c_str())));
    // Of the 300 bytes 196 stay, and with the three dots the result is 199 bytes long.
    EXPECT_EQ(s, std::string(196, 'w') + "...");
}

}   // namespace
