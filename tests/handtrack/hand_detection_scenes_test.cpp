// Hand detection end to end on the emulated camera, driven as the controller drives it: at
// 30 fps with the depth range 500..2000 mm, on every new-frame message ZYTA_GetHandObjects
// (the result of the pass started on the previous frame) and then ZYTA_DoHandDetect. The hands
// are compared with the scene's ground truth of the frame their pass analysed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zyta/message_queue.h>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr UINT kNewFrame = 1026;
constexpr UINT kGesture = 2050;

struct TrueHand {
    double cx, cy;
    int width;
};

struct Sample {
    double t_ms = 0; // scene time of the analysed frame
    std::vector<TrueHand> truth;
    std::vector<RECT> boxes;   // the true hands' boxes
    std::optional<RECT> face;  // the true face's box
    ZytaHandObject hands[2]{}; // the hands, or the face as the first record
};

struct SceneRun {
    std::vector<Sample> samples;
    std::vector<zyta::platform::Message> gestures;
};

// Reads the truth lines the emulator appended since the last call; keeps the newest.
class TruthTail {
public:
    explicit TruthTail(fs::path file) : file_(std::move(file)) {}
    bool newest(Sample& out) {
        std::ifstream in(file_);
        in.seekg(offset_);
        std::string line;
        bool any = false;
        while (std::getline(in, line)) {
            if (in.eof()) break; // a line still being written
            offset_ = in.tellg();
            last_ = line;
            any = true;
        }
        if (last_.empty()) return false;
        const auto j = nlohmann::json::parse(last_);
        out.t_ms = j.value("t_ms", 0.0);
        out.truth.clear();
        for (const auto& h : j["hands"]) {
            const auto& box = h["box"];
            out.truth.push_back({h["cx"].get<double>(), h["cy"].get<double>(),
                                 box[2].get<int>() - box[0].get<int>()});
            out.boxes.push_back(
                {box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()});
        }
        out.face.reset();
        if (j.contains("face")) {
            const auto& box = j["face"]["box"];
            out.face =
                RECT{box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
        }
        return any;
    }

private:
    fs::path file_;
    std::streamoff offset_ = 0;
    std::string last_;
};

// ZYTA_TEST_DUMP=1 prints every sample (for looking at a run).
void dump(const SceneRun& run) {
    if (getenv("ZYTA_TEST_DUMP") == nullptr) return;
    for (const Sample& s : run.samples) {
        std::printf("t %5.0f truth", s.t_ms);
        for (const TrueHand& t : s.truth) std::printf(" (%.0f %.0f w%d)", t.cx, t.cy, t.width);
        for (const ZytaHandObject& h : s.hands)
            std::printf(" | v%d m%d h%d t%d (%d %d) [%d %d %d %d]", h.valid, h.mode, h.hits, h.type,
                        h.centre_x, h.centre_y, h.rect.left, h.rect.top, h.rect.right,
                        h.rect.bottom);
        std::printf("\n");
    }
}

enum class Detect { Hands, Face };

SceneRun run_scene(const std::string& scene, std::chrono::seconds duration,
                   const std::function<void(HWND)>& setup = {}, Detect detect = Detect::Hands) {
    const fs::path dir = fs::temp_directory_path() / ("zyta-hands-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path truth = dir / "truth.jsonl";
    fs::remove(truth);
    if (scene.rfind("file:", 0) == 0) {
        // A scene file of the fixtures: one emulated depth camera playing it.
        const fs::path devices = dir / "devices.json";
        std::ofstream(devices)
            << R"({"devices": [{"kind": "depth-camera", "fps": 30, "scene": "file:)"
            << ZYTA_FIXTURES_DIR << "/scenes/" << scene.substr(5) << R"("}]})";
        setenv("ZYTA_EMULATOR", devices.c_str(), 1);
    } else {
        setenv("ZYTA_EMULATOR", scene.c_str(), 1);
    }
    setenv("ZYTA_EMULATOR_TRUTH", truth.c_str(), 1);
    zyta::sim::reload_emulated_devices();

    SceneRun run;
    zyta::platform::MessageQueue host;
    if (InitZytaCam(host.hwnd(), kNewFrame, -1, 30, nullptr, nullptr, nullptr) != 1) {
        ADD_FAILURE() << "InitZytaCam failed for " << scene;
        return run;
    }
    ZYTA_SetDepthRange(500, 2000);
    if (setup) setup(host.hwnd());
    EXPECT_EQ(ZYTA_StartCam(0), 1);
    TruthTail tail(truth);
    Sample analysed; // the frame the running pass looks at
    bool have_analysed = false;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        auto m = host.wait_for(kNewFrame, 200ms);
        for (const auto& g : host.drain())
            if (g.message == kGesture) run.gestures.push_back(g);
        if (!m || m->lparam != 1) continue;
        if (have_analysed) {
            if (detect == Detect::Face)
                ZYTA_GetFaceObjects(analysed.hands);
            else
                ZYTA_GetHandObjects(analysed.hands);
            run.samples.push_back(analysed);
        }
        Sample next;
        have_analysed = tail.newest(next);
        if (have_analysed) analysed = next;
        if (detect == Detect::Face)
            ZYTA_DoFaceDetect();
        else
            ZYTA_DoHandDetect();
    }
    for (const auto& g : host.drain())
        if (g.message == kGesture) run.gestures.push_back(g);
    ZYTA_StopCam(0);
    ExitZytaCam();
    unsetenv("ZYTA_EMULATOR");
    unsetenv("ZYTA_EMULATOR_TRUTH");
    zyta::sim::reload_emulated_devices();
    fs::remove_all(dir);
    dump(run);
    return run;
}

