// zyta-view as a user runs it: the depth library at the 30 fps it asks for, in real time.
#include "camera_tool_run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

using zyta::testing::CameraTool;
using zyta::testing::says;
using zyta::testing::ToolRun;

// Each run takes a few seconds.
TEST_F(CameraTool, ViewSaysWhenTheCameraStallsOrIsUnpluggedAndShowsNothingStale) {
    // Each fault is a JSON fragment handed to the emulated camera, paired with the message
    // zyta-view must print for it.
    const struct {
        const char* faults;
        const char* message;
    } cases[] = {
        {R"("stall_after_frames": 60)", "zyta-view: no frames for 3 s"},
        {R"("stall_after_frames": 1)", "zyta-view: no frames for 3 s"}, // no new frame at all
        {R"("unplug_after_ms": 2500)", "zyta-view: camera unplugged"},
    };
    for (const auto& c : cases) {
        // Twelve seconds leave room for the fault, the 3 s quiet limit and the report at the 30
        // fps the run asks for.
        ToolRun r = run("zyta-view --seconds 12 --out " + dir_.string(), 30, c.faults);
        EXPECT_EQ(r.status, 1) << c.faults << ": " << r.out;
        EXPECT_TRUE(says(r, c.message)) << c.faults << ": " << r.out;
        std::istringstream lines(r.out);
        // A line that reports 0 fps received must not mention an object, since no new frame backs
        // it.
        for (std::string line; std::getline(lines, line);) {
            if (line.find("received  0 fps") != std::string::npos) {
                EXPECT_EQ(line.find("object"), std::string::npos) << "a stale object: " << line;
            }
        }
    }
}

TEST_F(CameraTool, ViewShowsADarkScene) {
    // The built-in dark scene must end normally with the "dark scene" report.
    ToolRun r = run("zyta-view --seconds 4 --out " + dir_.string(), 30, "", "builtin:dark");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(says(r, "dark scene")) << r.out;
}

TEST_F(CameraTool, ViewFollowsTheHandAndSavesItDrawn) {
    ToolRun r = run("zyta-view --seconds 10 --debug --out " + dir_.string(), 30, "",
                    "builtin:hand-wave");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(says(r, "hand 0: open at ")) << r.out;
    // The pass report is printed only because of --debug.
    EXPECT_TRUE(says(r, "  pass: ")) << "no pass report with --debug: " << r.out;
    for (const char* file : {"view.png", "debug.png"})
        EXPECT_TRUE(std::filesystem::exists(dir_ / file)) << file << ": " << r.out;

    // The same output folder is reused. Without --debug and with --no-hands, neither hand reports
    // nor pass reports may appear.
    ToolRun quiet = run("zyta-view --seconds 2 --no-hands --out " + dir_.string(), 30, "",
                        "builtin:hand-wave");
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_FALSE(says(quiet, "no hand")) << quiet.out;
    EXPECT_FALSE(says(quiet, "pass: ")) << quiet.out;
}

} // namespace
