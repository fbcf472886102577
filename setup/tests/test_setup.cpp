// Unit tests of the installer's path helpers, dialog events, the registry and
// the path mapping of its toolkit.
#include "hostpath.h"
#include "setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Binary mode keeps NULs and line ends as stored. A file that cannot be opened yields an empty
// string, so a missing value shows up as a failed comparison.
std::string readfile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The store's form of a string value: type 1, then UTF-16LE with the NUL.
std::string storedstring(const std::string& text) {
    std::string s = "1\n";
    // Appending the NUL to the text makes the loop store the terminator too: "abc" gives the two
    // bytes "1\n" and then 8 more. The fixed zero high byte makes this fit for ASCII text.
    for (char c : text + '\0') {
        s += c;
        s += '\0';
    }
    return s;
}

// Owns a new directory for the lifetime of the object: mkdtemp replaces the X's to get an unused
// name, and the destructor removes the whole tree. A copy would remove it a second time, so pass
// it by reference.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/setuptest.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(ToPosixPath, Table) {
    struct row {
        const char* in;
        const char* out;
    } rows[] = {
        {"C:\\Zelnar\\", "//C/Zelnar/"},
        {"C:\\Zelnar\\bin", "//C/Zelnar/bin"},
        {"d:\\tools\\", "//D/tools/"},
        {"D:\\", "//D/"},
        {"xyD:\\a\\b", "//D/a/b"},      // anything before the drive letter is dropped
        {"C:\\a:b\\c", "//C/a:b/c"},    // only the first colon names the drive
        {"\\no\\drive", "/no/drive"},   // no colon: only the backslashes change
        {"plain", "plain"},
        {"", ""},
        {"E:", "//E"},
    };
    for (const row& r : rows)
        EXPECT_STREQ(toposixpath(r.in), r.out) << "input " << r.in;
}

TEST(ToPosixPath, LongPathIsCutToTheBuffer) {
    // The 403 input characters would become 404, "//C/" and 400 letters; the result keeps the
    // first 255 and leaves the last byte for the NUL.
    std::string in = "C:\\" + std::string(400, 'a');
    const char* out = toposixpath(in.c_str());
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(PATHMAX - 1));
    EXPECT_EQ(std::string(out, 5), "//C/a");
}

TEST(Slashes, WithAndWithout) {
    struct row {
        const char* in;
        const char* with;
        const char* without;
    } rows[] = {
        {"C:\\Zelnar", "C:\\Zelnar\\", "C:\\Zelnar"},
        {"C:\\Zelnar\\", "C:\\Zelnar\\", "C:\\Zelnar"},
        {"C:\\Zelnar\\\\", "C:\\Zelnar\\\\", "C:\\Zelnar\\"},   // one backslash at a time
        {"", "\\", ""},
        {"\\", "\\", ""},
    };
    for (const row& r : rows) {
        char buf[PATHMAX];
        std::snprintf(buf, sizeof buf, "%s", r.in);
        EXPECT_TRUE(withslash(buf));
        EXPECT_STREQ(buf, r.with) << "withslash of " << r.in;
        std::snprintf(buf, sizeof buf, "%s", r.in);
        withoutslash(buf);
        EXPECT_STREQ(buf, r.without) << "withoutslash of " << r.in;
    }
}

// Checks both sides of the limit: 255 characters fill the buffer and are refused unchanged, while
// 254 leave room for one backslash at index 254 with the NUL behind it.
TEST(Slashes, NoRoomLeavesThePathAlone) {
    char buf[PATHMAX];
    std::memset(buf, 'a', PATHMAX - 1);
    buf[PATHMAX - 1] = '\0';
    EXPECT_FALSE(withslash(buf));
    EXPECT_EQ(std::strlen(buf), static_cast<size_t>(PATHMAX - 1));
    buf[PATHMAX - 2] = '\0';
    EXPECT_TRUE(withslash(buf));
    EXPECT_EQ(buf[PATHMAX - 2], '\\');
}

TEST(Slashes, MultiByteCharacterBeforeTheEnd) {
    // Under UTF-8 rules "é" is one character; the backslash after it is found.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned. The old name is
    // needed at the end: the locale is process-wide and would otherwise carry over into later
    // tests.
    std::string saved = old != nullptr ? old : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    char buf[PATHMAX];
    // The two bytes c3 a9 form one character here. A search that steps by characters must move
    // over both to reach the final backslash, and removing it must leave them whole.
    std::snprintf(buf, sizeof buf, "C:\\caf\xc3\xa9\\");
    withoutslash(buf);
    EXPECT_STREQ(buf, "C:\\caf\xc3\xa9");
    EXPECT_TRUE(withslash(buf));
    EXPECT_STREQ(buf, "C:\\caf\xc3\xa9\\");
    std::setlocale(LC_CTYPE, saved.c_str());
}

