/*
 * Checks evaluate_scene, which fills a SceneState from a parsed Scene for a time in milliseconds.
 * Each hand's position, angles and pose weights are interpolated between key frames by the earlier
 * key's ease. A looping scene's time wraps into its duration, the light level follows its own
 * keys, and a seeded tremor shakes the hand. The helpers parse a scene and read back its single
 * hand at a given time.
 */
#include <zyta/sim/scene.h>
#include <zyta/sim/scene_state.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace zyta::sim;

// Records a parse failure and returns a default Scene so the test continues.
Scene parse(const std::string& json) {
    std::string error;
    auto scene = parse_scene(json, "test", error);
    EXPECT_TRUE(scene) << error;
    return scene ? *scene : Scene{};
}

// Flags a hand count other than one, then returns the first hand, or a default HandState when
// there is none.
HandState hand_at(const Scene& scene, uint32_t t) {
    SceneState state;
    evaluate_scene(scene, t, state);
    EXPECT_EQ(state.hands.size(), 1u);
    return state.hands.empty() ? HandState{} : state.hands[0];
}

// Two keys 1000 ms apart, x from 0 to 100, with the first key's ease; no loop.
Scene two_keys(const char* ease) {
    // The ease is set on the first key, and the tests show it shaping the segment that starts
    // there. With loop false, the hand holds its end values outside 1000 to 2000 ms.
    return parse(std::string(R"({"duration_ms": 4000, "loop": false, "hands": [{"keys": [
        {"t_ms": 1000, "position": [0, 0, 500], "roll": 0, "ease": ")") + ease + R"("},
        {"t_ms": 2000, "position": [100, 40, 700], "roll": 30, "pose": "closed"}]}]})");
}

// Holds an ease, a time and the x the hand must be at then.
struct EaseCase {
    const char* ease;
    uint32_t t;
    float x;
};

class Easing : public testing::TestWithParam<EaseCase> {};

TEST_P(Easing, MovesBetweenKeysAsTheEaseSays) {
    Scene scene = two_keys(GetParam().ease);
    EXPECT_NEAR(hand_at(scene, GetParam().t).position.x, GetParam().x, 1e-3) << GetParam().ease << " at " << GetParam().t;
}

// The segment runs from 1000 to 2000 ms. At 1250 ms linear gives 0.25 × 100 = 25 and smooth gives
// 15.625, which is 100 × (3·0.25² − 2·0.25³). Step holds 0 up to 1999 ms and jumps at 2000 ms, and
// curve with only two keys stays on the straight line at 50.
INSTANTIATE_TEST_SUITE_P(Cases, Easing,
                         testing::Values(EaseCase{"linear", 0, 0},  // before the first key: held
                                         EaseCase{"linear", 1250, 25}, EaseCase{"linear", 1500, 50},
                                         EaseCase{"smooth", 1250, 15.625f}, EaseCase{"smooth", 1500, 50},
                                         EaseCase{"step", 1999, 0}, EaseCase{"step", 2000, 100},
                                         EaseCase{"curve", 1500, 50},  // two keys: a straight line
                                         EaseCase{"linear", 3999, 100}),  // after the last: held
                         [](const testing::TestParamInfo<EaseCase>& info) {
                             // Names instances such as linear_at_1250, unique because no ease and
                             // time repeat in the table.
                             return std::string(info.param.ease) + "_at_" + std::to_string(info.param.t);
                         });

TEST(SceneState, InterpolatesEveryParameterAndBlendsPoses) {
    Scene scene = two_keys("linear");
    // At 1250 ms, a quarter of the way along, y goes 0→40 to give 10, z 500→700 gives 550 and roll
    // 0→30 gives 7.5. The pose weights split 0.75 open and 0.25 closed.
    HandState h = hand_at(scene, 1250);
    EXPECT_NEAR(h.position.y, 10, 1e-4);
    EXPECT_NEAR(h.position.z, 550, 1e-3);
    EXPECT_NEAR(h.roll, 7.5, 1e-4);
    EXPECT_NEAR(h.pose_weights[size_t(Pose::Open)], 0.75, 1e-5);
    EXPECT_NEAR(h.pose_weights[size_t(Pose::Closed)], 0.25, 1e-5);
    EXPECT_EQ(h.pose, Pose::Open);  // the nearer key's pose
    EXPECT_EQ(hand_at(scene, 1750).pose, Pose::Closed);
}

