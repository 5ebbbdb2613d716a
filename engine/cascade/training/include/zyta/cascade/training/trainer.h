// The cascade trainer: stage after stage, takes the positive windows that the cascade so far
// still accepts, mines negatives by running the cascade so far (through CHaarLike, exactly as
// detection runs it) over background pictures, boosts a new stage and writes a checkpoint.
// A run picks up from its checkpoint; results depend only on the options and the data (the
// seed fixes every random choice, the thread count changes nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <zyta/cascade/haar_cascade.h>
#include <zyta/cascade/training/labelled_images.h>

namespace zyta::cascade::training {

struct TrainerOptions {
    std::vector<std::string> positives;   // labels files: every box is one positive
    std::vector<std::string> backgrounds; // labels files: pictures to mine negatives from;
                                          // windows near their boxes are left out
    int window_width = 24;
    int window_height = 24;
    Framing framing;     // where the window lies around a labelled hand
    double margin = 1.0; // positive window: the framed window, times this (about its centre)
    int jitter = 2;      // extra, slightly shifted and scaled windows per box
    bool mirror = true;  // also the mirror image of every positive window
    int stages = 20;
    double min_hit_rate = 0.995; // per stage
    int late_from = 0;           // the stages after the first late_from keep late_hit_rate
    double late_hit_rate = 0;    // of their positives instead (0: min_hit_rate throughout)
    std::vector<std::string> late_backgrounds; // labels files: mined as well by those stages
    double max_false_alarm = 0.5;              // per stage
    int max_weak = 100;                        // per stage
    int tree_depth = 1;                        // weak classifiers: 1 stumps, 2 trees of two levels
    int negatives = 0;                         // negatives per stage; 0: twice the positives
    int features = 20000;                      // candidate features drawn per stage (0: all)
    bool tilted = true;                        // tilted features among the candidates
    double target_false_alarm = 1e-6;          // stop once the background windows pass this rarely
    uint64_t seed = 1;
    int threads = 2;
    double max_minutes = 0; // stop before a stage that would end past this (0: none)
    std::string checkpoint; // folder for cascade.xml and state.json
    std::string out;        // the cascade file, rewritten after every stage
    std::string header;     // licence and attribution for the cascade file's comment
};

struct StageReport {
    int stage = 0;
    int weak = 0;
    double hit_rate = 0;    // of the positives the stage was trained on
    double false_alarm = 0; // of the negatives it was trained on
    double seconds = 0;     // mining and boosting
    int positives = 0;
    int negatives = 0;
    double acceptance = 0; // share of scanned background windows the cascade before it let through
};

struct Progress {
    int stage = 0;
    int stages = 0;
    int weak = 0;
    double hit_rate = 0;
    double false_alarm = 1;
    double elapsed_seconds = 0;
    double left_seconds = -1; // estimate, -1 unknown
    std::string what;         // "mining", "boosting", ...
};

struct TrainingOutcome {
    bool ok = false;
    bool finished = false; // false when stopped at the time limit
    std::string message;   // why it stopped, or what went wrong
    HaarCascade cascade;
    std::vector<StageReport> reports;
};

TrainingOutcome train_cascade(const TrainerOptions& options,
                              const std::function<void(const Progress&)>& progress = {});

} // namespace zyta::cascade::training
