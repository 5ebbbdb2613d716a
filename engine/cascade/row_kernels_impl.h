// The row kernels written once over a lane policy L, included by each file that builds them
// for one instruction set. L gives: kCount lanes; Ints (kCount int32 values) with load (kCount
// values in a row), add and sub; Doubles
// (kCount doubles) with to_doubles, splat, load_doubles, store_doubles, add, mul, less
// (all-ones lanes where a < b, false for NaN like the scalar comparison), flip and select.
//
// Everything here has internal linkage: the files that include it are compiled for
// different processors, and no function of one may stand in for a function of another.
#pragma once

#include "row_kernels.h"

namespace zyta::cascade::row_kernels {
namespace {

// Where kCount windows side by side from `p` on read an integral image.
template <class L>
struct RowSource {
    const int32_t* p;
    [[gnu::always_inline]] typename L::Ints at(int32_t offset) const { return L::load(p + offset); }
};

// One rectangle's sum times its weight: c0 + c3 - c1 - c2 (exact in int32), then as a double
// times the weight as a double.
template <class L, class Src>
[[gnu::always_inline]] inline typename L::Doubles rect(const Src& src, const int32_t (&c)[4],
                                                       float weight) {
    const typename L::Ints s =
        L::sub(L::sub(L::add(src.at(c[0]), src.at(c[3])), src.at(c[1])), src.at(c[2]));
    return L::mul(L::to_doubles(s), L::splat(double(weight)));
}

// A feature of R rectangles (2 or 3), added in order.
template <class L, int R, class Src>
[[gnu::always_inline]] inline typename L::Doubles feature(const Src& src, const FeatureTaps& f) {
    typename L::Doubles s = rect<L>(src, f.corner[0], f.weight[0]);
    s = L::add(s, rect<L>(src, f.corner[1], f.weight[1]));
    if constexpr (R == 3) s = L::add(s, rect<L>(src, f.corner[2], f.weight[2]));
    return s;
}

// `sources(node, k)` gives where windows k .. k + kCount - 1 read node 0 or 1.
template <class L, int R, class Sources>
[[gnu::always_inline]] inline void stump_loop(const ScanTree& t, const Sources& sources,
                                              const double* norms, double* totals, int n) {
    const FeatureTaps& f = t.node[0];
    const auto threshold = L::splat(double(f.threshold));
    const auto left = L::splat(t.leaf[0]);
    const auto right = L::splat(t.leaf[1]);
    for (int k = 0; k < n; k += L::kCount) {
        const auto go_left = L::less(feature<L, R>(sources(0, k), f),
                                     L::mul(L::load_doubles(norms + k), threshold));
        L::store_doubles(totals + k,
                         L::add(L::load_doubles(totals + k), L::select(go_left, left, right)));
    }
}

// The root's own leaf, or the child's left or right leaf when the root leads to the child.
template <class L, int R0, int R1, class Sources>
[[gnu::always_inline]] inline void pair_loop(const ScanTree& t, const Sources& sources,
                                             const double* norms, double* totals, int n) {
    const FeatureTaps& f0 = t.node[0];
    const FeatureTaps& f1 = t.node[1];
    const auto threshold0 = L::splat(double(f0.threshold));
    const auto threshold1 = L::splat(double(f1.threshold));
    const auto own = L::splat(t.leaf[0]);
    const auto child_left = L::splat(t.leaf[1]);
    const auto child_right = L::splat(t.leaf[2]);
    const bool child_on_left = t.child_side == 0;
    for (int k = 0; k < n; k += L::kCount) {
        const auto norm = L::load_doubles(norms + k);
        const auto left0 = L::less(feature<L, R0>(sources(0, k), f0), L::mul(norm, threshold0));
        const auto left1 = L::less(feature<L, R1>(sources(1, k), f1), L::mul(norm, threshold1));
        const auto to_child = child_on_left ? left0 : L::flip(left0);
        const auto leaf = L::select(to_child, L::select(left1, child_left, child_right), own);
        L::store_doubles(totals + k, L::add(L::load_doubles(totals + k), leaf));
    }
}

// The left child's leaf where the root goes left, the right child's otherwise; all three
// nodes are evaluated in every lane.
template <class L, int R0, int R1, int R2, class Sources>
[[gnu::always_inline]] inline void triple_loop(const ScanTree& t, const Sources& sources,
                                               const double* norms, double* totals, int n) {
    const FeatureTaps& f0 = t.node[0];
    const FeatureTaps& f1 = t.node[1];
    const FeatureTaps& f2 = t.node[2];
    const auto threshold0 = L::splat(double(f0.threshold));
    const auto threshold1 = L::splat(double(f1.threshold));
    const auto threshold2 = L::splat(double(f2.threshold));
    const auto leaf0 = L::splat(t.leaf[0]);
    const auto leaf1 = L::splat(t.leaf[1]);
    const auto leaf2 = L::splat(t.leaf[2]);
    const auto leaf3 = L::splat(t.leaf[3]);
    for (int k = 0; k < n; k += L::kCount) {
        const auto norm = L::load_doubles(norms + k);
        const auto left0 = L::less(feature<L, R0>(sources(0, k), f0), L::mul(norm, threshold0));
        const auto left1 = L::less(feature<L, R1>(sources(1, k), f1), L::mul(norm, threshold1));
        const auto left2 = L::less(feature<L, R2>(sources(2, k), f2), L::mul(norm, threshold2));
        const auto leaf = L::select(left0, L::select(left1, leaf0, leaf1),
                                    L::select(left2, leaf2, leaf3));
        L::store_doubles(totals + k, L::add(L::load_doubles(totals + k), leaf));
    }
}

// The triple loop for the rectangle counts of the children, the root's being R0.
template <class L, int R0, class Sources>
void triple_children(const ScanTree& t, const Sources& sources, const double* norms,
                     double* totals, int n) {
    switch (t.rects[1] * 4 + t.rects[2]) {
    case 2 * 4 + 2:
        return triple_loop<L, R0, 2, 2>(t, sources, norms, totals, n);
    case 2 * 4 + 3:
        return triple_loop<L, R0, 2, 3>(t, sources, norms, totals, n);
    case 3 * 4 + 2:
        return triple_loop<L, R0, 3, 2>(t, sources, norms, totals, n);
    default:
        return triple_loop<L, R0, 3, 3>(t, sources, norms, totals, n);
    }
}

template <class L, class Sources>
void tree_loop(const ScanTree& t, const Sources& sources, const double* norms, double* totals,
               int n) {
    if (t.kind == ScanTreeKind::Stump) {
        if (t.rects[0] == 3) return stump_loop<L, 3>(t, sources, norms, totals, n);
        return stump_loop<L, 2>(t, sources, norms, totals, n);
    }
    if (t.kind == ScanTreeKind::Triple) {
        if (t.rects[0] == 3) return triple_children<L, 3>(t, sources, norms, totals, n);
        return triple_children<L, 2>(t, sources, norms, totals, n);
    }
    switch (t.rects[0] * 4 + t.rects[1]) {
    case 2 * 4 + 2:
        return pair_loop<L, 2, 2>(t, sources, norms, totals, n);
    case 2 * 4 + 3:
        return pair_loop<L, 2, 3>(t, sources, norms, totals, n);
    case 3 * 4 + 2:
        return pair_loop<L, 3, 2>(t, sources, norms, totals, n);
    default:
        return pair_loop<L, 3, 3>(t, sources, norms, totals, n);
    }
}

template <class L>
void tree_chunks_with(const ScanTree& t, const int32_t* const (&p)[3], const int32_t* origins,
                      int chunks, const double* norms, double* totals) {
    static_assert(kChunk % L::kCount == 0);
    tree_loop<L>(
        t,
        [&p, origins](int node, int k) {
            return RowSource<L>{p[node] + origins[k / kChunk] + k % kChunk};
        },
        norms, totals, chunks * kChunk);
}

} // namespace
} // namespace zyta::cascade::row_kernels
