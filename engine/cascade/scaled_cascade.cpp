#include <algorithm>
#include <array>
#include <cmath>
#include <zyta/cascade/scaled_cascade.h>

namespace zyta::cascade {
namespace {

// Base windows and rectangles beyond this many pixels are not cascades; refusing them keeps
// every product below far from overflow.
constexpr int32_t kMaxCoordinate = 1 << 16;

bool sane(int32_t v) {
    return v > -kMaxCoordinate && v < kMaxCoordinate;
}

int32_t round_to_int(double v) {
    return int32_t(std::lround(v));
}

} // namespace

void ScaledCascade::add_corner(int dx, int dy) {
    min_dx_ = std::min(min_dx_, dx);
    max_dx_ = std::max(max_dx_, dx);
    min_dy_ = std::min(min_dy_, dy);
    max_dy_ = std::max(max_dy_, dy);
}

bool ScaledCascade::build(const HaarCascade& cascade, double f, int stride) {
    factor_ = f;
    stride_ = stride;
    usable_ = false;
    stages_.clear();
    trees_.clear();
    nodes_.clear();
    const int32_t W = cascade.window_width;
    const int32_t H = cascade.window_height;
    if (W <= 2 || H <= 2 || W >= kMaxCoordinate || H >= kMaxCoordinate) return false;

    window_ = scaled_window({W, H}, f);
    step_ = std::max(2.0, f);
    const int inset = round_to_int(f);
    const int inner_w = round_to_int((W - 2) * f);
    const int inner_h = round_to_int((H - 2) * f);
    if (inner_w <= 0 || inner_h <= 0) return false;
    inverse_area_ = 1.0 / (double(inner_h) * double(inner_w));
    min_dx_ = max_dx_ = min_dy_ = max_dy_ = 0;
    auto offset = [&](int dx, int dy) {
        add_corner(dx, dy);
        // Only used when the corner lies inside the image, where it fits.
        return int32_t(int64_t(dy) * stride + dx);
    };
    inner_[0] = offset(inset, inset);
    inner_[1] = offset(inset + inner_w, inset);
    inner_[2] = offset(inset, inset + inner_h);
    inner_[3] = offset(inset + inner_w, inset + inner_h);

    // Scales one node's rectangles: corners in the upright or tilted integral image, weights
    // over the inner area (halved for tilted features), the first weight balancing the
    // others over the scaled areas so that a flat window gives 0 whatever rounding did.
    auto scale_feature = [&](const HaarNode& in, Feature& out) {
        out = Feature{};
        out.threshold = in.threshold;
        double weight_sum = 0; // over rectangles 1..: area x weight
        double area0 = 0;
        for (int k = 0; k < in.rect_count; ++k) {
            const HaarRect& r = in.rects[std::size_t(k)];
            if (!sane(r.x) || !sane(r.y) || !sane(r.width) || !sane(r.height)) return false;
            const int x = round_to_int(r.x * f);
            const int y = round_to_int(r.y * f);
            const int w = round_to_int(r.width * f);
            const int h = round_to_int(r.height * f);
            int32_t* c = out.corner[k];
            if (in.tilted) {
                c[0] = offset(x, y);
                c[1] = offset(x - h, y + h);
                c[2] = offset(x + w, y + w);
                c[3] = offset(x + w - h, y + w + h);
            } else {
                c[0] = offset(x, y);
                c[1] = offset(x + w, y);
                c[2] = offset(x, y + h);
                c[3] = offset(x + w, y + h);
            }
            double weight = double(in.weights[std::size_t(k)]) * inverse_area_;
            if (in.tilted) weight *= 0.5;
            out.weight[k] = float(weight);
            if (k == 0)
                area0 = double(w) * double(h);
            else
                weight_sum += double(w) * double(h) * double(out.weight[k]);
        }
        if (in.rect_count > 0) out.weight[0] = area0 != 0 ? float(-weight_sum / area0) : 0.0f;
        return true;
    };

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
                if (!scale_feature(tree[0], t.node[0])) return false;
                t.tilted[0] = tree[0].tilted;
                t.leaf[0] = tree[0].left_value;
                t.leaf[1] = tree[0].right_value;
            } else if (count >= 2 && (next[0][0] < 0) != (next[0][1] < 0) &&
                       std::max(next[0][0], next[0][1]) == 1 && next[1][0] < 0 && next[1][1] < 0) {
                t.kind = TreeKind::Pair;
                t.child_side = next[0][0] == 1 ? 0 : 1;
                for (int k = 0; k < 2; ++k) {
                    if (!scale_feature(tree[std::size_t(k)], t.node[k])) return false;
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
                    if (!scale_feature(in, out.feature)) return false;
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

namespace {

// Sum of a feature's weighted rectangles; the rectangles are added in order, as doubles.
inline double feature_sum(const int32_t* p, const int32_t (&c)[3][4], const float (&w)[3]) {
    double s = double(p[c[0][0]] + p[c[0][3]] - p[c[0][1]] - p[c[0][2]]) * w[0];
    s += double(p[c[1][0]] + p[c[1][3]] - p[c[1][1]] - p[c[1][2]]) * w[1];
    if (w[2] != 0.0f) s += double(p[c[2][0]] + p[c[2][3]] - p[c[2][1]] - p[c[2][2]]) * w[2];
    return s;
}

} // namespace

double ScaledCascade::general_tree(const Tree& tree, const int32_t* sum, const int32_t* tilted,
                                   double norm) const {
    int32_t n = tree.first_node;
    while (true) {
        const Node& node = nodes_[std::size_t(n)];
        const Feature& f = node.feature;
        const double s = feature_sum(node.tilted ? tilted : sum, f.corner, f.weight);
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
            const double s0 = feature_sum(t->tilted[0] ? tilted : sum, f0.corner, f0.weight);
            const double s1 = feature_sum(t->tilted[1] ? tilted : sum, f1.corner, f1.weight);
            const int d0 = s0 < norm * f0.threshold ? 0 : 1;
            const int d1 = s1 < norm * f1.threshold ? 0 : 1;
            total += t->leaf[(d0 == t->child_side) * (1 + d1)];
        } else if (t->kind == TreeKind::Stump) {
            const double s0 = feature_sum(t->tilted[0] ? tilted : sum, f0.corner, f0.weight);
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
                const double s0 = feature_sum(t->tilted[0] ? tilted : sum, f0.corner, f0.weight);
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
    const int x_lo = -min_dx_, x_hi = set.width - max_dx_;
    const int y_lo = -min_dy_, y_hi = set.height - max_dy_;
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
            const double* sq = set.squared.data() + origin;
            const double mean =
                double(sum[inner_[0]] + sum[inner_[3]] - sum[inner_[1]] - sum[inner_[2]]) *
                inverse_area_;
            const double variance =
                (sq[inner_[0]] + sq[inner_[3]] - sq[inner_[1]] - sq[inner_[2]]) * inverse_area_ -
                mean * mean;
            const double norm = variance > 0 ? std::sqrt(variance) : 1.0;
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
