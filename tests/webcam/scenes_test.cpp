// Acceptance of the webcam library on rendered scenes, end to end through its exports as the
// controller's webcam mode drives it: 640 x 480 frames in the webcam look (colour only),
// halved to 320 x 240, handed to DetectionIdle at 30 frames per second on a manual clock, each
// pass finished before the hand is read, and compared with the scene's ground truth.
#include "library.h"
#include "scene_host.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zyta/clock.h>
#include <zyta/message_queue.h>
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>
#include <zyta/sim/scene.h>

namespace zyta::webcam::testing {
namespace {

constexpr UINT kGesture = 2050;
constexpr int kFps = 30;

sim::Scene load(const std::string& name) {
    std::string error;
    std::optional<sim::Scene> scene =
        name.rfind("file:", 0) == 0
            ? sim::load_scene_file(std::string(ZYTA_FIXTURES_DIR) + "/scenes/" + name.substr(5),
                                   error)
            : sim::load_builtin_scene(name, error);
    if (!scene) throw std::runtime_error(error);
    return *scene;
}

// A webcam filming a scene: 640 x 480 bottom-up frames.
class RenderedWebcam {
public:
    explicit RenderedWebcam(const std::string& scene) : renderer_(load(scene)) {}

    const sim::FrameTruth& film(uint32_t t_ms, Bitmap& frame) {
        renderer_.render_at(t_ms, frame.width, frame.height, rendered_);
        const std::size_t row = std::size_t(frame.width) * 3;
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(frame.at(0, y), rendered_.bgr.data() + std::size_t(y) * row, row);
        return rendered_.truth;
    }

private:
    sim::Renderer renderer_;
    sim::SceneFrame rendered_;
};

struct SceneRun {
    std::vector<Sample> samples;
    std::vector<platform::Message> gestures;
};

SceneRun run_scene(const std::string& scene, int seconds,
                   const std::function<void(HWND)>& setup = {}) {
    SceneRun run;
    platform::ManualClock clock(1000000);
    platform::ScopedClock use(clock);
    platform::MessageQueue window;
    if (InitOpenCV(40, 40, 0, 0) != 1) {
        ADD_FAILURE() << "InitOpenCV failed";
        return run;
    }
    if (setup) setup(window.hwnd());
    RenderedWebcam camera(scene);
    Bitmap full(640, 480);
    Bitmap half(320, 240);
    for (int k = 0; k < seconds * kFps; ++k) {
        const uint32_t t = uint32_t(k * 1000 / kFps);
        clock.set(1000000 + t);
        Sample sample;
        sample.t_ms = t;
        sample.truth = true_hands(camera.film(t, full));
        halve(full, half);
        hand_over(half, sample, [] { library().hand_detector()->wait_idle(); });
        run.samples.push_back(sample);
        for (const platform::Message& m : window.drain())
            if (m.message == kGesture) run.gestures.push_back(m);
    }
    ExitOpenCV();
    dump(run.samples);
    return run;
}

TEST(WebcamScenes, FollowsTheWavingHand) {
    const SceneRun run = run_scene("hand-wave", 12);
    const Tracking t = single_hand_tracking(run.samples);
    report("hand-wave", t, run.samples);
    ASSERT_GT(t.frames, 200);
    EXPECT_GE(t.on, t.frames * 85 / 100);
}

TEST(WebcamScenes, CentresTheWavingHandWithin8Px) {
    const Tracking t = single_hand_tracking(run_scene("hand-wave", 12).samples);
    EXPECT_LE(t.median_error, 8.0);
}

// Scenes written for these figures and never used to tune the engine: someone at a desk close
// to a laptop's webcam; another person farther back; a hand that closes into a fist.
TEST(WebcamScenes, FollowsHandsOfScenesItWasNotTunedOn) {
    for (const char* scene :
         {"file:webcam-desk.json", "file:other-person.json", "file:near-fist.json"}) {
        const SceneRun run = run_scene(scene, 12);
        const Tracking t = single_hand_tracking(run.samples);
        report(scene, t, run.samples);
        ASSERT_GT(t.frames, 200) << scene;
        EXPECT_GE(t.on, t.frames * 85 / 100) << scene;
    }
}

TEST(WebcamScenes, NoHandWhereThereIsNone) {
    for (const char* scene : {"empty", "idle"}) {
        const SceneRun run = run_scene(scene, 8);
        const int false_frames = frames_with_a_hand(run.samples);
        std::printf("%s: a hand on %d of %zu frames\n", scene, false_frames, run.samples.size());
        EXPECT_LE(false_frames * 100, int(run.samples.size()) * 2) << scene;
    }
}

TEST(WebcamScenes, SideInFromTheRightReachesTheWindow) {
    // The hand leaves the search region at the right edge of the mirrored view and comes back.
    const RECT region{40, 0, 280, 240};
    const SceneRun run = run_scene("side-in-right", 10, [&](HWND window) {
        SetDefaultROI(const_cast<RECT*>(&region));
        WEBCAM_SetSideInMode(1);
        WEBCAM_SetSideInGestureCallback(window, kGesture, 0x1C00);
    });
    int right = 0;
    for (const auto& g : run.gestures)
        if (g.lparam == 0x400) ++right;
    std::printf("side-in-right: %zu gesture messages, %d side-in at the right\n",
                run.gestures.size(), right);
    EXPECT_GE(right, 1);
}

// A hand found by a pass and gone in the next frame leaves the pair of missed-hand samples in
// the data folder; the webcam writes no sample of a confirmed hand.
TEST(WebcamScenes, SavesTheMissedHandPairOnly) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("zyta-webcam-samples-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::wstring wide = folder.wstring();
    platform::ManualClock clock(1000000);
    platform::ScopedClock use(clock);
    ASSERT_EQ(InitOpenCV(40, 40, 0, 0), 1);
    WEBCAM_SetDataPath(wide.c_str());
    WEBCAM_EnableSavePositive(1);
    RenderedWebcam wave("hand-wave");
    RenderedWebcam empty("empty");
    Bitmap full(640, 480);
    Bitmap half(320, 240);
    uint32_t t = 0;
    auto show = [&](RenderedWebcam& camera) {
        clock.set(1000000 + t);
        camera.film(t, full);
        halve(full, half);
        DetectionIdle(half.header());
        library().hand_detector()->wait_idle();
        t += 1000 / kFps;
    };
    // The hand waves until a pass finds it with a cascade (not carried over) ...
    auto found = [] {
        const engine::TrackState state = library().hand_detector()->track_state();
        const engine::HandObject& h = state.hands[0];
        return h.valid != 0 && h.mode == engine::kModeDetected && h.hits > 3;
    };
    while (t < 6000 && !found()) show(wave);
    ASSERT_TRUE(found()) << "the waving hand was never found";
    // ... and is gone from the next frame on.
    for (int i = 0; i < 5; ++i) show(empty);
    ExitOpenCV(); // writes what is still queued

    int before = 0, now = 0, other = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find("_0_") != std::string::npos)
            ++before;
        else if (name.find("_1_") != std::string::npos)
            ++now;
        else
            ++other;
        EXPECT_EQ(fs::file_size(e.path()), 54u + 320 * 240 * 3) << name;
    }
    std::printf("hand-wave, then empty: %d missed-hand pairs saved\n", now);
    EXPECT_GE(before, 1);
    EXPECT_EQ(before, now) << "in pairs";
    EXPECT_EQ(other, 0) << "no confirmed-hand file";
    fs::remove_all(folder);
}

} // namespace
} // namespace zyta::webcam::testing
