// A test host that drives the webcam library through its exports as the controller's webcam
// mode does: each 640 x 480 frame is halved to 320 x 240 (the first pixel of every 2 x 2
// block), handed to DetectionIdle, and the hand is read with IsDetected and GetTargetObj.
// The hand is compared with the ground truth of the frame its pass analysed. Frames come
// from a source: the scene renderer (deterministic, on a manual clock) or the emulated webcam
// (in real time, as a capture thread delivers them).
#pragma once

#include "bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fendral/fendral.h>
#include <string>
#include <vector>
#include <zyta/sim/scene_source.h>

namespace zyta::webcam::testing {

struct TrueHand {
    double cx = 0, cy = 0; // grid pixels
    int width = 0;
};

inline std::vector<TrueHand> true_hands(const sim::FrameTruth& truth) {
    std::vector<TrueHand> hands;
    for (const sim::HandTruth& h : truth.hands)
        hands.push_back({h.cx, h.cy, h.box.right - h.box.left});
    return hands;
}

// What the host read after one frame, and the truth of the frame that was analysed.
struct Sample {
    double t_ms = 0;
    std::vector<TrueHand> truth;
    int started = 0;  // DetectionIdle: 1 when a pass started on the frame
    int detected = 0; // IsDetected
    int count = 0;    // GetTargetObj, when IsDetected was non-zero
    TargetRecord record{};
};

// The controller's halving: source pixel (r, k) of every even row and column, in memory order,
// becomes pixel (r / 2, k / 2); the header says 320 x 240 and a quarter of the image size.
inline void halve(Bitmap& full, Bitmap& half) {
    const int w = full.width;
    for (int r = 0; r < full.height; r += 2)
        for (int k = 0; k < w; k += 2)
            std::memcpy(half.pixels() + (std::size_t(r / 2) * (w / 2) + k / 2) * 3,
                        full.pixels() + (std::size_t(r) * w + k) * 3, 3);
    BITMAPINFOHEADER* h = half.header();
    *h = *full.header();
    h->biWidth = w / 2;
    h->biHeight = full.height / 2;
    h->biSizeImage = full.header()->biSizeImage / 4;
}

// One frame as the controller's webcam handler hands it over while it controls the cursor.
// `settle` runs between DetectionIdle and the reading (a deterministic host waits there for
// the pass; a real-time one reads at once, the result of the previous frame's pass).
template <typename Settle> void hand_over(Bitmap& half, Sample& sample, Settle&& settle) {
    sample.started = DetectionIdle(half.header());
    settle();
    sample.detected = IsDetected();
    if (sample.detected != 0) sample.count = GetTargetObj(&sample.record);
}

// ZYTA_TEST_DUMP=1 prints every sample (for looking at a run).
inline void dump(const std::vector<Sample>& run) {
    if (std::getenv("ZYTA_TEST_DUMP") == nullptr) return;
    for (const Sample& s : run) {
        std::printf("t %5.0f truth", s.t_ms);
        for (const TrueHand& t : s.truth) std::printf(" (%.0f %.0f w%d)", t.cx, t.cy, t.width);
        std::printf(" | detected %d count %d", s.detected, s.count);
        for (const TargetHand& h : s.record.hand)
            if (h.present)
                std::printf(" | (%d %d) [%d %d %d %d] t%d", h.x, h.y, h.rect.left, h.rect.top,
                            h.rect.right, h.rect.bottom, h.type);
        std::printf("\n");
    }
}

// The hand the controller follows: hand 0 of the record, when GetTargetObj reported a hand.
inline const TargetHand* followed(const Sample& s) {
    return s.detected != 0 && s.count > 0 && s.record.hand[0].present ? &s.record.hand[0] : nullptr;
}

struct Tracking {
    int frames = 0; // frames with the hand in view, after its first 2 s in view
    int on = 0;     // ... with the followed hand on it (within max(10 px, half its width))
    double median_error = 0;
};

inline Tracking single_hand_tracking(const std::vector<Sample>& run) {
    Tracking t;
    double in_view_since = -1;
    std::vector<double> errors;
    for (const Sample& s : run) {
        if (s.truth.empty()) {
            in_view_since = -1;
            continue;
        }
        if (in_view_since < 0) in_view_since = s.t_ms;
        if (s.t_ms - in_view_since < 2000) continue;
        ++t.frames;
        const TrueHand& truth = s.truth[0];
        const TargetHand* h = followed(s);
        const double error = h != nullptr ? std::hypot(h->x - truth.cx, h->y - truth.cy) : 1e9;
        if (error <= std::max(10.0, truth.width / 2.0)) ++t.on;
        errors.push_back(error);
    }
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        t.median_error = errors[errors.size() / 2];
    }
    return t;
}

inline int frames_with_a_hand(const std::vector<Sample>& run) {
    int n = 0;
    for (const Sample& s : run)
        if (followed(s) != nullptr || (s.count > 0 && s.record.hand[1].present)) ++n;
    return n;
}

inline void report(const char* scene, const Tracking& t, const std::vector<Sample>& run) {
    int started = 0;
    for (const Sample& s : run) started += s.started;
    std::printf("%s: %d of %d frames on the hand (%.1f%%), median error %.1f px; passes started "
                "on %d of %zu frames\n",
                scene, t.on, t.frames, 100.0 * t.on / std::max(t.frames, 1), t.median_error,
                started, run.size());
}

} // namespace zyta::webcam::testing