// The constants are plain sums, for example 'C' + 'O' = 67 + 79 = 146, so only two characters
// matter, and events whose first pairs have the same sum cannot be told apart.
TEST(Events, SumsOfTheFirstTwoCharacters) {
    EXPECT_EQ(eventsum("CONTINUE"), EVCONTINUE);
    EXPECT_EQ(eventsum("CANCEL"), EVCANCEL);
    EXPECT_EQ(eventsum("EXIT"), EVEXIT);
    EXPECT_EQ(eventsum("BACK"), EVBACK);
    EXPECT_EQ(eventsum("CO"), EVCONTINUE);
    EXPECT_EQ(eventsum("REACTIVATE"), 'R' + 'E');
    EXPECT_EQ(eventsum(""), 0);
    EXPECT_EQ(eventsum("\xff\xff"), -2);   // signed bytes
}

// Each test gets its own fixture object and so its own empty store. dir is built before SetUp and
// removed after TearDown, so the directory exists for as long as the variable names it.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { setenv("ZELNAR_REGISTRY", dir.path().c_str(), 1); }
    void TearDown() override { unsetenv("ZELNAR_REGISTRY"); }
    // Host file of a value under HKEY_LOCAL_MACHINE: the keys are directories below "Machine" and
    // the value is a file in the last one.
    std::string file(const std::string& rel) const { return dir.path() + "/Machine/" + rel; }
    HKEY create(const char* subkey) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }
    TempDir dir;
};

TEST_F(Registry, StringValueIsStoredAsUtf16WithItsNul) {
    HKEY key = create("SOFTWARE\\Quorrin\\Zelnar");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(setregvalue(key, "InstallRoot", "//C/Zelnar/"), 0);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(readfile(file("SOFTWARE/Quorrin/Zelnar/InstallRoot")), storedstring("//C/Zelnar/"));
}

TEST_F(Registry, QueryNarrowsAndReportsSizes) {
    HKEY key = create("SOFTWARE\\Quorrin\\Zelnar");
    ASSERT_EQ(setregvalue(key, "V", "abc"), 0);
    DWORD type = 0, size = 0;
    // A null data pointer asks for the type and size only. The size counts narrow characters with
    // the NUL, 4 for "abc", not the 8 bytes stored.
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u);
    BYTE small[2];
    // The size is an input as well as a result, so it must be set again before each call that
    // passes a buffer. Two bytes are too few, and the call answers with the 4 it needs.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    BYTE data[8];
    size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("abc", 4));
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, ExistingValueIsReplacedAndUnreadableOneLeftAlone) {
    HKEY key = create("SOFTWARE\\Quorrin\\Zelnar");
    ASSERT_EQ(setregvalue(key, "InstallRoot", "//Q/old/place/"), 0);
    EXPECT_EQ(setregvalue(key, "InstallRoot", "//D/tools/"), 0);
    EXPECT_EQ(readfile(file("SOFTWARE/Quorrin/Zelnar/InstallRoot")), storedstring("//D/tools/"));
    {
        // The inner block closes the stream, so the bytes are in the file before setregvalue
        // queries the value. The query then fails for a reason other than absence, which makes
        // setregvalue return 1 without writing.
        std::ofstream bad(file("SOFTWARE/Quorrin/Zelnar/_CS_PATH"), std::ios::binary);
        bad << "garbage without a type line";
    }
    EXPECT_EQ(setregvalue(key, "_CS_PATH", "//D/tools/bin"), 1);
    EXPECT_EQ(readfile(file("SOFTWARE/Quorrin/Zelnar/_CS_PATH")), "garbage without a type line");
    RegCloseKey(key);
}

TEST_F(Registry, KeyThatCannotBeCreated) {
    ASSERT_EQ(mkdir((dir.path() + "/Machine").c_str(), 0755), 0);
    std::ofstream(file("SOFTWARE")) << "a file where the key would be";
    HKEY key = nullptr;
    EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorrin\\Zelnar", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\..\\x", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
}

TEST_F(Registry, OlderCallsWorkOnTheDefaultValue) {
    // Creates the key on the way, as nothing else has made it. The length 4 leaves out the NUL,
    // yet the query below gives back a terminated string.
    EXPECT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", REG_SZ, "dflt", 4), ERROR_SUCCESS);
    char buf[16];
    LONG size = sizeof buf;
    EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "dflt");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\B", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_NE(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A"), ERROR_SUCCESS);   // it has a subkey
}