double distance(const ZytaHandObject& h, const TrueHand& t) {
    return std::hypot(h.centre_x - t.cx, h.centre_y - t.cy);
}

bool on_hand(const ZytaHandObject& h, const TrueHand& t) {
    return h.valid && distance(h, t) <= std::max(10.0, t.width / 2.0);
}

struct Tracking {
    int frames = 0; // frames with the hand in view, after its first 2 s in view
    int on = 0;
    double median_error = 0;
};

// One true hand: how often a valid hand lies on it, and the median error of the nearest one.
Tracking single_hand_tracking(const SceneRun& run) {
    Tracking t;
    double in_view_since = -1;
    std::vector<double> errors;
    for (const Sample& s : run.samples) {
        if (s.truth.empty()) {
            in_view_since = -1;
            continue;
        }
        if (in_view_since < 0) in_view_since = s.t_ms;
        if (s.t_ms - in_view_since < 2000 && s.t_ms >= in_view_since) continue;
        ++t.frames;
        double best = 1e9;
        for (const auto& h : s.hands)
            if (h.valid) best = std::min(best, distance(h, s.truth[0]));
        if (on_hand(s.hands[0], s.truth[0]) || on_hand(s.hands[1], s.truth[0])) ++t.on;
        errors.push_back(best);
    }
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        t.median_error = errors[errors.size() / 2];
    }
    return t;
}

int frames_with_a_hand(const SceneRun& run) {
    int n = 0;
    for (const Sample& s : run.samples)
        if (s.hands[0].valid || s.hands[1].valid) ++n;
    return n;
}

TEST(HandDetectionScenes, FollowsTheWavingHand) {
    const SceneRun run = run_scene("scene:hand-wave", 12s);
    const Tracking t = single_hand_tracking(run);
    std::printf("hand-wave: %d of %d frames on the hand (%.1f%%), median error %.1f px\n", t.on,
                t.frames, 100.0 * t.on / std::max(t.frames, 1), t.median_error);
    ASSERT_GT(t.frames, 200);
    EXPECT_GE(t.on, t.frames * 90 / 100);
    // The palm 2/3 down the open-hand cascade's window; a followed hand keeps its last
    // position while the motion check lets it be carried, which is most of the error.
    EXPECT_LE(t.median_error, 8.0);
}

