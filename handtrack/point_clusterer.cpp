#include "point_clusterer.h"

#include <algorithm>
#include <cstdlib>

namespace zyta::handtrack {
namespace {

// The most points one frame can give: every second pixel of the grid (near points).
constexpr std::size_t kMaxPoints = std::size_t(kTrackerWidth / 2) * (kTrackerHeight / 2);

// Normal grouping: the neighbour distance (mm) and the neighbours needed grow with the depth,
// because the 4-pixel grid samples a far surface more sparsely. Points from 2000 mm on are
// kept without a test.
constexpr int kBandCount = 5;
constexpr int kBandLimits[kBandCount] = {500, 700, 1200, 1600, 2000}; // upper bounds, mm

int floor_to_multiple(int value, int size) {
    const int q = value / size;
    return (value % size != 0 && value < 0 ? q - 1 : q) * size;
}

} // namespace

ClusterParams ClusterParams::normal(float scale) {
    return {40, 0, 50, 30, 9999, 400, int(scale)};
}

ClusterParams ClusterParams::near_mode(int near_range, float scale) {
    return {30, 0, 10, 2, near_range + 100, 200, int(scale)};
}

ClusterParams ClusterParams::near_points(int near_range) {
    return {6, 4, 10, 16, near_range + 100, 200, 2};
}

bool nearer_first(const DepthSample& a, const DepthSample& b) {
    if (a.disparity != b.disparity) return a.disparity > b.disparity;
    if (a.vertical != b.vertical) return a.vertical < b.vertical;
    const int la = std::abs(a.lateral), lb = std::abs(b.lateral);
    if (la != lb) return la < lb;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
}

void sort_nearest_first(std::span<DepthSample> samples) {
    std::sort(samples.begin(), samples.end(),
              [](const DepthSample& a, const DepthSample& b) { return nearer_first(a, b); });
}

NearestFirstSorter::NearestFirstSorter(std::size_t capacity) {
    keys_.reserve(capacity);
    scratch_.reserve(capacity);
}

// Key bits, most significant first: 255 - disparity (8), vertical + 32768 (16), |lateral|
// (16), row (12), column (12). Samples whose fields do not fit are sorted by the comparator.
void NearestFirstSorter::sort(std::vector<DepthSample>& samples) {
    keys_.clear();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const DepthSample& s = samples[i];
        const int lateral = std::abs(s.lateral), vertical = s.vertical + 32768;
        if (s.disparity < 0 || s.disparity > 255 || vertical < 0 || vertical > 65535 ||
            lateral > 65535 || s.y < 0 || s.y > 4095 || s.x < 0 || s.x > 4095) {
            sort_nearest_first(samples);
            return;
        }
        const uint64_t key = uint64_t(255 - s.disparity) << 56 | uint64_t(vertical) << 40 |
                             uint64_t(lateral) << 24 | uint64_t(s.y) << 12 | uint64_t(s.x);
        keys_.push_back({key, uint32_t(i)});
    }
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
    scratch_.clear();
    for (const Key& k : keys_) scratch_.push_back(samples[k.index]);
    samples.swap(scratch_);
}

PointClusterer::PointClusterer() : sorter_(kMaxPoints) {
    input_.reserve(kMaxPoints);
    accepted_.reserve(kMaxPoints);
    cells_.reserve(kMaxPoints);
    block_start_.reserve(kMaxPoints + 1);
    block_of_.reserve(kMaxPoints);
}

void PointClusterer::build_points(std::span<const DepthSample> samples, int min_distance,
                                  Grouping grouping) {
    input_.clear();
    accepted_.clear();
    cells_.clear();
    valid_count_ = 0;
    const int step = std::max(1, params_.step);
    for (const DepthSample& s : samples) {
        if (s.distance < min_distance) continue;
        const int pieces = s.length / step;
        DepthSample piece = s;
        piece.vertical = pixel_to_mm(s.y, kTrackerHeight / 2, s.distance);
        for (int i = 0; i < pieces; ++i) {
            piece.x = s.x + i * step;
            piece.lateral = pixel_to_mm(piece.x, kTrackerWidth / 2, s.distance);
            input_.push_back(piece);
        }
    }
    if (grouping == Grouping::Normal) {
        group_normal();
    } else {
        group_near(false);
    }
}

void PointClusterer::group_normal() {
    static constexpr Band kBands[kBandCount] = {{10, 4}, {40, 6}, {120, 11}, {200, 21}, {300, 10}};
    group(kBands, true);
}

void PointClusterer::group_near(bool sort) {
    if (sort) sorter_.sort(input_);
    const Band band{params_.neighbour_distance, params_.min_neighbours};
    group(&band, false);
}

// Walks the points nearest first. The first kept point sets the depth d0; nothing deeper than
// d0 + depth span is looked at. A point that is not kept is marked rejected (disparity 1), so
// later points no longer count it as a neighbour.
void PointClusterer::group(const Band* bands, bool banded) {
    index_blocks();
    accepted_.clear();
    box_ = RECT{};
    box_started_ = false;
    int band = 0;
    bool have_first = false;
    int first_depth = 0;
    for (std::size_t i = 0; i < input_.size(); ++i) {
        DepthSample& p = input_[i];
        if (have_first && p.distance > first_depth + params_.depth_span) break;
        bool keep = false;
        if (banded) {
            while (band < kBandCount && p.distance >= kBandLimits[band]) ++band;
            keep = band == kBandCount || has_neighbours(i, bands[band]);
        } else {
            keep = has_neighbours(i, bands[0]);
        }
        if (!keep) {
            p.disparity = 1;
            continue;
        }
        accept(p);
        if (!have_first) {
            have_first = true;
            first_depth = p.distance;
        }
    }
}

