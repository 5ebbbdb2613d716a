// What happens to the raw hits of a detect call: counting neighbours (to stop the scan once
// some hit is confirmed), grouping near hits into one rectangle each, and dropping groups
// that a much stronger group encloses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zyta::cascade {

// A window in image pixels: top-left corner and size.
struct HitRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const HitRect&) const = default;
};

// True when some hit has at least `min_neighbours` others within 0.2 x (smaller width +
// smaller height) on all four edges.
bool has_confirmed_hit(std::span<const HitRect> hits, int min_neighbours);

// Groups the hits and appends the groups that survive to `out`. Each hit not yet taken
// gathers the later ones whose edges lie within 0.5 x smaller height + 0.2 x smaller width
// of its own; a group is the rounded mean of its members and is kept with at least
// `min_neighbours` members, unless a group with more members than both `min_neighbours` and
// its own encloses it (margin 0.25 x (smaller width + smaller height)). `work` is scratch
// space kept by the caller so that nothing is allocated per call.
struct GroupingWork {
    std::vector<uint8_t> taken;
    std::vector<HitRect> groups;
    std::vector<int32_t> members;
};
void group_hits(std::span<const HitRect> hits, int min_neighbours, std::vector<HitRect>& out,
                GroupingWork& work);

} // namespace zyta::cascade
