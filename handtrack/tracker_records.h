// The depth tracker's records: cells of the point clusterer, tracked points, and the peak
// record hosts receive (39 32-bit words, byte for byte), plus the camera geometry that turns
// grid pixels and millimetres into each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <zyta/platform_types.h>

namespace zyta::handtrack {

constexpr float kFocalLength = 343.0f; // grid pixels
constexpr int kTrackerWidth = 320;     // the analysis grid
constexpr int kTrackerHeight = 240;

// Lateral (or vertical) millimetres of grid column (row) `pixel` at `distance` mm, with the
// grid centre `centre`: plus 0.5, truncated toward zero.
inline int32_t pixel_to_mm(int pixel, int centre, int distance) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): truncation after + 0.5 is the rule
    return int32_t(float(pixel - centre) * float(distance) / kFocalLength + 0.5f);
}

// Grid position of a lateral (vertical) millimetre value at depth `z` mm.
inline float mm_to_pixel(float mm, float z, int centre) {
    return kFocalLength * mm / z + float(centre);
}

// A cube of the point clusterer: origin in millimetres (multiples of the cell size) and the
// sums of its points. Twelve 32-bit words.
struct DepthCell {
    float x0, y0, z0;
    float sum_x, sum_y, sum_z;
    int32_t spare[2];
    int32_t index; // cells created before this one
    int32_t hits;
    uint8_t valid;
    uint8_t luma; // of its first point
    uint8_t padding[6];
};
static_assert(sizeof(DepthCell) == 48, "DepthCell is twelve 32-bit words");
static_assert(offsetof(DepthCell, index) == 32 && offsetof(DepthCell, hits) == 36 &&
                  offsetof(DepthCell, valid) == 40 && offsetof(DepthCell, luma) == 41,
              "DepthCell field offsets");

// A point the tracker follows. Fifteen 32-bit words.
struct TrackPoint {
    float x, y;                   // image position, grid pixels
    float depth;                  // millimetres
    float cell_x, cell_y, cell_z; // cell centre, millimetres (near mode)
    int32_t luma;                 // near mode
    RECT box;                  // grid pixels in normal mode, millimetres of the cell in near mode
    int32_t nearest_depth;     // millimetres
    int32_t nearest_depth_far; // nearest depth plus the cell size
    int32_t mean_depth;
    int32_t hits;
};
static_assert(sizeof(TrackPoint) == 60, "TrackPoint is fifteen 32-bit words");
static_assert(offsetof(TrackPoint, luma) == 24 && offsetof(TrackPoint, box) == 28 &&
                  offsetof(TrackPoint, hits) == 56,
              "TrackPoint field offsets");

// Two tracked points as hosts receive them (the push snapshot uses the same layout with its own
// meanings, noted in brackets). Thirty-nine 32-bit words, no padding.
struct PeakRecord {
    float position[2][3]; // words 0..5: image x, y, depth mm [push start positions]
    float cell[2][3];     // words 6..11: cell lateral, vertical, depth mm (near mode)
    int32_t hits[2];      // words 12, 13 [push counters]
    int32_t valid[2];     // words 14, 15 [push states: 1 idle, 2 armed, 3 ready, 4 pushed]
    int32_t press[2];     // words 16, 17: press levels (near mode)
    uint32_t seen[2];     // words 18, 19: tick last seen, 0 = not seen [push start ticks]
    RECT rect[2];         // words 20..27: object rectangle (near) or point box (normal)
    RECT box[2];          // words 28..35: point boxes (near mode) [boxes at push start]
    int32_t luma[2];      // words 36, 37 (near mode)
    int32_t near_marker;  // word 38: 1 when written by the near-mode tracking
};
constexpr int kPeakRecordWords = 39;
constexpr std::size_t word_offset(std::size_t word) {
    return word * 4;
}
static_assert(sizeof(PeakRecord) == word_offset(kPeakRecordWords), "PeakRecord is 39 words");
static_assert(offsetof(PeakRecord, cell) == word_offset(6) &&
                  offsetof(PeakRecord, hits) == word_offset(12) &&
                  offsetof(PeakRecord, valid) == word_offset(14) &&
                  offsetof(PeakRecord, press) == word_offset(16) &&
                  offsetof(PeakRecord, seen) == word_offset(18) &&
                  offsetof(PeakRecord, rect) == word_offset(20) &&
                  offsetof(PeakRecord, box) == word_offset(28) &&
                  offsetof(PeakRecord, luma) == word_offset(36) &&
                  offsetof(PeakRecord, near_marker) == word_offset(38),
              "PeakRecord word offsets");

enum PushState : int32_t { kPushIdle = 1, kPushArmed = 2, kPushReady = 3, kPushed = 4 };

} // namespace zyta::handtrack
