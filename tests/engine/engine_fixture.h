// Helpers for the engine's tests: a host that serves a prepared picture, and records and
// states built field by field.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>
#include <zyta/engine/detection_host.h>
#include <zyta/engine/detection_state.h>
#include <zyta/engine/measures.h>

namespace zyta::engine::testing {

// A depth table with one distance per value: value v is 10 * v millimetres.
inline DepthTable linear_table() {
    DepthTable t{};
    for (int v = 0; v < 256; ++v) t[std::size_t(v)] = 10 * v;
    return t;
}

class FakeHost : public DetectionHost {
public:
    FakeHost() : gray(kImageWidth * kImageHeight, 128), depth(kImageWidth * kImageHeight, 70) {}

    void fill_region(uint8_t* out_gray, uint8_t* out_depth, const RECT& r, int limit) override {
        ++fills;
        last_limit = limit;
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, kImageHeight); ++y)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, kImageWidth); ++x) {
                const std::size_t i = std::size_t(y * kImageWidth + x);
                out_gray[i] = gray[i];
                if (out_depth != nullptr) out_depth[i] = depth[i];
            }
    }
    bool copy_view(uint8_t* out) override {
        std::copy(gray.begin(), gray.end(), out);
        return true;
    }
    PeakQuery peaks() override { return peak_query; }
    int first_object(RECT* out) override {
        if (out != nullptr) *out = object;
        return object_count;
    }
    float effective_zoom() override { return zoom; }
    DepthTable depth_table() override { return linear_table(); }
    ZytaDebugWindow* debug_window() override { return window; }

    std::vector<uint8_t> gray;
    std::vector<uint8_t> depth; // 70 = 700 mm with the linear table
    PeakQuery peak_query;
    RECT object{};
    int object_count = 0;
    float zoom = 1.0f;
    ZytaDebugWindow* window = nullptr;
    int fills = 0;
    int last_limit = -1;
};

// An open hand at `rect`, found in the last pass.
inline HandObject hand_at(const RECT& rect, int depth = 700, int mode = kModeDetected) {
    HandObject h{};
    h.rect = rect;
    h.region = rect;
    h.valid = 1;
    h.hits = 10;
    h.centre_x = rect.left + width_of(rect) / 2;
    h.centre_y = rect.top + 2 * height_of(rect) / 3;
    h.depth = depth;
    h.mode = mode;
    h.moves = 10;
    return h;
}

inline DetectionJob job_320() {
    DetectionJob job;
    job.width = kImageWidth;
    job.height = kImageHeight;
    job.view_width = kImageWidth;
    job.view_height = kImageHeight;
    job.zoom_area = {0, 0, kImageWidth, kImageHeight};
    job.depth_table = linear_table();
    return job;
}

// A track state with hand 0 tracked since `first_seen` and committed into the history.
inline TrackState tracked(const HandObject& hand, uint32_t now, int commits = 1) {
    TrackState s;
    s.hands[0] = hand;
    s.hands[0].last_seen = now;
    s.last_detection = now;
    s.consecutive = 30;
    for (int i = 0; i < commits; ++i) {
        s.history.current() = s.hands;
        s.history.advance();
    }
    return s;
}

} // namespace zyta::engine::testing
