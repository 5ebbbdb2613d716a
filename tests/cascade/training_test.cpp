// The cascade trainer: its features evaluate on training windows exactly as the scan
// evaluates them in a frame, what it writes reads back unchanged, and a training run is the
// same whatever the thread count and whether it went on from a checkpoint.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <zyta/cascade/cascade_reader.h>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/image_file.h>
#include <zyta/cascade/training/cascade_writer.h>
#include <zyta/cascade/training/detection_measure.h>
#include <zyta/cascade/training/feature_pool.h>
#include <zyta/cascade/training/labelled_images.h>
#include <zyta/cascade/training/sample_set.h>
#include <zyta/cascade/training/trainer.h>
#include <zyta/cascade/window_features.h>
#include <zyta/engine/measures.h>

namespace zc = zyta::cascade;
namespace zt = zyta::cascade::training;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> noise(int w, int h, std::mt19937& rng) {
    std::vector<uint8_t> p(std::size_t(w * h));
    for (auto& v : p) v = uint8_t(rng() % 256);
    return p;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(CascadeTraining, FeaturesOnTrainingWindowsEqualTheScansValues) {
    constexpr int W = 12, H = 10, FW = 40, FH = 30;
    std::mt19937 rng(7);
    const std::vector<uint8_t> frame = noise(FW, FH, rng);
    zc::IntegralSet whole;
    whole.allocate(FW, FH);
    zc::build_integrals(frame.data(), {0, 0, FW - 1, FH - 1}, whole);
    zc::WindowGeometry frame_geometry, unused;
    ASSERT_TRUE(zc::make_window_geometry(W, H, 1.0, FW + 1, frame_geometry));

    const std::vector<zc::HaarNode> pool = zt::make_feature_pool(W, H, {true, true, 1});
    ASSERT_GT(pool.size(), 1000u);
    zt::SampleSet samples(W, H);
    const int positions[][2] = {{0, 0}, {5, 3}, {FW - W, FH - H}, {17, 11}};
    for (const auto& at : positions) {
        std::vector<uint8_t> window(std::size_t(W * H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                window[std::size_t(y * W + x)] = frame[std::size_t((at[1] + y) * FW + at[0] + x)];
        samples.add(window.data());
    }
    for (std::size_t f = 0; f < pool.size(); f += 7) {
        const zc::HaarNode& node = pool[f];
        zc::FeatureTaps in_sample, in_frame;
        zc::WindowGeometry g = samples.geometry(), fg = frame_geometry;
        ASSERT_TRUE(zc::scale_feature(node, g, in_sample));
        ASSERT_TRUE(zc::scale_feature(node, fg, in_frame));
        // Every feature lies inside the window.
        ASSERT_GE(g.min_dx, 0) << f;
        ASSERT_GE(g.min_dy, 0) << f;
        ASSERT_LE(g.max_dx, W) << f;
        ASSERT_LE(g.max_dy, H) << f;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const int32_t origin = positions[i][1] * (FW + 1) + positions[i][0];
            const int32_t* base = node.tilted ? whole.tilted.data() : whole.sum.data();
            EXPECT_EQ(samples.feature_sum(i, in_sample, node.tilted != 0),
                      zc::feature_sum(base + origin, in_frame))
                << "feature " << f << " window " << i;
            EXPECT_EQ(samples.norm(i), zc::window_norm(whole, origin, frame_geometry));
        }
    }
    // On a flat window every feature gives 0.
    std::vector<uint8_t> flat(std::size_t(W * H), 90);
    zt::SampleSet flat_set(W, H);
    flat_set.add(flat.data());
    for (std::size_t f = 0; f < pool.size(); f += 13) {
        zc::FeatureTaps t;
        zc::WindowGeometry g = flat_set.geometry();
        zc::scale_feature(pool[f], g, t);
        EXPECT_NEAR(flat_set.feature_sum(0, t, pool[f].tilted != 0), 0.0, 1e-5)
            << f; // float weights
    }
}

TEST(CascadeTraining, WrittenCascadesReadBackExactly) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-3, 3);
    zc::HaarCascade c;
    c.window_width = 20;
    c.window_height = 16;
    const auto pool = zt::make_feature_pool(20, 16);
    for (int s = 0; s < 3; ++s) {
        zc::HaarStage stage;
        stage.threshold = float(u(rng));
        stage.parent = s - 1;
        stage.next = -1;
        for (int t = 0; t < 4; ++t) {
            zc::HaarNode n = pool[rng() % pool.size()];
            n.threshold = float(u(rng) / 7);
            n.left_value = u(rng) / 3;
            n.right_value = u(rng) / 3;
            stage.trees.push_back({n});
        }
        c.stages.push_back(stage);
    }
    auto back = zc::read_cascade_text(zt::write_cascade_text(c, "licence text\nsecond line"));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->window_width, 20);
    ASSERT_EQ(back->stages.size(), c.stages.size());
    for (std::size_t s = 0; s < c.stages.size(); ++s) {
        EXPECT_EQ(back->stages[s].threshold, c.stages[s].threshold);
        EXPECT_EQ(back->stages[s].parent, c.stages[s].parent);
        ASSERT_EQ(back->stages[s].trees.size(), c.stages[s].trees.size());
        for (std::size_t t = 0; t < c.stages[s].trees.size(); ++t) {
            const zc::HaarNode& a = c.stages[s].trees[t][0];
            const zc::HaarNode& b = back->stages[s].trees[t][0];
            EXPECT_EQ(a.threshold, b.threshold);
            EXPECT_EQ(a.left_value, b.left_value);
            EXPECT_EQ(a.right_value, b.right_value);
            EXPECT_EQ(a.tilted, b.tilted);
            ASSERT_EQ(a.rect_count, b.rect_count);
            for (int k = 0; k < a.rect_count; ++k) {
                EXPECT_EQ(a.rects[std::size_t(k)].x, b.rects[std::size_t(k)].x);
                EXPECT_EQ(a.rects[std::size_t(k)].weight, b.rects[std::size_t(k)].weight);
            }
        }
    }
}

