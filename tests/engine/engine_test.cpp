// The engine as a whole: gesture registration and delivery, skipped frames while a pass runs,
// shutdown during a pass, and following a rendered hand with the shipped cascades.
#include "rendered_scene.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <zyta/clock.h>
#include <zyta/engine/detection_engine.h>
#include <zyta/message_queue.h>

namespace zyta::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::RenderedScene;

// The side-in registration, made with a new message, moves both registrations to message 11 while
// gesture_mask keeps 0xC0. The two share one window and one message but keep their own masks.
TEST(EngineGestures, RegistrationsShareTheWindowAndKeepTheirMasks) {
    FakeHost host;
    DetectionEngine engine(kDepthHandProfile, host, DetectionEngine::Threads::kInline);
    platform::MessageQueue window;
    EXPECT_TRUE(engine.side_in_mode());
    engine.set_gesture_target(window.hwnd(), 10, 0xC0);
    engine.set_side_in_target(window.hwnd(), 11, 0x1C00);
    GestureTarget t = engine.gesture_target();
    EXPECT_EQ(t.window, window.hwnd());
    EXPECT_EQ(t.message, 11u) << "a new mask re-registers the shared window and message";
    EXPECT_EQ(t.gesture_mask, 0xC0);
    EXPECT_EQ(t.side_in_mask, 0x1C00);
    // Same window and same 0xC0 mask: message 12 is ignored and the registration stays on 11.
    engine.set_gesture_target(window.hwnd(), 12, 0xC0);
    EXPECT_EQ(engine.gesture_target().message, 11u) << "same window and mask: unchanged";
    engine.set_gesture_target(nullptr, 0, 0xC0);
    EXPECT_EQ(engine.gesture_target().window, nullptr) << "a null window unregisters";
}

// Side-in state 9 becomes kSideInLeftBit and is cleared once taken. A pending circle is taken
// before a pending side-in. repeat_count counts takes of the same circle in a row: 0 for the first
// -1, 1 for the next -1, and back to 0 when the sign turns to +1.
TEST(EngineGestures, APendingGestureIsTakenOnceWithItsRepeatCount) {
    PendingGestures g;
    EXPECT_EQ(take_pending_gesture(g), 0);
    g.side_in.state = 9;
    EXPECT_EQ(take_pending_gesture(g), kSideInLeftBit);
    EXPECT_EQ(g.side_in.state, 0);
    EXPECT_EQ(take_pending_gesture(g), 0) << "delivered once";
    g.side_in.state = 8;
    g.circle = -1;
    EXPECT_EQ(take_pending_gesture(g), kCircleMinusBit) << "a circle wins";
    EXPECT_EQ(g.repeat_count, 0);
    g.circle = -1;
    EXPECT_EQ(take_pending_gesture(g), kCircleMinusBit);
    EXPECT_EQ(g.repeat_count, 1) << "the same circle again";
    g.circle = 1;
    EXPECT_EQ(take_pending_gesture(g), kCirclePlusBit);
    EXPECT_EQ(g.repeat_count, 0);
}

// A host whose debug window holds the worker thread inside a pass until released.
class HoldingHost : public FakeHost {
public:
    // Blocks every caller but the thread that built the host, so the engine's worker stays inside
    // its pass until release(). Calls from the test thread return at once.
    ZytaDebugWindow* debug_window() override {
        if (std::this_thread::get_id() != host_thread_) {
            entered_.store(true);
            while (!released_.load()) std::this_thread::sleep_for(1ms);
        }
        return nullptr;
    }
    void wait_entered() {
        while (!entered_.load()) std::this_thread::sleep_for(1ms);
    }
    void release() { released_.store(true); }

private:
    // Captured at construction, which is the thread that runs the test.
    std::thread::id host_thread_ = std::this_thread::get_id();
    std::atomic<bool> entered_{false};
    std::atomic<bool> released_{false};
};

// With the worker held inside the first pass, a second detect returns kBusy without calling
// fill_region. Only the two started passes raise pass_counter to 2.
TEST(EngineThreads, ACallWhileAPassRunsSkipsTheFrame) {
    HoldingHost host;
    DetectionEngine engine(kDepthHandProfile, host);
    const RECT zoom{0, 0, 320, 240};
    EXPECT_EQ(engine.detect(320, 240, zoom), DetectionEngine::Start::kStarted);
    host.wait_entered();
    const int fills = host.fills;
    EXPECT_EQ(engine.detect(320, 240, zoom), DetectionEngine::Start::kBusy);
    EXPECT_EQ(host.fills, fills) << "the skipped frame is not even read";
    host.release();
    engine.wait_idle();
    EXPECT_EQ(engine.detect(320, 240, zoom), DetectionEngine::Start::kStarted);
    engine.wait_idle();
    EXPECT_EQ(engine.track_state().pass_counter, 2u);
}

// Destroying the engine must block while the worker is held. The destruction is still pending
// after 50 ms and ends only once the host releases the pass.
TEST(EngineThreads, ShutdownWaitsForTheRunningPass) {
    HoldingHost host;
    auto engine = std::make_unique<DetectionEngine>(kDepthHandProfile, host);
    engine->detect(320, 240, {0, 0, 320, 240});
    host.wait_entered();
    // Destroyed off the test thread, so that thread stays free to call release().
    auto destroyed = std::async(std::launch::async, [&] { engine.reset(); });
    EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout);
    host.release();
    destroyed.wait();
}

