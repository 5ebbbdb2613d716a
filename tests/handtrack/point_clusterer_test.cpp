// The point clusterer: cutting runs into points, keeping points with neighbours at their depth,
// and grouping them into cells.
#include "point_clusterer.h"
#include "zd_table.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace zyta::handtrack {
namespace {

// The table is built once and shared. It is indexed by disparity and holds distances in
// millimetres.
const ZdTable& zd() {
    static const ZdTable table = builtin_zd_table(1);
    return table;
}

// Scans disparities 2 to 249 for the table distance nearest mm. Because the comparison is strict,
// a tie keeps the smaller disparity. Disparities 0 and 1 are never returned, and 1 is what the
// clusterer writes into rejected points.
int disparity_for(int mm) {
    int best = 2;
    for (int d = 2; d < 250; ++d)
        if (std::abs(zd()[std::size_t(d)] - mm) < std::abs(zd()[std::size_t(best)] - mm)) best = d;
    return best;
}

// The distance is snapped to the table value for the chosen disparity. Lateral and vertical
// millimetres are measured from the image centre (160, 120) at that distance.
DepthSample sample(int x, int y, int mm, int length = 4) {
    DepthSample s{};
    s.disparity = disparity_for(mm);
    s.distance = zd()[std::size_t(s.disparity)];
    s.x = x;
    s.y = y;
    s.length = length;
    s.lateral = pixel_to_mm(x, 160, s.distance);
    s.vertical = pixel_to_mm(y, 120, s.distance);
    return s;
}

// Single samples every `step` pixels over [left, right) x [top, bottom), sorted.
void add_patch(std::vector<DepthSample>& out, int left, int top, int right, int bottom, int mm,
               int step = 4) {
    for (int y = top; y < bottom; y += step)
        for (int x = left; x < right; x += step) out.push_back(sample(x, y, mm, step));
}

// A 16-pixel run at step 4 becomes four points at x 100, 104, 108 and 112, and the 250 mm run is
// dropped by the 300 mm limit. Millimetres are (x - 160) * distance / 343 + 0.5, cast to int. For
// x = 100 at a distance of 600, -60 * 600 / 343 + 0.5 is about -104.5, which truncates to -104 and
// not -105.
TEST(PointClusterer, RunsAreCutIntoPointsWithMillimetres) {
    PointClusterer c;
    c.set_params(ClusterParams::normal(4.0f));
    const std::vector<DepthSample> runs = {sample(100, 80, 600, 16), sample(0, 0, 250, 8)};
    c.build_points(runs, 300, PointClusterer::Grouping::Normal);
    const auto& points = c.input_points();
    ASSERT_EQ(points.size(), 4u) << "length 16 at step 4; the run nearer than 300 mm is left out";
    const int d = runs[0].distance;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(points[std::size_t(i)].x, 100 + 4 * i);
        EXPECT_EQ(points[std::size_t(i)].lateral, int((100 + 4 * i - 160) * d / 343.0f + 0.5f));
    }
    EXPECT_EQ(points[0].vertical, int((80 - 120) * d / 343.0f + 0.5f))
        << "plus 0.5, truncated toward zero";
}

struct KeepCase {
    const char* what;
    int patch_size; // samples per side around (160, 120)
    int mm;
    bool kept;
};

class PointKeeping : public ::testing::TestWithParam<KeepCase> {};

TEST_P(PointKeeping, NeedsNeighboursExceptFarAway) {
    const KeepCase c = GetParam();
    std::vector<DepthSample> samples;
    // half is in pixels: a patch of 1 gives half 0 and a single sample at (160, 120); a patch of 5
    // gives half 8 and samples from 152 to 168.
    const int half = c.patch_size / 2 * 4;
    add_patch(samples, 160 - half, 120 - half, 160 - half + 4 * c.patch_size,
              120 - half + 4 * c.patch_size, c.mm);
    PointClusterer pc;
    pc.set_params(ClusterParams::normal(4.0f));
    pc.build_points(samples, 300, PointClusterer::Grouping::Normal);
    EXPECT_EQ(!pc.accepted().empty(), c.kept) << c.what;
    if (!c.kept) {
        EXPECT_EQ(pc.input_points()[0].disparity, 1) << "rejected points are marked";
    }
}