TEST(CascadeTraining, DetectionsCountAsFoundAtHalfOverlap) {
    struct Case {
        zt::Box label, detection;
        bool found;
    };
    const Case cases[] = {
        {{10, 10, 50, 50}, {10, 10, 50, 50}, true},
        {{10, 10, 50, 50}, {20, 10, 60, 50}, true},  // 30 / 50 of the union
        {{10, 10, 50, 50}, {30, 10, 70, 50}, false}, // a third
        {{10, 10, 50, 50}, {0, 0, 80, 80}, false},   // far too large
        {{10, 20, 50, 70}, {5, 20, 55, 70}, true},   // a square detection of a tall hand
    };
    for (const Case& c : cases)
        EXPECT_EQ(zt::intersection_over_union(c.label, c.detection) >= 0.5, c.found)
            << c.detection.left << "," << c.detection.top;
}

// A hand outside the measured sizes counts neither as a hand nor, once found, as a false
// detection.
TEST(CascadeTraining, HandsOutsideTheMeasuredSizesCountNeitherWay) {
    zc::CHaarLike model;
    ASSERT_EQ(
        model.read(read_file(fs::path(ZYTA_SOURCE_DIR) / "data/cascades/haarcascade_hands.xml")),
        0);
    std::string error;
    const auto items = zt::read_labels(
        std::string(ZYTA_SOURCE_DIR) + "/tests/fixtures/hands/open-render-masked-val/labels.jsonl",
        error);
    ASSERT_TRUE(items) << error;
    zt::DetectParameters p;
    p.min_neighbours = 4;
    p.framing = {1.06, 0.6667};
    // A held-back hand that the shipped cascade finds, and nothing else in its picture.
    for (const zt::LabelledImage& item : *items) {
        const zt::GrayImage image = zt::load_gray_image(item.path, error);
        ASSERT_FALSE(image.pixels.empty()) << error;
        p.min_object = p.max_object = 0;
        const zt::DetectionTally all = zt::measure_picture(model, image, item, p);
        if (all.found != 1 || all.false_detections != 0) continue;
        const double side = std::max(item.boxes[0].width(), item.boxes[0].height());
        for (auto [lo, hi] : {std::pair{side + 1, 0.0}, std::pair{0.0, side - 1}}) {
            p.min_object = lo;
            p.max_object = hi;
            const zt::DetectionTally t = zt::measure_picture(model, image, item, p);
            EXPECT_EQ(t.objects, 0) << lo << "," << hi;
            EXPECT_EQ(t.found, 0);
            EXPECT_EQ(t.false_detections, 0);
        }
        p.min_object = p.max_object = side;
        EXPECT_EQ(zt::measure_picture(model, image, item, p).found, 1);
        return;
    }
    FAIL() << "the shipped cascade found none of the held-back hands on its own";
}

