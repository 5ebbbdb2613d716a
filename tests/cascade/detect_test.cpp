/*
 * Checks CHaarLike detection against plain_scan, a reference that sums rectangles pixel by pixel
 * and walks every tree and window separately. Pictures come from seeded noise or fixture files,
 * and cascades come from seeded random trees or the shipped files. Each test reads a cascade,
 * calls prepare_frame, optionally sets a search region or prepares a variant, and then calls
 * detect, comparing raw_hits or the grouped output. The lane tests run under both vector widths,
 * while the remaining tests pin scale planning, flat-window normalisation, largest-first early
 * stopping, variant mapping, region and frame-size refusal, and the bounds kept under malformed
 * cascades.
 */
#include "cascade_test_util.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/image_file.h>

namespace zyta::cascade {
namespace {

// Row-major 8-bit gray picture; at does no bounds check, so callers must stay inside width x
// height.
struct Picture {
    int width, height;
    std::vector<uint8_t> pixels;
    int at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// Blocks of random gray with noise, and one flat corner (variance 0 there).
Picture test_picture(int width, int height, unsigned seed) {
    // Seeded, so the same seed gives the same picture and the comparisons are repeatable.
    std::mt19937 rng(seed);
    Picture p{width, height, std::vector<uint8_t>(std::size_t(width) * height)};
    // 64 base levels in 0..199 form an 8 x 8 grid of blocks that repeats across larger pictures.
    std::vector<int> blocks(64);
    for (auto& b : blocks) b = int(rng() % 200);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Cells are 7 wide and 6 high. For x = 15, y = 13 the block is (13 / 6 % 8) * 8 + 15 /
            // 7 % 8 = 18, and the noise 0..55 keeps v at most 254, so it fits a byte.
            int v = blocks[std::size_t((y / 6 % 8) * 8 + x / 7 % 8)] + int(rng() % 56);
            // The top-left 20 x 16 is flat at 90, giving windows there zero variance.
            if (x < 20 && y < 16) v = 90;
            p.pixels[std::size_t(y) * width + x] = uint8_t(v);
        }
    return p;
}

// A tilted rectangle of sides w, h anchored at (x, y) spans x - h to x + w across and y to y + w +
// h down, as the four corners in plain_scan show. x in [h, W - w] and y in [0, H - w - h] keep it
// inside the window, and an upright one keeps x + width <= W and y + height <= H.
HaarRect random_rect(std::mt19937& rng, int W, int H, bool tilted, int weight) {
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    if (tilted) {
        int w = pick(1, 3), h = pick(1, 3);
        return {pick(h, W - w), pick(0, H - w - h), w, h, weight};
    }
    int x = pick(0, W - 2), y = pick(0, H - 2);
    return {x, y, pick(1, W - x), pick(1, H - y), weight};
}

// About one node in four is tilted, with 1 to 3 rectangles: the first weighted -1 and the others 2
// or 3. Thresholds lie within +-0.05 and leaf values within +-1, so both branches are taken often
// on the noise picture.
HaarNode random_node(std::mt19937& rng, int W, int H) {
    std::uniform_real_distribution<double> u(-1, 1);
    HaarNode n;
    n.tilted = rng() % 4 == 0;
    n.rect_count = 1 + int(rng() % 3);
    for (int k = 0; k < n.rect_count; ++k) {
        int weight = k == 0 ? -1 : 2 + int(rng() % 2);
        n.rects[std::size_t(k)] = random_rect(rng, W, H, n.tilted, weight);
        n.weights[std::size_t(k)] = float(weight);
    }
    n.threshold = float(u(rng) * 0.05);
    n.left_value = u(rng);
    n.right_value = u(rng);
    return n;
}

// Stumps, two-node trees (either side leading on) and three-node trees.
HaarCascade random_cascade(unsigned seed) {
    std::mt19937 rng(seed);
    const int W = 16, H = 12;
    // The 16 x 12 window matches the bounds given to random_rect.
    HaarCascade c{W, H, {}};
    for (int s = 0; s < 3; ++s) {
        HaarStage stage;
        // Stage thresholds -0.3, -0.2 and -0.1, each with 2 to 4 trees.
        stage.threshold = -0.3f + 0.1f * float(s);
        for (int t = 0, trees = 2 + int(rng() % 3); t < trees; ++t) {
            HaarTree tree{random_node(rng, W, H)};
            // Shape 0 is a stump. Shape 1 sends a random side of the root to node 1. Shape 2 sends
            // left to node 1 and right to node 2.
            int shape = int(rng() % 3);
            if (shape >= 1) {
                (rng() % 2 ? tree[0].left_node : tree[0].right_node) = 1;
                tree.push_back(random_node(rng, W, H));
            }
            if (shape == 2) {
                tree[0].left_node = 1;
                tree[0].right_node = 2;
                tree.push_back(random_node(rng, W, H));
            }
            stage.trees.push_back(tree);
        }
        c.stages.push_back(stage);
    }
    return c;
}

// The scan written out plainly: rectangle sums counted pixel by pixel (tilted ones through
// the tilted integral, itself checked against its definition elsewhere), trees walked node
// by node, every window evaluated on its own.
std::vector<HitRect> plain_scan(const HaarCascade& c, const Picture& p, const IntegralSet& set,
                                const Region& R, WindowSize min, WindowSize max, float scale) {
    std::vector<HitRect> hits;
    // Direct pixel sum over a box, or the sum of squares for the variance.
    auto box = [&](int x, int y, int w, int h, bool squared) {
        double s = 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                s += squared ? double(p.at(xx, yy)) * p.at(xx, yy) : p.at(xx, yy);
        return s;
    };
    auto tilted_at = [&](int x, int y) { return set.tilted[std::size_t(y) * set.stride + x]; };
    // Factors are visited in plan order, so hits come out in the same order the model records
    // them.
    const ScalePlan plan = plan_scales({c.window_width, c.window_height}, min, max, scale);
    for (int k = 0; k < plan.count; ++k) {
        const double f = plan.factors[std::size_t(k)];
        const int w = int(std::lround(c.window_width * f)),
                  h = int(std::lround(c.window_height * f));
        // Windows move by the scale factor but never by less than 2 pixels.
        const double step = std::max(2.0, f);
        // Mean and variance are taken over an inner area one base pixel in from each edge, scaled.
        // For f = 1 on a 16 x 12 cascade that is 14 x 10 at inset 1.
        const int iw = int(std::lround((c.window_width - 2) * f));
        const int ih = int(std::lround((c.window_height - 2) * f));
        const int inset = int(std::lround(f));
        const double a = 1.0 / (double(ih) * double(iw));
        // Rows run while r < trunc(bottom / step) - h / step. For example, f = 1.2 on the 12-high
        // cascade gives h = 14 and step 2, so a region with bottom 60 gives r < 30 - 7 = 23.
        for (int r = int(R.top / step); r < int(double(int(R.bottom / step)) - h / step); ++r) {
            for (int col = int(R.left / step); col < int(double(int(R.right / step)) - w / step);) {
                const int x = int(std::lround(col * step)), y = int(std::lround(r * step));
                const double mean = box(x + inset, y + inset, iw, ih, false) * a;
                const double variance = box(x + inset, y + inset, iw, ih, true) * a - mean * mean;
                // A flat window has variance 0 and is normalised with 1 rather than divided by
                // zero.
                const double norm = variance > 0 ? std::sqrt(variance) : 1.0;
                int passed = 0;
                for (const HaarStage& stage : c.stages) {
                    double stage_sum = 0;
                    for (const HaarTree& tree : stage.trees) {
                        int i = 0;
                        while (true) {
                            const HaarNode& n = tree[std::size_t(i)];
                            float weight[3] = {};
                            int sums[3] = {}, areas[3] = {};
                            for (int q = 0; q < n.rect_count; ++q) {
                                const HaarRect& hr = n.rects[std::size_t(q)];
                                int rx = int(std::lround(hr.x * f)),
                                    ry = int(std::lround(hr.y * f));
                                int rw = int(std::lround(hr.width * f)),
                                    rh = int(std::lround(hr.height * f));
                                if (n.tilted) {
                                    // Four lookups in the tilted integral at the rotated
                                    // rectangle's corners give its sum.
                                    sums[q] = tilted_at(x + rx, y + ry) +
                                              tilted_at(x + rx + rw - rh, y + ry + rw + rh) -
                                              tilted_at(x + rx - rh, y + ry + rh) -
                                              tilted_at(x + rx + rw, y + ry + rw);
                                } else {
                                    sums[q] = int(box(x + rx, y + ry, rw, rh, false));
                                }
                                areas[q] = rw * rh;
                                // Weights are scaled by the inverse inner area, and tilted ones
                                // are halved.
                                weight[q] =
                                    float(n.weights[std::size_t(q)] * a * (n.tilted ? 0.5 : 1.0));
                            }
                            double rest = 0;
                            for (int q = 1; q < n.rect_count; ++q)
                                rest += double(areas[q]) * weight[q];
                            // The first weight is recomputed so the weighted areas cancel. For
                            // rectangles of area 16 (weight -1) and 8 (weight 2), rest = 16a, so
                            // weight[0] = -a; an empty first rectangle gets 0.
                            weight[0] = areas[0] ? float(-rest / areas[0]) : 0.0f;
                            double node_sum = 0;
                            for (int q = 0; q < n.rect_count; ++q)
                                node_sum += double(sums[q]) * weight[q];
                            // The threshold is scaled by the window's standard deviation before
                            // comparing.
                            const bool left = node_sum < norm * n.threshold;
                            const int child = left ? n.left_node : n.right_node;
                            // Child 1 always means the next node, and a larger index jumps
                            // forward. Anything else, including 0 and negatives, ends the walk at
                            // that side's leaf value, as does an index past the tree's end.
                            const int next = child == 1 ? i + 1 : (child > i ? child : -1);
                            if (next <= 0 || next >= int(tree.size())) {
                                stage_sum += left ? n.left_value : n.right_value;
                                break;
                            }
                            i = next;
                        }
                    }
                    // Written as !(>=) so a NaN sum also fails the stage.
                    if (!(stage_sum >= stage.threshold)) break;
                    ++passed;
                }
                if (passed == int(c.stages.size())) hits.push_back({x, y, w, h});
                // A window rejected at the first stage skips its right-hand neighbour; any window
                // that passes at least one stage moves on by one column.
                col += passed > 0 ? 1 : 2;
            }
        }
    }
    return hits;
}

// The scan evaluates neighbouring windows side by side with the widest vector instructions
// the processor has, or with the baseline ones; either way every window must come out as
// the plain scan says.
class LanesTest : public ::testing::TestWithParam<RowLanes> {
protected:
    // Each test runs with the lane width under test; TearDown restores Widest so later tests see
    // the default.
    void SetUp() override { set_row_lanes(GetParam()); }
    void TearDown() override { set_row_lanes(RowLanes::Widest); }
};

// Twelve random cascades on an 80 x 60 picture, over the whole frame and an inset region, must
// give exactly the reference hits.
TEST_P(LanesTest, RawHitsMatchThePlainScan) {
    const Picture p = test_picture(80, 60, 3);
    IntegralSet set;
    set.allocate(p.width, p.height);
    build_integrals(p.pixels.data(), {0, 0, p.width - 1, p.height - 1}, set);
    const Region regions[] = {{0, 0, 80, 60}, {7, 5, 71, 58}};
    std::size_t total = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const HaarCascade c = random_cascade(seed);
        CHaarLike model;
        ASSERT_EQ(model.read(test::cascade_text(c)), 0);
        model.prepare_frame(p.pixels.data(), p.width, p.height);
        for (const Region& r : regions) {
            ASSERT_TRUE(model.set_search_region(&r));
            std::vector<HitRect> out;
            // Too many neighbours asked for: every scale is scanned, nothing grouped.
            model.detect(out, 0, 0, {0, 0}, {0, 0}, 100000, 1.2f);
            // The reference runs on the cascade as the model read it, not on the random one before
            // its text round-trip.
            const auto expected = plain_scan(model.cascade(0), p, set, r, {0, 0}, {0, 0}, 1.2f);
            ASSERT_EQ(model.raw_hits(), expected) << "seed " << seed;
            total += expected.size();
        }
    }
    // Guards against both sides agreeing on nothing.
    EXPECT_GT(total, 100u) << "the random cascades should find something";
}

// Shipped cascades on parts of real pictures: the face cascade's twenty stages of two-node
// trees on a face (windows surviving deep into the cascade, hits) and a textured scene (many
// windows surviving the early stages, in clusters and scattered), and the hand cascade's
// three-node trees on a rendered hand.
TEST_P(LanesTest, ShippedCascadesMatchThePlainScanOnPictures) {
    // Fixture pictures and regions chosen to exercise deep survival, scattered early survival and
    // three-node trees.
    const struct {
        const char* cascade;
        const char* picture;
        Region region;
        WindowSize min;
        bool finds; // the face or the hand
    } cases[] = {
        {"frontalface_alt2.xml", "photos/astronaut.jpg", {90, 20, 200, 130}, {24, 24}, true},
        {"frontalface_alt2.xml", "photos/rocket.jpg", {40, 60, 150, 150}, {24, 24}, false},
        {"haarcascade_hands.xml", "hands/open-render-webcam-val/000018.png", {180, 40, 300, 170},
         {40, 40}, true},
    };
    for (const auto& c : cases) {
        CHaarLike model;
        ASSERT_EQ(model.read(test::read_file(
                      test::source_path(std::string("data/cascades/") + c.cascade))),
                  0);
        std::string error;
        const Image image = read_image_file(
            test::source_path(std::string("tests/fixtures/") + c.picture), error);
        ASSERT_FALSE(image.pixels.empty()) << error;
        // The blue channel as gray, the same pixels the model and the reference both scan.
        const Picture p{image.width, image.height, gray_pixels(image, GrayFrom::Blue)};
        IntegralSet set;
        set.allocate(p.width, p.height);
        build_integrals(p.pixels.data(), {0, 0, p.width - 1, p.height - 1}, set);
        model.prepare_frame(p.pixels.data(), p.width, p.height);
        ASSERT_TRUE(model.set_search_region(&c.region));
        std::vector<HitRect> out;
        model.detect(out, 0, 0, c.min, {0, 0}, 100000, 1.2f);
        const auto expected = plain_scan(model.cascade(0), p, set, c.region, c.min, {0, 0}, 1.2f);
        EXPECT_EQ(model.raw_hits(), expected) << c.picture;
        if (c.finds) {
            EXPECT_GT(expected.size(), 0u) << c.picture << ": nothing found";
        }
    }
}

// Every LanesTest runs once per lane setting, and the name function labels each instance.
INSTANTIATE_TEST_SUITE_P(CascadeDetect, LanesTest,
                         ::testing::Values(RowLanes::Widest, RowLanes::Baseline),
                         [](const auto& info) {
                             return info.param == RowLanes::Widest ? "Widest" : "Baseline";
                         });

TEST(CascadeDetect, FlatWindowsAreNormalisedWithOne) {
    // An 18-pixel window: the inner 16 x 16 area makes the variance exact. The picture is
    // flat except its left column, which lies outside the first window's inner area but
    // inside its feature: the node sum is 16.3, below 100 x 1 (left, leaf 1, hit), not below
    // 100 x 0.
    HaarCascade c = test::always_cascade(18, 0.5f);
    HaarNode& n = c.stages[0].trees[0][0];
    // With a flat inner area the norm is 1. The first weight becomes -a/9, since (18 x 2a) / 324 =
    // a/9, and that gives the 16.3 node sum.
    n.rects[0] = {0, 0, 18, 18, -1};
    n.rects[1] = {0, 0, 1, 18, 2};
    n.threshold = 100.0f;
    n.left_value = 1.0;
    // 22 x 22 picture at 77 with its left column at 200.
    std::vector<uint8_t> picture(22 * 22, 77);
    for (int y = 0; y < 22; ++y) picture[std::size_t(y) * 22] = 200;
    CHaarLike model;
    ASSERT_EQ(model.read(test::cascade_text(c)), 0);
    model.prepare_frame(picture.data(), 22, 22);
    std::vector<HitRect> out;
    // Minimum and maximum 18 pin a single window size; zero neighbours return raw hits.
    model.detect(out, 0, 0, {18, 18}, {18, 18}, 0, 1.2f);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], (HitRect{0, 0, 18, 18}));
}

