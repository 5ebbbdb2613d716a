// zyta-platform as a user runs it: settings it cannot read or replace are reported, not lost.
#include "../support/tool_run.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zyta::testing::run_tool;

// The tests expect the tool's messages to name file_, so this key is the one stored in
// root_/Brivane/karsk.ini under the XDG_CONFIG_HOME that prefix() sets.
const char kSet[] = "zyta-platform set 'Software\\Brivane\\karsk' ArchivePassword s3cret";

// Permissions do not bind root, so as root the tool runs as "nobody" on root's files.
std::string as_another_user() {
    // As a normal user the prefix is empty: the tool runs as the test's own user, and the file
    // modes alone decide what it may do.
    return ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test name give each test of each run its own folder; remove_all clears
        // what an aborted earlier run left behind.
        root_ = fs::temp_directory_path() /
                ("zyta-platform-tool-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "Brivane");
        file_ = root_ / "Brivane/karsk.ini";
        // Seeds the file with values the set must not lose, so each test can compare contents()
        // with kOtherValues afterwards.
        std::ofstream(file_) << kOtherValues;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string prefix() const {
        return "XDG_CONFIG_HOME='" + root_.string() + "' " + as_another_user();
    }
    std::string contents() const {
        std::ifstream in(file_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static constexpr const char* kOtherValues = "[General]\nSaveSample=1\nDataPath=\"/data\"\n";
    fs::path root_, file_;
};

TEST_F(SettingsFile, OneThatCannotBeReadIsLeftAloneAndTheSetFails) {
    // The folder is opened to everyone so only the file's own mode can stop the read.
    fs::permissions(root_ / "Brivane", fs::perms::all);
    // As root the file stays owner-only, so the tool running as another user cannot read it;
    // otherwise no bits are left at all.
    fs::permissions(file_, ::geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write
                                            : fs::perms::none);
    auto r = run_tool(kSet, prefix());
    // Read access comes back before the checks because contents() must read the file.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("cannot read " + file_.string()), std::string::npos) << r.out;
    EXPECT_EQ(contents(), kOtherValues);
}

// In a sticky folder another user's file cannot be replaced, though it can be read.
TEST_F(SettingsFile, AReplaceThatFailsIsReported) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user: run as root";
    // With the sticky bit, the other user may create files in the folder but may not rename over
    // or remove root's file, so only the replace step fails.
    fs::permissions(root_ / "Brivane", fs::perms::all | fs::perms::sticky_bit);
    auto r = run_tool(kSet, prefix());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("cannot replace " + file_.string()), std::string::npos) << r.out;
    EXPECT_EQ(contents(), kOtherValues);
    // A single entry shows the tool removed its temporary file after the failed replace.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "Brivane"), {}), 1)
        << "no temporary file left behind";
}

} // namespace