TEST(CascadeTraining, LabelsCarryPalmCentresAndDepths) {
    const fs::path dir = fs::path(testing::TempDir()) / "labels-centres";
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "labels.jsonl");
        out << zt::label_line("a.png", {{10, 20, 50, 80}}, {{30.5, 61.25}}, {712.5}) << "\n"
            << zt::label_line("b.png", {}) << "\n";
    }
    std::string error;
    auto items = zt::read_labels((dir / "labels.jsonl").string(), error);
    ASSERT_TRUE(items) << error;
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].centres, (std::vector<zt::Point>{{30.5, 61.25}}));
    EXPECT_EQ((*items)[0].depths, std::vector<double>{712.5});
    EXPECT_TRUE((*items)[1].centres.empty());
    for (const char* bad : {R"({"image": "a.png", "boxes": [[1, 1, 5, 5]], "centres": []})",
                            R"({"image": "a.png", "boxes": [[1, 1, 5, 5]], "centres": [[1]]})",
                            R"({"image": "a.png", "boxes": [[1, 1, 5, 5]], "depths": [0]})"}) {
        std::ofstream(dir / "bad.jsonl") << bad << "\n";
        EXPECT_FALSE(zt::read_labels((dir / "bad.jsonl").string(), error)) << bad;
        EXPECT_NE(error.find("bad.jsonl:1"), std::string::npos) << error;
    }
}

TEST(CascadeTraining, FramedWindowsPutThePalmWhereTheCentreRuleLooks) {
    struct Case {
        zt::Box box;
        zt::Point centre;
        double aspect;
        zt::Framing framing;
        zt::Box window;
    };
    const Case cases[] = {
        // An open hand 60 high, palm 44 below its top: a square 66 high, palm 2/3 down.
        {{20, 10, 60, 70}, {40, 54}, 1.0, {1.1, 2.0 / 3}, {7, 10, 73, 76}},
        // A fist: twice its longer side, palm in the middle.
        {{20, 10, 50, 40}, {35, 26}, 1.0, {2.0, 0.5}, {5, -4, 65, 56}},
        // A window half as wide as high.
        {{0, 0, 40, 20}, {20, 10}, 0.5, {1.0, 0.5}, {10, -10, 30, 30}},
        // Scale 0: the box alone, as object_window frames it.
        {{10, 10, 30, 50}, {0, 0}, 1.0, {0, 0.9}, {0, 10, 40, 50}},
    };
    for (const Case& c : cases) {
        const zt::Box w = zt::framed_window(c.box, &c.centre, c.aspect, c.framing);
        EXPECT_NEAR(w.left, c.window.left, 1e-9) << c.framing.scale;
        EXPECT_NEAR(w.top, c.window.top, 1e-9) << c.framing.scale;
        EXPECT_NEAR(w.right, c.window.right, 1e-9) << c.framing.scale;
        EXPECT_NEAR(w.bottom, c.window.bottom, 1e-9) << c.framing.scale;
    }
}

namespace {

// A 24 x 24 cascade that takes every window: one stage of one node whose both leaves pass.
std::string accept_all_cascade() {
    return "<size>24 24</size><stages><_><trees><_><_><feature><rects><_>0 0 24 24 -1.</_>"
           "<_>0 0 12 24 2.</_></rects><tilted>0</tilted></feature><threshold>0</threshold>"
           "<left_val>1</left_val><right_val>1</right_val></_></_></trees>"
           "<stage_threshold>0</stage_threshold><parent>-1</parent><next>-1</next></_>"
           "</stages>";
}

} // namespace

