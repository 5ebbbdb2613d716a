// zyta-webcam as a user runs it: a folder of pictures, and the errors for bad input.
#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>
#include <zyta/tools/image_files.h>

namespace {

namespace fs = std::filesystem;

// The exit code of one run of the tool (-1 when it could not be started or did not exit normally)
// and everything it printed.
struct ToolRun {
    int status = -1;
    std::string out; // standard output and error
};

// Runs the built tool through the shell with the arguments unquoted, so the shell splits them at
// spaces; 2>&1 folds the error stream into out, so a test can look for a message without knowing
// which stream carries it.
ToolRun run(const std::string& args) {
    const std::string cmd = ZYTA_BIN_DIR "/zyta-webcam " + args + " 2>&1";
    ToolRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    // WEXITSTATUS gives the code the tool passed to exit; a run ended by a signal is reported as
    // -1, which no case expects.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Renders the built-in hand-wave scene at time 0 at the requested size and saves it as a 24-bit
// PNG, so the tool's size check gets one picture of each size.
void write_picture(const fs::path& file, int width, int height) {
    std::string error;
    zyta::sim::Renderer renderer(*zyta::sim::load_builtin_scene("hand-wave", error));
    zyta::sim::SceneFrame frame;
    renderer.render_at(0, width, height, frame);
    ASSERT_TRUE(zyta::tools::write_png(file.string(), {width, height, 3, frame.bgr.data()}, error))
        << error;
}

TEST(WebcamTool, RunsOnAFolderOfPicturesAndLeavesOutWhatTheLibraryCannotTake) {
    const fs::path dir =
        fs::temp_directory_path() / ("zyta-webcam-tool-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    write_picture(dir / "in" / "a.png", 640, 480);
    write_picture(dir / "in" / "b.png", 320, 240);
    write_picture(dir / "in" / "c.png", 400, 300);
    // At --fps 100 the frames are 10 ms apart, so the second accepted picture is stamped t_ms 10.
    const ToolRun r =
        run("--pictures " + (dir / "in").string() + " --fps 100 --out " + (dir / "out").string());
    // Status 1 comes from the refused 400 x 300 picture, yet the two pictures of accepted sizes
    // are still run.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("c.png: 400 x 300: the library takes 640 x 480 or 320 x 240"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"frame\": 0, \"t_ms\": 0, \"started\": 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"frame\": 1, \"t_ms\": 10"), std::string::npos) << r.out;
    // With c.png left out only frames 0 and 1 exist; a frame 2 would mean the refused picture was
    // passed on.
    EXPECT_EQ(r.out.find("\"frame\": 2"), std::string::npos) << "two pictures taken";
    EXPECT_TRUE(fs::exists(dir / "out" / "frame-00001.png"));
    fs::remove_all(dir);
}

// Exit codes: 0 for help, 2 for arguments that are wrong in themselves, 1 for arguments naming
// something missing or unusable (an existing file that is no recording).
TEST(WebcamTool, SaysWhatIsWrongWithItsArguments) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"--help", 0, "usage: zyta-webcam"},
        {"", 2, "give one source"},
        {"--pictures a --recording b", 2, "give one source"},
        {"--scene hand-wave --fps 0", 2, "--fps expects a number 1..240"},
        {"--scene nosuch", 1, "no built-in scene 'nosuch' (there are empty"},
        {"--pictures /nonexistent-folder", 1, "/nonexistent-folder: not a folder"},
        {"--recording /etc/hostname", 1, "not a recording"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
}

} // namespace
