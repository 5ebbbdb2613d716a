// The depth tracker on the built-in scenes, streamed at 30 fps with the controller's depth range:
// every push reaches ZYTA_GetPeakPos once, gestures reach a registered window.
#include "emulated_camera.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <zyta/clock.h>
#include <zyta/message_queue.h>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

namespace {
using namespace std::chrono_literals;
using zyta::handtrack::testing::TraceArray;
using zyta::platform::Message;
using zyta::platform::tick_count;

constexpr UINT kNewFrame = 1026;
constexpr UINT kGesture = 2050;
constexpr int kAllTrackerGestures = 0x0F | 0xC0;
constexpr int kPushed = 4;

int32_t int_word(const float* words, int i) {
    int32_t v;
    std::memcpy(&v, words + i, sizeof v);
    return v;
}

struct SceneRun {
    std::vector<uint32_t> pushes;    // ticks at which a finished push was read
    std::vector<Message> gestures;   // as posted to the host
    std::vector<std::size_t> traces; // trace length read right after each gesture
    uint32_t stream_start = 0;       // tick at which the camera's streams (and the scene) began
    bool near_seen = false;
    bool started = false;

    // Milliseconds into its loop of the scene at `tick`.
    uint32_t phase(uint32_t tick, uint32_t loop_ms) const {
        return (tick - stream_start) % loop_ms;
    }
};

// Streams `scene`, waits for the tracker's 200th frame and then for `phase_ms` into a loop of
// the scene, then watches `loops` whole loops as a host that polls the peaks every 10 ms.
SceneRun run_scene(const char* scene, uint32_t loop_ms, int loops, uint32_t phase_ms = 0) {
    SceneRun run;
    setenv("ZYTA_EMULATOR", (std::string("scene:") + scene).c_str(), 1);
    zyta::sim::reload_emulated_devices();
    zyta::platform::MessageQueue frames, gestures;
    if (InitZytaCam(frames.hwnd(), kNewFrame, -1, 30, nullptr, nullptr, nullptr) == 1) {
        ZYTA_SetDepthRange(500, 2000);
        ZYTA_SetGestureCallback(gestures.hwnd(), kGesture, kAllTrackerGestures);
        run.stream_start = tick_count(); // the streams open in ZYTA_StartCam
        run.started = ZYTA_StartCam(0) == 1;
    }
    if (run.started) {
        const uint32_t give_up = tick_count() + 20000;
        int counter = 0;
        while (counter < 200 && tick_count() < give_up) {
            std::this_thread::sleep_for(20ms);
            ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, nullptr);
            frames.drain();
        }
        while (run.phase(tick_count(), loop_ms) / 20 != phase_ms / 20) {
            std::this_thread::sleep_for(5ms);
            frames.drain();
        }
        const uint32_t end = tick_count() + uint32_t(loops) * loop_ms;
        while (tick_count() < end) {
            std::this_thread::sleep_for(10ms);
            frames.drain();
            float peak[39] = {};
            if (ZYTA_GetPeakPos(peak) == 1 &&
                (int_word(peak, 14) == kPushed || int_word(peak, 15) == kPushed))
                run.pushes.push_back(tick_count());
            run.near_seen = run.near_seen || ZYTA_IsNearObject() != 0;
            for (const Message& m : gestures.drain()) {
                run.gestures.push_back(m);
                TraceArray trace;
                run.traces.push_back(std::size_t(ZYTA_LoadObjectTrace(&trace.base)));
                EXPECT_EQ(trace.points.size(), run.traces.back());
            }
        }
        ZYTA_StopCam(0);
    }
    ExitZytaCam();
    unsetenv("ZYTA_EMULATOR");
    zyta::sim::reload_emulated_devices();
    return run;
}

// Events of a looping scene: at least `loops - 1` of them, one per loop.
void expect_once_per_loop(const std::vector<uint32_t>& ticks, int loops, uint32_t loop_ms,
                          const char* what) {
    EXPECT_GE(ticks.size(), std::size_t(loops - 1)) << what;
    EXPECT_LE(ticks.size(), std::size_t(loops + 1)) << what;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const uint32_t gap = ticks[i] - ticks[i - 1];
        EXPECT_GT(gap, loop_ms - 400) << what << ": twice in one loop";
        EXPECT_LT(gap, loop_ms + 400) << what << ": a loop without";
    }
}

// The push scene's hand moves down 1150 to 1200 ms into each 3000 ms loop and stays down until
// 1500 ms. Watched from 2500 ms into a loop for three loops, it pushes three times, and each push
// is read once, soon after the move.
TEST(TrackerScenes, EveryPushIsReadOnce) {
    const SceneRun run = run_scene("push", 3000, 3, 2500);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.pushes.size(), 3u);
    for (uint32_t tick : run.pushes) {
        EXPECT_GE(run.phase(tick, 3000), 1150u);
        EXPECT_LE(run.phase(tick, 3000), 1900u) << "read while the hand is still down";
    }
    EXPECT_TRUE(run.gestures.empty());
}

struct GestureScene {
    const char* scene;
    uint32_t loop_ms;
    int lparam;            // the mask bit every gesture of the scene carries
    std::size_t min_trace; // points of the trace it was classified from
};

class TrackerGestureScenes : public ::testing::TestWithParam<GestureScene> {};

TEST_P(TrackerGestureScenes, PostOneGesturePerLoop) {
    const GestureScene c = GetParam();
    const SceneRun run = run_scene(c.scene, c.loop_ms, 3);
    ASSERT_TRUE(run.started);
    std::vector<uint32_t> ticks;
    for (std::size_t i = 0; i < run.gestures.size(); ++i) {
        const Message& m = run.gestures[i];
        EXPECT_EQ(m.message, kGesture);
        EXPECT_EQ(m.lparam, c.lparam) << c.scene;
        EXPECT_EQ(m.wparam, 1u) << "a loop apart: no repeat";
        EXPECT_GE(run.traces[i], c.min_trace) << "the trace the gesture was classified from";
        ticks.push_back(m.tick);
    }
    expect_once_per_loop(ticks, 3, c.loop_ms, c.scene);
    EXPECT_TRUE(run.pushes.empty());
}

// swipe-left: the hand sweeps toward smaller image x, code 3; swipe-right: code 2;
// hand-circle: clockwise circles as the camera sees them, code -1.
INSTANTIATE_TEST_SUITE_P(Scenes, TrackerGestureScenes,
                         ::testing::Values(GestureScene{"swipe-left", 3000, 0x02, 2},
                                           GestureScene{"swipe-right", 3000, 0x01, 2},
                                           GestureScene{"hand-circle", 4000, 0x40, 16}),
                         [](const auto& info) {
                             std::string name = info.param.scene;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(TrackerScenes, IdleGivesNothing) {
    const SceneRun run = run_scene("idle", 3000, 1);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.near_seen);
    EXPECT_TRUE(run.pushes.empty());
    EXPECT_TRUE(run.gestures.empty());
}

} // namespace