TEST(CascadeDetect, ScansLargestWindowsFirstAndStopsWhenAHitIsConfirmed) {
    const Picture p = test_picture(120, 90, 5);
    CHaarLike model;
    ASSERT_EQ(model.read(test::cascade_text(test::always_cascade(20))), 0);
    model.prepare_frame(p.pixels.data(), p.width, p.height);
    std::vector<HitRect> out;
    // Windows of 20 * 1.2^k from 29 up to 60; every window hits, so the largest scale
    // already confirms and the scan ends there.
    model.detect(out, 0, 0, {29, 29}, {60, 60}, 3, 1.2f);
    ASSERT_FALSE(model.raw_hits().empty());
    for (const HitRect& h : model.raw_hits()) EXPECT_EQ(h.width, 60); // 20 x 2.9859 = 59.7
    EXPECT_FALSE(out.empty());

    // Minimum neighbours 0: the raw hits themselves, in scan order, columns one apart.
    out.clear();
    model.detect(out, 0, 0, {29, 29}, {60, 60}, 0, 1.2f);
    EXPECT_EQ(out, model.raw_hits());
    // step 2.9859: rows while r < trunc(30 - 60 / step) = 9, columns while c < 19.
    EXPECT_EQ(out.size(), 9u * 19u);
    // At step 2.9859, column 1 lands at lround(2.9859) = 3, and out[19] opens the second row of 19
    // windows, also at 3.
    EXPECT_EQ(out[1].x, 3);
    EXPECT_EQ(out[19].y, 3);
}