// A followed hand is searched near itself with the window sizes planned for its depth.
TEST(CascadeTraining, PlannedSearchTriesTheWindowsOfTheHandsDepth) {
    zc::CHaarLike model;
    ASSERT_EQ(model.read(accept_all_cascade()), 0);
    const zt::GrayImage image{320, 240, std::vector<uint8_t>(320 * 240, 100)};
    zt::LabelledImage hand;
    hand.boxes = {{120, 80, 180, 200}}; // 120 high
    hand.centres = {{150, 140}};
    zt::DetectParameters p;
    p.framing = {1.0, 0.5};
    p.plan_by_depth = true;
    p.min_neighbours = 1;
    // Framed window (90, 80) - (210, 200), searched within (30, 20) - (270, 260) cut to the
    // picture.
    for (double depth : {550.0, 650.0, 800.0, 1000.0, 1200.0}) {
        hand.depths = {depth};
        const zyta::engine::WindowRange range =
            zyta::engine::window_sizes_for_depth(int(depth), 1.0f);
        std::vector<zc::HitRect> hits;
        zt::measure_picture(model, image, hand, p, &hits);
        ASSERT_FALSE(hits.empty()) << depth;
        for (const zc::HitRect& h : hits) {
            EXPECT_GE(h.width, range.min) << depth;
            EXPECT_LE(h.width, range.max) << depth;
            EXPECT_GE(h.x, 30) << depth;
            EXPECT_GE(h.y, 20) << depth;
            EXPECT_LE(h.x + h.width, 270) << depth;
        }
    }
}

// The centre rule's error is taken from the detection that overlaps the hand's window best:
// its middle across, the framing's anchor of its height down, in whole pixels.
TEST(CascadeTraining, CentreErrorsFollowTheEnginesCentreRule) {
    zc::CHaarLike model;
    ASSERT_EQ(model.read(accept_all_cascade()), 0);
    const zt::GrayImage image{320, 240, std::vector<uint8_t>(320 * 240, 100)};
    zt::LabelledImage hand;
    hand.boxes = {{106, 90, 118, 114}}; // 24 high
    hand.centres = {{112.5, 106.25}};   // window (100.5, 90.25) - (124.5, 114.25)
    zt::DetectParameters p;
    p.min_size = p.max_size = {24, 24};
    p.min_neighbours = 0; // every window, ungrouped: the best is the one at (100, 90)
    p.framing = {1.0, 2.0 / 3};
    const zt::DetectionTally t = zt::measure_picture(model, image, hand, p);
    ASSERT_EQ(t.found, 1);
    ASSERT_EQ(t.centre_errors.size(), 1u);
    EXPECT_DOUBLE_EQ(t.centre_errors[0].x, 112 - 112.5);
    EXPECT_DOUBLE_EQ(t.centre_errors[0].y, 106 - 106.25);

    const zt::CentreErrorSummary s = zt::summarise({{1, 2}, {3, -2}, {-1, 0}});
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.mean_x, 1);
    EXPECT_DOUBLE_EQ(s.mean_y, 0);
    EXPECT_NEAR(s.sd_x, std::sqrt(8.0 / 3), 1e-12);
    EXPECT_NEAR(s.median, std::sqrt(5.0), 1e-12);
}

TEST(CascadeTraining, PositiveWindowsHaveTheDetectorWindowsShape) {
    struct Case {
        zt::Box box;
        double aspect, margin;
        zt::Box window;
    };
    const Case cases[] = {
        {{10, 10, 30, 50}, 1.0, 1.0, {0, 10, 40, 50}},     // tall box, square window
        {{10, 10, 50, 30}, 1.0, 1.0, {10, 0, 50, 40}},     // wide box, square window
        {{10, 10, 30, 50}, 0.5, 1.0, {10, 10, 30, 50}},    // exactly the window's shape
        {{10, 10, 30, 50}, 0.25, 1.0, {10, -10, 30, 70}},  // narrower window: width fixed
        {{0, 0, 20, 20}, 20.0 / 28, 1.0, {0, -4, 20, 24}}, // a square box in a tall window
        {{10, 10, 30, 50}, 0.5, 1.5, {5, 0, 35, 60}},      // margin on both sides
    };
    for (const Case& c : cases) {
        const zt::Box w = zt::object_window(c.box, c.aspect, c.margin);
        EXPECT_NEAR(w.left, c.window.left, 1e-9) << c.aspect << " " << c.margin;
        EXPECT_NEAR(w.top, c.window.top, 1e-9) << c.aspect << " " << c.margin;
        EXPECT_NEAR(w.right, c.window.right, 1e-9) << c.aspect << " " << c.margin;
        EXPECT_NEAR(w.bottom, c.window.bottom, 1e-9) << c.aspect << " " << c.margin;
    }
}

