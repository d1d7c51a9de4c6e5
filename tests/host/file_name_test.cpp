// File names in any language: the JVM's UTF-16 to UTF-8, and the platform's open of a
// UTF-8 name, which on Windows must not pass through the ANSI code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#endif

#include "base/utf16.h"
#include "platform/file.h"

using namespace remotevideo;

namespace {

struct Conversion {
    const char* name;
    std::vector<uint16_t> utf16;
    std::optional<std::string> utf8;  // nullopt: refused
};

class Utf16ToUtf8 : public ::testing::TestWithParam<Conversion> {};

std::string hexBytes(const std::optional<std::string>& s) {
    if (!s) return "refused";
    std::string out;
    char b[4];
    for (unsigned char c : *s) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

}  // namespace

TEST_P(Utf16ToUtf8, GivesTheCharactersOrRefuses) {
    const Conversion& c = GetParam();
    EXPECT_EQ(hexBytes(utf16ToUtf8(c.utf16)), hexBytes(c.utf8));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8,
    ::testing::Values(Conversion{"Empty", {}, std::string()},
                      Conversion{"Ascii", {'a', '/', '.', 0x7F}, std::string("a/.\x7f")},
                      // The JVM's modified UTF-8 writes U+0000 in two bytes; the real form is one.
                      Conversion{"Nul", {'a', 0, 'b'}, std::string("a\0b", 3)},
                      Conversion{"TwoBytes", {0x80, 0xE9, 0x7FF}, std::string("\xc2\x80\xc3\xa9\xdf\xbf")},
                      Conversion{"ThreeBytes", {0x800, 0x4E2D, 0xFFFF}, std::string("\xe0\xa0\x80\xe4\xb8\xad\xef\xbf\xbf")},
                      Conversion{"JustBelowSurrogates", {0xD7FF, 0xE000}, std::string("\xed\x9f\xbf\xee\x80\x80")},
                      // A pair is one character in four bytes, not two of three as the JVM writes it.
                      Conversion{"FourBytes",
                                 {0xD800, 0xDC00, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF},
                                 std::string("\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf")},
                      Conversion{"HighAtTheEnd", {'a', 0xD83D}, std::nullopt},
                      Conversion{"HighBeforeANonSurrogate", {0xD83D, 'a'}, std::nullopt},
                      Conversion{"TwoHighs", {0xD83D, 0xD83D, 0xDE00}, std::nullopt},
                      Conversion{"LowAlone", {'a', 0xDE00, 'b'}, std::nullopt},
                      Conversion{"PairReversed", {0xDE00, 0xD83D}, std::nullopt}),
    [](const ::testing::TestParamInfo<Conversion>& p) { return std::string(p.param.name); });

namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string toUtf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// A directory of the test's own, named by UTF-8 bytes.
class FileNames : public ::testing::Test {
protected:
    void SetUp() override {
        // One of its own per test: ctest runs the tests of this fixture side by side.
        dir_ = fs::path(::testing::TempDir()) /
               (std::string("file_name_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // The names the directory holds, as the system lists them, in UTF-8.
    std::vector<std::string> listing(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(toUtf8(e.path().filename()));
        return names;
    }
    fs::path dir_;
};

bool inheritable(std::FILE* f) {
#ifdef _WIN32
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f))), &flags));
    return (flags & HANDLE_FLAG_INHERIT) != 0;
#else
    return (::fcntl(::fileno(f), F_GETFD) & FD_CLOEXEC) == 0;
#endif
}

}  // namespace