TEST(SceneState, ALoopingSceneMovesFromItsLastKeyBackToItsFirst) {
    // Looping over 2000 ms, the hand returns from the last key at 1000 ms to the first over the
    // remaining 1000 ms. At 1999 ms, x = 100 × (1 − 999/1000) = 0.1. Later times wrap, and t_ms
    // holds the wrapped time, so 4250 becomes 250.
    Scene scene = parse(R"({"duration_ms": 2000, "hands": [{"keys": [
        {"t_ms": 0, "position": [0, 0, 500]}, {"t_ms": 1000, "position": [100, 0, 500]}]}]})");
    EXPECT_NEAR(hand_at(scene, 1500).position.x, 50, 1e-3);
    EXPECT_NEAR(hand_at(scene, 1999).position.x, 0.1, 1e-3);
    EXPECT_NEAR(hand_at(scene, 2250).position.x, hand_at(scene, 250).position.x, 1e-4);
    SceneState state;
    evaluate_scene(scene, 4250, state);
    EXPECT_EQ(state.t_ms, 250u);
}

TEST(SceneState, CurvesPassThroughTheirKeysAndDrawRoundPaths) {
    // Eight keys on a circle of 60 mm, 100 ms apart: a smooth loop through them.
    std::string keys;
    for (int i = 0; i < 8; ++i) {
        // Key i sits at i·45° on the circle.
        double a = 2 * 3.14159265358979 * i / 8;
        keys += std::string(i ? "," : "") + R"({"t_ms": )" + std::to_string(i * 100) + R"(, "position": [)" +
                std::to_string(60 * std::cos(a)) + ", " + std::to_string(60 * std::sin(a)) + R"(, 500], "ease": "curve"})";
    }
    Scene scene = parse(R"({"duration_ms": 800, "hands": [{"keys": [)" + keys + "]}]}");
    for (uint32_t t = 0; t < 800; t += 10) {
        Vec3 p = hand_at(scene, t).position;
        float r = std::sqrt(p.x * p.x + p.y * p.y);
        // The curve must pass through each key exactly. Between keys it may stray up to 1.5 mm
        // from the circle, including on the segment from 700 ms back to the key at 0.
        if (t % 100 == 0) {
            EXPECT_NEAR(r, 60, 1e-3) << t;
        }
        EXPECT_NEAR(r, 60, 1.5) << "off the circle at " << t << " ms";
    }
}

TEST(SceneState, LightFollowsItsKeysAndIsFullWithoutThem) {
    // Light falls from 1 to 0.2 over 500 ms, so at 250 ms it is 0.6. Without a loop it holds 0.2
    // after the last key, and a scene with no light keys gives 1 and no hands.
    Scene scene = parse(R"({"duration_ms": 1000, "loop": false,
                            "light": [{"t_ms": 0, "level": 1}, {"t_ms": 500, "level": 0.2}]})");
    SceneState state;
    evaluate_scene(scene, 250, state);
    EXPECT_NEAR(state.light, 0.6, 1e-5);
    evaluate_scene(scene, 900, state);
    EXPECT_NEAR(state.light, 0.2, 1e-5);
    evaluate_scene(parse("{}"), 300, state);
    EXPECT_EQ(state.light, 1);
    EXPECT_TRUE(state.hands.empty());
}

TEST(SceneState, TremorStaysSmallSmoothAndJoinsAtTheLoopPoint) {
    Scene scene = parse(R"({"duration_ms": 3000, "seed": 9, "hands": [{"tremor_mm": 2, "keys": [
        {"t_ms": 0, "position": [0, 0, 500]}]}]})");
    // Starts from the position at 2999 ms, so the first step checked is the loop's wrap back to 0
    // ms.
    Vec3 previous = hand_at(scene, 2999).position;
    float largest = 0;
    for (uint32_t t = 0; t < 3000; ++t) {
        Vec3 p = hand_at(scene, t).position;
        largest = std::max(largest, std::fabs(p.x));
        // Each 1 ms step must move less than 0.2 mm.
        EXPECT_LT(length(p - previous), 0.2f) << "a jump at " << t << " ms";
        previous = p;
    }
    // The shake must be noticeable, over 0.5 mm, yet within the 2 mm of tremor_mm.
    EXPECT_GT(largest, 0.5f);
    EXPECT_LE(largest, 2.0f);
    // Another seed shakes differently.
    scene.seed = 10;
    // The seed-10 scene is compared with a fresh parse of the same scene at seed 9, both at 1234
    // ms.
    EXPECT_NE(hand_at(scene, 1234).position.x, hand_at(parse(R"({"duration_ms": 3000, "seed": 9, "hands": [
        {"tremor_mm": 2, "keys": [{"t_ms": 0, "position": [0, 0, 500]}]}]})"), 1234).position.x);
}

}  // namespace