// A frame too large to sum exactly is refused, and the frame before it is not searched
// instead.
TEST(CascadeDetect, FramesTooLargeToSumAreRefused) {
    CHaarLike model;
    ASSERT_EQ(model.read(test::cascade_text(test::always_cascade(20))), 0);
    const Picture p = test_picture(120, 90, 5);
    ASSERT_TRUE(model.prepare_frame(p.pixels.data(), p.width, p.height));
    std::vector<HitRect> out;
    model.detect(out, 0, 0, {29, 29}, {60, 60}, 0, 1.2f);
    EXPECT_FALSE(out.empty());

    // The pixel sum alone is 255 x 4,410,000 = 1,124,550,000, and the sum of squares is 65025
    // times the pixel count.
    const std::vector<uint8_t> large(2100u * 2100u, 255);
    EXPECT_FALSE(model.prepare_frame(large.data(), 2100, 2100));
    out.clear();
    // The refused frame must leave nothing searchable: detect returns 0 on variant 0 and on a
    // variant prepared from the large buffer, rather than scanning the earlier 120 x 90 frame.
    model.prepare_variant(1, large.data(), {0, 0, 2100, 2100});
    EXPECT_EQ(model.detect(out, 0, 0, {29, 29}, {60, 60}, 0, 1.2f), 0);
    EXPECT_EQ(model.detect(out, 0, 1, {29, 29}, {60, 60}, 0, 1.2f), 0);
}

