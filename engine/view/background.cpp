/*
 * Block means and dark-scene timing for the per-frame background checks.
 */
#include <zyta/view/background.h>
#include <zyta/view/view_geometry.h>

namespace zyta::view {

void BackgroundState::allocate(std::size_t size) {
    block_mean.assign(size, 0);
    counter.assign(size, 0);
}

int block_mean(const uint8_t* luma_map, int row, int column, int luma) {
    int sum = luma;
    // Covers rows row - 7 to row and columns column - 7 to column, skipping the last pixel, which
    // luma replaces: 63 pixels of 100 plus luma 164 give 6464 / 64 = 101.
    const uint8_t* line = luma_map + (row - 7) * kGridWidth + column - 7;
    for (int r = 0; r < 8; ++r, line += kGridWidth)
        for (int c = 0; c < (r == 7 ? 7 : 8); ++c) sum += line[c];
    return sum / 64;
}

int update_blackout(bool check_enabled, int dark, int total, uint32_t now_ms,
                    uint32_t& first_dark_ms) {
    if (!check_enabled) {
        first_dark_ms = 0;
        return 0;
    }
    // The integer percent must exceed 80: 4 dark of 5 is exactly 80 and does not count.
    if (total <= 0 || dark * 100 / total <= 80) return 0;
    if (first_dark_ms == 0) {
        first_dark_ms = now_ms;
        return 0;
    }
    return now_ms - first_dark_ms > 1000 ? 1 : 0;
}

} // namespace zyta::view