// The cases cover a lone sample rejected at 400, 900 and 1700 mm but kept at 2100 mm, and a 5 x 5
// patch kept at 400 mm.
INSTANTIATE_TEST_SUITE_P(Bands, PointKeeping,
                         ::testing::Values(KeepCase{"isolated sample, band 0", 1, 400, false},
                                           KeepCase{"dense patch, band 0", 5, 400, true},
                                           KeepCase{"isolated sample, band 2", 1, 900, false},
                                           KeepCase{"isolated sample at 2000 mm", 1, 2100, true},
                                           KeepCase{"isolated sample just inside band 4", 1, 1700,
                                                    false}));

// The hand covers x 100 to 200 at 600 mm and the shoulder continues from x 200 at 900 mm. The
// bounding box reaching past 200 shows the shoulder points were accepted. group_cells(500, 2)
// still yields only two cells, both nearer than 700 mm.
TEST(PointClusterer, HandWithShoulderStopsAfterTwoCells) {
    std::vector<DepthSample> samples;
    add_patch(samples, 100, 60, 200, 160, 600);  // hand, 175 mm wide
    add_patch(samples, 200, 120, 300, 240, 900); // shoulder
    PointClusterer pc;
    pc.set_params(ClusterParams::normal(4.0f));
    pc.build_points(samples, 300, PointClusterer::Grouping::Normal);
    EXPECT_GT(pc.bounding_box().right, 200) << "the shoulder lies within 400 mm of the hand";
    pc.group_cells(500, 2);
    EXPECT_EQ(pc.valid_cells(), 2);
    ASSERT_EQ(pc.cells().size(), 2u) << "every new cell is valid: grouping stops at the second";
    for (const DepthCell& cell : pc.cells()) EXPECT_LT(cell.z0, 700.0f) << "both on the hand";
}

// Two 10 x 10 pixel patches sampled every 2 pixels lie at 400 and 480 mm. After the reversal the
// farther one comes first, so the ordering check depends on group_near(true) sorting. With
// group_cells(60, 20), cell origins are multiples of 6 at or below each cell's mean x. A cell is
// valid exactly when it has at least 4 hits, and no cell lies 60 mm behind the first valid one.
TEST(PointClusterer, CellsNeedHitsLieOnTheLatticeAndStopBehindTheFirst) {
    std::vector<DepthSample> samples;
    add_patch(samples, 130, 100, 150, 120, 400, 2); // left of the centre: negative millimetres
    add_patch(samples, 170, 100, 190, 120, 480, 2); // 80 mm behind
    std::reverse(samples.begin(), samples.end());   // the near grouping sorts when asked
    PointClusterer pc;
    pc.set_params(ClusterParams::near_points(500));
    pc.input_points() = samples;
    pc.group_near(true);
    ASSERT_FALSE(pc.accepted().empty());
    EXPECT_LE(pc.accepted().front().distance, pc.accepted().back().distance);
    pc.group_cells(60, 20);
    int valid = 0;
    for (const DepthCell& cell : pc.cells()) {
        EXPECT_LT(cell.z0, 462.0f) << "nothing 60 mm behind the first valid cell";
        // The modulo test also holds for negative origins, since a multiple of 6 leaves remainder
        // 0 in C++ whatever its sign.
        EXPECT_EQ(int(cell.x0) % 6, 0);
        const float mean_x = cell.sum_x / float(cell.hits);
        EXPECT_LE(cell.x0, mean_x) << "origins are rounded toward minus infinity";
        EXPECT_LT(mean_x, cell.x0 + 6);
        EXPECT_EQ(cell.valid != 0, cell.hits >= 4);
        valid += cell.valid;
    }
    EXPECT_EQ(valid, pc.valid_cells());
    EXPECT_GT(valid, 0);
}

