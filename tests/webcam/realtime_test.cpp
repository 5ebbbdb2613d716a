// The webcam library (the shared library, through its exports) on frames of the emulated
// webcam in real time, as the controller's capture path delivers them: each 640 x 480 frame
// halved and handed to DetectionIdle as it arrives, the hand read at once (the result of an
// earlier pass) and compared with the truth of the frame that pass analysed.
#include "emulated_webcam.h"
#include "scene_host.h"

#include <functional>
#include <gtest/gtest.h>
#include <zyta/message_queue.h>

namespace zyta::webcam::testing {
namespace {

using namespace std::chrono_literals;

constexpr UINT kGesture = 2050;

struct SceneRun {
    std::vector<Sample> samples;
    std::vector<platform::Message> gestures;
};

// `moving`: the scene has a moving hand, and the device is first given time to show it moving.
SceneRun run_webcam(const std::string& scene, std::chrono::seconds duration, bool moving,
                    const std::function<void(HWND)>& setup = {}) {
    SceneRun run;
    platform::MessageQueue window;
    EmulatedWebcam camera(scene);
    if (!camera.ok()) {
        ADD_FAILURE() << "the emulated webcam did not start";
        return run;
    }
    Bitmap full(640, 480);
    Bitmap half(320, 240);
    if (moving && !camera.warm_up(full, 60s))
        std::printf("%s: the emulated webcam still repeats frames after 60 s\n", scene.c_str());
    if (InitOpenCV(40, 40, 0, 0) != 1) {
        ADD_FAILURE() << "InitOpenCV failed";
        return run;
    }
    if (setup) setup(window.hwnd());
    // The frames the two latest passes started on: a reading right after DetectionIdle reports
    // the pass before the one just started, or, when the frame was skipped (a pass still
    // running), the pass before the running one.
    double last = -1;
    double before_last = -1;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        const double t = camera.next(full, 200ms);
        if (t < 0) continue;
        halve(full, half);
        Sample sample;
        hand_over(half, sample, [] {});
        const double analysed = sample.started != 0 ? last : before_last;
        if (sample.started != 0) {
            before_last = last;
            last = t;
        }
        if (analysed >= 0) {
            sample.t_ms = analysed;
            sample.truth = camera.truth_at(analysed);
            run.samples.push_back(sample);
        }
        for (const platform::Message& m : window.drain())
            if (m.message == kGesture) run.gestures.push_back(m);
    }
    ExitOpenCV();
    dump(run.samples);
    return run;
}

TEST(EmulatedWebcam, FollowsTheWavingHand) {
    const SceneRun run = run_webcam("hand-wave", 12s, true);
    const Tracking t = single_hand_tracking(run.samples);
    report("hand-wave (emulated webcam)", t, run.samples);
    ASSERT_GT(t.frames, 200);
    EXPECT_GE(t.on, t.frames * 85 / 100);
}

TEST(EmulatedWebcam, NoHandWhereThereIsNone) {
    for (const char* scene : {"empty", "idle"}) {
        const SceneRun run = run_webcam(scene, 8s, false);
        const int false_frames = frames_with_a_hand(run.samples);
        std::printf("%s (emulated webcam): a hand on %d of %zu frames\n", scene, false_frames,
                    run.samples.size());
        ASSERT_GT(run.samples.size(), 150u) << scene;
        EXPECT_LE(false_frames * 100, int(run.samples.size()) * 2) << scene;
    }
}

TEST(EmulatedWebcam, SideInFromTheRightReachesTheWindow) {
    // The first loop goes to finding the hand; 14 s leaves two more.
    const RECT region{40, 0, 280, 240};
    const SceneRun run = run_webcam("side-in-right", 14s, true, [&](HWND window) {
        SetDefaultROI(const_cast<RECT*>(&region));
        WEBCAM_SetSideInMode(1);
        WEBCAM_SetSideInGestureCallback(window, kGesture, 0x1C00);
    });
    int right = 0;
    for (const auto& g : run.gestures)
        if (g.lparam == 0x400) ++right;
    std::printf("side-in-right (emulated webcam): %zu gesture messages, %d side-in at the right\n",
                run.gestures.size(), right);
    EXPECT_GE(right, 1);
}

} // namespace
} // namespace zyta::webcam::testing