// Counts the points at about the same depth that lie within the neighbour distance laterally
// and vertically: walking forward from the point, then backward, each walk ending at the first
// point whose depth differs by more than the neighbour distance. Points of one block share
// their depth, so the walks go block by block, and within a block only over the stretch in
// vertical reach.
bool PointClusterer::has_neighbours(std::size_t i, const Band& band) {
    const int d = band.neighbour_distance;
    const int distance = input_[i].distance;
    const std::size_t home = block_of_[i];
    const std::size_t blocks = block_start_.size() - 1;
    int count = 0;
    for (std::size_t b = home; b < blocks; ++b) {
        if (std::abs(input_[block_start_[b]].distance - distance) > d) break;
        count = count_in_block(b, i, d, band.needed, count);
        if (count > band.needed) return true;
    }
    for (std::size_t b = home; b-- > 0;) {
        if (std::abs(input_[block_start_[b]].distance - distance) > d) break;
        count = count_in_block(b, i, d, band.needed, count);
        if (count > band.needed) return true;
    }
    return false;
}

int PointClusterer::count_in_block(std::size_t block, std::size_t i, int distance, int needed,
                                   int count) {
    const DepthSample& p = input_[i];
    const auto first = input_.begin() + block_start_[block];
    const auto last = input_.begin() + block_start_[block + 1];
    auto q = std::partition_point(
        first, last, [&](const DepthSample& s) { return s.vertical <= p.vertical - distance; });
    for (; q != last && q->vertical < p.vertical + distance; ++q) {
        if (q->disparity > 1 && std::abs(q->lateral - p.lateral) < distance &&
            std::size_t(q - input_.begin()) != i && ++count > needed)
            return count;
    }
    return count;
}

// Splits the input into blocks: runs of points with the same disparity and distance (a rejected
// point keeps its distance) and non-decreasing vertical millimetres, as sorted input gives.
void PointClusterer::index_blocks() {
    block_start_.clear();
    block_of_.clear();
    for (std::size_t i = 0; i < input_.size(); ++i) {
        const DepthSample& p = input_[i];
        if (i == 0 || p.disparity != input_[i - 1].disparity ||
            p.distance != input_[i - 1].distance || p.vertical < input_[i - 1].vertical)
            block_start_.push_back(uint32_t(i));
        block_of_.push_back(uint32_t(block_start_.size() - 1));
    }
    block_start_.push_back(uint32_t(input_.size()));
}

void PointClusterer::accept(DepthSample& p) {
    accepted_.push_back(p);
    if (!box_started_) {
        box_ = {p.x, p.y, p.x, p.y};
        box_started_ = true;
        return;
    }
    box_.left = std::min(box_.left, p.x);
    box_.top = std::min(box_.top, p.y);
    box_.right = std::max(box_.right, p.x);
    box_.bottom = std::max(box_.bottom, p.y);
}

// Cells are cubes of the cell size on a fixed millimetre lattice. A point joins the newest cell
// that contains it (only cells in the newest cell's depth slice can); otherwise it starts a
// cell. Points come nearest first, so cells are created in depth order.
void PointClusterer::group_cells(int span, int max_valid) {
    cells_.clear();
    valid_count_ = 0;
    const int g = std::max(1, params_.cell_size);
    const float size = float(g);
    const int needed = params_.min_hits;
    bool have_first = false;
    float first_depth = 0;
    bool depth_ordered = true; // cells so far were created in non-decreasing depth
    auto count_valid = [&](DepthCell& c) {
        c.valid = 1;
        ++valid_count_;
        if (!have_first) {
            have_first = true;
            first_depth = cells_.back().z0;
        }
    };
    for (const DepthSample& p : accepted_) {
        if (p.disparity <= 1) continue;
        const float x = float(p.lateral), y = float(p.vertical), z = float(p.distance);
        if (have_first && z > first_depth + float(span)) break;
        bool joined = false;
        if (!cells_.empty() && z < cells_.back().z0 + size) {
            for (auto c = cells_.rbegin(); c != cells_.rend(); ++c) {
                if (depth_ordered && c->z0 + size <= z) break; // older cells lie nearer still
                if (c->z0 <= z && z < c->z0 + size && c->x0 <= x && x < c->x0 + size &&
                    c->y0 <= y && y < c->y0 + size) {
                    ++c->hits;
                    c->sum_x += x;
                    c->sum_y += y;
                    c->sum_z += z;
                    if (c->hits >= needed && !c->valid) count_valid(*c);
                    joined = true;
                    break;
                }
            }
        }
        if (!joined) {
            DepthCell cell{};
            cell.x0 = float(floor_to_multiple(p.lateral, g));
            cell.y0 = float(floor_to_multiple(p.vertical, g));
            cell.z0 = float(floor_to_multiple(p.distance, g));
            cell.sum_x = x;
            cell.sum_y = y;
            cell.sum_z = z;
            cell.index = int32_t(cells_.size());
            cell.hits = 1;
            cell.luma = uint8_t(p.luma);
            if (!cells_.empty() && cell.z0 < cells_.back().z0) depth_ordered = false;
            cells_.push_back(cell);
            if (needed < 2) count_valid(cells_.back());
        }
        if (valid_count_ >= max_valid) break;
    }
}

} // namespace zyta::handtrack
