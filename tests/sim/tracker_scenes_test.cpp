// The gesture scenes, streamed at 30 fps by the emulated camera into the depth library with
// the controller's settings, make its tracker report what they are named for.
#include <zyta/message_queue.h>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// These are the message ids handed to the library for new frames and for gestures. kPushed is the
// state value read below as a push.
constexpr UINT kNewFrame = 1026;
constexpr UINT kGesture = 2000;
constexpr int kPushed = 4;

struct Expectation {
    const char* scene;
    int gesture_bit;  // 0: a push is expected instead
};

class TrackerScenes : public testing::TestWithParam<Expectation> {};

TEST_P(TrackerScenes, TheTrackerSeesWhatTheSceneIsNamedFor) {
    const Expectation& e = GetParam();
    // Selects the named scene for the emulator through the environment, then has the emulated
    // devices re-read that setting.
    setenv("ZYTA_EMULATOR", (std::string("scene:") + e.scene).c_str(), 1);
    zyta::sim::reload_emulated_devices();
    zyta::platform::MessageQueue host;
    // The message queue's window receives the library's messages, which drain() collects below.
    ASSERT_EQ(InitZytaCam(host.hwnd(), kNewFrame, -1, 30, nullptr, nullptr, nullptr), 1);
    ZYTA_SetDepthRange(200, 2000);
    // Gesture messages go to the same window, and their lparam carries gesture bits.
    ZYTA_SetGestureCallback(host.hwnd(), kGesture, 0xFF);
    ASSERT_EQ(ZYTA_StartCam(0), 1);

    // The tracker starts after 200 frames (6.7 s); then each loop (3 or 4 s) shows the gesture.
    int seen_bits = 0;
    bool pushed = false;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        float record[39];
        int states[2];
        // When ZYTA_GetPeakPos returns nonzero, the two ints stored in float slots 14 and 15 are
        // copied out bytewise. The first of them is compared with kPushed.
        if (ZYTA_GetPeakPos(record) != 0) {
            std::memcpy(states, &record[14], sizeof states);
            pushed = pushed || states[0] == kPushed;
        }
        for (const auto& m : host.drain())
            if (m.message == kGesture) seen_bits |= int(m.lparam);
        // Stops as soon as the awaited gesture bit or push has been seen, otherwise at the 20 s
        // deadline.
        if (e.gesture_bit ? (seen_bits & e.gesture_bit) != 0 : pushed) break;
        std::this_thread::sleep_for(10ms);
    }
    // Shuts the camera and library down and clears the emulator setting before checking, so later
    // tests start without this scene.
    ZYTA_StopCam(0);
    ExitZytaCam();
    unsetenv("ZYTA_EMULATOR");
    zyta::sim::reload_emulated_devices();

    if (e.gesture_bit) {
        // Uses equality rather than a bit test, so no other gesture may have appeared.
        EXPECT_EQ(seen_bits, e.gesture_bit) << e.scene << ": exactly its own gesture";
    } else {
        EXPECT_TRUE(pushed) << e.scene;
        EXPECT_EQ(seen_bits, 0) << e.scene << ": no gesture besides the push";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, TrackerScenes,
                         testing::Values(Expectation{"push", 0},
                                         Expectation{"swipe-left", ZYTA_GESTURE_SWIPE_TO_LEFT},
                                         Expectation{"swipe-right", ZYTA_GESTURE_SWIPE_TO_RIGHT},
                                         Expectation{"hand-circle", ZYTA_GESTURE_CIRCLE_CW}),
                         [](const testing::TestParamInfo<Expectation>& info) {
                             // Test names cannot contain '-', so swipe-left becomes swipe_left.
                             std::string name = info.param.scene;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
