/*
 * Keeps luma patches around the tracked points and compares a later frame's luma against them to
 * tell whether a hand holds still. update writes the patches from the current frame and
 * holds_still reads them, so a hold test compares against whatever the last update stored. Pixels
 * outside every patch keep their older values or zeros.
 */
#include "motion_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zyta::handtrack {
namespace {

constexpr int kMargin = 16;        // grid pixels around the region and the points
constexpr int kChangedLuma = 20;   // a pixel changed when it differs by more than this
constexpr int kStillPerMille = 55; // the hand holds still with at most this many changed

// Half-open test: a point exactly on the right or bottom edge counts as outside.
bool inside(float x, float y, const RECT& r) {
    return x >= float(r.left) && x < float(r.right) && y >= float(r.top) && y < float(r.bottom);
}

} // namespace

MotionImage::MotionImage() : pixels_(std::size_t(kTrackerWidth) * kTrackerHeight, 0) {}

bool MotionImage::holds_still(const PeakRecord& peak, const RECT& object_rect, const RECT& region,
                              const uint8_t* luma) const {
    if (luma == nullptr || peak.seen[0] == 0) return false;
    if (!inside(peak.position[0][0], peak.position[0][1], object_rect)) return false;
    // The widened box is clamped to the grid with inclusive bounds, which is why the loops below
    // run up to and including right and bottom.
    const int left = std::max(region.left - kMargin, 0);
    const int top = std::max(region.top - kMargin, 0);
    const int right = std::min(region.right + kMargin, kTrackerWidth - 1);
    const int bottom = std::min(region.bottom + kMargin, kTrackerHeight - 1);
    int total = 0, changed = 0;
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* now = luma + std::size_t(y) * kTrackerWidth;
        const uint8_t* before = pixels_.data() + std::size_t(y) * kTrackerWidth;
        for (int x = left; x <= right; ++x) {
            ++total;
            if (std::abs(int(now[x]) - int(before[x])) > kChangedLuma) ++changed;
        }
    }
    // Example: a 33 x 33 box has 1089 pixels, so up to 59 changed pixels still count as holding
    // (60000 > 55 * 1089 = 59895). An inverted region gives total 0 and so false.
    return total > 0 && changed * 1000 <= kStillPerMille * total;
}

void MotionImage::update(const PeakRecord& peak, const uint8_t* luma) {
    if (luma == nullptr) {
        std::fill(pixels_.begin(), pixels_.end(), uint8_t(0));
        return;
    }
    for (int k = 0; k < 2; ++k) {
        const int cx = int(peak.position[k][0]), cy = int(peak.position[k][1]);
        // Break, not continue: an off-grid point 0 also skips point 1.
        if (cx < 0 || cx >= kTrackerWidth || cy < 0 || cy >= kTrackerHeight) break;
        const int left = std::max(cx - kMargin, 0);
        const int right = std::min(cx + kMargin, kTrackerWidth - 1);
        // The width comes from the clamped columns, so a patch at the left or right edge is
        // narrower than 33 pixels and never runs into the next row.
        const std::size_t width = std::size_t(right - left) + 1;
        for (int y = std::max(cy - kMargin, 0); y <= std::min(cy + kMargin, kTrackerHeight - 1);
             ++y) {
            const std::size_t at = std::size_t(y) * kTrackerWidth + std::size_t(left);
            if (peak.seen[k] != 0) {
                std::memcpy(pixels_.data() + at, luma + at, width);
            } else {
                std::memset(pixels_.data() + at, 0, width);
            }
        }
    }
}

} // namespace zyta::handtrack