// Factors are powers of the scale, largest first, kept while the scaled window fits the limits.
// With 24 and limits 40 to 90, 1.728 gives 41.5 and 3.5831 gives 86, while 4.2998 gives 103. A
// scale of 1.0 gives no list.
TEST(CascadeDetect, ScaleListFollowsTheSizeLimits) {
    const struct {
        WindowSize base, min, max;
        float scale;
        std::vector<double> factors;
    } cases[] = {
        {{24, 24}, {40, 40}, {90, 90}, 1.2f, {3.5831, 2.9859, 2.4883, 2.0736, 1.728}},
        // At most 12 sizes.
        {{20, 20},
         {0, 0},
         {0, 0},
         1.2f,
         {7.43, 6.1917, 5.1597, 4.2998, 3.5831, 2.9859, 2.4883, 2.0736, 1.728, 1.44, 1.2, 1}},
        {{20, 20},
         {24, 24},
         {0, 0},
         1.2f,
         {8.9161, 7.43, 6.1917, 5.1597, 4.2998, 3.5831, 2.9859, 2.4883, 2.0736, 1.728, 1.44, 1.2}},
        // Heights 10 (too low), 15, then width 45 above 30: stop.
        {{20, 10}, {0, 12}, {30, 0}, 1.5f, {1.5}},
        {{20, 20}, {0, 0}, {0, 0}, 1.0f, {}},
    };
    for (const auto& c : cases) {
        ScalePlan plan = plan_scales(c.base, c.min, c.max, c.scale);
        // Only the first count entries of the plan are meaningful.
        std::vector<double> got(plan.factors.begin(), plan.factors.begin() + plan.count);
        ASSERT_EQ(got.size(), c.factors.size()) << c.min.width << "-" << c.max.width;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.factors[i], 1e-9);
    }
}

