// The detection engine's passes on rendered frames (goals: a pass that follows a tracked hand
// without a cascade at most 0.5 ms; a full search of one planned region around a hand at
// 500-1100 mm at most 8 ms, also with the webcam's window sizes; the worst planned search, the
// whole band with 40-180 pixel windows on a frame without a hand, is reported; saving samples
// must not slow a pass noticeably).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/clock.h>
#include <zyta/engine/detection_pass.h>
#include <zyta/engine/measures.h>
#include <zyta/engine/sample_saver.h>
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>
#include <zyta/sim/scene.h>

namespace {

using namespace zyta::engine;

DepthTable ten_mm_steps() {
    DepthTable t{};
    for (int v = 0; v < 256; ++v) t[std::size_t(v)] = 10 * v;
    return t;
}

// A scene with the open right hand held at `depth` mm before a person at 1150 mm, or no hand.
std::string hand_scene(int depth) {
    std::ostringstream s;
    s << R"({"name": "bench", "seed": 5, "duration_ms": 1000, "person": {"position": [0, 0, 1150]},)"
      << R"("sensor": {"noise": 2.0, "depth_noise_mm": 1.5, "holes": 0.15})";
    if (depth > 0)
        s << R"(, "hands": [{"side": "right", "keys": [{"t_ms": 0, "position": [-60, 10, )" << depth
          << R"(], "pose": "open"}]}])";
    s << "}";
    return s.str();
}

// One rendered frame as the engine sees it, the shipped cascades, and a pass's state.
struct Rig {
    explicit Rig(int depth) {
        std::string error;
        auto scene = zyta::sim::parse_scene(hand_scene(depth), "bench", error);
        zyta::sim::Renderer renderer(*scene);
        zyta::sim::SceneFrame frame;
        renderer.render_at(0, kImageWidth, kImageHeight, frame);
        images.gray.resize(kImageWidth * kImageHeight);
        images.depth.resize(kImageWidth * kImageHeight);
        for (std::size_t i = 0; i < images.gray.size(); ++i) {
            images.gray[i] = frame.bgr[3 * i];
            images.depth[i] = uint8_t(std::min(frame.depth_mm[i] / 10, 255));
        }
        images.previous_gray = images.gray;
        if (!frame.truth.hands.empty()) truth = frame.truth.hands[0].box;
        for (std::string_view entry : zyta::cascade::kHandCascadeEntries) {
            std::ifstream in(std::string(ZYTA_DATA_DIR) + "/cascades/" + std::string(entry));
            std::stringstream text;
            text << in.rdbuf();
            model.read(text.str());
        }
        job.width = kImageWidth;
        job.height = kImageHeight;
        job.view_width = kImageWidth;
        job.view_height = kImageHeight;
        job.depth_table = ten_mm_steps();
        job.slot_count = 1;
        job.active = {1, 0};
    }

    // A hand tracked in slot 0 at the true box, `hits` passes long.
    void track(int hits, int depth) {
        HandObject h{};
        h.rect = truth;
        h.valid = 1;
        h.hits = hits;
        h.centre_x = truth.left + width_of(truth) / 2;
        h.centre_y = truth.top + 2 * height_of(truth) / 3;
        h.depth = depth;
        h.mode = kModeDetected;
        h.moves = 10;
        state = {};
        state.hands[0] = h;
        state.history.current() = state.hands;
        state.history.advance();
        state.last_detection = zyta::platform::tick_count();
        const int w = width_of(truth), hh = height_of(truth);
        job.search_region[0] = {std::max(truth.left - w / 4, 0), std::max(truth.top - hh / 4, 0),
                                std::min(truth.right + w / 4, 320),
                                std::min(truth.bottom + hh / 4, 240)};
        job.previous_rect[0] = truth;
        job.centre[0] = {h.centre_x, h.centre_y, depth};
        const WindowRange sizes = window_sizes_for_depth(depth, 1.0f);
        job.min_size[0] = sizes.min;
        job.max_size[0] = sizes.max;
        job.type[0] = 0;
        job.flags[0] = 0;
    }

    PassEnd pass(const DetectionProfile& profile = kDepthHandProfile,
                 SampleSink* samples = nullptr) {
        PassContext c{profile, job, state, images, model, work, {}, host, samples};
        return run_detection_pass(c);
    }

