// The archive and cascade tools as a user runs them.
#include "../support/tool_run.h"
#include "cascade_test_util.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zyta/cascade/archive_writer.h>
#include <zyta/cascade/cascade_archive.h>

namespace {

namespace fs = std::filesystem;
using zyta::cascade::test::read_file;
using zyta::cascade::test::source_path;

using zyta::testing::ToolRun;

// Runs a tool with its own settings folder.
ToolRun run(const std::string& args, const fs::path& config) {
    // Each run gets XDG_CONFIG_HOME pointed at the test's own folder, so settings the tools read
    // or write (such as the archive password set below) stay inside that folder and are removed
    // with it.
    return zyta::testing::run_tool(args, "XDG_CONFIG_HOME='" + config.string() + "'");
}

// Each test gets an empty folder named after the process id, which keeps test processes running at
// the same time apart.
class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("cascade_tools_" + std::to_string(::getpid()));
        // Clears anything left under the same name before the folder is made again.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Maps a file name to its path inside the test folder.
    std::string at(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

// Packs two files, then extracts only the one it names: the README is in the archive but must not
// be written out.
TEST_F(Tools, ArchivePacksListsAndExtractsWithThePasswordSetting) {
    const std::string face = source_path("data/cascades/frontalface_alt2.xml");
    ASSERT_EQ(run("zyta-archive pack " + at("a.zar") + " " + face + " " +
                      source_path("data/cascades/README.md"),
                  dir)
                  .status,
              0);
    ToolRun list = run("zyta-archive list " + at("a.zar"), dir);
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("frontalface_alt2.xml"), std::string::npos);
    ASSERT_EQ(
        run("zyta-archive extract " + at("a.zar") + " " + at("out") + " frontalface_alt2.xml", dir)
            .status,
        0);
    EXPECT_EQ(read_file(at("out/frontalface_alt2.xml")), read_file(face));
    EXPECT_FALSE(fs::exists(at("out/README.md")));

    // Another password setting cannot open it; --default-password can.
    ASSERT_EQ(run("zyta-platform set 'Software\\Brivane\\karsk' ArchivePassword other", dir).status,
              0);
    ToolRun wrong = run("zyta-archive list " + at("a.zar"), dir);
    // A password that does not match gives status 1 and a message that mentions the password.
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("password"), std::string::npos);
    // --default-password ignores the setting, so the same archive opens again.
    EXPECT_EQ(run("zyta-archive list --default-password " + at("a.zar"), dir).status, 0);
}

// The archive is built in memory: three entries zipped, entry index 1 ('b.xml') damaged, then
// enciphered with the default password that the tool falls back on when no setting is stored.
TEST_F(Tools, ExtractGivesTheGoodEntriesAndNamesTheDamagedOne) {
    std::vector<zyta::cascade::ArchiveFile> files = {
        {"a.xml", {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}},
        {"b.xml", std::vector<uint8_t>(400, 'b')},
        {"c.xml", {'c', '\n'}}};
    auto zip = zyta::cascade::build_zip(files);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zyta::cascade::test::damage_zip_entry(*zip, 1));
    const auto archive =
        zyta::cascade::encipher_archive(*zip, zyta::cascade::kDefaultArchivePassword);
    std::ofstream(at("d.zar"), std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));

    ToolRun r = run("zyta-archive extract " + at("d.zar") + " " + at("out"), dir);
    // Extraction goes on past the damaged entry but still fails overall with status 1.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("entry 'b.xml' of " + at("d.zar") + " is damaged"), std::string::npos)
        << r.out;
    // The damage is inside one entry and the cipher is intact, so the message must not blame the
    // password.
    EXPECT_EQ(r.out.find("password"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(at("out/a.xml")), "aaaaaaaaaa");
    EXPECT_EQ(read_file(at("out/c.xml")), "c\n");
    EXPECT_FALSE(fs::exists(at("out/b.xml")));
}