// Hits found on variant 1 come back in frame coordinates.
TEST(CascadeDetect, HitsOnTheMagnifiedVariantAreMappedBack) {
    const Picture p = test_picture(100, 80, 9);
    CHaarLike model;
    ASSERT_EQ(model.read(test::cascade_text(test::always_cascade(20))), 0);
    model.prepare_frame(p.pixels.data(), p.width, p.height);
    model.prepare_variant(1, p.pixels.data(), {0, 0, 100, 80});
    std::vector<HitRect> out;
    model.detect(out, 0, 1, {24, 24}, {24, 24}, 0, 1.2f); // f = 1.2, window 24, step 2
    ASSERT_FALSE(out.empty());
    // The first window at (0, 0), 24 wide: (0 - 50) / 1.3 + 50 = 11.5 -> 11, 24 / 1.3 -> 18.
    EXPECT_EQ(out[0], (HitRect{11, 9, 18, 18}));
    // (2 - 50) / 1.3 + 50 = 13.08 -> 13.
    EXPECT_EQ(out[1].x, 13);
}

TEST(CascadeDetect, SearchRegionsOutsideThePictureAreRefused) {
    const Picture p = test_picture(64, 48, 1);
    CHaarLike model;
    ASSERT_EQ(model.read(test::cascade_text(test::always_cascade(20))), 0);
    model.prepare_frame(p.pixels.data(), p.width, p.height);
    const Region good{10, 8, 50, 40};
    ASSERT_TRUE(model.set_search_region(&good));
    // Negative left or top, or right or bottom past the 64 x 48 picture, are refused; an edge
    // equal to the size is allowed.
    const Region bad[] = {{-1, 0, 20, 20}, {0, -1, 20, 20}, {0, 0, 65, 20}, {0, 0, 20, 49}};
    for (const Region& r : bad) EXPECT_FALSE(model.set_search_region(&r));
    std::vector<HitRect> out;
    model.detect(out, 0, 0, {0, 0}, {0, 0}, 0, 1.2f);
    // The refused regions leave the good one in effect. Windows may start up to one step (2) left
    // of or above it, because the first row and column are trunc(edge / step).
    ASSERT_FALSE(out.empty());
    for (const HitRect& h : out) {
        EXPECT_GE(h.x, 10 - 2);
        EXPECT_GE(h.y, 8 - 2);
        EXPECT_LE(h.x + h.width, 50);
        EXPECT_LE(h.y + h.height, 40);
    }
    // A null region is accepted.
    EXPECT_TRUE(model.set_search_region(nullptr));
}

