/*
 * Exercises make_scene_source and the frame_at method of the source it returns. The spec string is
 * "builtin:" plus a scene name, or "file:" plus a path, and frame_at renders a frame for a time
 * and a camera stream mode. A built-in scene must render colour and depth at the mode's full size
 * for each mode tried and refuse impossible widths. A file scene must load and report loop_ms 0
 * when it does not loop. Parse errors, missing files, an empty path and unknown built-in names
 * must all become readable messages.
 */
#include <zyta/sim/scene_source.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace zyta::sim;

TEST(SceneSources, BuiltinScenesRenderForEveryCameraMode) {
    std::string error;
    auto source = make_scene_source("builtin:hand-wave", error);
    ASSERT_TRUE(source) << error;
    // hand-wave loops every 4000 ms, and the source reports itself deterministic.
    EXPECT_EQ(source->loop_ms(), 4000u);
    EXPECT_TRUE(source->deterministic());
    // The depth camera's modes and the webcam's, MJPG too: the device encodes, the source
    // renders colour and depth at the colour size.
    SceneFrame frame;
    for (StreamMode mode : {StreamMode{640, 480, PixelFormat::YUY2}, StreamMode{320, 240, PixelFormat::YUY2},
                            StreamMode{640, 480, PixelFormat::MJPG}}) {
        ASSERT_TRUE(source->frame_at(1000, mode, frame));
        EXPECT_EQ(frame.kind, SceneFrame::Kind::Rendered);
        EXPECT_EQ(frame.width, mode.width);
        EXPECT_EQ(frame.height, mode.height);
        EXPECT_EQ(frame.bgr.size(), std::size_t(mode.width) * mode.height * 3);
        EXPECT_EQ(frame.depth_mm.size(), std::size_t(mode.width) * mode.height);
        EXPECT_EQ(frame.truth.hands.size(), 1u);
    }
    // A width of 0 or of 100000 makes frame_at fail rather than render.
    EXPECT_FALSE(source->frame_at(0, {0, 480, PixelFormat::YUY2}, frame));
    EXPECT_FALSE(source->frame_at(0, {100000, 480, PixelFormat::YUY2}, frame));
}

TEST(SceneSources, FileScenesAndTheirErrors) {
    // The process id keeps the directory apart from other runs of the test.
    auto dir = std::filesystem::temp_directory_path() / ("zyta-scene-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string good = (dir / "good.json").string(), bad = (dir / "bad.json").string();
    std::ofstream(good) << R"({"duration_ms": 500, "loop": false,
                              "hands": [{"keys": [{"t_ms": 0, "position": [0, 0, 600]}]}]})";
    std::ofstream(bad) << R"({"hands": [{"keys": [{"t_ms": 0, "position": [0, 0, 600], "pose": "wave"}]}]})";

    std::string error;
    auto source = make_scene_source("file:" + good, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->loop_ms(), 0u) << "a scene that does not loop";
    SceneFrame frame;
    ASSERT_TRUE(source->frame_at(100, {320, 240, PixelFormat::YUY2}, frame));
    // The truth depth is the only key's z, 600 mm.
    EXPECT_EQ(frame.truth.hands.at(0).depth_mm, 600);

    EXPECT_FALSE(make_scene_source("file:" + bad, error));
    // A parse error arrives prefixed with the file's path, then the field path.
    EXPECT_NE(error.find(bad + ": hands[0].keys[0].pose: expected open"), std::string::npos) << error;
    EXPECT_FALSE(make_scene_source("file:" + (dir / "none.json").string(), error));
    EXPECT_NE(error.find("none.json: cannot open"), std::string::npos) << error;
    EXPECT_FALSE(make_scene_source("file:", error));
    EXPECT_NE(error.find("expected the path"), std::string::npos) << error;
    EXPECT_FALSE(make_scene_source("builtin:nonesuch", error));
    // An unknown built-in name gets a message listing the built-in scenes.
    EXPECT_NE(error.find("no such built-in scene (there are empty, idle, hand-wave"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