    // Hands the frame out for saved samples.
    struct ViewHost : DetectionHost {
        explicit ViewHost(const WorkImages& images) : images(images) {}
        void fill_region(uint8_t*, uint8_t*, const RECT&, int) override {}
        bool copy_view(uint8_t* gray) override {
            std::copy(images.gray.begin(), images.gray.end(), gray);
            return true;
        }
        const WorkImages& images;
    } host{images};
    RECT truth{};
    WorkImages images;
    zyta::cascade::CHaarLike model;
    DetectionJob job;
    TrackState state;
    PassWork work;
};

void BM_FollowingPass(benchmark::State& s) {
    Rig rig(700);
    for (auto _ : s) {
        s.PauseTiming();
        rig.track(20, 700);
        rig.state.pass_counter = 2; // no forced search
        s.ResumeTiming();
        rig.pass();
    }
    s.counters["carried"] = rig.state.hands[0].mode == kModeCarried ? 1 : 0;
}
BENCHMARK(BM_FollowingPass)->Unit(benchmark::kMicrosecond);

// A tracked hand searched in its planned region with the window sizes for its depth.
void BM_RegionSearch(benchmark::State& s) {
    const int depth = int(s.range(0));
    Rig rig(depth);
    int found = 0;
    for (auto _ : s) {
        s.PauseTiming();
        rig.track(5, depth); // too few hits to be followed: searched
        s.ResumeTiming();
        rig.pass();
        found += rig.state.hands[0].mode == kModeDetected ? 1 : 0;
    }
    s.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    s.counters["window_min"] = rig.job.min_size[0];
}
BENCHMARK(BM_RegionSearch)
    ->ArgName("depth_mm")
    ->Arg(500)
    ->Arg(700)
    ->Arg(900)
    ->Arg(1100)
    ->Unit(benchmark::kMillisecond);

// The region search of a hand at 700 mm with sample saving on: each pass confirms the hand,
// so each hands a bitmap to the writer thread (files go to a temporary folder).
void BM_RegionSearchSavingSamples(benchmark::State& s) {
    Rig rig(700);
    SampleSaver saver(rig.host, true);
    const std::string folder = "/tmp/zyta-bench-samples";
    std::filesystem::create_directories(folder);
    saver.set_data_path(folder);
    saver.set_enabled(true);
    for (auto _ : s) {
        s.PauseTiming();
        rig.track(5, 700);
        s.ResumeTiming();
        rig.pass(kDepthHandProfile, &saver);
    }
    saver.flush();
    s.counters["dropped"] = double(saver.dropped());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RegionSearchSavingSamples)->Unit(benchmark::kMillisecond);

// The webcam's search of a tracked hand: no depth, window sizes from the hand's width.
void BM_WebcamRegionSearch(benchmark::State& s) {
    const int depth = int(s.range(0)); // where the rendered hand is
    Rig rig(depth);
    int found = 0;
    for (auto _ : s) {
        s.PauseTiming();
        rig.track(5, 0);
        const WindowRange sizes = window_sizes_for_width(width_of(rig.truth));
        rig.job.min_size[0] = sizes.min;
        rig.job.max_size[0] = sizes.max;
        s.ResumeTiming();
        rig.pass(kWebcamHandProfile);
        found += rig.state.hands[0].mode == kModeDetected ? 1 : 0;
    }
    s.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    s.counters["window_min"] = rig.job.min_size[0];
}
BENCHMARK(BM_WebcamRegionSearch)
    ->ArgName("depth_mm")
    ->Arg(500)
    ->Arg(700)
    ->Arg(900)
    ->Unit(benchmark::kMillisecond);

// No hand tracked and none in view: the whole default band with 40-180 pixel windows.
void BM_WorstPlannedSearch(benchmark::State& s) {
    Rig rig(0);
    rig.job.search_region[0] = {0, 0, 320, 240};
    rig.job.min_size[0] = 40;
    rig.job.max_size[0] = 180;
    for (auto _ : s) {
        s.PauseTiming();
        rig.state = {};
        s.ResumeTiming();
        rig.pass();
    }
}
BENCHMARK(BM_WorstPlannedSearch)->Unit(benchmark::kMillisecond);

} // namespace
