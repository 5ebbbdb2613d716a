// The default emulated camera at the rate the controller asks for: 30 frame pairs a second,
// steadily, from the first second on (the depth library's tracker counts frames).
#include "emulator_fixture.h"

#include <vector>

namespace kovadi::testing {
namespace {

using RealTime = EmulatedCameras;

TEST_F(RealTime, DefaultCameraDeliversThirtyPairsASecond) {
    setenv("ZYTA_EMULATOR", "scene:hand-wave", 1);
    zyta::sim::reload_emulated_devices();
    Session s;
    DEVSEL d{0};
    int fps = 30;
    ASSERT_EQ(TavikDI_OpenDevice2(s.handle, &d, 640, 480, false, 320, 480, true, nullptr, &fps, 0),
              TDI_OK);
    std::vector<unsigned char> color(640 * 480 * 3), depth(640 * 480);
    int cb = 0, db = 0, cs = -1, ds = -1, last = -1, pairs = 0;
    ASSERT_TRUE(eventually([&] {
        return TavikDI_Get2Image(s.handle, &d, color.data(), depth.data(), &cb, &db, &cs, &ds) == TDI_OK;
    }));
    const auto start = std::chrono::steady_clock::now();
    const int first = cs;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        if (TavikDI_Get2Image(s.handle, &d, color.data(), depth.data(), &cb, &db, &cs, &ds) == TDI_OK &&
            cs != last) {
            ++pairs;
            last = cs;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    TavikDI_CloseDevice(s.handle, &d);
    EXPECT_GE(pairs, 84) << "new pairs in 3 s";
    EXPECT_LE(pairs, 93);
    EXPECT_NEAR((last - first + 256) % 256, 90, 6) << "serials advance one per frame";
}

}  // namespace
}  // namespace kovadi::testing
