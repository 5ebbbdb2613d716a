/*
 * Trains a boosted cascade stage by stage from labelled pictures. run loads positive windows,
 * optionally jittered and mirrored, and builds a pyramid for each background picture. It then
 * resumes from a checkpoint whose options key matches. For each new stage it keeps the positives
 * the cascade so far accepts, mines negatives the cascade still passes from shuffled backgrounds,
 * boosts a stage on a seeded feature subset and saves a checkpoint. Training stops at the stage
 * count, at a low enough estimated false-alarm rate, at the time limit, or when too few negatives
 * remain.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <zyta/cascade/cascade_reader.h>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/training/cascade_writer.h>
#include <zyta/cascade/training/feature_pool.h>
#include <zyta/cascade/training/labelled_images.h>
#include <zyta/cascade/training/parallel.h>
#include <zyta/cascade/training/sample_set.h>
#include <zyta/cascade/training/stage_booster.h>
#include <zyta/cascade/training/trainer.h>
#include <zyta/file_contents.h>

namespace zyta::cascade::training {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A small, fully specified generator (splitmix64), so that a seed means the same choices on
// every machine and library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // Mixes two stream labels into the seed, so that seed, purpose and index pick a separate
    // sequence, such as one per box for jitter or one per stage for the feature choice.
    Random(uint64_t seed, uint64_t a, uint64_t b = 0)
        : state_(seed ^ (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full)) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uses the top 53 bits of next(), so the result has that many random bits.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double between(double a, double b) { return a + (b - a) * uniform(); }
    // below(0) returns 0 instead of dividing by zero.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(next() % n); }
    // Fisher–Yates from the back: position i - 1 swaps with an index drawn below i.
    template <typename T> void shuffle(std::vector<T>& v) {
        for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
    }

private:
    uint64_t state_;
};

// Purposes of the random streams, so that they never share a sequence.
enum Stream : uint64_t { kJitter = 1, kFeatures, kImageOrder, kPick };

// Size ratio between neighbouring pyramid levels of a background picture.
constexpr double kPyramidStep = 1.25;
// Windows of a picture with hands are negatives unless they overlap a hand's window this
// much. The scan reports the largest window size at which hits gather, so a window a third
// larger than the hand, or shifted by a third of it, must be refused: it would hide the hand.
constexpr double kAvoidOverlap = 0.6;

// A background picture as a pyramid, plus the windows that mining must not take as negatives.
struct Background {
    std::vector<GrayImage> levels; // level l is scaled by 1 / kPyramidStep^l
    std::vector<Box> avoid;        // square windows of its boxes, in picture pixels
};

// What the stages of a checkpoint depend on: the data and the window. How later stages are
// boosted (weak classifiers, features, rates, negatives, the late stages' settings and
// backgrounds) may change between runs; a run keeps the stages it finds and trains the next
// ones with its own options.
std::string options_key(const TrainerOptions& o, std::size_t positives, std::size_t backgrounds) {
    nlohmann::json j;
    j["positives"] = o.positives;
    j["backgrounds"] = o.backgrounds;
    // The counts put the loaded data in the key, so a labels file whose contents change under the
    // same name still changes the key.
    j["positive_windows"] = positives;
    j["background_pictures"] = backgrounds;
    j["window"] = {o.window_width, o.window_height};
    j["margin"] = o.margin;
    // Framing enters the key only when it is in use, because positive_window ignores it when scale
    // <= 0.
    if (o.framing.scale > 0) j["framing"] = {o.framing.scale, o.framing.anchor};
    j["jitter"] = o.jitter;
    j["mirror"] = o.mirror;
    j["seed"] = o.seed;
    return j.dump();
}

// One training run: the loaded samples, the growing cascade with its per-stage reports, and the
// timing across resumed runs.
class Trainer {
public:
    Trainer(const TrainerOptions& o, const std::function<void(const Progress&)>& progress)
        : o_(o), progress_(progress), positives_(o.window_width, o.window_height) {}

    TrainingOutcome run();

private:
    bool load_positives(std::string& error);
    bool load_backgrounds(std::string& error);
    bool resume(std::string& error);
    void save_checkpoint();
    std::string cascade_text() const;
    // Indices of the positive windows the cascade so far accepts.
    std::vector<std::size_t> accepted_positives();
    // Mines up to `count` negative windows for stage `stage`; returns the acceptance ratio.
    double mine_negatives(int stage, std::size_t count, SampleSet& out, double& acceptance);
    double aspect() const { return double(o_.window_width) / o_.window_height; }
    // The window a positive is cut from for box i of `item` (as framed, times the margin).
    Box positive_window(const LabelledImage& item, std::size_t i) const {
        // With framing off, the window comes from the box, the window's aspect and the margin
        // alone.
        if (o_.framing.scale <= 0) return object_window(item.boxes[i], aspect(), o_.margin);
        // Centres are optional; when present, they are read with the box's own index.
        const Point* centre = item.centres.empty() ? nullptr : &item.centres[i];
        return scaled_about_centre(framed_window(item.boxes[i], centre, aspect(), o_.framing),
                                   o_.margin);
    }
    // Stages from late_from on train with the late hit rate (when set) and also mine the
    // late backgrounds.
    bool late_stage(int stage) const { return stage >= o_.late_from; }
    void report(const Progress& p) {
        if (progress_) progress_(p);
    }
    // Adds the seconds of stages read from the checkpoint, so progress times span runs.
    double elapsed() const {
        return std::chrono::duration<double>(Clock::now() - start_).count() + previous_seconds_;
    }

    TrainerOptions o_;
    std::function<void(const Progress&)> progress_;
    SampleSet positives_;
    std::vector<Background> backgrounds_; // those of the late stages after the others
    std::size_t early_backgrounds_ = 0;   // the ones every stage mines
    std::vector<HaarNode> pool_;
    HaarCascade cascade_;
    std::vector<StageReport> reports_;
    std::string key_;
    Clock::time_point start_ = Clock::now();
    double previous_seconds_ = 0; // time of the stages read from the checkpoint
};

bool Trainer::load_positives(std::string& error) {
    const int W = o_.window_width, H = o_.window_height;
    std::vector<uint8_t> win(std::size_t(W * H)), flipped(win.size());
    // Counts boxes across all labels files, including boxes whose windows fail, so each box keeps
    // its own jitter stream whatever earlier boxes produced.
    uint64_t box_index = 0;
    for (const std::string& labels : o_.positives) {
        auto items = read_labels(labels, error);
        if (!items) return false;
        for (const LabelledImage& item : *items) {
            // Pictures without boxes add nothing and are never loaded.
            if (item.boxes.empty()) continue;
            GrayImage image = load_gray_image(item.path, error);
            // A picture that fails to load ends the run with the loader's message in error.
            if (image.pixels.empty()) return false;
            for (std::size_t b = 0; b < item.boxes.size(); ++b) {
                Random rnd(o_.seed, kJitter, box_index++);
                const Box base = positive_window(item, b);
                // j = 0 is the box's own window; each j > 0 adds one jittered copy, so a box gives
                // up to jitter + 1 windows, doubled by mirroring.
                for (int j = 0; j <= o_.jitter; ++j) {
                    Box w = base;
                    if (j > 0) {
                        // Scales by 0.93 to 1.07 and moves the centre by up to 5% of the size: a
                        // 40-pixel window becomes 37.2 to 42.8 pixels wide and shifts by up to 2
                        // pixels.
                        const double k = rnd.between(0.93, 1.07);
                        const double bw = base.width() * k, bh = base.height() * k;
                        const double cx =
                            (base.left + base.right) / 2 + base.width() * rnd.between(-0.05, 0.05);
                        const double cy =
                            (base.top + base.bottom) / 2 + base.height() * rnd.between(-0.05, 0.05);
                        w = {cx - bw / 2, cy - bh / 2, cx + bw / 2, cy + bh / 2};
                    }
                    // The draws for this j are made before resampling, so a refused window does
                    // not change the later copies of the box.
                    if (!resample_window(image, w, W, H, win.data())) continue;
                    positives_.add(win.data());
                    if (o_.mirror) {
                        // Horizontal mirror: column x takes column W - 1 - x of the same row.
                        for (int y = 0; y < H; ++y)
                            for (int x = 0; x < W; ++x)
                                flipped[std::size_t(y * W + x)] =
                                    win[std::size_t(y * W + W - 1 - x)];
                        positives_.add(flipped.data());
                    }
                }
            }
        }
    }
    if (positives_.size() == 0) {
        error = "no positive window: the labels files name no box that lies inside its picture";
        return false;
    }
    return true;
}

bool Trainer::load_backgrounds(std::string& error) {
    const int W = o_.window_width, H = o_.window_height;
    std::vector<LabelledImage> items;
    for (const std::string& labels : o_.backgrounds) {
        auto read = read_labels(labels, error);
        if (!read) return false;
        items.insert(items.end(), read->begin(), read->end());
    }
    // The first early_backgrounds_ items are mined by every stage; the late ones follow them and
    // only late stages see them.
    early_backgrounds_ = items.size();
    for (const std::string& labels : o_.late_backgrounds) {
        auto read = read_labels(labels, error);
        if (!read) return false;
        items.insert(items.end(), read->begin(), read->end());
    }
    // Late backgrounds alone are not enough to train.
    if (early_backgrounds_ == 0) {
        error = "no background picture";
        return false;
    }
    backgrounds_.resize(items.size());
    std::vector<std::string> errors(items.size());
    // Each item index is written by one thread only, in both backgrounds_ and errors.
    parallel_for(items.size(), o_.threads, [&](int, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            GrayImage image = load_gray_image(items[i].path, errors[i]);
            if (image.pixels.empty()) continue;
            if (!integrals_fit(image.width, image.height)) { // the detector mines it whole
                errors[i] = items[i].path + ": " + integrals_size_error(image.width, image.height);
                continue;
            }
            Background& b = backgrounds_[i];
            // Avoid windows use the same framing as the positives, so mining refuses windows close
            // to what a positive would be.
            for (std::size_t k = 0; k < items[i].boxes.size(); ++k)
                b.avoid.push_back(positive_window(items[i], k));
            // Each level from the one before: the sizes add up to less than three pictures.
            b.levels.push_back(std::move(image));
            // A new level is made only while it would still be at least W + 2 by H + 2. For
            // example, with W = 24 a 100-pixel-wide level gives an 80-pixel one, but a 32-pixel
            // level stops, since 25.6 < 26.
            while (true) {
                const GrayImage& last = b.levels.back();
                if (last.width / kPyramidStep < W + 2 || last.height / kPyramidStep < H + 2) break;
                b.levels.push_back(scale_image(last, 1 / kPyramidStep));
            }
        }
    });
    // Load errors are reported after all loads finish, and only the first in item order.
    for (const std::string& e : errors) {
        if (!e.empty()) {
            error = e;
            return false;
        }
    }
    return true;
}

std::string Trainer::cascade_text() const {
    return write_cascade_text(cascade_, o_.header);
}

void Trainer::save_checkpoint() {
    if (!o_.checkpoint.empty()) {
        fs::create_directories(o_.checkpoint);
        // cascade.xml is written before state.json; resume demands that the two agree on the
        // number of stages.
        std::ofstream(fs::path(o_.checkpoint) / "cascade.xml", std::ios::trunc) << cascade_text();
        nlohmann::json j;
        j["options"] = key_;
        j["stages"] = nlohmann::json::array();
        for (const StageReport& r : reports_) {
            // Seconds are stored to a tenth, so a resumed previous_seconds_ adds up rounded
            // values.
            j["stages"].push_back({{"stage", r.stage},
                                   {"weak", r.weak},
                                   {"hit_rate", r.hit_rate},
                                   {"false_alarm", r.false_alarm},
                                   {"seconds", std::round(r.seconds * 10) / 10},
                                   {"positives", r.positives},
                                   {"negatives", r.negatives},
                                   {"acceptance", r.acceptance}});
        }
        std::ofstream(fs::path(o_.checkpoint) / "state.json", std::ios::trunc) << j.dump(1) << "\n";
    }
    // out is rewritten after every stage and holds the cascade as of the last finished stage.
    if (!o_.out.empty()) std::ofstream(o_.out, std::ios::trunc) << cascade_text();
}

bool Trainer::resume(std::string& error) {
    // The window size is set first, so a fresh cascade has it even without a checkpoint.
    cascade_.window_width = o_.window_width;
    cascade_.window_height = o_.window_height;
    if (o_.checkpoint.empty()) return true;
    const fs::path state = fs::path(o_.checkpoint) / "state.json";
    const fs::path xml = fs::path(o_.checkpoint) / "cascade.xml";
    // A missing state.json means a fresh start, not an error.
    if (!fs::exists(state)) return true;
    std::ifstream in(state);
    // Parses without exceptions: malformed JSON gives a discarded value, which is reported below.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.contains("options") || !j.contains("stages")) {
        error = state.string() + ": not a checkpoint of this trainer";
        return false;
    }
    // The key is compared as the dumped string, so a change in data, counts, window, margin,
    // framing, jitter, mirror or seed refuses to resume.
    if (j["options"] != key_) {
        error = "the checkpoint in " + o_.checkpoint +
                " was made with other options or data; train with the same ones, or remove "
                "the folder to start over";
        return false;
    }
    std::string reason;
    // A missing cascade.xml reads as empty text; that matters only when the checkpoint lists
    // stages.
    const std::string text = platform::read_file_text(xml.string(), reason).value_or("");
    auto cascade = read_cascade_text(text);
    const std::size_t stages = j["stages"].size();
    if (stages > 0 && (!cascade || cascade->stages.size() != stages)) {
        error =
            xml.string() + ": does not hold the checkpoint's " + std::to_string(stages) + " stages";
        return false;
    }
    if (cascade) cascade_ = *cascade;
    for (const auto& s : j["stages"]) {
        // Fields missing from a stage entry default to zero.
        StageReport r;
        r.stage = s.value("stage", 0);
        r.weak = s.value("weak", 0);
        r.hit_rate = s.value("hit_rate", 0.0);
        r.false_alarm = s.value("false_alarm", 0.0);
        r.seconds = s.value("seconds", 0.0);
        r.positives = s.value("positives", 0);
        r.negatives = s.value("negatives", 0);
        r.acceptance = s.value("acceptance", 0.0);
        previous_seconds_ += r.seconds;
        reports_.push_back(r);
    }
    return true;
}

std::vector<std::size_t> Trainer::accepted_positives() {
    const std::size_t n = positives_.size();
    // With no stages yet, every positive passes.
    std::vector<uint8_t> pass(n, 1);
    if (!cascade_.stages.empty()) {
        const std::string text = cascade_text();
        const int W = o_.window_width, H = o_.window_height;
        // Each window on a canvas two pixels larger than itself: the scan then visits
        // exactly the one window at the canvas corner.
        parallel_for(n, o_.threads, [&](int, std::size_t b, std::size_t e) {
            // Each thread builds its own model from the cascade text.
            CHaarLike model;
            model.read(text);
            const int cw = W + 2, ch = H + 2;
            // The canvas is zeroed once and only its top-left W×H block is rewritten, so the
            // two-pixel border stays zero for every window.
            std::vector<uint8_t> canvas(std::size_t(cw * ch), 0);
            std::vector<HitRect> hits;
            for (std::size_t i = b; i < e; ++i) {
                const uint8_t* p = positives_.pixels(i);
                for (int y = 0; y < H; ++y)
                    std::copy(p + y * W, p + (y + 1) * W, canvas.data() + y * cw);
                model.prepare_frame(canvas.data(), cw, ch);
                hits.clear();
                model.detect(hits, 0, 0, {W, H}, {W, H}, 0, 1.2f);
                // A positive counts as accepted only if the first hit is the corner window itself.
                pass[i] = !hits.empty() && hits.front().x == 0 && hits.front().y == 0;
            }
        });
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i)
        if (pass[i]) out.push_back(i);
    return out;
}

double Trainer::mine_negatives(int stage, std::size_t count, SampleSet& out, double& acceptance) {
    const int W = o_.window_width, H = o_.window_height;
    // Early stages draw only from the first early_backgrounds_ pictures; late stages draw from all
    // of them.
    std::vector<std::size_t> order(late_stage(stage) ? backgrounds_.size() : early_backgrounds_);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The picture order is shuffled per stage, so it is repeatable for a seed. The cap below
    // allows about twice a picture's even share: 1000 windows from 100 pictures gives 21 per
    // picture, and from 1000 pictures the floor of 4.
    Random(o_.seed, kImageOrder, uint64_t(stage)).shuffle(order);
    // Windows taken from one picture at most, so that a few busy pictures cannot fill the set.
    const std::size_t cap =
        std::max<std::size_t>(4, 2 * count / std::max<std::size_t>(1, order.size()) + 1);
    // Without stages there is no model, and every window on a two-pixel grid becomes a candidate.
    const std::string text = cascade_.stages.empty() ? std::string() : cascade_text();
    const int threads = std::max(1, o_.threads);
    uint64_t scanned = 0, passed = 0;
    std::size_t next = 0;
    std::vector<uint8_t> win(std::size_t(W * H));
    struct Found {
        std::vector<std::vector<uint8_t>> windows;
        uint64_t scanned = 0, passed = 0;
    };
    // One model per thread, read once and reused for every batch.
    std::vector<std::unique_ptr<CHaarLike>> models;
    for (int t = 0; t < threads; ++t) {
        models.push_back(std::make_unique<CHaarLike>());
        if (!text.empty()) models.back()->read(text);
    }
    // Ends when the set is full or the pictures run out.
    while (out.size() < count && next < order.size()) {
        // A batch of pictures, each thread a contiguous part; merged in picture order.
        const std::size_t batch =
            std::min<std::size_t>(order.size() - next, std::size_t(threads) * 8);
        // Eight pictures per thread per batch; found is indexed by position in the batch, so the
        // merge below keeps picture order.
        std::vector<Found> found(batch);
        parallel_for(batch, threads, [&](int part, std::size_t b, std::size_t e) {
            CHaarLike& model = *models[std::size_t(part)];
            std::vector<HitRect> hits;
            struct Candidate {
                int level;
                HitRect hit;
            };
            std::vector<Candidate> candidates;
            for (std::size_t k = b; k < e; ++k) {
                const std::size_t index = order[next + k];
                const Background& bg = backgrounds_[index];
                candidates.clear();
                Found& f = found[k];
                for (int level = 0; level < int(bg.levels.size()); ++level) {
                    const GrayImage& img = bg.levels[std::size_t(level)];
                    // up maps level coordinates back to picture pixels, where the avoid boxes are:
                    // with levels 100 and 80 pixels wide, up is 1.25.
                    const double up = double(bg.levels.front().width) / img.width;
                    hits.clear();
                    if (text.empty()) {
                        for (int y = 0; y + H <= img.height; y += 2)
                            for (int x = 0; x + W <= img.width; x += 2)
                                hits.push_back({x, y, W, H});
                        f.scanned += hits.size();
                    } else {
                        model.prepare_frame(img.pixels.data(), img.width, img.height);
                        model.detect(hits, 0, 0, {W, H}, {W, H}, 0, 1.2f);
                        // Windows the scan visits: a step of 2 (a column skipped after a miss
                        // is still counted as looked at).
                        f.scanned += uint64_t(std::max(0, (img.width - W) / 2)) *
                                     uint64_t(std::max(0, (img.height - H) / 2));
                    }
                    for (const HitRect& h : hits) {
                        const Box box{h.x * up, h.y * up, (h.x + h.width) * up,
                                      (h.y + h.height) * up};
                        bool near = false;
                        for (const Box& a : bg.avoid)
                            if (intersection_over_union(box, a) >= kAvoidOverlap) near = true;
                        if (near) continue;
                        candidates.push_back({level, h});
                    }
                }
                // passed counts candidates after avoided windows are removed, so acceptance is the
                // share of scanned windows the cascade passes away from the boxes.
                f.passed += candidates.size();
                // The pick stream depends only on the stage and the picture, so which windows a
                // picture gives does not depend on the batch or the thread.
                Random rnd(o_.seed, kPick, (uint64_t(stage) << 32) ^ index);
                const std::size_t take = std::min(cap, candidates.size());
                // Partial shuffle: the first take slots receive a uniform sample of the
                // candidates, without repeats.
                for (std::size_t t = 0; t < take; ++t) {
                    std::swap(candidates[t], candidates[t + rnd.below(candidates.size() - t)]);
                    const Candidate& c = candidates[t];
                    const GrayImage& img = bg.levels[std::size_t(c.level)];
                    std::vector<uint8_t> w(std::size_t(W * H));
                    // Rows are copied straight from the level at the hit's corner, W pixels each,
                    // without resampling.
                    for (int y = 0; y < H; ++y)
                        std::copy_n(img.pixels.data() +
                                        std::size_t(c.hit.y + y) * std::size_t(img.width) +
                                        std::size_t(c.hit.x),
                                    W, w.data() + std::size_t(y * W));
                    f.windows.push_back(std::move(w));
                }
            }
        });
        // Windows beyond count are dropped, but the whole batch's scanned and passed counts still
        // enter the acceptance.
        for (const Found& f : found) {
            scanned += f.scanned;
            passed += f.passed;
            for (const auto& w : f.windows)
                if (out.size() < count) out.add(w.data());
        }
        next += batch;
        Progress p;
        p.stage = stage + 1;
        p.stages = o_.stages;
        p.what = "mining negatives " + std::to_string(out.size()) + "/" + std::to_string(count);
        p.elapsed_seconds = elapsed();
        report(p);
    }
    // Zero when nothing was scanned, for example when no picture was reached.
    acceptance = scanned > 0 ? double(passed) / double(scanned) : 0;
    return acceptance;
}

TrainingOutcome Trainer::run() {
    TrainingOutcome outcome;
    std::string error;
    // Window sides outside 6 to 64 are refused before anything is loaded.
    if (o_.window_width < 6 || o_.window_height < 6 || o_.window_width > 64 ||
        o_.window_height > 64) {
        outcome.message = "the window must be 6 to 64 pixels on each side";
        return outcome;
    }
    // The fields follow the boosting report below: stage, stages, weak, hit rate, false alarm,
    // elapsed seconds, seconds left (-1 here) and text.
    report({0, o_.stages, 0, 0, 1, 0, -1, "reading positives"});
    if (!load_positives(error)) {
        outcome.message = error;
        return outcome;
    }
    report({0, o_.stages, 0, 0, 1, 0, -1, "reading backgrounds"});
    if (!load_backgrounds(error)) {
        outcome.message = error;
        return outcome;
    }
    // The key needs the loaded counts and resume needs the key, so the key is built between
    // loading and resuming.
    key_ = options_key(o_, positives_.size(), early_backgrounds_);
    if (!resume(error)) {
        outcome.message = error;
        return outcome;
    }
    FeaturePoolOptions fo;
    fo.tilted = o_.tilted;
    pool_ = make_feature_pool(o_.window_width, o_.window_height, fo);

    outcome.message = "all stages trained";
    outcome.finished = true;
    // Starts after the stages read from the checkpoint.
    for (int stage = int(cascade_.stages.size()); stage < o_.stages; ++stage) {
        // The last acceptance times the last stage's false alarm estimates the cascade's rate on
        // background windows. For example, 0.002 × 0.4 = 0.0008 stops training for a 0.001 target.
        // An acceptance of zero never stops here.
        if (!reports_.empty() && reports_.back().acceptance > 0 &&
            reports_.back().acceptance * reports_.back().false_alarm < o_.target_false_alarm) {
            outcome.message = "the background windows pass rarely enough";
            break;
        }
        const double last = reports_.empty() ? 0 : reports_.back().seconds;
        // Stops if this run's time plus 1.5 times the last stage's seconds would pass the limit;
        // the time of earlier runs is not counted here.
        if (o_.max_minutes > 0 && (std::chrono::duration<double>(Clock::now() - start_).count() +
                                   1.5 * last) > o_.max_minutes * 60) {
            outcome.message =
                "stopped at the time limit; the same command goes on from the checkpoint";
            outcome.finished = false;
            break;
        }
        const auto stage_start = Clock::now();
        report({stage + 1, o_.stages, 0, 0, 1, elapsed(), -1, "checking positives"});
        // Positives the cascade already rejects are left out of the next stage.
        const std::vector<std::size_t> kept = accepted_positives();
        SampleSet pos(o_.window_width, o_.window_height);
        pos.reserve(kept.size());
        for (std::size_t i : kept) pos.add(positives_.pixels(i));

        // By default, twice the kept positives.
        const std::size_t wanted = o_.negatives > 0 ? std::size_t(o_.negatives) : 2 * pos.size();
        SampleSet neg(o_.window_width, o_.window_height);
        neg.reserve(wanted);
        double acceptance = 0;
        mine_negatives(stage, wanted, neg, acceptance);
        // Needs at least 10 negatives and a tenth of the wanted count, so 2000 wanted needs 200.
        if (neg.size() < std::max<std::size_t>(10, wanted / 10)) {
            outcome.message =
                "the background pictures give too few windows the cascade still accepts (" +
                std::to_string(neg.size()) + "); add backgrounds to train further";
            break;
        }

        std::vector<HaarNode> features = pool_;
        // When features is below the pool size, each stage boosts on its own seeded random subset
        // of the pool.
        if (o_.features > 0 && std::size_t(o_.features) < features.size()) {
            Random rnd(o_.seed, kFeatures, uint64_t(stage));
            rnd.shuffle(features);
            features.resize(std::size_t(o_.features));
        }
        StageOptions so;
        // A late_hit_rate of zero or less keeps min_hit_rate for late stages too.
        so.min_hit_rate =
            o_.late_hit_rate > 0 && late_stage(stage) ? o_.late_hit_rate : o_.min_hit_rate;
        so.max_false_alarm = o_.max_false_alarm;
        so.max_weak = o_.max_weak;
        so.tree_depth = o_.tree_depth;
        so.threads = o_.threads;
        const double done_before = elapsed();
        StageResult r = train_stage(pos, neg, features, so, [&](const StageProgress& sp) {
            Progress p{stage + 1,      o_.stages, sp.weak, sp.hit_rate,
                       sp.false_alarm, elapsed(), -1,      "boosting"};
            const int stages_done = stage;
            // Seconds left: the mean seconds per finished stage times the stages still to do, less
            // this stage's time so far. For example, 600 s after 3 of 10 stages gives 200 × 7
            // minus the time in this stage.
            if (stages_done > 0)
                p.left_seconds = done_before / stages_done * (o_.stages - stage) -
                                 std::chrono::duration<double>(Clock::now() - stage_start).count();
            report(p);
        });
        // The stages form a chain, each naming the one before it as parent.
        r.stage.parent = stage - 1;
        r.stage.next = -1;
        cascade_.stages.push_back(r.stage);
        StageReport rep;
        rep.stage = stage;
        rep.weak = int(r.stage.trees.size());
        rep.hit_rate = r.hit_rate;
        rep.false_alarm = r.false_alarm;
        rep.seconds = std::chrono::duration<double>(Clock::now() - stage_start).count();
        rep.positives = int(pos.size());
        rep.negatives = int(neg.size());
        rep.acceptance = acceptance;
        reports_.push_back(rep);
        // A checkpoint after each stage, so a stop loses at most the stage in progress.
        save_checkpoint();
    }
    // The message says why the loop ended before any stage was trained.
    if (cascade_.stages.empty()) {
        outcome.message = "no stage trained: " + outcome.message;
        return outcome;
    }
    // Written again so that out also holds resumed stages when this run trained none.
    if (!o_.out.empty()) std::ofstream(o_.out, std::ios::trunc) << cascade_text();
    outcome.ok = true;
    outcome.cascade = cascade_;
    outcome.reports = reports_;
    return outcome;
}

} // namespace

// Runs one whole training with the given options and optional progress callback.
TrainingOutcome train_cascade(const TrainerOptions& options,
                              const std::function<void(const Progress&)>& progress) {
    return Trainer(options, progress).run();
}

} // namespace zyta::cascade::training
