// The engine's state between passes: the two hands and their history, the counters that
// decide when to search and when to follow, the motion model, and the job a planning step
// prepares for the next pass. Plain data, so that planning, passes and the hand update can be
// run and checked one step at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include <zyta/engine/detection_host.h>
#include <zyta/engine/hand_object.h>
#include <zyta/platform_types.h>

namespace zyta::engine {

// After 19999 the pass counter restarts at the profile's value.
inline constexpr uint32_t kPassCounterLast = 19999;

// Velocity and acceleration of a hand's centre (x, y, depth), pixels and mm per millisecond.
struct MotionModel {
    std::array<float, 3> last{};
    std::array<float, 3> previous_displacement{};
    std::array<float, 3> velocity{};
    std::array<float, 3> acceleration{};
    uint32_t last_move_tick = 0;
    bool initialised = false;
};

// Everything a pass reads and writes. The engine keeps the published copy; a pass works on
// its own copy and publishes it as one step.
struct TrackState {
    HandPair hands{};
    HandHistory history;
    uint32_t last_detection = 0; // tick of the last accepted hand, 0 = no hand tracked
    uint32_t lost_time = 0;      // tick at which a long-tracked hand was lost
    int consecutive = 0;         // passes in a row with at least one candidate
    uint32_t best_time = 0;      // shortest pass (ms) that found a hand
    uint32_t pass_counter = 0;
    std::array<MotionModel, kSlotCount> motion{};
    int last_motion = 0; // the last motion check's result (debug text)
};

struct CentreDepth {
    int32_t x = 0;
    int32_t y = 0;
    int32_t depth = 0; // mm, 0 = none
};

// Where and how the next pass searches, per slot.
struct DetectionJob {
    RECT full{};
    std::array<RECT, kSlotCount> search_region{};
    std::array<RECT, kSlotCount> peak_box{};
    std::array<CentreDepth, kSlotCount> centre{};
    std::array<RECT, kSlotCount> previous_rect{};
    std::array<int32_t, kSlotCount> min_size{};
    std::array<int32_t, kSlotCount> max_size{};
    std::array<int32_t, kSlotCount> type{};
    std::array<int32_t, kSlotCount> variant{};
    int slot_count = 0;
    std::array<int32_t, kSlotCount> flags{};
    std::array<int32_t, kSlotCount> active{};
    int view_width = 0;
    int view_height = 0;
    RECT default_region{0, 0, 320, 240};
    RECT zoom_area{0, 0, 320, 240};
    int width = 0; // detection image, fixed by the first call
    int height = 0;
    float zoom = 1.0f;        // effective zoom of the view
    DepthTable depth_table{}; // copied from the host at every call
    int plane_width = 0;      // the host's disparity plane in the depth image (face)
    int plane_height = 0;
};

// Host settings, read once at the start of each pass.
struct DetectionSettings {
    int hand_mode = 0;
    int two_hand_mode = 1;
    int sensitivity = 0;
    bool save_samples = false;
};

// The work images: the gray image (a second frame behind it while samples are saved), the
// 8-bit depth image and the gray pixels of the last hand regions for the motion check.
struct WorkImages {
    std::vector<uint8_t> gray;
    std::vector<uint8_t> depth;
    std::vector<uint8_t> previous_gray;
    bool allocated() const { return !gray.empty(); }
    uint8_t* sample_frame(int width, int height) {
        return gray.size() >= 2 * std::size_t(width) * height ? gray.data() + width * height
                                                              : nullptr;
    }
};

} // namespace zyta::engine