TEST(CascadeDetect, MalformedCascadesNeverReadOutsideThePicture) {
    const Picture p = test_picture(64, 48, 2);
    auto run = [&](const HaarCascade& c, int index, int variant) {
        CHaarLike model;
        EXPECT_EQ(model.read(test::cascade_text(c)), 0);
        model.prepare_frame(p.pixels.data(), p.width, p.height);
        std::vector<HitRect> out;
        model.detect(out, index, variant, {0, 0}, {0, 0}, 0, 1.2f);
        return out;
    };
    HaarCascade outside = test::always_cascade(20);
    // A rectangle far outside the window must give no hits rather than reading past the picture.
    outside.stages[0].trees[0][0].rects[1] = {500, -400, 30, 2000000000, 2};
    EXPECT_TRUE(run(outside, 0, 0).empty());
    HaarCascade tiny = test::always_cascade(20);
    tiny.window_width = tiny.window_height = 2;
    EXPECT_TRUE(run(tiny, 0, 0).empty());
    // An unknown cascade index or an unprepared variant gives no hits.
    EXPECT_TRUE(run(test::always_cascade(20), 3, 0).empty()) << "no cascade 3";
    EXPECT_TRUE(run(test::always_cascade(20), 0, 5).empty()) << "variant 5 not prepared";
    // A tilted feature as wide as the window reaches left of it by its height: only windows
    // far enough from the left edge are evaluated.
    HaarCascade tilted = test::always_cascade(20);
    tilted.stages[0].trees[0][0].tilted = 1;
    tilted.stages[0].trees[0][0].rects[0].height = 10;
    const auto hits = run(tilted, 0, 0);
    ASSERT_FALSE(hits.empty());
    // Hits start no further left than half the window width less one.
    for (const HitRect& h : hits) EXPECT_GE(h.x, h.width / 2 - 1);
}

} // namespace
} // namespace zyta::cascade
