// What differs between the engine's three users: the depth camera's hand detector, the webcam
// library's hand detector and the depth camera's face detector. One engine runs all three;
// a profile holds their differences as numbers and as the choice among a few small rules.
#pragma once

#include <cstdint>

namespace zyta::engine {

// How search regions are planned before a pass.
enum class PlanningRule {
    kDepthHands,  // from the tracked hands, the depth tracker's peaks and objects; three fallbacks
    kWebcamHands, // from the tracked hands only; two fallbacks; window sizes from the hand width
    kFace,        // one slot around the face, the depth tracker's object or the default band
};

// Which cascades a slot search runs.
enum class LadderRule {
    kHands, // the open- and closed-hand ladders over cascades 0..4 and the image variants
    kFace,  // the one face cascade on variants 0, 10, 3, 2; a face has its own following rule
            // and takes the first rectangle a search returns
};

// How the depth of a rectangle is measured.
enum class DepthRule {
    kSquare,        // mode of the 8-bit depth image over a square around the centre
    kFaceHistogram, // histogram of the host's disparity plane in a disc around the centre
    kNone,          // no depth: always 0
};

// The motion check: which part of the rectangle is compared with the previous gray image
// (x from left + w / x_div to right - w / x_div, y from top + h / top_div to bottom - h /
// bottom_div, 0: to the bottom), what counts as a change, the early stop (0: from the
// sensitivity) and the share below which the result counts as no motion.
struct MotionShape {
    int x_div;
    int top_div;
    int bottom_div;
    int change;
    int stop_percent;
    int floor_percent;
};

struct DetectionProfile {
    const char* name;
    int slots; // 2 for hands, 1 for the face
    PlanningRule planning;
    LadderRule ladder;
    DepthRule depth;
    // Pass counter: after 19999 it restarts here.
    uint32_t pass_counter_restart;
    // Housekeeping.
    uint32_t drop_unseen_ms;    // a hand unseen longer than this is dropped
    bool drop_few_moves;        // drop a hand with fewer than 4 moves after 2 s
    uint32_t lost_time_keep_ms; // the lost time is cleared after this long
    bool lost_time_always;      // set the lost time whenever all hands are dropped
    int lost_time_min_count;    // ... otherwise only after this many detecting passes in a row
    uint32_t extent_window_ms;  // centre extent over the history of this long
    MotionShape motion;
    // Following a hand without a search: on passes whose counter is a multiple of this (0:
    // none) the hand is searched whatever the motion check says. Without depth nothing else
    // notices that a hand whose colour is close to what it uncovered has moved on.
    uint32_t forced_search_period;
    // Gray image refresh of the search regions: static limit with and without a tracked hand.
    int static_limit_tracked;
    int static_limit_searching;
    // Planning: depths outside this range count as no depth (millimetres).
    int depth_min_mm;
    int depth_max_mm;
    // Candidates: open hands have their centre this far down the rectangle (numerator / 3).
    bool open_centre_two_thirds;
    // Hits: the face keeps 0 at 0 and restarts carried hits at 100 above 800.
    bool face_hits;
    // Output smoothing: a hand is finished after more than `smooth_count` entries, or after
    // one when its track is older than `smooth_age_ms`; entries farther than the width
    // divided by `smooth_distance_divisor` from the centre are left out.
    int smooth_count;
    uint32_t smooth_age_ms;
    int smooth_distance_divisor;
    // Gestures (side-in, circle) computed in the output step.
    bool gestures;
    // Sample saving: the confirmed-hand file "pos_%d.bmp".
    bool confirmed_samples;
};

inline constexpr DetectionProfile kDepthHandProfile{
    .name = "hand",
    .slots = 2,
    .planning = PlanningRule::kDepthHands,
    .ladder = LadderRule::kHands,
    .depth = DepthRule::kSquare,
    .pass_counter_restart = 101,
    .drop_unseen_ms = 400,
    .drop_few_moves = true,
    .lost_time_keep_ms = 1200,
    .lost_time_always = false,
    .lost_time_min_count = 60,
    .extent_window_ms = 200,
    .motion = {4, 6, 0, 20, 0, 0},
    .forced_search_period = 0,
    .static_limit_tracked = 400,
    .static_limit_searching = 40,
    .depth_min_mm = 200,
    .depth_max_mm = 3000,
    .open_centre_two_thirds = true,
    .face_hits = false,
    .smooth_count = 2,
    .smooth_age_ms = 200,
    .smooth_distance_divisor = 2,
    .gestures = true,
    .confirmed_samples = true,
};

inline constexpr DetectionProfile kWebcamHandProfile{
    .name = "webcam hand",
    .slots = 2,
    .planning = PlanningRule::kWebcamHands,
    .ladder = LadderRule::kHands,
    .depth = DepthRule::kNone,
    .pass_counter_restart = 101,
    .drop_unseen_ms = 400,
    .drop_few_moves = false,
    .lost_time_keep_ms = 1600,
    .lost_time_always = true,
    .lost_time_min_count = 0,
    .extent_window_ms = 200,
    .motion = {4, 6, 0, 20, 0, 0},
    .forced_search_period = 10,
    .static_limit_tracked = 200,
    .static_limit_searching = 20,
    .depth_min_mm = 200,
    .depth_max_mm = 2000,
    .open_centre_two_thirds = true,
    .face_hits = false,
    .smooth_count = 2,
    .smooth_age_ms = 200,
    .smooth_distance_divisor = 2,
    .gestures = true,
    .confirmed_samples = false,
};

// The face: one slot; the gray refresh keeps a still face (a fixed static limit of 400).
inline constexpr DetectionProfile kFaceProfile{
    .name = "face",
    .slots = 1,
    .planning = PlanningRule::kFace,
    .ladder = LadderRule::kFace,
    .depth = DepthRule::kFaceHistogram,
    .pass_counter_restart = 100,
    .drop_unseen_ms = 400,
    .drop_few_moves = true,
    .lost_time_keep_ms = 3000,
    .lost_time_always = false,
    .lost_time_min_count = 60,
    .extent_window_ms = 400,
    .motion = {3, 4, 3, 30, 30, 15},
    .forced_search_period = 0,
    .static_limit_tracked = 400,
    .static_limit_searching = 400,
    .depth_min_mm = 200,
    .depth_max_mm = 2000,
    .open_centre_two_thirds = false,
    .face_hits = true,
    .smooth_count = 4,
    .smooth_age_ms = 400,
    .smooth_distance_divisor = 3,
    .gestures = false,
    .confirmed_samples = false,
};

} // namespace zyta::engine