// The grouping walk done the plain way: from each point forward, then backward, until a point's
// depth differs by more than the neighbour distance.
std::vector<bool> kept_by_plain_walk(std::vector<DepthSample> points, int distance, int needed,
                                     int span) {
    // points is a copy, so marking rejects with disparity 1 stays local. A rejected earlier point
    // no longer counts for later ones, while a later point counts before it is judged. The
    // backward loop first visits i - 1 and the forward loop i + 1, so a point never counts itself.
    // A point is kept only when its count exceeds needed, and the walk ends at the first point
    // more than span behind the first kept one.
    std::vector<bool> kept(points.size(), false);
    bool have_first = false;
    int first = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        DepthSample& p = points[i];
        if (have_first && p.distance > first + span) break;
        int count = 0;
        auto walk = [&](std::size_t j) {
            const DepthSample& q = points[j];
            if (std::abs(q.distance - p.distance) > distance) return false;
            if (q.disparity > 1 && std::abs(q.lateral - p.lateral) < distance &&
                std::abs(q.vertical - p.vertical) < distance)
                ++count;
            return true;
        };
        for (std::size_t j = i + 1; j < points.size() && walk(j);) ++j;
        for (std::size_t j = i; j-- > 0 && walk(j);) {
        }
        if (count > needed) {
            kept[i] = true;
            if (!have_first) first = p.distance, have_first = true;
        } else {
            p.disparity = 1;
        }
    }
    return kept;
}

TEST(PointClusterer, GroupingMatchesThePlainWalkOnNoisyInput) {
    // The fixed seed makes all 40 rounds reproducible. Rounds alternate between sorted and
    // unsorted input, min_neighbours runs from 3 to 12, and about one sample in ten gets disparity
    // 0 or 1.
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        std::vector<DepthSample> points;
        for (int i = 0; i < 600; ++i) {
            DepthSample s = sample(140 + int(rng() % 40), 100 + int(rng() % 40), 0);
            s.disparity = 55 + int(rng() % 8);                 // a hand at about 400 mm
            if (rng() % 10 == 0) s.disparity = int(rng() % 2); // holes and rejected samples
            s.distance = zd()[std::size_t(s.disparity)];
            s.lateral = pixel_to_mm(s.x, 160, s.distance);
            s.vertical = pixel_to_mm(s.y, 120, s.distance);
            points.push_back(s);
        }
        const bool sorted = round % 2 == 0;
        if (sorted) sort_nearest_first(points);
        PointClusterer pc;
        ClusterParams params = ClusterParams::near_points(500);
        params.min_neighbours = 3 + round % 10;
        pc.set_params(params);
        pc.input_points() = points;
        pc.group_near(false);
        const std::vector<bool> expected = kept_by_plain_walk(
            points, params.neighbour_distance, params.min_neighbours, params.depth_span);
        std::size_t accepted = 0;
        // The accepted list must hold exactly the points the plain walk kept, in input order,
        // matched by x and y.
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!expected[i]) continue;
            ASSERT_LT(accepted, pc.accepted().size());
            EXPECT_EQ(pc.accepted()[accepted].x, points[i].x) << "round " << round;
            EXPECT_EQ(pc.accepted()[accepted].y, points[i].y);
            ++accepted;
        }
        EXPECT_EQ(accepted, pc.accepted().size()) << "round " << round << " sorted " << sorted;
    }
}

// Order is larger disparity first, then smaller vertical millimetres, then smaller absolute
// lateral millimetres. The 400 mm sample comes first, and the sample at y 50 lies above the centre
// row, so its vertical value is negative.
TEST(PointClusterer, SortsNearestFirstThenHigherThenCentral) {
    std::vector<DepthSample> s = {sample(200, 100, 600), sample(100, 100, 600),
                                  sample(150, 50, 600), sample(160, 200, 400)};
    sort_nearest_first(s);
    EXPECT_EQ(s[0].y, 200) << "larger disparity first";
    EXPECT_EQ(s[1].y, 50) << "then smaller vertical millimetres";
    EXPECT_EQ(s[2].x, 200) << "then smaller absolute lateral millimetres (|200-160| < |100-160|)";
    EXPECT_EQ(s[3].x, 100);

    // The frame sorter gives the same order.
    std::mt19937 rng(3);
    std::vector<DepthSample> many;
    // 2000 random samples check that NearestFirstSorter, sized for the frame, gives the same x and
    // y order as sort_nearest_first.
    for (int i = 0; i < 2000; ++i)
        many.push_back(sample(int(rng() % 320), int(rng() % 240), 300 + int(rng() % 900)));
    std::vector<DepthSample> expected = many;
    sort_nearest_first(expected);
    NearestFirstSorter sorter(many.size());
    sorter.sort(many);
    ASSERT_EQ(many.size(), expected.size());
    for (std::size_t i = 0; i < many.size(); ++i) {
        EXPECT_EQ(many[i].x, expected[i].x);
        EXPECT_EQ(many[i].y, expected[i].y);
    }
}

} // namespace
} // namespace zyta::handtrack
