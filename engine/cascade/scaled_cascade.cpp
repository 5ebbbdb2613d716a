#include "row_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <zyta/cascade/scaled_cascade.h>

namespace zyta::cascade {
namespace {

int32_t round_to_int(double v) {
    return int32_t(std::lround(v));
}

// Rectangles a feature adds up: 2 (a missing third one has weight 0) or 3.
int rect_kind(const float (&w)[3]) {
    return w[2] != 0.0f ? 3 : 2;
}

} // namespace

bool ScaledCascade::build(const HaarCascade& cascade, double f, int stride) {
    factor_ = f;
    stride_ = stride;
    usable_ = false;
    stages_.clear();
    trees_.clear();
    parity_trees_.clear();
    nodes_.clear();
    WindowGeometry& g = geometry_;
    if (!make_window_geometry(cascade.window_width, cascade.window_height, f, stride, g))
        return false;
    window_ = g.window;
    step_ = std::max(2.0, f);
    auto scale = [&](const HaarNode& in, Feature& out) { return scale_feature(in, g, out); };
    // On a grid of every second column, windows side by side read the parity images: the
    // same features with their corners there.
    const bool parity = step_ == 2.0;
    WindowGeometry pg = g;
    pg.parity_half = (stride + 1) / 2;

    for (const HaarStage& stage : cascade.stages) {
        stages_.push_back({int32_t(trees_.size()), int32_t(stage.trees.size()), stage.threshold});
        for (const HaarTree& tree : stage.trees) {
            Tree t{};
            const int32_t count = int32_t(tree.size());
            // Child 1 is the next node; deeper trees name their nodes. Only forward
            // references are followed, so every walk ends.
            std::vector<std::array<int32_t, 2>> next(static_cast<std::size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                for (int side = 0; side < 2; ++side) {
                    int32_t child = side == 0 ? tree[std::size_t(i)].left_node
                                              : tree[std::size_t(i)].right_node;
                    int32_t target = child == 1 ? i + 1 : (child > i ? child : -1);
                    next[std::size_t(i)][std::size_t(side)] =
                        target > 0 && target < count ? target : -1;
                }
            }
            if (count == 0) {
                t.kind = TreeKind::Stump; // no node: adds 0
            } else if (next[0][0] < 0 && next[0][1] < 0) {
                t.kind = TreeKind::Stump;
                if (!scale(tree[0], t.node[0])) return false;
                t.tilted[0] = tree[0].tilted;
                t.leaf[0] = tree[0].left_value;
                t.leaf[1] = tree[0].right_value;
            } else if (count >= 2 && (next[0][0] < 0) != (next[0][1] < 0) &&
                       std::max(next[0][0], next[0][1]) == 1 && next[1][0] < 0 && next[1][1] < 0) {
                t.kind = TreeKind::Pair;
                t.child_side = next[0][0] == 1 ? 0 : 1;
                for (int k = 0; k < 2; ++k) {
                    if (!scale(tree[std::size_t(k)], t.node[k])) return false;
                    t.tilted[k] = tree[std::size_t(k)].tilted;
                }
                t.leaf[0] = t.child_side == 0 ? tree[0].right_value : tree[0].left_value;
                t.leaf[1] = tree[1].left_value;
                t.leaf[2] = tree[1].right_value;
            } else if (count == 3 && next[0][0] == 1 && next[0][1] == 2 && next[1][0] < 0 &&
                       next[1][1] < 0 && next[2][0] < 0 && next[2][1] < 0) {
                t.kind = TreeKind::Triple;
                for (int k = 0; k < 3; ++k) {
                    if (!scale(tree[std::size_t(k)], t.node[k])) return false;
                    t.tilted[k] = tree[std::size_t(k)].tilted;
                }
                t.leaf[0] = tree[1].left_value;
                t.leaf[1] = tree[1].right_value;
                t.leaf[2] = tree[2].left_value;
                t.leaf[3] = tree[2].right_value;
            } else {
                t.kind = TreeKind::General;
                t.first_node = int32_t(nodes_.size());
                for (int32_t i = 0; i < count; ++i) {
                    const HaarNode& in = tree[std::size_t(i)];
                    Node out{};
                    if (!scale(in, out.feature)) return false;
                    out.tilted = in.tilted;
                    out.value[0] = in.left_value;
                    out.value[1] = in.right_value;
                    for (int side = 0; side < 2; ++side) {
                        int32_t n = next[std::size_t(i)][std::size_t(side)];
                        out.next[side] = n < 0 ? -1 : t.first_node + n;
                    }
                    nodes_.push_back(out);
                }
            }
            for (int k = 0; k < 3; ++k) t.rects[k] = rect_kind(t.node[k].weight);
            trees_.push_back(t);
            if (parity) {
                Tree pt = t;
                const int nodes = t.kind == TreeKind::Triple ? 3
                                  : t.kind == TreeKind::Pair ? 2
                                  : t.kind == TreeKind::Stump ? 1
                                                              : 0;
                for (int k = 0; k < nodes && k < count; ++k)
                    scale_feature(tree[std::size_t(k)], pg, pt.node[k]);
                parity_trees_.push_back(pt);
            }
        }
    }
    usable_ = true;
    return true;
}

double ScaledCascade::general_tree(const Tree& tree, const int32_t* sum, const int32_t* tilted,
                                   double norm) const {
    int32_t n = tree.first_node;
    while (true) {
        const Node& node = nodes_[std::size_t(n)];
        const Feature& f = node.feature;
        const double s = feature_sum(node.tilted ? tilted : sum, f);
        const int dir = s < norm * f.threshold ? 0 : 1;
        if (node.next[dir] < 0) return node.value[dir];
        n = node.next[dir];
    }
}

double ScaledCascade::stage_sum(const Stage& stage, const int32_t* sum, const int32_t* tilted,
                                double norm) const {
    double total = 0;
    const Tree* t = trees_.data() + stage.first_tree;
    for (const Tree* end = t + stage.tree_count; t < end; ++t) {
        const Feature& f0 = t->node[0];
        if (t->kind == TreeKind::Pair) {
            const Feature& f1 = t->node[1];
            const double s0 = feature_sum(t->tilted[0] ? tilted : sum, f0);
            const double s1 = feature_sum(t->tilted[1] ? tilted : sum, f1);
            const int d0 = s0 < norm * f0.threshold ? 0 : 1;
            const int d1 = s1 < norm * f1.threshold ? 0 : 1;
            total += t->leaf[(d0 == t->child_side) * (1 + d1)];
        } else if (t->kind == TreeKind::Stump) {
            const double s0 = feature_sum(t->tilted[0] ? tilted : sum, f0);
            total += t->leaf[s0 < norm * f0.threshold ? 0 : 1];
        } else if (t->kind == TreeKind::Triple) {
            const int d0 = feature_sum(t->tilted[0] ? tilted : sum, f0) < norm * f0.threshold ? 0 : 1;
            const Feature& f = t->node[1 + d0];
            const double s = feature_sum(t->tilted[1 + d0] ? tilted : sum, f);
            total += t->leaf[2 * d0 + (s < norm * f.threshold ? 0 : 1)];
        } else {
            total += general_tree(*t, sum, tilted, norm);
        }
    }
    return total;
}

namespace {

// A feature of R rectangles (2 or 3) over one window; the same sums as feature_sum.
template <int R>
inline double rects_sum(const int32_t* p, const int32_t (&c)[3][4], const float (&w)[3]) {
    double s = double(p[c[0][0]] + p[c[0][3]] - p[c[0][1]] - p[c[0][2]]) * w[0];
    s += double(p[c[1][0]] + p[c[1][3]] - p[c[1][1]] - p[c[1][2]]) * w[1];
    if constexpr (R == 3) s += double(p[c[2][0]] + p[c[2][3]] - p[c[2][1]] - p[c[2][2]]) * w[2];
    return s;
}

constexpr int kChunk = row_kernels::kChunk;

// The chunk kernel in use, and how many windows of a chunk must still be in the race for
// the chunk to be evaluated side by side (with fewer, one by one is cheaper; measured on the
// face cascade).
struct ChunkKernel {
    row_kernels::TreeChunks run;
    int min_alive;
};

constexpr ChunkKernel kBaselineKernel{&row_kernels::tree_chunks_baseline, 4};

ChunkKernel widest_kernel() {
#if defined(__x86_64__) || defined(__i386__)
    if (row_kernels::tree_chunks_avx2 && __builtin_cpu_supports("avx2"))
        return {row_kernels::tree_chunks_avx2, 2};
#endif
    return kBaselineKernel;
}

std::atomic<row_kernels::TreeChunks> g_chunk_run{widest_kernel().run};
std::atomic<int> g_chunk_min_alive{widest_kernel().min_alive};

} // namespace

void set_row_lanes(RowLanes lanes) {
    const ChunkKernel k = lanes == RowLanes::Widest ? widest_kernel() : kBaselineKernel;
    g_chunk_run.store(k.run, std::memory_order_relaxed);
    g_chunk_min_alive.store(k.min_alive, std::memory_order_relaxed);
}

// The stage sums of every window of `chunks` chunks of neighbouring windows of grid rows
// into totals[0 .. chunks * kChunk): chunk j's window l has its corner at origins[j] +
// l * xs in the integral images, and, on a grid of every second column (xs = 2), at
// parity_origins[j] + l in the parity images, where the row kernels read it.
void ScaledCascade::stage_chunks(const Stage& stage, const IntegralSet& set, int xs,
                                 const int32_t* origins, const int32_t* parity_origins, int chunks,
                                 const double* norms, double* totals) const {
    std::fill_n(totals, std::size_t(chunks) * kChunk, 0.0);
    const row_kernels::TreeChunks run = g_chunk_run.load(std::memory_order_relaxed);
    const int32_t* sum = set.sum.data();
    const int32_t* tilted = set.tilted.data();
    const bool parity = xs == 2;
    const int32_t* side_sum = parity ? set.parity_sum.data() : sum;
    const int32_t* side_tilted = parity ? set.parity_tilted.data() : tilted;
    const int32_t* side_origins = parity ? parity_origins : origins;
    const Tree* side_trees = (parity ? parity_trees_.data() : trees_.data()) + stage.first_tree;
    for (int32_t i = 0; i < stage.tree_count; ++i) {
        const Tree& t = side_trees[i];
        if (t.kind != TreeKind::General) {
            const int32_t* p[3];
            for (int k = 0; k < 3; ++k) p[k] = t.tilted[k] ? side_tilted : side_sum;
            run(t, p, side_origins, chunks, norms, totals);
            continue;
        }
        for (int j = 0; j < chunks; ++j) {
            for (int l = 0; l < kChunk; ++l) {
                const int32_t o = origins[j] + l * xs;
                const std::size_t slot = std::size_t(j * kChunk + l);
                totals[slot] += general_tree(t, sum + o, tilted + o, norms[slot]);
            }
        }
    }
}

// The stage sums of the windows listed in work.sparse, one window at a time but tree by
// tree over all of them: each window's total still adds its trees' leaves in tree order, so
// it is the same sum as stage_sum gives. The tree's tables stay in registers and cache while
// the windows stream past.
void ScaledCascade::add_sparse(const Stage& stage, const IntegralSet& set, ScanWork& work) const {
    const std::size_t m = work.sparse.size();
    if (m == 0) return;
    const int32_t* idx = work.sparse.data();
    const int32_t* origins = work.origins.data();
    const double* norms = work.norms.data();
    double* totals = work.totals.data();
    for (std::size_t j = 0; j < m; ++j) totals[idx[j]] = 0.0;
    const int32_t* sum = set.sum.data();
    const int32_t* tilted = set.tilted.data();
    const Tree* t = trees_.data() + stage.first_tree;
    for (const Tree* end = t + stage.tree_count; t < end; ++t) {
        const Tree& tree = *t;
        const int32_t* p0 = tree.tilted[0] ? tilted : sum;
        const int32_t* p1 = tree.tilted[1] ? tilted : sum;
        const Feature& f0 = tree.node[0];
        const Feature& f1 = tree.node[1];
        auto each = [&](auto&& leaf_of) {
            for (std::size_t j = 0; j < m; ++j) {
                const int32_t i = idx[j];
                totals[i] += leaf_of(origins[i], norms[i]);
            }
        };
        auto pair = [&](auto r0, auto r1) {
            const double leaf[3] = {tree.leaf[0], tree.leaf[1], tree.leaf[2]};
            const int side = tree.child_side;
            each([&](int32_t o, double norm) {
                const int d0 = rects_sum<decltype(r0)::value>(p0 + o, f0.corner, f0.weight) <
                                       norm * f0.threshold
                                   ? 0
                                   : 1;
                const int d1 = rects_sum<decltype(r1)::value>(p1 + o, f1.corner, f1.weight) <
                                       norm * f1.threshold
                                   ? 0
                                   : 1;
                return leaf[(d0 == side) * (1 + d1)];
            });
        };
        using Two = std::integral_constant<int, 2>;
        using Three = std::integral_constant<int, 3>;
        switch (tree.kind) {
        case TreeKind::Pair:
            switch (tree.rects[0] * 4 + tree.rects[1]) {
            case 2 * 4 + 2:
                pair(Two{}, Two{});
                break;
            case 2 * 4 + 3:
                pair(Two{}, Three{});
                break;
            case 3 * 4 + 2:
                pair(Three{}, Two{});
                break;
            default:
                pair(Three{}, Three{});
                break;
            }
            break;
        case TreeKind::Stump:
            each([&](int32_t o, double norm) {
                return tree.leaf[feature_sum(p0 + o, f0) < norm * f0.threshold ? 0 : 1];
            });
            break;
        case TreeKind::Triple: {
            const int32_t* p2 = tree.tilted[2] ? tilted : sum;
            const Feature& f2 = tree.node[2];
            each([&](int32_t o, double norm) {
                if (feature_sum(p0 + o, f0) < norm * f0.threshold)
                    return tree.leaf[feature_sum(p1 + o, f1) < norm * f1.threshold ? 0 : 1];
                return tree.leaf[feature_sum(p2 + o, f2) < norm * f2.threshold ? 2 : 3];
            });
            break;
        }
        case TreeKind::General:
            each([&](int32_t o, double norm) {
                return general_tree(tree, sum + o, tilted + o, norm);
            });
            break;
        }
    }
}

void ScaledCascade::ScanWork::reserve(std::size_t windows, std::size_t grid_columns) {
    const std::size_t row_chunks = (grid_columns + kChunk - 1) / kChunk;
    columns.reserve(grid_columns);
    origins.reserve(windows + 1024); // grown in steps of 1024
    norms.reserve(windows + 1024);
    totals.reserve(windows);
    sparse.reserve(windows);
    slots.reserve(windows);
    chunk_origins.reserve(windows);
    chunk_parity_origins.reserve(windows);
    chunk_norms.reserve(windows * kChunk);
    chunk_totals.reserve(windows * kChunk);
    row_origins.reserve(row_chunks);
    row_parity_origins.reserve(row_chunks);
    row_norms.reserve(row_chunks * kChunk);
    row_totals.reserve(row_chunks * kChunk);
}

// Keeps the first `count` windows of the work lists that pass `stage`, in order; returns
// how many. The windows come in grid rows (`xs` pixels between grid columns, or 1 where the
// grid is irregular). Along each row, a survivor with enough others among the kChunk places
// from it on starts a chunk, evaluated side by side; the other windows go one by one.
std::size_t ScaledCascade::keep_passing(const Stage& stage, const IntegralSet& set, ScanWork& work,
                                        std::size_t count, int xs) const {
    if (work.totals.size() < count) {
        work.totals.resize(count);
        work.slots.resize(count);
    }
    if (work.chunk_origins.size() < count) {
        work.chunk_origins.resize(count);
        work.chunk_parity_origins.resize(count);
        work.chunk_norms.resize(count * kChunk);
        work.chunk_totals.resize(count * kChunk);
    }
    work.sparse.clear();
    const int min_alive = g_chunk_min_alive.load(std::memory_order_relaxed);
    const int32_t* origins = work.origins.data();
    const int32_t stride = set.stride;
    const int shift = xs == 2 ? 1 : 0; // (origin difference) / xs
    int chunks = 0;
    for (std::size_t i0 = 0; i0 < count;) {
        const int32_t row_begin = origins[i0] / stride * stride;
        const int32_t row_end = row_begin + stride;
        std::size_t i1 = i0 + 1;
        while (i1 < count && origins[i1] < row_end) ++i1;
        for (std::size_t j = i0; j < i1;) {
            const int32_t start = origins[j];
            std::size_t k = j + 1;
            while (k < i1 && origins[k] < start + kChunk * xs) ++k;
            if (int(k - j) < min_alive) {
                work.sparse.push_back(int32_t(j));
                work.slots[j] = -1;
                ++j;
                continue;
            }
            double* norms = work.chunk_norms.data() + std::size_t(chunks) * kChunk;
            std::fill_n(norms, kChunk, 1.0);
            for (; j < k; ++j) {
                const int32_t slot = chunks * kChunk + ((origins[j] - start) >> shift);
                work.chunk_norms[std::size_t(slot)] = work.norms[j];
                work.slots[j] = slot;
            }
            work.chunk_origins[std::size_t(chunks)] = start;
            work.chunk_parity_origins[std::size_t(chunks)] = row_begin + (start - row_begin) / 2;
            ++chunks;
        }
        i0 = i1;
    }
    if (chunks > 0)
        stage_chunks(stage, set, xs, work.chunk_origins.data(), work.chunk_parity_origins.data(),
                     chunks, work.chunk_norms.data(), work.chunk_totals.data());
    add_sparse(stage, set, work);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t slot = work.slots[i];
        const double total = slot >= 0 ? work.chunk_totals[std::size_t(slot)] : work.totals[i];
        if (!(total >= stage.threshold)) continue;
        work.origins[kept] = work.origins[i];
        work.norms[kept] = work.norms[i];
        ++kept;
    }
    return kept;
}

