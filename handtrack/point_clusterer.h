// The point clusterer: turns depth samples into 3D points in millimetres, keeps the points that
// have enough neighbours at their depth (grouping), and collects the kept points into small
// cubes (cells). The tracker uses it with three parameter sets: normal mode, near mode, and the
// fingertip-like near points.
#pragma once

#include "depth_sample.h"
#include "tracker_records.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zyta::handtrack {

struct ClusterParams {
    int cell_size = 40;          // millimetres
    int min_hits = 0;            // hits a cell needs to count as valid
    int neighbour_distance = 50; // millimetres (near grouping)
    int min_neighbours = 30;     // more than this many neighbours keep a point (near grouping)
    int depth_limit = 9999;      // millimetres
    int depth_span = 400;        // points deeper than the first kept one plus this are not grouped
    int step = 4;                // grid pixels between the points cut from a run

    static ClusterParams normal(float scale);
    static ClusterParams near_mode(int near_range, float scale);
    static ClusterParams near_points(int near_range);
};

// The sort order of samples: nearer first (larger disparity); equal disparities by smaller
// vertical millimetres, then smaller absolute lateral millimetres (then row and column, which
// only makes ties reproducible).
bool nearer_first(const DepthSample& a, const DepthSample& b);
void sort_nearest_first(std::span<DepthSample> samples);

// The same sort for every frame: orders packed keys and moves each 48-byte record once. Keeps
// its buffers, so sorting up to the capacity given allocates nothing.
class NearestFirstSorter {
public:
    explicit NearestFirstSorter(std::size_t capacity);
    void sort(std::vector<DepthSample>& samples);

private:
    struct Key {
        uint64_t key;
        uint32_t index;
    };
    std::vector<Key> keys_;
    std::vector<DepthSample> scratch_;
};

class PointClusterer {
public:
    enum class Grouping { Normal, Near };

    PointClusterer();

    void set_params(const ClusterParams& params) { params_ = params; }
    const ClusterParams& params() const { return params_; }

    // Cuts every sample at least `min_distance` mm away into length / step points, gives them
    // millimetres, and groups them. The samples must be in sort order.
    void build_points(std::span<const DepthSample> samples, int min_distance, Grouping grouping);

    // Groups the input points (already in input_points()): `sort` sorts them first.
    void group_near(bool sort);
    void group_normal();

    // Collects the accepted points into cells of the current cell size and minimum hits: stops
    // `span` mm behind the first valid cell or once `max_valid` cells are valid.
    void group_cells(int span, int max_valid);

    std::vector<DepthSample>& input_points() { return input_; }
    const std::vector<DepthSample>& accepted() const { return accepted_; }
    const std::vector<DepthCell>& cells() const { return cells_; }
    int valid_cells() const { return valid_count_; }
    // Bounding box of the accepted points on the grid (inclusive maximum); all 0 when none.
    const RECT& bounding_box() const { return box_; }

private:
    struct Band {
        int neighbour_distance;
        int needed; // more than this many neighbours
    };
    void group(const Band* bands, bool banded);
    bool has_neighbours(std::size_t i, const Band& band);
    void index_blocks();
    int count_in_block(std::size_t block, std::size_t i, int distance, int needed, int count);
    void accept(DepthSample& p);

    ClusterParams params_;
    std::vector<DepthSample> input_;
    std::vector<DepthSample> accepted_;
    std::vector<DepthCell> cells_;
    NearestFirstSorter sorter_;
    // The input points in blocks of one depth, ordered by vertical millimetres within: where
    // each block starts, and each point's block (see has_neighbours).
    std::vector<uint32_t> block_start_;
    std::vector<uint32_t> block_of_;
    int valid_count_ = 0;
    RECT box_{};
    bool box_started_ = false;
};

} // namespace zyta::handtrack