// Command-line mistakes give status 2 and failures while running give status 1; each message has
// to contain the listed words.
TEST_F(Tools, BadInputGetsAClearErrorAndAFailingStatus) {
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"zyta-archive", 2, "no command"},
        {"zyta-archive frobnicate x", 2, "unknown command"},
        {"zyta-archive pack out.zar /no/such/file.xml", 1, "cannot read"},
        {"zyta-archive list /no/such.zar", 1, "cannot read"},
        {"zyta-cascade convert /no/such.xml out.xml", 1, "cannot read"},
        {"zyta-cascade detect --image x.png", 2, "--cascade"},
        {"zyta-cascade detect --cascade c.xml --image x.png --scale 1", 2, "above 1"},
        {"zyta-cascade detect --cascade c.xml --image x.png --min 20", 2, "W,H"},
        {"zyta-cascade detect --cascade c.xml --image x.png --variant 11", 2, "0..10"},
        {"zyta-cascade detect --cascade c.xml --image x.png --gray green", 2, "blue or luma"},
        {"zyta-cascade eval --cascade c.xml --labels l.jsonl --hand-sizes 90,40", 2, "MIN <= MAX"},
    };
    for (const auto& c : cases) {
        ToolRun r = run(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
    EXPECT_EQ(run("zyta-archive --help", dir).status, 0);
    EXPECT_EQ(run("zyta-cascade --help", dir).status, 0);
}

TEST_F(Tools, DetectRefusesPicturesTooLargeToSumExactly) {
    // A binary PGM of 2100 x 2100 white pixels (4,410,000) is just over the 4,210,751 pixels the
    // sums hold, while its file stays small enough to write quickly.
    std::ofstream(at("white.pgm"), std::ios::binary) << "P5\n2100 2100\n255\n"
                                                     << std::string(2100u * 2100u, '\xff');
    ToolRun r =
        run("zyta-cascade detect --cascade " + source_path("data/cascades/frontalface_alt2.xml") +
                " --image " + at("white.pgm"),
            dir);
    EXPECT_EQ(r.status, 1) << r.out;
    // The refusal message starts with the picture's path, followed by its size and the limit.
    EXPECT_NE(r.out.find(at("white.pgm") + ": 2100 x 2100 pixels: the detector sums at most"),
              std::string::npos)
        << r.out;
}

TEST_F(Tools, DetectPrintsOneJsonLinePerFaceAndDraws) {
    const std::string cascade = source_path("data/cascades/frontalface_alt2.xml");
    ToolRun r = run("zyta-cascade detect --cascade " + cascade + " --image " +
                        source_path("tests/fixtures/photos/grace_hopper.jpg") +
                        " --min 24,24 --draw " + at("faces.png"),
                    dir);
    EXPECT_EQ(r.status, 0) << r.out;
    // Exactly one face, printed as a single JSON object on one line with its box in pixels.
    EXPECT_EQ(r.out, "{\"x\":94,\"y\":36,\"w\":149,\"h\":149}\n");
    // A drawn picture of more than 1000 bytes shows that something was written, not just an empty
    // file.
    EXPECT_GT(fs::file_size(at("faces.png")), 1000u);

    ToolRun region =
        run("zyta-cascade detect --cascade " + cascade + " --image " +
                source_path("tests/fixtures/photos/grace_hopper.jpg") + " --region 0,0,400,240",
            dir);
    // A region that does not fit inside the picture is refused with status 1.
    EXPECT_EQ(region.status, 1);
    EXPECT_NE(region.out.find("inside the picture"), std::string::npos);

    // The reference library's own cascade file cannot be read as given, and the message points to
    // the convert command.
    ToolRun not_a_cascade =
        run(std::string("zyta-cascade detect --cascade ") + ZYTA_OPENCV_FRONTALFACE +
                std::string(" --image ") + source_path("tests/fixtures/photos/rocket.jpg"),
            dir);
    EXPECT_EQ(not_a_cascade.status, 1);
    EXPECT_NE(not_a_cascade.out.find("zyta-cascade convert"), std::string::npos);
}

} // namespace