// The file written is the one the system lists under that name, read back under it, and a
// child process inherits neither stream.
TEST_F(FileNames, AreOpenedAsTheyAreWritten) {
    const std::string longName = std::string(120, 'n') + "\xc3\xa9\xe5\xbd\x95\xf0\x9f\x8e\xa5.rec";
    for (const std::string& name : {std::string("caf\xc3\xa9.rec"), std::string("\xe5\xbd\x95\xe5\x83\x8f.rec"),
                                    std::string("\xf0\x9f\x8e\xa5 \xf0\x9f\x98\x80.rec"), longName}) {
        SCOPED_TRACE(name);
        // The long one goes past 259 characters in all, in a directory that does not.
        fs::path dir = dir_;
        if (name == longName) {
            dir = dir_ / std::string(160, 'd');
            fs::create_directory(dir);
        }
        const std::string path = toUtf8(dir) + "/" + name;
#ifdef _WIN32
        if (name == longName) {
            ASSERT_GT(fromUtf8(path).wstring().size(), 259u);
        }
#endif
        std::FILE* out = platform::openFile(path.c_str(), platform::FileMode::WriteBinary);
        ASSERT_NE(out, nullptr);
        EXPECT_FALSE(inheritable(out));
        EXPECT_EQ(std::fwrite("recorded", 1, 8, out), 8u);
        std::fclose(out);
        EXPECT_EQ(listing(dir), std::vector<std::string>{name});

        std::FILE* in = platform::openFile(path.c_str(), platform::FileMode::ReadBinary);
        ASSERT_NE(in, nullptr);
        EXPECT_FALSE(inheritable(in));
        char back[16] = {};
        EXPECT_EQ(std::fread(back, 1, sizeof back, in), 8u);
        EXPECT_STREQ(back, "recorded");
        std::fclose(in);
        fs::remove(fromUtf8(path));
    }
}

TEST_F(FileNames, AMissingFileOrABadNameIsNotOpened) {
    EXPECT_EQ(platform::openFile((toUtf8(dir_) + "/absent.rec").c_str(), platform::FileMode::ReadBinary), nullptr);
    EXPECT_EQ(platform::openFile((toUtf8(dir_) + "/no/such/dir.rec").c_str(), platform::FileMode::WriteBinary), nullptr);
    EXPECT_EQ(platform::openFile("", platform::FileMode::WriteBinary), nullptr);
}

namespace {

// The working directory for a test's while, and back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(before_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path before_;
};

}  // namespace

// The 260-character limit is the full name's: a short relative name under a deep working
// directory (within the limit itself, as the system's working directory must be) goes past it.
TEST_F(FileNames, AShortRelativeNameUnderADeepWorkingDirectory) {
    fs::path deep = fs::absolute(dir_);
    while (deep.native().size() < 230) deep /= std::string(std::min<size_t>(60, 236 - deep.native().size()), 'd');
    fs::create_directories(deep / "sub");
    const std::string name = "recording-of-the-console-\xc3\xa9-session.rec";
    {
        WorkingDirectory cwd(deep);
        std::FILE* out = platform::openFile(name.c_str(), platform::FileMode::WriteBinary);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::fwrite("recorded", 1, 8, out), 8u);
        std::fclose(out);
        std::FILE* in = platform::openFile(("sub/../" + name).c_str(), platform::FileMode::ReadBinary);
        ASSERT_NE(in, nullptr);
        std::fclose(in);
#ifdef _WIN32
        const std::wstring full = (deep / fromUtf8(name)).wstring();
        ASSERT_GT(full.size(), 259u);
        // Relative parts and forward slashes resolved, as the prefixed form needs.
        EXPECT_EQ(platform::systemFileName(fromUtf8("sub/../" + name).wstring()), L"\\\\?\\" + full);
        EXPECT_EQ(platform::systemFileName(fromUtf8(name).wstring()), L"\\\\?\\" + full);
#endif
    }
    fs::remove(deep / "sub");
    EXPECT_EQ(listing(deep), std::vector<std::string>{name});
#ifdef _WIN32
    // Short in full, a name goes as it is; so does one already prefixed.
    WorkingDirectory cwd(dir_);
    EXPECT_EQ(platform::systemFileName(L"short.rec"), L"short.rec");
    EXPECT_EQ(platform::systemFileName(L"\\\\?\\C:\\x\\..\\y"), L"\\\\?\\C:\\x\\..\\y");
#endif
}
