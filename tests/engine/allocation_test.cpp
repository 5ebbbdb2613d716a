// Detection allocates nothing per frame once the first call has sized its buffers: planning,
// passes (searches with every ladder and variant, following, the hand update), the hand output
// and the gestures, here on pre-rendered frames of a waving hand.
#include "../support/allocation_counter.h"
#include "rendered_scene.h"

#include <gtest/gtest.h>
#include <vector>
#include <zyta/clock.h>
#include <zyta/engine/detection_engine.h>

namespace zyta::engine {
namespace {

// Serves pictures rendered beforehand, so that only the engine runs while allocations count.
class Replay : public testing::FakeHost {
public:
    std::vector<std::vector<uint8_t>> grays, depths;
};

TEST(DetectionAllocations, NoneAfterTheFirstFrames) {
    if (!ZYTA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    platform::ManualClock clock(30000);
    platform::ScopedClock scoped(clock);
    Replay host;
    {
        testing::RenderedScene scene("hand-wave");
        for (uint32_t t = 0; t < 4000; t += 33) {
            scene.film(t);
            host.grays.push_back(scene.gray);
            host.depths.push_back(scene.depth);
        }
    }
    DetectionEngine engine(kDepthHandProfile, host, DetectionEngine::Threads::kInline);
    ASSERT_EQ(testing::load_shipped_hand_cascades(engine.model()), 5);
    HandPair hands;
    auto step = [&](std::size_t i) {
        const std::size_t k = i % host.grays.size(); // copied into the host's own buffers
        std::copy(host.grays[k].begin(), host.grays[k].end(), host.gray.begin());
        std::copy(host.depths[k].begin(), host.depths[k].end(), host.depth.begin());
        engine.detect(320, 240, {0, 0, 320, 240});
        engine.get_hand_objects(hands);
        engine.is_detected();
        clock.advance(33);
    };
    const std::size_t loop = host.grays.size();
    for (std::size_t i = 0; i < loop; ++i) step(i);
    const long before = zyta::testing::allocations.load();
    for (std::size_t i = 0; i < 2 * loop; ++i) step(i);
    EXPECT_EQ(zyta::testing::allocations.load() - before, 0);
    EXPECT_NE(engine.last_detection(), 0u) << "a hand was followed meanwhile";
}

} // namespace
} // namespace zyta::engine