// Steps the engine over the rendered scene until it accepts a hand (at most 2 s).
void track_a_hand(RenderedScene& scene, DetectionEngine& engine, platform::ManualClock& clock) {
    // Stops at the first accepted hand, or after 61 frames (t = 0 to 1980 in steps of 33). The
    // clock moves before detect, so each pass sees a later time than the last.
    for (uint32_t t = 0; t < 2000 && engine.last_detection() == 0; t += 33) {
        scene.film(t);
        clock.advance(33);
        engine.detect(320, 240, {0, 0, 320, 240});
    }
}

// The hand still counts exactly 1600 ms after last_detection and is dropped at 1601 ms, which also
// clears last_detection.
TEST(EngineThreads, IsDetectedForgetsAHandAfter1600Ms) {
    platform::ManualClock clock(10000);
    platform::ScopedClock scoped(clock);
    RenderedScene scene("hand-wave");
    DetectionEngine engine(kDepthHandProfile, scene, DetectionEngine::Threads::kInline);
    ASSERT_EQ(testing::load_shipped_hand_cascades(engine.model()), 5);
    track_a_hand(scene, engine, clock);
    ASSERT_NE(engine.last_detection(), 0u);
    clock.set(engine.last_detection() + 1600);
    EXPECT_EQ(engine.is_detected(), 1);
    clock.advance(1);
    EXPECT_EQ(engine.is_detected(), 0);
    EXPECT_EQ(engine.last_detection(), 0u) << "forgotten until a new hand is accepted";
}

// Reset clears the tracking: last detection, history and handed-out hands. It puts the default
// region's left back from 40 to 0 and the two-hand mode from 0 to 1. It keeps the 5 loaded
// cascades, so tracking resumes without a reload.
TEST(EngineThreads, ResetForgetsTheHandsAndKeepsTheCascades) {
    platform::ManualClock clock(10000);
    platform::ScopedClock scoped(clock);
    RenderedScene scene("hand-wave");
    DetectionEngine engine(kWebcamHandProfile, scene, DetectionEngine::Threads::kInline);
    ASSERT_EQ(testing::load_shipped_hand_cascades(engine.model()), 5);
    const RECT band{40, 0, 280, 240};
    engine.set_default_region(&band);
    engine.set_two_hand_mode(0);
    track_a_hand(scene, engine, clock);
    ASSERT_NE(engine.last_detection(), 0u);

    engine.reset();
    EXPECT_EQ(engine.last_detection(), 0u);
    EXPECT_TRUE(engine.track_state().history.empty());
    HandPair hands;
    engine.get_hand_objects(hands);
    EXPECT_EQ(hands[0].valid, 0);
    EXPECT_EQ(engine.default_region().left, 0);
    EXPECT_EQ(engine.two_hand_mode(), 1);
    EXPECT_EQ(engine.model().cascade_count(), 5);
    track_a_hand(scene, engine, clock);
    EXPECT_NE(engine.last_detection(), 0u) << "and tracks again";
}

// The engine stepped frame by frame on a rendered scene (no camera, no real time): how often
// the handed-out hand lies on the true palm centre.
double follow_share(const std::string& scene_name, DetectionEngine::Threads threads) {
    platform::ManualClock clock(20000);
    platform::ScopedClock scoped(clock);
    RenderedScene scene(scene_name);
    DetectionEngine engine(kDepthHandProfile, scene, threads);
    // Returning -1 fails the caller's 0.85 bound.
    if (testing::load_shipped_hand_cascades(engine.model()) != 5) return -1;
    int counted = 0;
    int on = 0;
    // 182 frames over 6000 ms of scene time. Every frame is detected, but only frames from 2000 ms
    // on that hold a true hand are scored.
    for (uint32_t t = 0; t < 6000; t += 33) {
        const sim::FrameTruth truth = scene.film(t);
        engine.detect(320, 240, {0, 0, 320, 240});
        // On the worker thread, waits for the pass to end so the hands read next belong to this
        // frame.
        engine.wait_idle();
        clock.advance(33);
        HandPair hands;
        engine.get_hand_objects(hands);
        if (t < 2000 || truth.hands.empty()) continue;
        ++counted;
        const auto& h = truth.hands[0];
        // Half the true box width, never under 10 pixels: a 60-pixel-wide hand may lie up to 30
        // pixels from the palm centre.
        const double reach = std::max(10.0, double(h.box.right - h.box.left) / 2);
        for (const HandObject& o : hands)
            if (o.valid && std::hypot(o.centre_x - h.cx, o.centre_y - h.cy) <= reach) {
                ++on;
                break;
            }
    }
    return counted > 0 ? double(on) / counted : 0;
}

TEST(EngineScenes, FollowsARenderedHandOnTheWorkerThread) {
    EXPECT_GE(follow_share("hand-wave", DetectionEngine::Threads::kWorker), 0.85);
}

} // namespace
} // namespace zyta::engine
