// A cascade prepared for one scale factor: every feature rectangle scaled and turned into
// four offsets from the window's top-left corner in an integral image, with weights
// normalised by the window's inner area. Evaluating a window is then one tight walk over
// flat tables, and neighbouring windows of a grid row are evaluated side by side in vector
// lanes where enough of them are still in the race.
#pragma once

#include <cstdint>
#include <vector>
#include <zyta/cascade/haar_cascade.h>
#include <zyta/cascade/hit_grouping.h>
#include <zyta/cascade/integral_images.h>
#include <zyta/cascade/scale_plan.h>
#include <zyta/cascade/window_features.h>
#include <zyta/platform_types.h>

namespace zyta::cascade {

// Search region in image pixels (right and bottom exclusive).
using Region = ::RECT;

// One tree of a cascade prepared for one scale. Trees of the common shapes are evaluated
// without branching on the data: a stump (one node, two leaves), a pair (a root with one
// leaf and one child node with two leaves, both nodes evaluated) and a triple (a root whose
// two children are nodes with two leaves each, all three nodes evaluated). Other trees are
// walked node by node.
enum class ScanTreeKind : int32_t { Stump, Pair, Triple, General };
struct ScanTree {
    FeatureTaps node[3];
    // Stump: leaf[0], leaf[1] = left, right. Pair: leaf[0] = the root's own leaf,
    // leaf[1], leaf[2] = the child's left and right leaves. Triple: leaf[0], leaf[1] = the
    // left child's left and right leaves, leaf[2], leaf[3] = the right child's.
    double leaf[4];
    ScanTreeKind kind;
    int32_t child_side; // pair: the root's side (0 left, 1 right) that leads to the child
    int32_t tilted[3];
    int32_t first_node; // general: index of the root in the cascade's node list
    int32_t rects[3];   // rectangles the nodes add up: 2 (a third of weight 0) or 3
};

// How the scan evaluates neighbouring windows side by side: with the widest vector
// instructions the processor has (the default), or with the baseline ones every x86-64
// processor has. Both give the same hits; tests run both.
enum class RowLanes { Widest, Baseline };
void set_row_lanes(RowLanes lanes);

class ScaledCascade {
public:
    // Prepares `cascade` for factor `f` and integral images of row stride `stride`. Returns
    // false for a cascade that cannot be evaluated (window of 2 pixels or less, or sizes so
    // large that they are plainly not a cascade); such a cascade finds nothing.
    bool build(const HaarCascade& cascade, double f, int stride);

    double factor() const { return factor_; }
    int stride() const { return stride_; }
    WindowSize window() const { return window_; }

    // Work lists of a scan, kept by the caller so that scans allocate nothing.
    struct ScanWork {
        std::vector<int32_t> columns;       // x of each column of the grid
        std::vector<int32_t> origins;       // windows still in the race: index of their corner
        std::vector<double> norms;          // and their variance normalisation
        std::vector<double> totals;         // stage sums being added up
        std::vector<int32_t> sparse;        // windows evaluated one by one in a stage pass
        std::vector<int32_t> slots;         // each window's place among the chunks, or -1
        std::vector<int32_t> chunk_origins; // neighbouring windows side by side (row_kernels.h)
        std::vector<int32_t> chunk_parity_origins;
        std::vector<double> chunk_norms;
        std::vector<double> chunk_totals;
        std::vector<int32_t> row_origins; // a whole grid row in chunks (first stage)
        std::vector<int32_t> row_parity_origins;
        std::vector<double> row_norms;
        std::vector<double> row_totals;

        // Room for a scan of up to `windows` windows in grid rows of up to `columns`, so that
        // such scans allocate nothing however many windows pass a stage.
        void reserve(std::size_t windows, std::size_t columns);
    };

    // Scans the windows of this scale whose top-left corner the region allows (see the
    // implementation for the exact grid) and appends every window that passes all stages,
    // in scan order.
    // Builds the set's parity images when this scale reads them.
    void scan(IntegralSet& set, const Region& region, std::vector<HitRect>& hits,
              ScanWork& work) const;

private:
    using Feature = FeatureTaps;
    using Tree = ScanTree;
    using TreeKind = ScanTreeKind;
    struct Node {
        Feature feature;
        int32_t tilted;
        int32_t next[2]; // node to go on with (left, right), or -1 for the leaf value
        double value[2];
    };
    struct Stage {
        int32_t first_tree;
        int32_t tree_count;
        float threshold;
    };

    double stage_sum(const Stage& stage, const int32_t* sum, const int32_t* tilted,
                     double norm) const;
    std::size_t keep_passing(const Stage& stage, const IntegralSet& set, ScanWork& work,
                             std::size_t count, int xs) const;
    void add_sparse(const Stage& stage, const IntegralSet& set, ScanWork& work) const;
    void stage_chunks(const Stage& stage, const IntegralSet& set, int xs, const int32_t* origins,
                      const int32_t* parity_origins, int chunks, const double* norms,
                      double* totals) const;
    double general_tree(const Tree& tree, const int32_t* sum, const int32_t* tilted,
                        double norm) const;

    bool usable_ = false;
    double factor_ = 0;
    int stride_ = 0;
    WindowSize window_;
    double step_ = 2;
    WindowGeometry geometry_; // inner rectangle, weights' area and the corners' extent
    std::vector<Stage> stages_;
    std::vector<Tree> trees_;
    std::vector<Tree> parity_trees_; // the same with corners in the parity images (step 2)
    std::vector<Node> nodes_;
};

} // namespace zyta::cascade