namespace {

// A tiny problem: a bright cross on noise is the object.
struct TinyProblem {
    fs::path dir;
    explicit TinyProblem(const std::string& name) : dir(fs::path(testing::TempDir()) / name) {
        fs::remove_all(dir);
        fs::create_directories(dir / "pos");
        fs::create_directories(dir / "bg");
        std::mt19937 rng(11);
        std::ofstream pos(dir / "pos/labels.jsonl"), bg(dir / "bg/labels.jsonl");
        for (int i = 0; i < 30; ++i) {
            std::vector<uint8_t> p = noise(64, 48, rng);
            for (auto& v : p) v = uint8_t(v / 3);
            const int s = 14 + int(rng() % 10), x = int(rng() % uint32_t(64 - s)),
                      y = int(rng() % uint32_t(48 - s));
            for (int k = 0; k < s; ++k)
                for (int t = s / 3; t < 2 * s / 3; ++t) {
                    p[std::size_t((y + k) * 64 + x + t)] = 230;
                    p[std::size_t((y + t) * 64 + x + k)] = 230;
                }
            write(p, 64, 48, dir / "pos" / (std::to_string(i) + ".png"));
            pos << "{\"image\":\"" << i << ".png\",\"boxes\":[[" << x << "," << y << "," << x + s
                << "," << y + s << "]]}\n";
        }
        // Backgrounds: noise with bright bars, half a cross each, so that it takes a few
        // stages to tell them from the object.
        for (int i = 0; i < 12; ++i) {
            std::vector<uint8_t> p = noise(96, 72, rng);
            for (auto& v : p) v = uint8_t(v / 3);
            for (int b = 0; b < 6; ++b) {
                const int len = 12 + int(rng() % 12), thick = 4 + int(rng() % 5);
                const bool across = rng() % 2 == 0;
                const int x = int(rng() % uint32_t(96 - len)), y = int(rng() % uint32_t(72 - len));
                for (int k = 0; k < len; ++k)
                    for (int t = 0; t < thick; ++t)
                        p[std::size_t(across ? (y + t) * 96 + x + k : (y + k) * 96 + x + t)] = 230;
            }
            write(p, 96, 72, dir / "bg" / (std::to_string(i) + ".png"));
            bg << "{\"image\":\"" << i << ".png\"}\n";
        }
    }
    // A labels file naming the objects' pictures without their boxes (as backgrounds).
    std::string unlabelled_objects() const {
        std::ifstream in(dir / "pos/labels.jsonl");
        std::ofstream out(dir / "pos/unlabelled.jsonl");
        for (std::string line; std::getline(in, line);)
            out << line.substr(0, line.find(",\"boxes\"")) << "}\n";
        return (dir / "pos/unlabelled.jsonl").string();
    }
    static void write(const std::vector<uint8_t>& p, int w, int h, const fs::path& file) {
        std::string error;
        ASSERT_TRUE(zc::write_png_file(file.string(), {w, h, 1, p, {}}, error)) << error;
    }
    zt::TrainerOptions options(const std::string& name, int stages, int threads) const {
        zt::TrainerOptions o;
        o.positives = {(dir / "pos/labels.jsonl").string()};
        o.backgrounds = {(dir / "bg/labels.jsonl").string()};
        o.window_width = o.window_height = 12;
        o.jitter = 1;
        o.stages = stages;
        o.max_weak = 8;
        o.negatives = 120;
        o.features = 500;
        o.threads = threads;
        o.seed = 5;
        o.target_false_alarm = 0;
        o.checkpoint = (dir / name).string();
        o.out = (dir / (name + ".xml")).string();
        return o;
    }
};

} // namespace

