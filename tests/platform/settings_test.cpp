/*
 * Checks the settings store, which maps a backslash-separated key under Software to an ini file
 * below $XDG_CONFIG_HOME and keeps dword and string values there. The fixture gives each test a
 * fresh config folder and removes it afterwards. The tests cover how keys become paths and which
 * keys are refused, round trips with case-insensitive names, escapes of control bytes, and files
 * written in the QSettings style. They also cover garbage input, a file that cannot be read, and
 * concurrent writers.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include <zyta/settings.h>

namespace zyta::platform::settings {
namespace {
namespace fs = std::filesystem;

// Software is dropped from the path: this key becomes Brivane/karsk.ini.
constexpr const char* kKey = "Software\\Brivane\\karsk";

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel processes and separate tests out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("zyta-settings-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "config");
        // All settings the test writes land under this folder.
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(SettingsTest, KeyPathMapsToIniFileUnderConfigHome) {
    // The deeper key gives Brivane/Quiltra/Sub.ini: the last part becomes the file name.
    EXPECT_EQ(file_for_key(kKey), root_ / "config/Brivane/karsk.ini");
    EXPECT_EQ(file_for_key("Software\\Brivane\\Quiltra\\Sub"),
              root_ / "config/Brivane/Quiltra/Sub.ini");
}

TEST_F(SettingsTest, KeyPathsThatLeaveTheFolderAreNotThere) {
    // Each of these climbs out with "..", has an empty or "." part, holds a slash, or names
    // nothing below Software; every call on them is refused.
    for (const char* bad : {"Software\\..\\x", "Software\\Brivane\\..", "..\\..\\etc\\passwd",
                            "Software\\a/b", "Software\\\\x", "Software", "", "Software\\.\\x"}) {
        EXPECT_FALSE(file_for_key(bad)) << bad;
        EXPECT_FALSE(set_dword(bad, "v", 1)) << bad;
        EXPECT_FALSE(get_dword(bad, "v")) << bad;
    }
    // No refused write created anything.
    EXPECT_TRUE(fs::is_empty(root_ / "config"));
}

TEST_F(SettingsTest, NumbersAndStringsRoundTripAndNamesIgnoreCase) {
    // A missing file reads as absent, not as 0.
    EXPECT_FALSE(get_dword(kKey, "Threshold")) << "missing file is not there";
    ASSERT_TRUE(set_dword(kKey, "Threshold", 0xFFFFFFFFu));
    ASSERT_TRUE(set_string(kKey, "DataPath", "/tmp/data \"q\" \\ ü\nnext"));
    // The lower-case name overwrites the value stored as Threshold.
    ASSERT_TRUE(set_dword(kKey, "threshold", 42)); // replaces, names ignore case
    EXPECT_EQ(get_dword(kKey, "THRESHOLD"), 42u);
    EXPECT_EQ(get_string(kKey, "datapath"), "/tmp/data \"q\" \\ ü\nnext");
    // A string value is not read as a number.
    EXPECT_FALSE(get_dword(kKey, "DataPath")) << "a text is not a number";
    EXPECT_FALSE(get_string(kKey, "Other"));
    ASSERT_TRUE(delete_value(kKey, "DATAPATH"));
    EXPECT_FALSE(get_string(kKey, "DataPath"));
    EXPECT_EQ(get_dword(kKey, "Threshold"), 42u);
}

// Control bytes are written as hexadecimal escapes; a hexadecimal digit right after one must
// not be read as part of it.
TEST_F(SettingsTest, ControlBytesFollowedByHexDigitsRoundTrip) {
    const std::vector<std::string> values{
        {'\0', '\0', 'a', 'm', 'l'}, {'\x01', 'A'}, {'\x1f', '0', '0', 'f', '\x02', '9', 'z'}};
    for (const std::string& value : values) {
        ASSERT_TRUE(set_string(kKey, "Value", value));
        EXPECT_EQ(get_string(kKey, "Value"), value);
    }
}

TEST_F(SettingsTest, ReadsQSettingsStyleFilesAndKeepsOtherSections) {
    fs::create_directories(root_ / "config/Brivane");
    // A file as another program writes it: a General section, a negative number, a quoted comma, a
    // line without "=" and a second section.
    std::ofstream(root_ / "config/Brivane/karsk.ini")
        << "[General]\nSaveSample=1\nNegative=-1\nName=plain text\nQuoted=\"a,b\"\n"
           "Broken\n\n[Geometry]\nwindow=@ByteArray(xyz)\n";
    EXPECT_EQ(get_dword(kKey, "SaveSample"), 1u);
    // -1 read as a dword wraps to 0xFFFFFFFF.
    EXPECT_EQ(get_dword(kKey, "Negative"), 0xFFFFFFFFu);
    EXPECT_EQ(get_string(kKey, "Name"), "plain text");
    // The surrounding quotes are removed.
    EXPECT_EQ(get_string(kKey, "Quoted"), "a,b");
    ASSERT_TRUE(set_dword(kKey, "SaveSample", 0));
    std::ifstream in(root_ / "config/Brivane/karsk.ini");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Rewriting SaveSample keeps the other section and its raw value unchanged.
    EXPECT_NE(text.find("[Geometry]\nwindow=@ByteArray(xyz)"), std::string::npos) << text;
    EXPECT_EQ(get_dword(kKey, "SaveSample"), 0u);
}

TEST_F(SettingsTest, GarbageFileAndBadNamesNeverCrash) {
    fs::create_directories(root_ / "config/Brivane");
    // A length of 10 keeps the leading zero byte in the file.
    std::ofstream(root_ / "config/Brivane/karsk.ini") << std::string("\0\xff[[[=\n=\n", 10);
    EXPECT_FALSE(get_dword(kKey, "x"));
    // A name holding "=", an empty name and one with a line break are refused, since an ini key
    // line could not hold them.
    EXPECT_FALSE(set_dword(kKey, "a=b", 1));
    EXPECT_FALSE(set_dword(kKey, "", 1));
    EXPECT_FALSE(set_string(kKey, "line\nbreak", "v"));
}

// A file in the way that cannot be read (here a folder of that name) is neither overwritten
// nor taken for an empty one, and the failure is reported, naming the file.
TEST_F(SettingsTest, AFileThatCannotBeReadIsNotWrittenOver) {
    const fs::path file = root_ / "config/Brivane/karsk.ini";
    // The ini path is a folder, so it cannot be read as a file.
    fs::create_directories(file / "inside");
    std::string error;
    EXPECT_FALSE(set_dword(kKey, "SaveSample", 1, &error));
    EXPECT_NE(error.find("cannot read " + file.string()), std::string::npos) << error;
    EXPECT_FALSE(delete_value(kKey, "SaveSample"));
    EXPECT_FALSE(get_dword(kKey, "SaveSample"));
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    // The only entry is the karsk.ini folder itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1)
        << "no temporary file left behind";
}

// Value i of writer t. (Formatted rather than concatenated: GCC 12 at -O3 warns wrongly
// about overlapping copies in `"v" + std::to_string(t) + ...`.)
std::string value_name(int t, int i) {
    // 32 bytes hold "v", two ints, the underscore and the terminator.
    char name[32];
    std::snprintf(name, sizeof name, "v%d_%d", t, i);
    return name;
}

TEST_F(SettingsTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            // Each of the four threads writes 25 values into the same file; a write that overwrote
            // another thread's value would leave that value missing.
            for (int i = 0; i < 25; ++i) set_dword(kKey, value_name(t, i), uint32_t(i));
        });
    for (auto& w : writers) w.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) EXPECT_EQ(get_dword(kKey, value_name(t, i)), uint32_t(i));
}

} // namespace
} // namespace zyta::platform::settings
