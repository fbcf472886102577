// Completion of the word before the cursor, and the expansion of prompts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "alias.h"
#include "expand.h"
#include "lineedit.h"
#include "main.h"
#include "var.h"

namespace {

// A directory holding the names the cases complete, made the working directory, with
// HOME and D naming it and PATH its bin directory only.
class completion : public ::testing::Test {
protected:
    std::string dir;
    std::string olddir;
    void SetUp() override {
        char tmpl[] = "/tmp/shcompXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Given a null buffer, getcwd allocates the string, which has to be freed after the copy.
        char* cwd = getcwd(nullptr, 0);
        olddir = cwd;
        free(cwd);
        // "alpha1" and "alpha2" share a prefix and give an ambiguous completion, while the blank,
        // the & and the quote in the other names force quoting.
        for (const char* f : {"some file.txt", "alpha1", "alpha2", "a&b", "it's"})
            touch(dir + "/" + f, 0644);
        mkdir((dir + "/dir one").c_str(), 0755);
        mkdir((dir + "/bin").c_str(), 0755);
        touch(dir + "/bin/zzprog", 0755);
        // Without the execute bit this name must not be offered as a command, though it lies in a
        // PATH directory.
        touch(dir + "/bin/zznoexec", 0644);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        assignvar("HOME", dir.c_str(), 0);
        assignvar("D", dir.c_str(), 0);
        // With a single directory in PATH, programs installed on the machine cannot add matches.
        assignvar("PATH", (dir + "/bin").c_str(), 0);
        definealias("zzalias", "echo");
    }
    void TearDown() override {
        removeallaliases();
        // Leaves the directory before it is removed, since the cases run inside it.
        EXPECT_EQ(chdir(olddir.c_str()), 0);
        pid_t pid = fork();
        if (pid == 0) {
            // rm is named by its full path because PATH still points into the directory being
            // removed. Status 127 is given if it cannot be started.
            execl("/bin/rm", "rm", "-rf", dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int st;
        waitpid(pid, &st, 0);
    }
    static void touch(const std::string& path, int mode) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, mode);
        ASSERT_GE(fd, 0);
        close(fd);
    }
};

TEST_F(completion, insertsquotedsuffixesandlistsambiguity) {
    // found is 1 as soon as anything matches, even if there is nothing to insert. insert is what
    // goes in after the cursor: a single match ends with a blank, or with '/' for a directory,
    // while several matches add just their common part and fill list.
    struct row {
        const char* line;
        int found;
        const char* insert;
        std::vector<std::string> list;
    };
    // For "cat 'it" the insertion closes the quote, adds an escaped quote, reopens, adds s and
    // closes again, so the line reads 'it'\''s' and means it's. In the command rows, assignments,
    // separators, "if" and "$(" leave the next word in command position. A redirection does not
    // start a new command: in "umask >alpha1 zzp" the word zzp is an argument, and no file matches
    // it.
    const row rows[] = {
        // file names: quoted outside quotes, inside quotes closed, the rest as typed
        {"cat som", 1, "e\\ file.txt ", {}},
        {"cat 'som", 1, "e file.txt' ", {}},
        {"cat \"som", 1, "e file.txt\" ", {}},
        {"cat it", 1, "\\'s ", {}},
        {"cat 'it", 1, "'\\''s' ", {}},
        {"cat a\\&", 1, "b ", {}},
        {"cd di", 1, "r\\ one/", {}},
        {"cat ~/som", 1, "e\\ file.txt ", {}},
        {"cat $D/som", 1, "e\\ file.txt ", {}},
        {"cat ${D}/bin/zzp", 1, "rog ", {}},
        {"echo alp", 1, "ha", {"alpha1", "alpha2"}},
        {"echo alpha", 1, "", {"alpha1", "alpha2"}},
        {"echo nothing", 0, "", {}},
        {"echo ", 1, "", {"a&b", "alpha1", "alpha2", "bin/", "dir one/", "it's", "some file.txt"}},
        // command names: programs along PATH (executable ones), aliases, builtins
        {"zzp", 1, "rog ", {}},
        {"zzno", 0, "", {}},
        {"zzal", 1, "ias ", {}},
        {"umas", 1, "k ", {}},
        {"true; umas", 1, "k ", {}},
        {"echo x | umas", 1, "k ", {}},
        {"true && umas", 1, "k ", {}},
        {"(umas", 1, "k ", {}},
        {"A=1 B=2 umas", 1, "k ", {}},
        {"if umas", 1, "k ", {}},
        {"echo $(umas", 1, "k ", {}},
        // not a command position: a file name, also for a redirection's target
        {"echo umas", 0, "", {}},
        {"umask >alp", 1, "ha", {"alpha1", "alpha2"}},
        {"umask >alpha1 zzp", 0, "", {}},
        {"./bin/zzp", 1, "rog ", {}},
        {"./bin/zzn", 0, "", {}},
        // quoting before the word is followed: the ; inside quotes is no separator
        {"echo 'a;umas", 0, "", {}},
    };
    for (const row& r : rows) {
        std::string insert;
        std::vector<std::string> list;
        EXPECT_EQ(completeword(r.line, insert, list), r.found) << r.line;
        EXPECT_EQ(insert, r.insert) << r.line;
        EXPECT_EQ(list, r.list) << r.line;
    }
}

TEST(expandprompt, parametersreplacedotherformsasgiven) {
    assignvar("PV", "val", 0);
    unsetvariable("PUNSET");
    // A status other than 0 makes the "$? " row tell a real expansion from a default.
    laststatus = 7;
    struct row {
        const char* prompt;
        const char* shown;
    };
    // The longest possible name is taken, so "$PVx" asks for the unset PVx and gives nothing,
    // whereas "${PV}x" gives "valx". A backslash is removed before $ or another backslash and kept
    // before other characters. Incomplete or more complex forms appear as typed, and no command is
    // run.
    const row rows[] = {
        {"$ ", "$ "},       {"# ", "# "},
        {"\\$ ", "$ "},     {"a\\\\b\\x", "a\\b\\x"},
        {"$PV> ", "val> "}, {"${PV}x", "valx"},
        {"$PVx", ""},       {"[$PUNSET]", "[]"},
        {"$? ", "7 "},      {"$(pwd) ${PV-w} $((1)) `x`", "$(pwd) ${PV-w} $((1)) `x`"},
        {"${", "${"},       {"end$", "end$"},
        {"$%", "$%"},
    };
    for (const row& r : rows) {
        char buf[64];
        expandprompt(r.prompt, buf, sizeof buf, -1);
        EXPECT_STREQ(buf, r.shown) << r.prompt;
    }
    // "valval" needs seven bytes. Five hold "valv" and the terminator.
    char small[5];
    expandprompt("$PV$PV", small, sizeof small, -1);
    EXPECT_STREQ(small, "valv");   // cut to the buffer
    // laststatus is global, so it is put back for the tests that follow.
    laststatus = 0;
    unsetvariable("PV");
}

TEST(expandprompt, bangisthehistorynumber) {
    assignvar("PB", "a!b", 0);
    // Pairs are taken from the left: "!!!" is one literal ! followed by the number. A ! that comes
    // from a parameter's value is not replaced, and a backslash does not protect one, so "\!"
    // gives "\5". An event of -1 turns the replacement off, pairs included, while 0 is still shown
    // as a number.
    const struct {
        const char* prompt;
        int event;
        const char* shown;
    } rows[] = {
        {"! ", 12, "12 "},         {"!! ", 12, "! "},      {"!!! ", 3, "!3 "},
        {"[$PB!${PB}]", 7, "[a!b7a!b]"},                  {"\\!", 5, "\\5"},
        {"! !! $PB", -1, "! !! a!b"}, {"!", 0, "0"},
    };
    for (const auto& r : rows) {
        char buf[64];
        expandprompt(r.prompt, buf, sizeof buf, r.event);
        EXPECT_STREQ(buf, r.shown) << r.prompt;
    }
    unsetvariable("PB");
}

}   // namespace