TEST(CascadeTraining, RunsAreTheSameForAnyThreadCountAndAcrossResumes) {
    TinyProblem tiny("tiny-determinism");
    const zt::TrainingOutcome one = zt::train_cascade(tiny.options("one", 2, 1));
    ASSERT_TRUE(one.ok) << one.message;
    ASSERT_EQ(one.cascade.stages.size(), 2u) << one.message;
    const zt::TrainingOutcome two = zt::train_cascade(tiny.options("two", 2, 2));
    ASSERT_TRUE(two.ok) << two.message;
    EXPECT_EQ(read_file(tiny.dir / "one.xml"), read_file(tiny.dir / "two.xml"));

    // Interrupted after one stage, then the same command again.
    ASSERT_TRUE(zt::train_cascade(tiny.options("resumed", 1, 2)).ok);
    const zt::TrainingOutcome resumed = zt::train_cascade(tiny.options("resumed", 2, 2));
    ASSERT_TRUE(resumed.ok) << resumed.message;
    EXPECT_EQ(read_file(tiny.dir / "one.xml"), read_file(tiny.dir / "resumed.xml"));
    ASSERT_EQ(resumed.reports.size(), 2u);

    // Each stage keeps its share of the positives, counted by the trainer's own arithmetic;
    // the next stage trains on what the engine's scan accepts: the two must agree.
    for (std::size_t s = 0; s + 1 < one.reports.size(); ++s) {
        const auto& r = one.reports[s];
        EXPECT_GE(r.hit_rate, 0.995);
        EXPECT_EQ(std::lround(r.hit_rate * r.positives), one.reports[s + 1].positives) << s;
    }

    // Options that do not match the checkpoint are refused, not mixed.
    zt::TrainerOptions other = tiny.options("resumed", 4, 2);
    other.jitter = 2;
    const zt::TrainingOutcome refused = zt::train_cascade(other);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("other options"), std::string::npos);
}

// Trees of two levels: the scan walks them as the trainer scored them (the positives the
// next stage gets are exactly those the stage kept), whatever the thread count.
TEST(CascadeTraining, TwoLevelTreesScanAsTrained) {
    TinyProblem tiny("tiny-trees");
    auto options = [&](const std::string& name, int threads) {
        zt::TrainerOptions o = tiny.options(name, 2, threads);
        o.tree_depth = 2;
        return o;
    };
    const zt::TrainingOutcome one = zt::train_cascade(options("one", 1));
    ASSERT_TRUE(one.ok) << one.message;
    ASSERT_EQ(one.cascade.stages.size(), 2u) << one.message;
    ASSERT_TRUE(zt::train_cascade(options("two", 2)).ok);
    EXPECT_EQ(read_file(tiny.dir / "one.xml"), read_file(tiny.dir / "two.xml"));

    std::size_t deep = 0;
    for (const auto& stage : one.cascade.stages)
        for (const auto& tree : stage.trees) deep += tree.size() > 1;
    EXPECT_GT(deep, 0u);
    for (std::size_t s = 0; s + 1 < one.reports.size(); ++s) {
        const auto& r = one.reports[s];
        EXPECT_EQ(std::lround(r.hit_rate * r.positives), one.reports[s + 1].positives) << s;
    }
}

// A cascade may keep more of the objects in its late stages than in its early ones.
TEST(CascadeTraining, LateStagesKeepTheirOwnShareOfThePositives) {
    TinyProblem tiny("tiny-late");
    // The objects' own pictures, unlabelled, among the backgrounds: the stages cannot tell
    // every window of them apart, and cut where their hit rate asks.
    const std::string unlabelled = tiny.unlabelled_objects();
    auto options = [&](const std::string& name, double late_hit_rate) {
        zt::TrainerOptions o = tiny.options(name, 2, 2);
        o.backgrounds.push_back(unlabelled);
        o.min_hit_rate = 0.9;
        o.late_from = 1;
        o.late_hit_rate = late_hit_rate;
        return o;
    };
    const zt::TrainingOutcome same = zt::train_cascade(options("same", 0));
    const zt::TrainingOutcome late = zt::train_cascade(options("late", 0.999));
    ASSERT_TRUE(same.ok && late.ok) << same.message << late.message;
    ASSERT_EQ(same.reports.size(), 2u) << same.message;
    ASSERT_EQ(late.reports.size(), 2u) << late.message;
    EXPECT_EQ(same.reports[0].hit_rate, late.reports[0].hit_rate);
    EXPECT_LT(same.reports[1].hit_rate, 0.95);
    EXPECT_GE(late.reports[1].hit_rate, 0.999);
}

