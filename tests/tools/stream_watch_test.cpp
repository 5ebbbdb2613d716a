/*
 * Tests StreamWatch's choice of what to report when frames stop. new_frame and stream_ended feed
 * it events, and check(now, probe) gives a message or an empty result. The presence probe is
 * called only once the stream has paused, so steady frames never touch the bus. The quiet limit
 * set in the constructor counts from the last frame, or from the constructor's time if no frame
 * came. An ended stream is probed at once, then at most every 300 ms.
 */
#include <gtest/gtest.h>
#include <zyta/tools/stream_watch.h>

namespace zyta::tools {
namespace {

using namespace std::chrono_literals;
using Clock = StreamWatch::Clock;

// A camera that counts how often it was asked whether it is plugged in.
struct Camera {
    bool plugged_in = true;
    int asked = 0;
    // The closure keeps a pointer to this Camera, so the Camera must outlive every check that uses
    // it.
    std::function<bool()> present() {
        return [this] {
            ++asked;
            return plugged_in;
        };
    }
};

TEST(StreamWatch, FramesThatKeepComingAreFineAndTheBusIsLeftAlone) {
    const Clock::time_point t0{};
    StreamWatch watch(t0, 2000ms);
    Camera camera;
    // A frame every 33 ms, checked 20 ms later, never pauses long enough to make the watch probe.
    for (auto t = 0ms; t < 10s; t += 33ms) {
        watch.new_frame(t0 + t);
        EXPECT_FALSE(watch.check(t0 + t + 20ms, camera.present()));
    }
    EXPECT_EQ(camera.asked, 0);
}

TEST(StreamWatch, AStallIsNamedAfterTheQuietLimitAlsoWhenNoFrameCameAtAll) {
    const Clock::time_point t0{};
    // Without a frame the quiet time counts from t0, the time given to the constructor.
    for (bool any_frame : {true, false}) {
        StreamWatch watch(t0, 2000ms);
        Camera camera;
        if (any_frame) watch.new_frame(t0 + 500ms);
        const auto last = any_frame ? t0 + 500ms : t0;
        EXPECT_FALSE(watch.check(last + 250ms, camera.present()));
        EXPECT_EQ(camera.asked, 0) << "a moment's pause is no reason to look";
        EXPECT_FALSE(watch.check(last + 1999ms, camera.present()));
        EXPECT_GE(camera.asked, 1);
        EXPECT_EQ(watch.check(last + 2000ms, camera.present()), "no frames for 2 s");
    }
}

TEST(StreamWatch, AnUnpluggedCameraIsNamedAsSoonAsFramesPause) {
    const Clock::time_point t0{};
    StreamWatch watch(t0, 3000ms);
    Camera camera;
    watch.new_frame(t0 + 1s);
    camera.plugged_in = false;
    // At 100 ms after the frame the watch does not probe yet; at 300 ms it does and finds the
    // camera gone.
    EXPECT_FALSE(watch.check(t0 + 1100ms, camera.present()));
    EXPECT_EQ(watch.check(t0 + 1300ms, camera.present()), "camera unplugged");

    // A stream that ended is looked at at once, and the bus not more than every 300 ms.
    StreamWatch ended(t0, 3000ms);
    Camera gone{false};
    ended.new_frame(t0 + 1s);
    ended.stream_ended();
    EXPECT_EQ(ended.check(t0 + 1010ms, gone.present()), "camera unplugged");
    Camera still_there;
    StreamWatch quiet(t0, 3000ms);
    quiet.stream_ended();
    for (auto t = 0ms; t < 900ms; t += 10ms)
        EXPECT_FALSE(quiet.check(t0 + t, still_there.present()));
    // 90 checks from 0 to 890 ms probe 3 times, at 0, 300 and 600 ms.
    EXPECT_EQ(still_there.asked, 3);
}

} // namespace
} // namespace zyta::tools