// The grid: step = max(2, f); rows r from trunc(top / step) while
// r < trunc(trunc(bottom / step) - h / step), columns likewise, the window's corner at
// (round(c step), round(r step)). A window that fails the first stage makes the scan skip
// the next column.
//
// The first stage decides which windows are visited. Where the grid's columns are every
// second pixel (factors up to 2) it runs over each row's windows side by side, and the walk
// with its skips then reads the results; on the coarser grids it runs window by window in
// scan order. The windows that pass it then go through the later stages one stage at a
// time, which keeps each stage's tables hot. Each window meets exactly the arithmetic it
// would meet alone, so the hits are the same.
void ScaledCascade::scan(IntegralSet& set, const Region& region, std::vector<HitRect>& hits,
                         ScanWork& work) const {
    if (!usable_) return;
    const double step = step_;
    const int w = window_.width;
    const int h = window_.height;
    const int r0 = int(region.top / step);
    const int r1 = int(double(int(region.bottom / step)) - h / step);
    const int c0 = int(region.left / step);
    const int c1 = int(double(int(region.right / step)) - w / step);
    if (r0 >= r1 || c0 >= c1) return;

    // Windows whose corners would leave the integral image (only a malformed cascade or a
    // region beyond the image gets there) are not evaluated. The columns that stay form one
    // run [ca, cb).
    const int x_lo = -geometry_.min_dx, x_hi = set.width - geometry_.max_dx;
    const int y_lo = -geometry_.min_dy, y_hi = set.height - geometry_.max_dy;
    work.columns.resize(std::size_t(c1 - c0));
    int ca = c1, cb = c1;
    for (int c = c0; c < c1; ++c) {
        const int x = round_to_int(c * step);
        work.columns[std::size_t(c - c0)] = x;
        if (x >= x_lo && ca == c1) ca = c;
        if (x > x_hi && cb == c1) cb = c;
    }
    const int n = cb - ca;
    if (n <= 0) return;
    // Every second pixel exactly: step is 2 and column c lies at x = 2c.
    const int xs = step == 2.0 ? 2 : 1;
    if (xs == 2) build_parity_columns(set);

    const int stride = set.stride;
    const Stage& first = stages_.front();
    std::size_t count = 0;
    auto keep = [&](int32_t origin, double norm) {
        if (work.origins.size() <= count) {
            work.origins.resize(count + 1024);
            work.norms.resize(count + 1024);
        }
        work.origins[count] = origin;
        work.norms[count] = norm;
        ++count;
    };
    // Side by side, one grid row is (n + kChunk - 1) / kChunk chunks.
    const int row_chunks = (n + kChunk - 1) / kChunk;
    if (xs == 2) {
        const std::size_t lanes = std::size_t(row_chunks) * kChunk;
        if (work.row_origins.size() < std::size_t(row_chunks)) {
            work.row_origins.resize(std::size_t(row_chunks));
            work.row_parity_origins.resize(std::size_t(row_chunks));
        }
        if (work.row_norms.size() < lanes) {
            work.row_norms.resize(lanes);
            work.row_totals.resize(lanes);
        }
        std::fill_n(work.row_norms.begin(), lanes, 1.0);
    }
    for (int r = r0; r < r1; ++r) {
        const int y = round_to_int(r * step);
        if (y < y_lo || y > y_hi) continue;
        const int32_t row = y * stride;
        if (xs == 2) {
            const int32_t origin = row + 2 * ca;
            double* norms = work.row_norms.data();
            for (int k = 0; k < n; ++k) norms[k] = window_norm(set, origin + 2 * k, geometry_);
            for (int j = 0; j < row_chunks; ++j) {
                work.row_origins[std::size_t(j)] = origin + 2 * kChunk * j;
                work.row_parity_origins[std::size_t(j)] = row + ca + kChunk * j;
            }
            stage_chunks(first, set, 2, work.row_origins.data(), work.row_parity_origins.data(),
                         row_chunks, norms, work.row_totals.data());
            for (int c = ca; c < cb;) {
                const int k = c - ca;
                if (work.row_totals[std::size_t(k)] >= first.threshold) {
                    keep(origin + 2 * k, norms[k]);
                    c += 1;
                } else {
                    c += 2;
                }
            }
            continue;
        }
        for (int c = ca; c < cb;) {
            const int32_t origin = row + work.columns[std::size_t(c - c0)];
            const int32_t* sum = set.sum.data() + origin;
            const double norm = window_norm(set, origin, geometry_);
            if (stage_sum(first, sum, set.tilted.data() + origin, norm) >= first.threshold) {
                keep(origin, norm);
                c += 1;
            } else {
                c += 2;
            }
        }
    }
    for (std::size_t s = 1; s < stages_.size() && count > 0; ++s)
        count = keep_passing(stages_[s], set, work, count, xs);
    for (std::size_t i = 0; i < count; ++i)
        hits.push_back({work.origins[i] % stride, work.origins[i] / stride, w, h});
}

} // namespace zyta::cascade
