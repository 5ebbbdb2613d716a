// Every tool handed bad paths wherever it takes one, input or output: each call fails with a
// message that names the path and the problem, exits with its own failing status (no crash),
// and leaves no output behind. One table per family of tools.
#include "../support/bad_paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zyta::testing::BadPath;
using zyta::testing::BadPathCase;
using zyta::testing::BadPaths;
using zyta::testing::expect_clean_failures;
using zyta::testing::run_tool;

namespace fs = std::filesystem;

// Two levels up from the fixtures folder; the cascade path below is built from it.
const std::string kSourceDir = ZYTA_FIXTURES_DIR "/../..";
// A good cascade and a good picture, so that in each detect case only the path under test is bad.
const std::string kCascade = kSourceDir + "/data/cascades/close_hands.xml";
const std::string kPicture = std::string(ZYTA_FIXTURES_DIR) + "/hands/bg-photos-val/000000.png";

// The start of good files of each format, for the cut-short cases.
constexpr const char* kPngStart = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
constexpr const char* kRecordingStart = "ZYTAREC1\x01";
// Both JSON starts break off inside an open array, so the text is well formed up to where it stops
// and fails only because it ends.
constexpr const char* kJsonStart = R"({"name": "cut", "hands": [{"keys": [)";
constexpr const char* kLabelsStart = R"({"image": "a.png", "boxes": [[1, 2)";
constexpr const char* kCascadeStart = "<?xml version=\"1.0\"?>\n<opencv_storage>\n<hand>\n<size>";
constexpr const char* kArchiveStart = "\x17\x42\x99\x03\x55\x21";

// The kinds that no tool can read, as inputs.
const std::vector<BadPath> kUnreadable = {BadPath::kMissing, BadPath::kFolder,
                                          BadPath::kThroughFile, BadPath::kNonAscii};

// A case for each unreadable kind.
void add_unreadable(std::vector<BadPathCase>& cases, const std::string& args, const char* extension,
                    const std::string& output, const std::string& prefix = "") {
    // kEmpty and kTruncated are not in this list because their messages differ from tool to tool,
    // so each test lists those cases by hand with its own text.
    for (BadPath kind : kUnreadable) {
        // The expected text is the standard strerror wording: a folder gives EISDIR's, a path
        // through the plain file gives ENOTDIR's, and both a missing and a non-ASCII (also
        // missing) name give ENOENT's.
        const char* says = kind == BadPath::kFolder        ? "Is a directory"
                           : kind == BadPath::kThroughFile ? "Not a directory"
                                                           : "No such file or directory";
        // There is no truncated content here; `output` names a file in the scratch folder that
        // must not exist after the call, or is empty when the tool writes nothing.
        cases.push_back({args, kind, extension, says, "", output, prefix});
    }
}

// Each test gets its own BadPaths, whose scratch folder is made in the constructor and removed
// with everything in it when the test ends.
class ToolBadPaths : public ::testing::Test {
protected:
    BadPaths paths{"tool-bad-paths"};
    // Good paths inside the scratch folder, used for outputs that must not appear and for good
    // inputs.
    std::string at(const std::string& name) const { return paths.at(name); }
};

