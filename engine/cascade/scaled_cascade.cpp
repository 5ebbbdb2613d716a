#include <algorithm>
#include <array>
#include <cmath>
#include <zyta/cascade/scaled_cascade.h>

namespace zyta::cascade {
namespace {

int32_t round_to_int(double v) {
    return int32_t(std::lround(v));
}

} // namespace

bool ScaledCascade::build(const HaarCascade& cascade, double f, int stride) {
    factor_ = f;
    stride_ = stride;
    usable_ = false;
    stages_.clear();
    trees_.clear();
    nodes_.clear();
    WindowGeometry& g = geometry_;
    if (!make_window_geometry(cascade.window_width, cascade.window_height, f, stride, g))
        return false;
    window_ = g.window;
    step_ = std::max(2.0, f);
    auto scale = [&](const HaarNode& in, Feature& out) { return scale_feature(in, g, out); };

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
            trees_.push_back(t);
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
        } else {
            total += general_tree(*t, sum, tilted, norm);
        }
    }
    return total;
}

// Keeps the first `count` windows of the work lists that pass `stage`, in order; returns
// how many.
namespace {

// A feature of R rectangles (2 or 3) over one window; the same sums as feature_sum.
template <int R>
inline double rects_sum(const int32_t* p, const int32_t (&c)[3][4], const float (&w)[3]) {
    double s = double(p[c[0][0]] + p[c[0][3]] - p[c[0][1]] - p[c[0][2]]) * w[0];
    s += double(p[c[1][0]] + p[c[1][3]] - p[c[1][1]] - p[c[1][2]]) * w[1];
    if constexpr (R == 3) s += double(p[c[2][0]] + p[c[2][3]] - p[c[2][1]] - p[c[2][2]]) * w[2];
    return s;
}

int rect_kind(const float (&w)[3]) {
    return w[2] != 0.0f ? 3 : 2;
}

} // namespace

// Adds one pair tree's leaf to every window's total. The tree's tables stay in registers
// and cache while the windows stream past.
template <int R0, int R1>
void ScaledCascade::add_pair(const Tree& t, const IntegralSet& set, ScanWork& work,
                             std::size_t count) const {
    const Feature& f0 = t.node[0];
    const Feature& f1 = t.node[1];
    const int32_t* p0 = t.tilted[0] ? set.tilted.data() : set.sum.data();
    const int32_t* p1 = t.tilted[1] ? set.tilted.data() : set.sum.data();
    const int side = t.child_side;
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t o = work.origins[i];
        const double norm = work.norms[i];
        const int d0 = rects_sum<R0>(p0 + o, f0.corner, f0.weight) < norm * f0.threshold ? 0 : 1;
        const int d1 = rects_sum<R1>(p1 + o, f1.corner, f1.weight) < norm * f1.threshold ? 0 : 1;
        work.totals[i] += t.leaf[(d0 == side) * (1 + d1)];
    }
}

// Keeps the first `count` windows of the work lists that pass `stage`, in order; returns
// how many. Tree by tree over all windows: each window's total still adds its trees' leaves
// in tree order, so it is the same sum as stage_sum gives.
std::size_t ScaledCascade::keep_passing(const Stage& stage, const IntegralSet& set, ScanWork& work,
                                        std::size_t count) const {
    if (work.totals.size() < count) work.totals.resize(count);
    std::fill_n(work.totals.begin(), count, 0.0);
    const Tree* t = trees_.data() + stage.first_tree;
    for (const Tree* end = t + stage.tree_count; t < end; ++t) {
        if (t->kind == TreeKind::Pair) {
            switch (rect_kind(t->node[0].weight) * 4 + rect_kind(t->node[1].weight)) {
            case 2 * 4 + 2:
                add_pair<2, 2>(*t, set, work, count);
                break;
            case 2 * 4 + 3:
                add_pair<2, 3>(*t, set, work, count);
                break;
            case 3 * 4 + 2:
                add_pair<3, 2>(*t, set, work, count);
                break;
            default:
                add_pair<3, 3>(*t, set, work, count);
                break;
            }
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const int32_t o = work.origins[i];
            const double norm = work.norms[i];
            const int32_t* sum = set.sum.data() + o;
            const int32_t* tilted = set.tilted.data() + o;
            if (t->kind == TreeKind::Stump) {
                const Feature& f0 = t->node[0];
                const double s0 = feature_sum(t->tilted[0] ? tilted : sum, f0);
                work.totals[i] += t->leaf[s0 < norm * f0.threshold ? 0 : 1];
            } else {
                work.totals[i] += general_tree(*t, sum, tilted, norm);
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(work.totals[i] >= stage.threshold)) continue;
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
// The first stage runs window by window in scan order (it decides which windows are
// visited); the windows that pass it then go through the later stages one stage at a time,
// which keeps each stage's tables hot. Each window meets exactly the arithmetic it would meet
// alone, so the hits are the same.
void ScaledCascade::scan(const IntegralSet& set, const Region& region, std::vector<HitRect>& hits,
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
    // region beyond the image gets there) are not evaluated.
    const int x_lo = -geometry_.min_dx, x_hi = set.width - geometry_.max_dx;
    const int y_lo = -geometry_.min_dy, y_hi = set.height - geometry_.max_dy;
    work.columns.resize(std::size_t(c1 - c0));
    for (int c = c0; c < c1; ++c) work.columns[std::size_t(c - c0)] = round_to_int(c * step);

    const int stride = set.stride;
    const Stage& first = stages_.front();
    std::size_t count = 0;
    for (int r = r0; r < r1; ++r) {
        const int y = round_to_int(r * step);
        if (y < y_lo || y > y_hi) continue;
        for (int c = c0; c < c1;) {
            const int x = work.columns[std::size_t(c - c0)];
            if (x < x_lo || x > x_hi) {
                ++c;
                continue;
            }
            const int32_t origin = y * stride + x;
            const int32_t* sum = set.sum.data() + origin;
            const double norm = window_norm(set, origin, geometry_);
            if (stage_sum(first, sum, set.tilted.data() + origin, norm) >= first.threshold) {
                if (work.origins.size() <= count) {
                    work.origins.resize(count + 1024);
                    work.norms.resize(count + 1024);
                }
                work.origins[count] = origin;
                work.norms[count] = norm;
                ++count;
                c += 1;
            } else {
                c += 2;
            }
        }
    }
    for (std::size_t s = 1; s < stages_.size() && count > 0; ++s)
        count = keep_passing(stages_[s], set, work, count);
    for (std::size_t i = 0; i < count; ++i)
        hits.push_back({work.origins[i] % stride, work.origins[i] / stride, w, h});
}

} // namespace zyta::cascade