TEST(CascadeTraining, LateBackgroundsAreMinedOnlyByTheLateStagesAndKeepEarlierCheckpoints) {
    TinyProblem tiny("tiny-late-bg");
    const std::string unlabelled = tiny.unlabelled_objects();
    auto options = [&](const std::string& name, int stages, bool late_backgrounds) {
        zt::TrainerOptions o = tiny.options(name, stages, 2);
        o.late_from = 1;
        o.late_hit_rate = o.min_hit_rate;
        if (late_backgrounds) o.late_backgrounds = {unlabelled};
        return o;
    };
    const zt::TrainingOutcome plain = zt::train_cascade(options("plain", 2, false));
    const zt::TrainingOutcome late = zt::train_cascade(options("late", 2, true));
    ASSERT_TRUE(plain.ok && late.ok) << plain.message << late.message;
    ASSERT_EQ(plain.reports.size(), 2u) << plain.message;
    ASSERT_EQ(late.reports.size(), 2u) << late.message;
    EXPECT_EQ(plain.reports[0].acceptance, late.reports[0].acceptance);
    EXPECT_EQ(plain.reports[0].false_alarm, late.reports[0].false_alarm);
    // The objects' own pictures hold windows much like the objects: more of them pass.
    EXPECT_NE(plain.reports[1].acceptance, late.reports[1].acceptance);

    // The late backgrounds added to a run that has its first stage already: it goes on from
    // the checkpoint and ends where the run with them from the start ended.
    auto first = options("resumed", 1, false);
    first.late_from = 0;
    first.late_hit_rate = 0;
    ASSERT_TRUE(zt::train_cascade(first).ok);
    const zt::TrainingOutcome resumed = zt::train_cascade(options("resumed", 2, true));
    ASSERT_TRUE(resumed.ok) << resumed.message;
    EXPECT_EQ(read_file(tiny.dir / "resumed.xml"), read_file(tiny.dir / "late.xml"));
}

TEST(CascadeTraining, TrainedCascadesFindTheirObjects) {
    TinyProblem tiny("tiny-finds");
    const zt::TrainingOutcome r = zt::train_cascade(tiny.options("c", 4, 2));
    ASSERT_TRUE(r.ok) << r.message;
    zc::CHaarLike model;
    ASSERT_EQ(model.read(read_file(tiny.dir / "c.xml")), 0);
    std::string error;
    auto labels = zt::read_labels((tiny.dir / "pos/labels.jsonl").string(), error);
    ASSERT_TRUE(labels) << error;
    zt::DetectionTally total;
    zt::DetectParameters p;
    p.min_size = {12, 12};
    p.max_size = {30, 30};
    p.min_neighbours = 1;
    for (const auto& item : *labels) {
        zt::GrayImage image = zt::load_gray_image(item.path, error);
        total.add(zt::measure_picture(model, image, item.boxes, p));
    }
    EXPECT_GE(total.detection_rate(), 0.6);
}

TEST(CascadeTraining, BadInputIsReportedNotFollowed) {
    TinyProblem tiny("tiny-bad");
    zt::TrainerOptions o = tiny.options("bad", 1, 1);
    o.positives = {(tiny.dir / "missing.jsonl").string()};
    zt::TrainingOutcome r = zt::train_cascade(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("missing.jsonl"), std::string::npos);

    std::ofstream(tiny.dir / "broken.jsonl")
        << "{\"image\": \"0.png\", \"boxes\": [[5, 5, 2, 9]]}\n";
    o.positives = {(tiny.dir / "broken.jsonl").string()};
    r = zt::train_cascade(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("broken.jsonl:1"), std::string::npos) << r.message;
}
