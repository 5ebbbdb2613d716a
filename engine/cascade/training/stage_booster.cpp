#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <thread>
#include <zyta/cascade/training/parallel.h>
#include <zyta/cascade/training/stage_booster.h>

namespace zyta::cascade::training {
namespace {

constexpr int kBins = 256;          // values per feature after binning
constexpr std::size_t kEdgeSample = 2048; // samples whose values place the bin edges


struct Samples {
    const SampleSet* set[2]; // 0 negatives, 1 positives
    std::size_t count[2];
    std::size_t total() const { return count[0] + count[1]; }
    // Sample i of all: negatives first.
    std::pair<const SampleSet*, std::size_t> at(std::size_t i) const {
        return i < count[0] ? std::pair{set[0], i} : std::pair{set[1], i - count[0]};
    }
};

// Feature values binned: bins[f * n + i], edges per feature (value < edges[k] is bin <= k).
struct BinnedFeatures {
    std::size_t n = 0;
    std::vector<uint8_t> bins;
    std::vector<std::array<float, kBins - 1>> edges;
    std::vector<int> edge_count;
};

void bin_features(const Samples& s, const std::vector<FeatureTaps>& taps,
                  const std::vector<HaarNode>& nodes, int threads, BinnedFeatures& out) {
    const std::size_t n = s.total();
    out.n = n;
    out.bins.assign(taps.size() * n, 0);
    out.edges.assign(taps.size(), {});
    out.edge_count.assign(taps.size(), 0);
    const std::size_t stride = std::max<std::size_t>(1, n / kEdgeSample);
    parallel_for(taps.size(), threads, [&](int, std::size_t b, std::size_t e) {
        std::vector<float> values(n);
        std::vector<float> sample;
        for (std::size_t f = b; f < e; ++f) {
            const bool tilted = nodes[f].tilted != 0;
            for (std::size_t i = 0; i < n; ++i) {
                auto [set, j] = s.at(i);
                values[i] = float(set->feature_sum(j, taps[f], tilted) / set->norm(j));
            }
            sample.clear();
            for (std::size_t i = 0; i < n; i += stride) sample.push_back(values[i]);
            std::sort(sample.begin(), sample.end());
            // Edges halfway between neighbouring distinct quantiles, so that no value of the
            // subsample sits on an edge.
            auto& edges = out.edges[f];
            int count = 0;
            for (int k = 1; k < kBins; ++k) {
                const std::size_t idx = sample.size() * std::size_t(k) / kBins;
                if (idx == 0 || idx >= sample.size()) continue;
                const float lo = sample[idx - 1], hi = sample[idx];
                if (!(hi > lo)) continue;
                const float edge = lo + (hi - lo) / 2;
                if (count > 0 && !(edge > edges[std::size_t(count - 1)])) continue;
                edges[std::size_t(count++)] = edge;
            }
            out.edge_count[f] = count;
            uint8_t* row = out.bins.data() + f * n;
            const float* first = edges.data();
            for (std::size_t i = 0; i < n; ++i)
                row[i] = uint8_t(std::upper_bound(first, first + count, values[i]) - first);
        }
    });
}

struct Split {
    double score = -1;
    std::size_t feature = 0;
    int bin = 0; // left: bins below this
};

// Best split of one feature: maximises SL^2 / WL + SR^2 / WR (the weighted squared error
// of a regression stump, up to a constant).
Split best_split(const uint8_t* row, std::size_t n, const double* wy, const double* w,
                 int edge_count, double total_wy, double total_w) {
    double hs[kBins] = {}, hw[kBins] = {};
    for (std::size_t i = 0; i < n; ++i) {
        hs[row[i]] += wy[i];
        hw[row[i]] += w[i];
    }
    Split best;
    double sl = 0, wl = 0;
    for (int k = 1; k <= edge_count; ++k) {
        sl += hs[k - 1];
        wl += hw[k - 1];
        const double wr = total_w - wl;
        if (wl <= 1e-12 || wr <= 1e-12) continue;
        const double sr = total_wy - sl;
        const double score = sl * sl / wl + sr * sr / wr;
        if (score > best.score) best = {score, 0, k};
    }
    return best;
}

// The best split of each side of a parent split at once (`side[i]` 0 or 1): one pass over
// the feature's bins fills both sides' histograms.
void best_side_splits(const uint8_t* row, std::size_t n, const double* wy, const double* w,
                      const uint8_t* side, int edge_count, const double (&total_wy)[2],
                      const double (&total_w)[2], Split (&out)[2]) {
    double hs[2][kBins] = {}, hw[2][kBins] = {};
    for (std::size_t i = 0; i < n; ++i) {
        hs[side[i]][row[i]] += wy[i];
        hw[side[i]][row[i]] += w[i];
    }
    for (int d = 0; d < 2; ++d) {
        out[d] = Split{};
        double sl = 0, wl = 0;
        for (int k = 1; k <= edge_count; ++k) {
            sl += hs[d][k - 1];
            wl += hw[d][k - 1];
            const double wr = total_w[d] - wl;
            if (wl <= 1e-12 || wr <= 1e-12) continue;
            const double sr = total_wy[d] - sl;
            const double score = sl * sl / wl + sr * sr / wr;
            if (score > out[d].score) out[d] = {score, 0, k};
        }
    }
}

// The node for a chosen split: the feature with its edge as threshold.
HaarNode split_node(const std::vector<HaarNode>& features, const BinnedFeatures& binned,
                    const Split& sp) {
    HaarNode node = features[sp.feature];
    node.threshold = binned.edges[sp.feature][std::size_t(sp.bin - 1)];
    node.left_node = node.right_node = 0;
    return node;
}

// The engine's decision of `node` on every sample (1: right, feature sum >= norm x
// threshold) where `only` is null or only[i] == which; the leaves are the weighted means of
// y on each side.
void decide(const Samples& s, WindowGeometry& g, HaarNode& node, const double* wy,
            const double* w, const uint8_t* only, uint8_t which, std::vector<uint8_t>& dir) {
    FeatureTaps t;
    scale_feature(node, g, t);
    double sum[2] = {}, weight[2] = {};
    for (std::size_t i = 0; i < s.total(); ++i) {
        if (only && only[i] != which) continue;
        auto [set, j] = s.at(i);
        const double v = set->feature_sum(j, t, node.tilted != 0);
        dir[i] = v < set->norm(j) * double(t.threshold) ? 0 : 1;
        sum[dir[i]] += wy[i];
        weight[dir[i]] += w[i];
    }
    node.left_value = weight[0] > 0 ? sum[0] / weight[0] : 0.0;
    node.right_value = weight[1] > 0 ? sum[1] / weight[1] : 0.0;
}

// The float threshold t with stage_sum >= t for at least the wanted positives: the sum at
// the cut, rounded down to a float.
float stage_threshold(std::vector<double> sums, double min_hit_rate) {
    if (sums.empty()) return 0;
    std::sort(sums.begin(), sums.end());
    std::size_t cut = std::size_t(std::floor((1.0 - min_hit_rate) * double(sums.size())));
    cut = std::min(cut, sums.size() - 1);
    float t = float(sums[cut]);
    if (double(t) > sums[cut]) t = std::nextafter(t, -std::numeric_limits<float>::infinity());
    return t;
}

} // namespace

StageResult train_stage(const SampleSet& positives, const SampleSet& negatives,
                        const std::vector<HaarNode>& features, const StageOptions& options,
                        const std::function<void(const StageProgress&)>& progress) {
    StageResult result;
    Samples s{{&negatives, &positives}, {negatives.size(), positives.size()}};
    const std::size_t n = s.total();
    if (positives.size() == 0 || negatives.size() == 0 || features.empty()) return result;

    WindowGeometry g = positives.geometry();
    std::vector<FeatureTaps> taps(features.size());
    for (std::size_t f = 0; f < features.size(); ++f) scale_feature(features[f], g, taps[f]);

    BinnedFeatures binned;
    bin_features(s, taps, features, options.threads, binned);

    std::vector<double> y(n), w(n), wy(n), score(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const bool pos = i >= s.count[0];
        y[i] = pos ? 1.0 : -1.0;
        w[i] = 0.5 / double(pos ? s.count[1] : s.count[0]);
    }
    std::vector<uint8_t> root_dir(n), child_dir(n);
    std::vector<double> leaf(n);
    const int threads = std::max(1, options.threads);
    for (int round = 0; round < options.max_weak; ++round) {
        double total_w = 0, total_wy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            wy[i] = w[i] * y[i];
            total_w += w[i];
            total_wy += wy[i];
        }
        // Each thread ranks a contiguous block; the first best in feature order wins.
        std::vector<Split> best(static_cast<std::size_t>(threads), Split{});
        parallel_for(features.size(), threads, [&](int part, std::size_t b, std::size_t e) {
            Split local;
            for (std::size_t f = b; f < e; ++f) {
                Split sp = best_split(binned.bins.data() + f * n, n, wy.data(), w.data(),
                                      binned.edge_count[f], total_wy, total_w);
                if (sp.score > local.score) local = {sp.score, f, sp.bin};
            }
            best[std::size_t(part)] = local;
        });
        Split chosen;
        for (const Split& sp : best)
            if (sp.score > chosen.score) chosen = sp;
        if (chosen.score < 0) break;

        // The root with the engine's own decision: feature sum < norm x threshold.
        HaarTree tree{split_node(features, binned, chosen)};
        decide(s, g, tree[0], wy.data(), w.data(), nullptr, 0, root_dir);
        for (std::size_t i = 0; i < n; ++i) leaf[i] = root_dir[i] ? tree[0].right_value : tree[0].left_value;
        if (options.tree_depth >= 2) {
            // A second split under each side of the root, where it lowers the weighted error.
            double side_wy[2] = {}, side_w[2] = {};
            for (std::size_t i = 0; i < n; ++i) {
                side_wy[root_dir[i]] += wy[i];
                side_w[root_dir[i]] += w[i];
            }
            std::vector<std::array<Split, 2>> parts(static_cast<std::size_t>(threads));
            parallel_for(features.size(), threads, [&](int part, std::size_t b, std::size_t e) {
                std::array<Split, 2> local{};
                for (std::size_t f = b; f < e; ++f) {
                    Split sp[2];
                    best_side_splits(binned.bins.data() + f * n, n, wy.data(), w.data(), root_dir.data(),
                                     binned.edge_count[f], side_wy, side_w, sp);
                    for (int d = 0; d < 2; ++d)
                        if (sp[d].score > local[std::size_t(d)].score) local[std::size_t(d)] = {sp[d].score, f, sp[d].bin};
                }
                parts[std::size_t(part)] = local;
            });
            for (int d = 0; d < 2; ++d) {
                Split side;
                for (const auto& sp : parts)
                    if (sp[std::size_t(d)].score > side.score) side = sp[std::size_t(d)];
                const double unsplit = side_w[d] > 1e-12 ? side_wy[d] * side_wy[d] / side_w[d] : 0;
                if (side.score <= unsplit * (1 + 1e-9)) continue;
                HaarNode child = split_node(features, binned, side);
                decide(s, g, child, wy.data(), w.data(), root_dir.data(), uint8_t(d), child_dir);
                // Node 1 is "the next node"; a right child after a left one is node 2.
                (d == 0 ? tree[0].left_node : tree[0].right_node) = int32_t(tree.size());
                tree.push_back(child);
                for (std::size_t i = 0; i < n; ++i)
                    if (root_dir[i] == d) leaf[i] = child_dir[i] ? child.right_value : child.left_value;
            }
        }
        result.stage.trees.push_back(std::move(tree));
        double norm_w = 0;
        for (std::size_t i = 0; i < n; ++i) {
            score[i] += leaf[i];
            w[i] *= std::exp(-y[i] * leaf[i]);
            norm_w += w[i];
        }
        for (double& v : w) v /= norm_w;

        std::vector<double> pos_scores(score.begin() + std::ptrdiff_t(s.count[0]), score.end());
        const float threshold = stage_threshold(pos_scores, options.min_hit_rate);
        std::size_t hits = 0, alarms = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (score[i] >= double(threshold)) (i >= s.count[0] ? hits : alarms)++;
        }
        result.stage.threshold = threshold;
        result.hit_rate = double(hits) / double(s.count[1]);
        result.false_alarm = double(alarms) / double(s.count[0]);
        if (progress) progress({round + 1, result.hit_rate, result.false_alarm});
        if (result.false_alarm <= options.max_false_alarm) break;
    }
    result.stage.parent = -1;
    result.stage.next = -1;
    return result;
}

} // namespace zyta::cascade::training
