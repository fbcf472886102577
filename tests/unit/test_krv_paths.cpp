// The install root: the registry store's file format, the narrowing of UTF-16 values, the
// appended '/', the cache that only a successful read fills, and paths under the root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host.h"
#include "krv_paths.h"

// The directory below the store for a key path: the leading \Registry is dropped and each
// backslash becomes a slash. writevalue builds the same path one part at a time, so the two have
// to agree.
static const char VALUEDIR[] = "/Machine/SOFTWARE/Quorrin/Zelnar";

// A fresh registry store in a temporary directory, named by ZELNAR_REGISTRY.
class RootTest : public ::testing::Test {
protected:
    std::string store;
    void SetUp() override {
        char dir[] = "/tmp/zelnar-registry-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        store = dir;
        // Children made by fork inherit the variable, so lookups there use this store as well.
        setenv("ZELNAR_REGISTRY", dir, 1);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form reports a failed removal as a test failure instead of throwing out
        // of TearDown.
        std::filesystem::remove_all(store, ec);
        EXPECT_FALSE(ec) << ec.message();
        unsetenv("ZELNAR_REGISTRY");
    }
    // Writes the value file by hand: the type, a newline, then the bytes.
    void writevalue(const std::string& header, const std::string& bytes) {
        std::string dir = store;
        for (const char* part : {"/Machine", "/SOFTWARE", "/Quorrin", "/Zelnar"}) {
            dir += part;
            // The result is not checked because the directories already exist from the second call
            // in a test on. If one is really missing, fopen fails below.
            mkdir(dir.c_str(), 0777);
        }
        std::string file = dir + "/InstallRoot";
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        // Written by length, since UTF-16 bytes contain NULs. The "wb" mode empties the file
        // first, so a shorter value leaves nothing of a longer one behind.
        fwrite(header.data(), 1, header.size(), f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    void removevalue() { unlink((store + VALUEDIR + "/InstallRoot").c_str()); }
};

// Widens plain ASCII text with the low byte first: "ab" becomes a, 0, b, 0. The terminator is one
// more 16-bit zero, that is two bytes.
static std::string utf16(const std::string& s, bool terminator) {
    std::string w;
    for (char c : s) {
        w += c;
        w += '\0';
    }
    if (terminator) w += std::string(2, '\0');
    return w;
}

// The cache lives for the process: every lookup runs in a fresh child, so each test sees
// the registry as the shell would at start.  The child reports installroot() (or "<none>").
template <typename F> static std::string inchild(F body) {
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out = body();
        ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent,
        // which could otherwise print pending test output twice.
        _exit(0);
    }
    // The parent must drop its own writing end, or read would never report the end and the loop
    // below would hang.
    close(fds[1]);
    std::string out;
    char buf[1024];
    ssize_t n;
    // The pipe is drained before waitpid. Waiting first could block both processes if the child
    // wrote more than the pipe holds.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

// A null pointer cannot be put into a std::string, so the absence of a root is reported as a
// marker that no row uses as a value.
static std::string rootnow() {
    const char* r = installroot();
    return r != nullptr ? r : "<none>";
}

TEST_F(RootTest, ValueFormsGiveTheRootWithOneTrailingSlash) {
    struct row {
        const char* what;
        std::string header;
        std::string bytes;
        const char* expected;
    };
    // The bytes alone tell the two encodings apart. "//E/abc" has 7 bytes and so cannot be UTF-16,
    // while "//E/ab" has an even 6, but its second byte is '/' where UTF-16 text of this kind has
    // a zero. The 600 and 511 byte rows show that a value that does not fit together with its
    // slash gives no root, not a shortened one.
    const row rows[] = {
        {"UTF-16 with terminator", "1\n", utf16("//C/Zelnar/", true), "//C/Zelnar/"},
        {"UTF-16 without slash", "1\n", utf16("//C/Zelnar", true), "//C/Zelnar/"},
        {"UTF-16 without terminator", "1\n", utf16("//D/pkg/", false), "//D/pkg/"},
        {"8-bit with terminator", "1\n", std::string("//C/Zelnar\0", 11), "//C/Zelnar/"},
        {"8-bit without terminator", "1\n", "//E/x/", "//E/x/"},
        {"8-bit, odd count", "1\n", "//E/abc", "//E/abc/"},
        {"8-bit, even count, nonzero odd bytes", "1\n", "//E/ab", "//E/ab/"},
        {"wrong type", "2\n", utf16("//C/Zelnar/", true), "<none>"},
        {"empty UTF-16 value", "1\n", utf16("", true), "<none>"},
        {"no bytes at all", "1\n", "", "<none>"},
        {"header without newline", "1", utf16("//C/Zelnar/", true), "<none>"},
        {"header not a number", "x\n", utf16("//C/Zelnar/", true), "<none>"},
        {"larger than the cache", "1\n", std::string(600, 'a'), "<none>"},
        {"no room left for the slash", "1\n", std::string(511, 'a'), "<none>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        writevalue(r.header, r.bytes);
        EXPECT_EQ(r.expected, inchild(rootnow));
    }
    removevalue();
    EXPECT_EQ("<none>", inchild(rootnow));
}

TEST_F(RootTest, LongestValueThatFits) {
    // 4 + 506 = 510 characters, with the slash 511 and with the terminator 512. One character more
    // is the failing row of 511 in the test above.
    std::string text = "//C/" + std::string(506, 'd');   // 510 characters, then the '/'
    writevalue("1\n", text);
    EXPECT_EQ(text + "/", inchild(rootnow));
}

TEST_F(RootTest, FailedReadIsNotCachedSuccessIs) {
    // All four lookups share one child, because the cache would not outlive it. The third shows
    // that neither a missing nor an empty value is remembered, the fourth that a found one is no
    // longer read from the store.
    std::string got = inchild([this] {
        std::string out = rootnow();   // missing
        writevalue("1\n", utf16("", true));
        out += " " + rootnow();   // empty
        writevalue("1\n", utf16("//C/first/", true));
        out += " " + rootnow();   // read again: found
        writevalue("1\n", utf16("//C/second/", true));
        out += " " + rootnow();   // cached: the first stays
        return out;
    });
    EXPECT_EQ("<none> <none> //C/first/ //C/first/", got);
}

TEST_F(RootTest, PathsUnderTheRoot) {
    writevalue("1\n", utf16("//C/Zelnar/", true));
    std::string got = inchild([] {
        std::string out;
        char* p = rootpath("/etc/profile");
        out += p;
        free(p);
        // The root already ends in a slash, so all leading slashes of the path are dropped before
        // joining.
        p = rootpath("///tmp");
        out += std::string(" ") + p;
        free(p);
        // "//C/Zelnar/" is 11 characters, so with the terminator it fills this buffer and nothing
        // of "bin/pwd" fits. The result is cut, not refused.
        char small[12];
        out += std::string(" ") + rootjoin("/bin/pwd", small, sizeof small);
        char buf[256];
        out += std::string(" ") + rootjoin("/bin/pwd", buf, sizeof buf);
        // With no buffer given the result still points to a usable string. The path also shows
        // that a missing leading slash makes no difference.
        out += std::string(" ") + rootjoin("bin/sh", nullptr, 0);
        return out;
    });
    EXPECT_EQ("//C/Zelnar/etc/profile //C/Zelnar/tmp //C/Zelnar/ //C/Zelnar/bin/pwd //C/Zelnar/bin/sh", got);
}

TEST_F(RootTest, WithoutARootPathsStayAsTheyAre) {
    std::string got = inchild([] {
        std::string out;
        char* p = rootpath("/etc/profile");
        out += p;
        free(p);
        char buf[256];
        out += std::string(" ") + rootjoin("/bin/pwd", buf, sizeof buf);
        // Room for four characters and the terminator, so "/tmp/x" is cut to "/tmp" even when no
        // root is put before it.
        char small[5];
        out += std::string(" ") + rootjoin("/tmp/x", small, sizeof small);
        return out;
    });
    EXPECT_EQ("/etc/profile /bin/pwd /tmp", got);
}

TEST_F(RootTest, StoreRoundTrip) {
    const char* path = "\\Registry\\Machine\\SOFTWARE\\Quorrin\\Zelnar\\_POSIX_TERM";
    // Nothing has created the key's directories in this test, so putregstring has to make them
    // itself.
    ASSERT_EQ(0, putregstring(path, "on"));
    char buf[16];
    int type = 0;
    // size goes in as the capacity of buf and comes back as the number of bytes stored: "on" as
    // UTF-16 with its terminator takes 2 * 3 = 6.
    int size = sizeof buf;
    ASSERT_EQ(0, getreg(path, &type, buf, &size));
    EXPECT_EQ(REGSZ, type);
    EXPECT_EQ(std::string("o\0n\0\0\0", 6), std::string(buf, size));

    // The file sits where the key path says, in the documented format.
    FILE* f = fopen((store + VALUEDIR + "/_POSIX_TERM").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    char raw[32];
    size_t n = fread(raw, 1, sizeof raw, f);
    fclose(f);
    // The two header bytes "1\n" and the 6 value bytes make 8. Read raw, this checks the writer
    // independently of getreg.
    EXPECT_EQ(std::string("1\no\0n\0\0\0", 8), std::string(raw, n));

    int tiny = 5;   // one byte short
    EXPECT_NE(0, getreg(path, &type, buf, &tiny));
    EXPECT_NE(0, getreg("\\Registry\\Machine\\SOFTWARE\\Missing", &type, buf, &size));
    // A ".." part is an error and is not followed to a parent directory. The next path fails
    // because it does not start with \Registry.
    EXPECT_NE(0, getreg("\\Registry\\Machine\\..\\x", &type, buf, &size));
    EXPECT_NE(0, getreg("Machine\\SOFTWARE", &type, buf, &size));
}

// Under a named drive root the root's drive specifier names a directory inside it, as it
// does for setup; without one, or for a root without a drive specifier, the text is kept.
TEST_F(RootTest, PathsUnderTheRootFollowTheDriveRoot) {
    struct row {
        const char* drives;   // null: unset
        const char* root;
        const char* expected;   // rootpath("/etc/profile"), then rootjoin("/bin/pwd")
    };
    // With "/tmp/drv" the root "//Z/inst/" becomes "/tmp/drv/Z/inst/". Trailing slashes of the
    // drive root are dropped and a lower-case drive letter is raised, so "/tmp/drv//" with
    // "//z/inst" gives the same. "/" has nothing left without its slashes and counts as unset, and
    // "ZZ" is too long for a drive letter.
    const row rows[] = {
        {"/tmp/drv", "//Z/inst/", "/tmp/drv/Z/inst/etc/profile /tmp/drv/Z/inst/bin/pwd"},
        {"/tmp/drv//", "//z/inst", "/tmp/drv/Z/inst/etc/profile /tmp/drv/Z/inst/bin/pwd"},
        {"/", "//Z/inst/", "//Z/inst/etc/profile //Z/inst/bin/pwd"},
        {"", "//Z/inst/", "//Z/inst/etc/profile //Z/inst/bin/pwd"},
        {nullptr, "//Z/inst/", "//Z/inst/etc/profile //Z/inst/bin/pwd"},
        {"/tmp/drv", "/opt/zelnar/", "/opt/zelnar/etc/profile /opt/zelnar/bin/pwd"},
        {"/tmp/drv", "//ZZ/inst/", "//ZZ/inst/etc/profile //ZZ/inst/bin/pwd"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.root);
        writevalue("1\n", utf16(r.root, true));
        // The variable is changed in the child only, so no row sees the setting of another and the
        // parent's environment stays as it was.
        std::string got = inchild([&r] {
            if (r.drives != nullptr)
                setenv("ZELNAR_DRIVES", r.drives, 1);
            else
                unsetenv("ZELNAR_DRIVES");
            char* p = rootpath("/etc/profile");
            std::string out = p;
            free(p);
            char buf[256];
            return out + " " + rootjoin("/bin/pwd", buf, sizeof buf);
        });
        EXPECT_EQ(r.expected, got);
    }
}
