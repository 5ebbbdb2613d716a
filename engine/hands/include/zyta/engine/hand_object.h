// The records of the detection engine: a tracked hand (or face) as hosts receive it, the
// candidates a detection pass collects, and the 30-entry history of the two hand slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <zyta/platform_types.h>

namespace zyta::engine {

inline constexpr int kSlotCount = 2;
inline constexpr int kHistorySize = 30;

// How a hand was obtained in the latest pass.
enum HandMode : int32_t { kModeNone = 0, kModeDetected = 1, kModeCarried = 2 };

// Movement flags of a hand: direction of a speed above 0.06 pixel per ms, and a jump.
inline constexpr int32_t kMovingRight = 0x01;
inline constexpr int32_t kMovingLeft = 0x02;
inline constexpr int32_t kMovingDown = 0x04;
inline constexpr int32_t kMovingUp = 0x08;
inline constexpr int32_t kRegionWidened = 0x10; // region flag: widened around a lost open hand
inline constexpr int32_t kJump = 0x20;

// One tracked hand: 27 little-endian 32-bit fields, exchanged with hosts as an array of two.
// Coordinates are pixels of the 320 x 240 detection image, depths millimetres, times
// millisecond ticks.
struct HandObject {
    RECT rect;     // right and bottom exclusive
    RECT region;   // search region of the last pass, or the smoothing's extent box
    int32_t valid; // 1 when present in the latest pass
    int32_t hits;  // consecutive passes that found the hand
    int32_t centre_x;
    int32_t centre_y;    // two thirds down the rectangle for open hands
    int32_t depth;       // millimetres
    uint32_t last_seen;  // tick of the last pass that found or carried the hand
    uint32_t first_seen; // tick at which the track began
    int32_t reserved;
    int32_t type;  // cascade index: 0 open, 1 closed, 2, 3 rotated, 4 side-on
    int32_t mode;  // HandMode
    int32_t flags; // movement flags
    int32_t moves; // passes in which the centre moved more than one pixel
    int32_t dx;
    int32_t dy;
    RECT extent;     // centres of the last 200 ms of history
    int32_t variant; // image variant the hand was last found on
};
static_assert(sizeof(HandObject) == 108, "HandObject is 27 x int32");
static_assert(offsetof(HandObject, valid) == 32 && offsetof(HandObject, hits) == 36 &&
                  offsetof(HandObject, centre_x) == 40 && offsetof(HandObject, depth) == 48 &&
                  offsetof(HandObject, last_seen) == 52 && offsetof(HandObject, first_seen) == 56 &&
                  offsetof(HandObject, type) == 64 && offsetof(HandObject, mode) == 68 &&
                  offsetof(HandObject, flags) == 72 && offsetof(HandObject, moves) == 76 &&
                  offsetof(HandObject, dx) == 80 && offsetof(HandObject, extent) == 88 &&
                  offsetof(HandObject, variant) == 104,
              "HandObject field offsets");

// The webcam library hands out the first 26 fields (no variant).
inline constexpr std::size_t kShortHandObjectBytes = offsetof(HandObject, variant);

using HandPair = std::array<HandObject, kSlotCount>;

inline bool is_closed_type(int type) {
    return type == 1 || type == 3;
}

enum CandidateKind : int32_t { kRejected = 0, kFound = 1, kCarried = 2 };

// A hand position a pass found (or carried over), before it is assigned to a hand. 16 x int32.
struct HandCandidate {
    RECT rect;
    RECT region; // the slot's search region
    int32_t slot;
    int32_t type;
    int32_t kind; // CandidateKind
    int32_t used; // 1 once assigned to a hand
    int32_t centre_x;
    int32_t centre_y;
    int32_t depth;
    int32_t variant;
};
static_assert(sizeof(HandCandidate) == 64, "HandCandidate is 16 x int32");

inline int width_of(const RECT& r) {
    return r.right - r.left;
}
inline int height_of(const RECT& r) {
    return r.bottom - r.top;
}

// The hand history: a ring of 30 entries of both slots. The newest committed entry is the one
// before `index`; the ring is empty while `index` equals `oldest`.
struct HandHistory {
    std::array<HandPair, kHistorySize> entries{};
    int index = 0;  // entry the current pass writes
    int oldest = 0; // oldest valid entry

    static int before(int i) { return i == 0 ? kHistorySize - 1 : i - 1; }
    bool empty() const { return index == oldest; }
    HandPair& current() { return entries[std::size_t(index)]; }
    HandPair& previous() { return entries[std::size_t(before(index))]; }
    const HandPair& at(int i) const { return entries[std::size_t(i)]; }
    // Advances the ring after a commit; the oldest entry moves on when it is reached.
    void advance() {
        index = (index + 1) % kHistorySize;
        if (index == oldest) oldest = (oldest + 1) % kHistorySize;
    }
    // Visits the committed entries from the newest to the oldest until `visit` returns false.
    template <typename Visit> void walk_newest_first(Visit&& visit) const {
        for (int i = index; i != oldest;) {
            i = before(i);
            if (!visit(entries[std::size_t(i)])) return;
        }
    }
};

} // namespace zyta::engine
