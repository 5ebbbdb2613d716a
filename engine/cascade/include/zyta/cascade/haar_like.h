// CHaarLike: the engine's boosted Haar-feature classifier. One object holds several cascades
// (read from cascade files, indexed in reading order from 0) and everything needed to run
// them over 8-bit gray frames: the integral images of each image variant, the variant
// tables, the search region and the work lists. One thread at a time uses an object.
//
// Per frame: prepare_frame() once, prepare_variant() for each other variant a search needs,
// set_search_region(), then detect() as often as needed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>
#include <zyta/cascade/haar_cascade.h>
#include <zyta/cascade/hit_grouping.h>
#include <zyta/cascade/image_variants.h>
#include <zyta/cascade/integral_images.h>
#include <zyta/cascade/scale_plan.h>
#include <zyta/cascade/scaled_cascade.h>

namespace zyta::cascade {

class CHaarLike {
public:
    CHaarLike() = default;
    CHaarLike(const CHaarLike&) = delete;
    CHaarLike& operator=(const CHaarLike&) = delete;

    // Reads one cascade file and appends its cascade; returns the new cascade's index, or -1
    // (nothing appended) when the text holds no stage or is outside the format. Marks the
    // model as loaded either way.
    int read(std::string_view text);
    // Removes every cascade.
    void clear();
    bool loaded() const { return loaded_; }
    int cascade_count() const { return int(cascades_.size()); }
    const HaarCascade& cascade(int index) const { return cascades_[std::size_t(index)]; }

    // Builds the variant-0 integral images of a gray frame (rows of `width` bytes, top row
    // first) over the whole frame. Tables that depend on the frame size are rebuilt when it
    // changes. A frame whose sums do not fit (integrals_fit) is refused: false, and detect()
    // then finds nothing until a frame that fits is prepared.
    bool prepare_frame(const uint8_t* gray, int width, int height);
    // Builds the integral images of variant 0..10 of the same frame over `region` (its rows
    // and columns from left/top to right/bottom inclusive, cut to the frame).
    void prepare_variant(int variant, const uint8_t* gray, const Region& region);

    // Makes everything a detection on frames of this size at this scale factor will need,
    // so that later frames allocate nothing: the integral images of every variant, the
    // variant tables, every window size of every cascade, room for hits.
    void prepare_for(int width, int height, float scale);

    // Restricts detect() to windows inside `region`; null searches the whole frame again.
    // A region with a negative left or top, or reaching beyond the frame, is refused (false)
    // and the previous one stays.
    bool set_search_region(const Region* region);

    // Runs cascade `index` on image variant `variant` and appends what it finds to `out`;
    // returns the length of `out`. Windows run from the largest size down (see
    // plan_scales); the scan stops after the first size at which some hit has
    // `min_neighbours` neighbours. With min_neighbours < 1 every raw hit is appended,
    // otherwise the grouped hits. Hits on variant 1 are mapped back to frame pixels.
    int detect(std::vector<HitRect>& out, int index, int variant, WindowSize min_size,
               WindowSize max_size, int min_neighbours, float scale);

    // The ungrouped hits of the last detect() call, in scan order.
    const std::vector<HitRect>& raw_hits() const { return raw_hits_; }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    const ScaledCascade* scaled(int index, double factor);
    void map_back_from_variant1(std::size_t first);

    std::vector<HaarCascade> cascades_;
    bool loaded_ = false;

    int width_ = 0;
    int height_ = 0;
    std::array<IntegralSet, kVariantCount> integrals_;
    ImageVariants variants_;
    std::vector<uint8_t> variant_pixels_;
    bool search_enabled_ = false;
    Region search_{};

    std::vector<HitRect> raw_hits_;
    GroupingWork grouping_;
    ScaledCascade::ScanWork scan_work_;
    // Prepared scales per cascade, kept across calls (the factors repeat).
    std::vector<std::vector<ScaledCascade>> scaled_;
};

} // namespace zyta::cascade
