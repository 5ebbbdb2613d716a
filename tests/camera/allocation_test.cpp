// Per-frame work allocates nothing: receiving a frame (serial, conversion, ring) and handing
// out frames.
#include "../support/allocation_counter.h"
#include "fake_backend.h"
#include "session.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kovadi::testing {
namespace {

TEST(PerFrameWork, ReceivingAndReadingFramesAllocatesNothing) {
    // When allocation counting is compiled out, a difference of zero would prove nothing, so the
    // test is skipped.
    if (!ZYTA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    {
        // Checks that the counter registers a known heap allocation, so that the zero expected at
        // the end is meaningful.
        const long probe = zyta::testing::allocations.load();
        auto counted = std::make_unique<int>(1);
        ASSERT_GT(zyta::testing::allocations.load(), probe) << "the counter sees allocations";
    }
    FakeCamera camera;
    camera.color_modes = {{640, 480, kFourccYUY2}};
    camera.depth_modes = {{320, 480, kFourccYUY2}};
    CTavikDI session(std::make_unique<FakeBackend>(camera));
    ASSERT_EQ(session.init(0, "."), 1);
    DEVSEL first{0};
    int fps = 30;
    ASSERT_EQ(session.open_device2(&first, 640, 480, false, 320, 480, true, nullptr, &fps, 1), TDI_OK);

    // The colour input is YUY2, two bytes per pixel. The colour output buffer holds three bytes
    // per pixel, while depth keeps two.
    std::vector<uint8_t> color_frame(640 * 480 * 2, 0x80), depth_frame(320 * 480 * 2, 40);
    std::vector<uint8_t> color(640 * 480 * 3), depth(320 * 480 * 2);
    int cb = 0, db = 0, cs = 0, ds = 0;
    // The count is taken after setup, so only the per-frame loop is measured.
    const long before = zyta::testing::allocations.load();
    for (int serial = 0; serial < 300; ++serial) {
        for (int k = 0; k < 8; ++k) {
            // The first eight bytes carry the serial's low bits, so each frame differs from the
            // one before it. For serial 5, bytes 0 and 2 become 0x81 and 41.
            color_frame[static_cast<std::size_t>(k)] = static_cast<uint8_t>(0x80 | ((serial >> k) & 1));
            depth_frame[static_cast<std::size_t>(k)] = static_cast<uint8_t>(40 | ((serial >> k) & 1));
        }
        camera.sink->on_frame(0, color_frame.data(), color_frame.size(), serial / 30.0);
        camera.sink->on_frame(1, depth_frame.data(), depth_frame.size(), serial / 30.0);
        ASSERT_EQ(session.get_2image(&first, color.data(), depth.data(), &cb, &db, &cs, &ds), TDI_OK);
        // The colour serial that is handed out is the delivered serial modulo 256. Serial 257, for
        // example, is reported as 1.
        ASSERT_EQ(cs, serial & 0xFF);
    }
    EXPECT_EQ(zyta::testing::allocations.load() - before, 0);
}

}  // namespace
}  // namespace kovadi::testing