TEST_F(ToolBadPaths, CascadeTools) {
    // A good archive to read from.
    const std::string archive = at("good.zar");
    // ASSERT stops the test here, because the later extract case with a bad output folder needs
    // this real archive as its input.
    ASSERT_EQ(run_tool("zyta-archive pack --default-password '" + archive + "' '" + kCascade + "'")
                  .status,
              0);
    // A folder path for tools that write several files; the case's output "out" is checked
    // relative to the scratch folder, which is where at() puts it.
    const std::string out = at("out");
    std::vector<BadPathCase> cases;
    // Inputs.
    add_unreadable(cases, "zyta-archive pack --default-password '" + at("OUT.zar") + "' {}", ".xml",
                   "OUT.zar");
    // list writes nothing, so no leftover output is checked.
    add_unreadable(cases, "zyta-archive list --default-password {}", ".zar", "");
    add_unreadable(cases, "zyta-archive extract --default-password {} '" + out + "'", ".zar",
                   "out");
    add_unreadable(cases, "zyta-cascade convert {} '" + at("converted.xml") + "'", ".xml",
                   "converted.xml");
    add_unreadable(cases, "zyta-cascade detect --image '" + kPicture + "' --cascade {}", ".xml",
                   "");
    add_unreadable(cases, "zyta-cascade detect --cascade '" + kCascade + "' --image {}", ".png",
                   "");
    // Both markers take the same bad path, so whichever of the two the tool opens first, the
    // message names that path.
    add_unreadable(cases, "zyta-train --out '" + at("t.xml") + "' --backgrounds {} --positives {}",
                   ".jsonl", "t.xml");
    add_unreadable(cases, "zyta-samples backgrounds --out '" + out + "' {}", ".png", "out");
    // Cases whose message is specific to one tool: empty and cut-short inputs, and bad outputs. An
    // empty `says` always matches, because find of an empty string returns 0, so those cases check
    // only the status, the named path and the leftover output.
    const std::vector<BadPathCase> more = {
        {"zyta-archive list --default-password {}", BadPath::kEmpty, ".zar", "is empty", "", "",
         ""},
        {"zyta-archive list --default-password {}", BadPath::kTruncated, ".zar",
         "not a cascade archive", kArchiveStart, "", ""},
        {"zyta-cascade convert {} '" + at("converted.xml") + "'", BadPath::kTruncated, ".xml", "",
         kCascadeStart, "converted.xml", ""},
        {"zyta-cascade detect --image '" + kPicture + "' --cascade {}", BadPath::kEmpty, ".xml",
         "no cascade", "", "", ""},
        {"zyta-cascade detect --cascade '" + kCascade + "' --image {}", BadPath::kEmpty, ".png",
         "is empty", "", "", ""},
        {"zyta-cascade detect --cascade '" + kCascade + "' --image {}", BadPath::kTruncated, ".png",
         "", kPngStart, "", ""},
        {"zyta-train --out '" + at("t.xml") + "' --backgrounds {} --positives {}",
         BadPath::kTruncated, ".jsonl", "expected", kLabelsStart, "t.xml", ""},
        {"zyta-train --out '" + at("t.xml") + "' --positives {} --backgrounds {} --header {}",
         BadPath::kFolder, "", "Is a directory", "", "t.xml", ""},
        {"zyta-samples backgrounds --out '" + out + "' {}", BadPath::kTruncated, ".png", "",
         kPngStart, "out", ""},
        // Outputs.
        {"zyta-archive pack --default-password {} '" + kCascade + "'", BadPath::kFolder, ".zar",
         "cannot write", "", "", ""},
        {"zyta-archive pack --default-password {} '" + kCascade + "'", BadPath::kThroughFile,
         ".zar", "cannot write", "", "", ""},
        {"zyta-archive extract --default-password '" + archive + "' {}", BadPath::kThroughFile, "",
         "Not a directory", "", "", ""},
        {"zyta-cascade detect --cascade '" + kCascade + "' --image '" + kPicture + "' --draw {}",
         BadPath::kThroughFile, ".png", "Not a directory", "", "", ""},
        {"zyta-samples render --count 1 --out {}", BadPath::kThroughFile, "", "Not a directory", "",
         "", ""},
        {"zyta-samples sheet {}", BadPath::kMissing, "", "not a folder", "", "", ""},
        {"zyta-artwork {}", BadPath::kThroughFile, "", "Not a directory", "", "", ""},
    };
    // Each make() call numbers its path afresh through the counter in BadPaths, so no two cases in
    // the joined table share a file or folder.
    cases.insert(cases.end(), more.begin(), more.end());
    // Every check inside is an EXPECT, so all cases run even after one fails; the scoped trace
    // names the failing command and the kind of bad path.
    expect_clean_failures(paths, cases);
}

