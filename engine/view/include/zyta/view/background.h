// Per-frame checks both hand libraries run while they take a frame in: static-background
// suppression (8 x 8 blocks of the 320 x 240 grid whose mean luma stays put are counted, and
// a block counted long enough is background) and dark-scene detection (blackout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zyta::view {

// One entry per grid position; only block corners (row and column both 7 modulo 8) are used.
struct BackgroundState {
    std::vector<uint8_t> block_mean; // the block's mean luma when its count last restarted
    std::vector<int32_t> counter;    // corner checks since then

    // Zeroed, `size` entries (at least the grid).
    void allocate(std::size_t size);
    bool allocated() const { return !counter.empty(); }
};

// How a library decides that a block changed, and how far its count goes.
struct BackgroundRule {
    int restart_change;   // a mean that moves by at least this much (luma) restarts the count
    int32_t count_cap;    // the count stops growing here
    bool clear_row_above; // a restart also clears the count one view row above the corner
};
inline constexpr BackgroundRule kDepthBackgroundRule{3, 2000, true};
inline constexpr BackgroundRule kWebcamBackgroundRule{5, 1000, false};

// Mean luma of the 8 x 8 block ending at (row, column), both 7 modulo 8 so the block lies
// inside the grid; the current pixel counts with its new luma, the others as `luma_map` holds
// them (pixels of this frame walked before it already updated). Rows are 320 bytes apart.
int block_mean(const uint8_t* luma_map, int row, int column, int luma);

// The corner check of the block whose corner has grid index `o`: a changed mean restarts the
// count (and, by the rule, the count at `above` when that is not negative); an unchanged one
// counts up to the cap.
inline void check_block(BackgroundState& state, int o, int mean, const BackgroundRule& rule,
                        int above) {
    if (std::abs(mean - state.block_mean[std::size_t(o)]) >= rule.restart_change) {
        state.block_mean[std::size_t(o)] = static_cast<uint8_t>(mean);
        state.counter[std::size_t(o)] = 0;
        if (rule.clear_row_above && above >= 0) state.counter[std::size_t(above)] = 0;
    } else if (state.counter[std::size_t(o)] < rule.count_cap) {
        ++state.counter[std::size_t(o)];
    }
}

// Luma below this counts as dark.
inline constexpr int kDarkLuma = 40;

// Dark-scene detection after a frame: more than 80 % of the counted samples dark for over a
// second. Returns the new blackout state (0 or 1); `first_dark_ms` is the process-clock time
// the darkness began (0 = not yet; bright frames do not clear it). Without the check the
// start time is forgotten.
int update_blackout(bool check_enabled, int dark, int total, uint32_t now_ms,
                    uint32_t& first_dark_ms);

} // namespace zyta::view