TEST(HandDetectionScenes, NoHandWhereThereIsNone) {
    for (const char* scene : {"scene:empty", "scene:idle"}) {
        const SceneRun run = run_scene(scene, 8s);
        const int false_frames = frames_with_a_hand(run);
        std::printf("%s: a hand on %d of %zu frames\n", scene, false_frames, run.samples.size());
        ASSERT_GT(run.samples.size(), 150u) << scene;
        EXPECT_LE(false_frames * 100, int(run.samples.size())) << scene;
    }
}

TEST(HandDetectionScenes, FollowsTwoHands) {
    const SceneRun run = run_scene("scene:two-hands", 12s);
    int both_in_view = 0;
    int both_on = 0;
    for (const Sample& s : run.samples) {
        if (s.truth.size() < 2) continue;
        ++both_in_view;
        const auto& a = s.hands[0];
        const auto& b = s.hands[1];
        if ((on_hand(a, s.truth[0]) && on_hand(b, s.truth[1])) ||
            (on_hand(a, s.truth[1]) && on_hand(b, s.truth[0])))
            ++both_on;
    }
    std::printf("two-hands: both hands on %d of %d frames\n", both_on, both_in_view);
    ASSERT_GT(both_in_view, 200);
    EXPECT_GE(both_on, both_in_view * 60 / 100);
}

TEST(HandDetectionScenes, FindsTheFaceOfAPersonFacingTheCamera) {
    // After its first 2 s in view the face record lies on the face (its centre inside the true face
    // box). The person's head sways a little: a face that never moves is not handed out (the first
    // slot's smoothing skips entries of three moves or fewer, which keeps still face-like patterns
    // out).
    const SceneRun run = run_scene("file:facing-person.json", 10s, {}, Detect::Face);
    ASSERT_FALSE(run.samples.empty());
    const double in_view_since = run.samples.front().t_ms; // the first frame the host saw
    int frames = 0, on = 0;
    for (const Sample& s : run.samples) {
        if (!s.face || s.t_ms < in_view_since + 2000) continue;
        ++frames;
        const ZytaHandObject& f = s.hands[0];
        if (f.valid && f.centre_x >= s.face->left && f.centre_x < s.face->right &&
            f.centre_y >= s.face->top && f.centre_y < s.face->bottom)
            ++on;
    }
    std::printf("facing-person: the face found on %d of %d frames (%.1f%%)\n", on, frames,
                100.0 * on / std::max(frames, 1));
    ASSERT_GT(frames, 150);
    EXPECT_GE(on, frames * 90 / 100);
}

TEST(HandDetectionScenes, NoFaceOnTheEmptyWall) {
    // The wall's decoration holds a face-like pattern, beyond the depth camera's range.
    const SceneRun empty = run_scene("scene:empty", 6s, {}, Detect::Face);
    int faces = 0;
    for (const Sample& s : empty.samples) faces += s.hands[0].valid;
    std::printf("empty: a face on %d of %zu frames\n", faces, empty.samples.size());
    ASSERT_GT(empty.samples.size(), 100u);
    EXPECT_EQ(faces, 0);
}

TEST(HandDetectionScenes, SideInFromTheRightReachesTheWindow) {
    // The hand leaves the search region at the right edge of the mirrored view and comes back,
    // once in each 4 s loop. The first loop goes to finding the hand; 14 s leaves two more, so
    // that one pass slowed by a busy machine does not cost the only chance.
    // The detected centre stops about 11 px inside the true one at the picture's edge (the
    // cascade's box is clipped there), so the region's right edge lies 10 px inside the
    // scene's 40..280 to leave room on both sides of it.
    const RECT region{50, 0, 270, 240};
    const SceneRun run = run_scene("scene:side-in-right", 14s, [&](HWND window) {
        ZYTA_SetROI(const_cast<RECT*>(&region));
        ZYTA_SetSideInMode(true);
        ZYTA_SetSideInGestureCallback(window, kGesture, 0x1C00);
    });
    int right = 0;
    for (const auto& g : run.gestures)
        if (g.lparam == 0x400) ++right;
    std::printf("side-in-right: %zu gesture messages, %d side-in at the right\n",
                run.gestures.size(), right);
    EXPECT_GE(right, 1);
}

