// zyta-cam as a user runs it on a short, fast emulated stream: the rates it prints, and what
// it says when the camera stalls or is unplugged.
#include "camera_tool_run.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using zyta::testing::CameraTool;
using zyta::testing::says;
using zyta::testing::ToolRun;

TEST_F(CameraTool, CamStreamCountsTheLastSecond) {
    ToolRun r = run("zyta-cam stream --seconds 1 --size 320x240 --fps 240", 240, "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(says(r, "1.0 s: colour")) << r.out;
    EXPECT_FALSE(says(r, "no frames")) << r.out;
}

TEST_F(CameraTool, CamStreamSaysWhenTheCameraStallsOrIsUnplugged) {
    const struct {
        const char* faults;
        const char* message;
    } cases[] = {
        {R"("stall_after_frames": 30)", "zyta-cam: no frames for 2 s"},
        {R"("unplug_after_ms": 300)", "zyta-cam: camera unplugged"},
    };
    for (const auto& c : cases) {
        ToolRun r = run("zyta-cam stream --seconds 8 --size 320x240 --fps 240", 240, c.faults);
        EXPECT_EQ(r.status, 1) << c.faults << ": " << r.out;
        EXPECT_TRUE(says(r, c.message)) << c.faults << ": " << r.out;
    }
}

} // namespace