TEST(HostPaths, DrivesMapIntoTheDriveRoot) {
    struct row {
        const char* drives;
        const char* win;
        const char* host;
    } rows[] = {
        {nullptr, "C:\\Zelnar\\", "/C/Zelnar/"},
        {"/", "d:\\tools", "/D/tools"},
        {"/tmp/drv", "C:\\Zelnar\\bin\\sh", "/tmp/drv/C/Zelnar/bin/sh"},
        {"/tmp/drv/", "E:\\", "/tmp/drv/E/"},
        {"/tmp/drv", "\\tmp\\pkg\\", "/tmp/pkg/"},   // no drive: a host path
        {"/tmp/drv", "D:x", "/tmp/drv/D/x"},
    };
    for (const row& r : rows) {
        // A null row stands for an unset variable, which maps C: to "/C" just below the host root;
        // "/" works the same way, since no doubled slash appears in "/D/tools".
        if (r.drives != nullptr)
            setenv("ZELNAR_DRIVES", r.drives, 1);
        else
            unsetenv("ZELNAR_DRIVES");
        char buf[256];
        ASSERT_TRUE(hostpathof(r.win, buf, sizeof buf));
        EXPECT_STREQ(buf, r.host) << r.win;
    }
    setenv("ZELNAR_DRIVES", "/tmp/drv", 1);
    struct back {
        const char* host;
        const char* win;
    } backs[] = {
        {"/tmp/drv/S/pkg", "S:\\pkg"},
        {"/tmp/drv/S", "S:\\"},
        {"/tmp/drv/s/pkg", "\\tmp\\drv\\s\\pkg"},   // drive directories are upper case
        {"/tmp/drvX/pkg", "\\tmp\\drvX\\pkg"},
        {"/elsewhere", "\\elsewhere"},
    };
    // Only the drive root, a slash and a single upper-case letter that ends its component become a
    // drive. "/tmp/drvX" merely shares the prefix, so its slashes change and nothing else.
    for (const back& b : backs) {
        char buf[256];
        ASSERT_TRUE(winpathof(b.host, buf, sizeof buf));
        EXPECT_STREQ(buf, b.win) << b.host;
    }
    char small[4];
    EXPECT_FALSE(hostpathof("C:\\Zelnar", small, sizeof small));
    unsetenv("ZELNAR_DRIVES");
}

TEST(HostPaths, SetupAndTheShellMapADriveAlike) {
    // Setup's "X:\..." and the shell's "//X/..." name one host directory.
    struct row {
        const char* drives;
        const char* win;
        const char* posix;
    } rows[] = {
        {"/tmp/drv", "Z:\\inst\\bin", "//Z/inst/bin"},
        {"/tmp/drv/", "z:\\inst\\", "//z/inst/"},
        {"/tmp/drv", "C:\\", "//C/"},
    };
    for (const row& r : rows) {
        setenv("ZELNAR_DRIVES", r.drives, 1);
        char win[256], posix[256];
        ASSERT_TRUE(hostpathof(r.win, win, sizeof win));
        size_t length = drivepath(r.posix, posix, sizeof posix);
        EXPECT_EQ(length, std::strlen(posix));
        EXPECT_STREQ(win, posix) << r.win << " and " << r.posix;
    }
    unsetenv("ZELNAR_DRIVES");
    char cut[8];
    // The result is cut as snprintf would cut it: 7 of the 12 characters and a NUL fit in 8 bytes,
    // while the return value is still 12, so a value not below the size means a cut path.
    EXPECT_EQ(drivepath("//Z/inst/bin", cut, sizeof cut), std::strlen("//Z/inst/bin"));   // no drive root
    EXPECT_STREQ(cut, "//Z/ins");
}

TEST(ValidDir, Table) {
    struct row {
        const char* path;
        bool dir;
        bool file;
    } rows[] = {
        {"C:\\Zelnar", true, true},   {"C:\\Zelnar\\", true, false},  {"D:\\tools", true, true},
        {"D:\\", true, false},        {"D:", false, false},           {"D:tools", false, false},
        {"\\tools", false, false},    {"tools", false, false},        {"", false, false},
        {"C:\\a\\\\b", false, false}, {"C:\\a\\..\\b", false, false}, {"C:\\a|b", false, false},
        {"C:\\a*", false, false},     {"C:\\a b\\c", true, true},     {"C:\\a/b", false, false},
    };
    for (const row& r : rows) {
        // The two differ in the final backslash: "C:\Zelnar\" is good as a directory but not as a
        // file, and so "D:\" is a directory only.
        EXPECT_EQ(FValidDir(r.path) != 0, r.dir) << r.path;
        EXPECT_EQ(FValidPath(r.path) != 0, r.file) << r.path;
    }
    // 3 + 253 = 256 characters, which with the NUL is one byte more than a PATHMAX buffer holds.
    std::string longdir = "C:\\" + std::string(253, 'a');
    EXPECT_FALSE(FValidDir(longdir.c_str()));
}

}   // namespace