// Scenes written for these figures and never used to tune the engine: another person farther
// back, which comes close to the waving hand's goals (90%, 8 px: 91 to 94.5% on the hand in
// most runs, 84 to 87% in a few, a median error of 7.5 to 8.5 px in most runs and 10 px in
// some), and a hand that closes into a fist and
// moves, which falls short of them (the closed-hand cascade finds fewer fists than the open one
// finds hands, and the open one fires now and then on the head above the fist, which the
// engine then follows). Their figures are printed; each must stay near what it reaches today.
TEST(HandDetectionScenes, FollowsHandsOfScenesItWasNotTunedOn) {
    const struct {
        const char* scene;
        int on_percent;
        double median_px;
    } cases[] = {{"file:other-person.json", 85, 12.0}, {"file:near-fist.json", 50, 12.0}};
    for (const auto& c : cases) {
        const Tracking t = single_hand_tracking(run_scene(c.scene, 12s));
        std::printf("%s: %d of %d frames on the hand (%.1f%%), median error %.1f px\n", c.scene,
                    t.on, t.frames, 100.0 * t.on / std::max(t.frames, 1), t.median_error);
        ASSERT_GT(t.frames, 200) << c.scene;
        EXPECT_GE(t.on, t.frames * c.on_percent / 100) << c.scene;
        EXPECT_LE(t.median_error, c.median_px) << c.scene;
    }
}

// Sample saving on a waving hand: the confirmed hand's bitmap, read by another library's
// reader, shows the hand upright and mirrored with its outline on the hand.
TEST(HandDetectionScenes, SavesSamplesOfTheTrackedHand) {
    const fs::path folder =
        fs::temp_directory_path() / ("zyta-saved-samples-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::wstring wide = folder.wstring();
    const SceneRun run = run_scene("scene:hand-wave", 10s, [&](HWND) {
        ZYTA_SetDataPath(wide.c_str());
        ZYTA_EnableSavePositive(0x101); // the low byte counts
    });
    const cv::Mat picture = cv::imread((folder / "pos_0.bmp").string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty()) << "pos_0.bmp written and readable";
    ASSERT_EQ(picture.cols, 320);
    ASSERT_EQ(picture.rows, 240);
    // The outline: red pixels; mirrored back into detection-image columns.
    int min_x = 320, max_x = -1, min_y = 240, max_y = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
            if (p[2] == 255 && p[0] != 255) {
                min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                min_y = std::min(min_y, y), max_y = std::max(max_y, y);
            }
        }
    ASSERT_GE(max_x, 0) << "an outline";
    const RECT outline{319 - max_x, min_y, 320 - min_x, max_y + 1};
    // It lies on the hand of one of the last frames.
    bool on_a_hand = false;
    for (std::size_t i = run.samples.size() > 60 ? run.samples.size() - 60 : 0;
         i < run.samples.size(); ++i)
        for (const RECT& b : run.samples[i].boxes) {
            const int cx = (outline.left + outline.right) / 2,
                      cy = (outline.top + outline.bottom) / 2;
            if (cx >= b.left && cx < b.right && cy >= b.top && cy < b.bottom) on_a_hand = true;
        }
    EXPECT_TRUE(on_a_hand) << "outline " << outline.left << "," << outline.top << " - "
                           << outline.right << "," << outline.bottom;
    fs::remove_all(folder);
}

// A hand found in one pass and missed in the next leaves the pair of missed-hand samples.
TEST(HandDetectionScenes, SavesTheMissedHandPair) {
    const fs::path folder =
        fs::temp_directory_path() / ("zyta-missed-samples-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::wstring wide = folder.wstring();
    run_scene("file:hand-leaves.json", 10s, [&](HWND) {
        ZYTA_SetDataPath(wide.c_str());
        ZYTA_EnableSavePositive(1);
    });
    int before = 0, now = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find("_0_") != std::string::npos) ++before;
        if (name.find("_1_") != std::string::npos) ++now;
    }
    std::printf("hand-leaves: %d missed-hand pairs saved\n", now);
    EXPECT_GE(before, 1);
    EXPECT_EQ(before, now) << "in pairs";
    fs::remove_all(folder);
}

} // namespace
