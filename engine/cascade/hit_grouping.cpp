/*
 * Groups raw detection rectangles. has_confirmed_hit answers yes early once any hit has enough
 * nearby hits, and group_hits greedily merges hits whose four edges lie close to a seed hit into
 * averaged rectangles. GroupingWork holds scratch vectors so repeated calls reuse their storage;
 * group_hits appends to out without clearing it.
 */
#include <algorithm>
#include <cstdlib>
#include <zyta/cascade/hit_grouping.h>

namespace zyta::cascade {
namespace {

bool edges_within(const HitRect& a, const HitRect& b, double margin) {
    return std::abs(a.x - b.x) <= margin && std::abs(a.y - b.y) <= margin &&
           std::abs((a.x + a.width) - (b.x + b.width)) <= margin &&
           std::abs((a.y + a.height) - (b.y + b.height)) <= margin;
}

bool encloses(const HitRect& e, const HitRect& g) {
    // The slack is a quarter of the smaller width plus the smaller height; e.g. boxes of 40x40 and
    // 48x48 give d = 20.
    double d = 0.25 * (std::min(g.width, e.width) + std::min(g.height, e.height));
    return e.x - d <= g.x && e.y - d <= g.y && g.x + g.width <= e.x + e.width + d &&
           g.y + g.height <= e.y + e.height + d;
}

} // namespace

bool has_confirmed_hit(std::span<const HitRect> hits, int min_neighbours) {
    for (std::size_t i = 0; i < hits.size(); ++i) {
        int neighbours = 0;
        // With min_neighbours of 0 or less, this returns true at the first hit before any
        // comparison.
        if (neighbours >= min_neighbours) return true;
        for (std::size_t j = 0; j < hits.size(); ++j) {
            if (j == i) continue;
            const HitRect& a = hits[i];
            const HitRect& b = hits[j];
            // This margin is narrower than the one group_hits uses, which takes half of the
            // smaller height.
            double m = 0.2 * (std::min(a.width, b.width) + std::min(a.height, b.height));
            if (edges_within(a, b, m) && ++neighbours >= min_neighbours) return true;
        }
    }
    return false;
}

void group_hits(std::span<const HitRect> hits, int min_neighbours, std::vector<HitRect>& out,
                GroupingWork& work) {
    work.taken.assign(hits.size(), 0);
    work.groups.clear();
    work.members.clear();
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (work.taken[i]) continue;
        work.taken[i] = 1;
        const HitRect& a = hits[i];
        int64_t sx = a.x, sy = a.y, sw = a.width, sh = a.height;
        int32_t count = 1;
        for (std::size_t j = i + 1; j < hits.size(); ++j) {
            if (work.taken[j]) continue;
            const HitRect& b = hits[j];
            // Hits are compared only with the seed a, not with the growing group; e.g. two 40x40
            // hits give m = 20 + 8 = 28.
            double m = 0.5 * std::min(a.height, b.height) + 0.2 * std::min(a.width, b.width);
            if (!edges_within(a, b, m)) continue;
            work.taken[j] = 1;
            sx += b.x;
            sy += b.y;
            sw += b.width;
            sh += b.height;
            ++count;
        }
        // A group is kept when its size, seed included, reaches min_neighbours.
        if (count < min_neighbours) continue;
        // Rounded mean: (count + 2*sum) / (2*count) is sum/count plus one half, truncated; e.g. a
        // sum of 101 over 2 hits gives 204 / 4 = 51.
        auto mean = [count](int64_t sum) { return int32_t((count + 2 * sum) / (2 * count)); };
        work.groups.push_back({mean(sx), mean(sy), mean(sw), mean(sh)});
        work.members.push_back(count);
    }
    for (std::size_t g = 0; g < work.groups.size(); ++g) {
        bool dropped = false;
        for (std::size_t e = 0; e < work.groups.size() && !dropped; ++e) {
            // A group is dropped when another group encloses it and has more members than both it
            // and min_neighbours.
            dropped = e != g && work.members[e] > std::max(min_neighbours, work.members[g]) &&
                      encloses(work.groups[e], work.groups[g]);
        }
        if (!dropped) out.push_back(work.groups[g]);
    }
}

} // namespace zyta::cascade
