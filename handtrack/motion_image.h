// The motion image: luma patches around the tracked points, kept from the last frame in which
// near points were searched, so that a hand holding still can be recognised by its look
// alone and its points frozen.
#pragma once

#include "tracker_records.h"

#include <cstdint>
#include <vector>

namespace zyta::handtrack {

class MotionImage {
public:
    MotionImage();

    // The hold test: true when point 0 of `peak` is seen inside `object_rect` and at most 55 per
    // mille of the luma pixels around `region` (widened by 16 pixels, kept on the grid) differ
    // from the stored patches by more than 20. Without a luma map: false.
    bool holds_still(const PeakRecord& peak, const RECT& object_rect, const RECT& region,
                     const uint8_t* luma) const;

    // Stores the 33 x 33 luma patch around each seen point of `peak` (zeros for an unseen
    // slot); stops at the first slot outside the grid. Without a luma map: clears everything.
    void update(const PeakRecord& peak, const uint8_t* luma);

    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    std::vector<uint8_t> pixels_; // 320 x 240
};

} // namespace zyta::handtrack
