// Trains one cascade stage: gentle boosting of decision stumps (or trees of two levels) on
// Haar features until the stage, with its threshold set to keep the wanted share of the
// positives, lets at most the wanted share of the negatives through.
//
// Features are ranked on binned values (each feature's values cut at quantiles of a
// subsample), which makes a round one pass of histogram adds per feature and sample; the
// chosen splits' decisions, leaves and the stage threshold are then computed with the
// engine's own arithmetic (feature sum against norm x threshold, leaves summed in order),
// so the stage behaves on the samples exactly as it will in the scan. Deterministic for its
// inputs whatever the number of threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>
#include <zyta/cascade/haar_cascade.h>
#include <zyta/cascade/training/sample_set.h>

namespace zyta::cascade::training {

struct StageOptions {
    double min_hit_rate = 0.995;   // share of the positives the stage must keep
    double max_false_alarm = 0.5;  // share of the negatives it may let through
    int max_weak = 100;            // weak classifiers at most
    int tree_depth = 1;            // 1: decision stumps; 2: a second split under each side
    int threads = 2;
};

struct StageProgress {
    int weak = 0;
    double hit_rate = 0;
    double false_alarm = 1;
};

struct StageResult {
    HaarStage stage;
    double hit_rate = 0;     // on the positives it was trained on
    double false_alarm = 1;  // on the negatives it was trained on
};

// `features` are the candidates (node form, thresholds ignored). `progress` is called after
// every weak classifier.
StageResult train_stage(const SampleSet& positives, const SampleSet& negatives,
                        const std::vector<HaarNode>& features, const StageOptions& options,
                        const std::function<void(const StageProgress&)>& progress = {});

} // namespace zyta::cascade::training