TEST_F(ToolBadPaths, SceneAndRecordingTools) {
    // Tools that need a camera run on the built-in idle scene, so that a failure can come only
    // from the output path.
    const std::string emulated = "ZYTA_EMULATOR=scene:idle";
    std::vector<BadPathCase> cases;
    add_unreadable(cases, "zyta-record --info {}", ".rec", "");
    add_unreadable(cases, "zyta-record --repair {} '" + at("repaired.rec") + "'", ".rec",
                   "repaired.rec");
    // The path follows a file: prefix, yet the message must still contain the bare path that the
    // check looks for.
    add_unreadable(cases, "zyta-sim --no-png file:{}", ".json", "");
    add_unreadable(cases, "zyta-webcam --recording {}", ".rec", "");
    add_unreadable(cases, "zyta-webcam --scene {}", ".json", "");
    // Here the bad path is not an argument but the emulator setting: the prefix carries the
    // marker, and expect_clean_failures fills it there too, quoted.
    add_unreadable(cases, "zyta-cam list", ".json", "", "ZYTA_EMULATOR={}");
    // In the {}/x.rec and {}/x cases the missing path becomes the parent folder of the output, and
    // the check still passes because a message naming the full output path contains the bad path.
    const std::vector<BadPathCase> more = {
        {"zyta-record --info {}", BadPath::kEmpty, ".rec", "not a recording", "", "", ""},
        {"zyta-record --info {}", BadPath::kTruncated, ".rec", "", kRecordingStart, "", ""},
        {"zyta-record --repair {} '" + at("repaired.rec") + "'", BadPath::kTruncated, ".rec", "",
         kRecordingStart, "repaired.rec", ""},
        {"zyta-sim --no-png file:{}", BadPath::kEmpty, ".json", "not valid JSON", "", "", ""},
        {"zyta-sim --no-png file:{}", BadPath::kTruncated, ".json", "not valid JSON", kJsonStart,
         "", ""},
        {"zyta-webcam --recording {}", BadPath::kTruncated, ".rec", "", kRecordingStart, "", ""},
        {"zyta-webcam --pictures {}", BadPath::kMissing, "", "not a folder", "", "", ""},
        {"zyta-webcam --pictures {}", BadPath::kThroughFile, "", "not a folder", "", "", ""},
        {"zyta-webcam --pictures {}", BadPath::kFolder, "", "no PNG, JPEG or PGM", "", "", ""},
        {"zyta-cam list", BadPath::kTruncated, ".json", "not valid JSON", kJsonStart, "",
         "ZYTA_EMULATOR={}"},
        // Outputs.
        {"zyta-record --frames 2 {}", BadPath::kFolder, ".rec", "Is a directory", "", "", emulated},
        {"zyta-record --frames 2 {}", BadPath::kThroughFile, ".rec", "Not a directory", "", "",
         emulated},
        {"zyta-record --frames 2 {}/x.rec", BadPath::kMissing, "", "No such file or directory", "",
         "", emulated},
        {"zyta-sim --out {} idle", BadPath::kThroughFile, "", "Not a directory", "", "", ""},
        {"zyta-sim --no-png --sheet {} idle", BadPath::kFolder, ".png", "Is a directory", "", "",
         ""},
        {"zyta-cam snapshot --output {}", BadPath::kThroughFile, "", "Not a directory", "", "",
         emulated},
        {"zyta-cam snapshot --output {}/x", BadPath::kMissing, "", "No such file or directory", "",
         "", emulated},
        {"zyta-webcam --pictures '" ZYTA_FIXTURES_DIR "/hands/bg-photos-val' --out {}",
         BadPath::kThroughFile, "", "Not a directory", "", "", ""},
        {"puzzle --seed 1 --events {}", BadPath::kFolder, ".jsonl", "cannot write", "", "",
         "QT_QPA_PLATFORM=offscreen"},
        {"puzzle --seed 1 --events {}", BadPath::kThroughFile, ".jsonl", "cannot write", "", "",
         "QT_QPA_PLATFORM=offscreen"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expect_clean_failures(paths, cases);
}

// The same tools take a path with a non-ASCII name as any other.
TEST_F(ToolBadPaths, NonAsciiPathsAreOrdinaryPaths) {
    // A real folder with non-ASCII characters in its name, so every path below passes through a
    // non-ASCII component.
    const std::string folder = at("m\u00e4nnchen-\u624b");
    fs::create_directories(folder);
    // Here each step must succeed: packing, listing, recording and reading back.
    const std::string archive = folder + "/h\u00e4nde.zar";
    EXPECT_EQ(run_tool("zyta-archive pack --default-password '" + archive + "' '" + kCascade + "'")
                  .status,
              0);
    EXPECT_EQ(run_tool("zyta-archive list --default-password '" + archive + "'").status, 0);
    // Recording needs a camera, so the emulated idle scene supplies the two frames; --info then
    // reads the file back from the same folder.
    const auto recorded = run_tool("zyta-record --frames 2 '" + folder + "/aufnahme.rec'",
                                   "ZYTA_EMULATOR=scene:idle");
    // The tool's output is printed on failure, because the status alone does not tell why it
    // failed.
    EXPECT_EQ(recorded.status, 0) << recorded.out;
    EXPECT_EQ(run_tool("zyta-record --info '" + folder + "/aufnahme.rec'").status, 0);
}

} // namespace
