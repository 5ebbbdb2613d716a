// Built-in scenes as the camera library receives them from the emulated depth camera: real
// frames at 30 fps, disparity through the camera's ZD table, ground truth written per frame.
#include <kovadi/kovadi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(EmulatedStream, PushReachesTheCameraLibraryWithItsNearHand) {
    // Named by process id so that runs in parallel processes each get their own directory for the
    // truth file.
    auto dir = std::filesystem::temp_directory_path() / ("zyta-stream-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string truth = (dir / "truth.jsonl").string();
    // The scene and the ground-truth file are chosen through the environment, so both are set
    // before the first library call.
    setenv("ZYTA_EMULATOR", "scene:push", 1);
    setenv("ZYTA_EMULATOR_TRUTH", truth.c_str(), 1);

    void* session = nullptr;
    // Init must report at least 1; the session it fills is released at the end.
    ASSERT_GE(TavikDI_Init(&session, 0), 1);
    DEVSEL camera{0};
    int fps = 30;
    // Colour is opened at 640x480 and depth at 320x480, at 30 fps.
    ASSERT_EQ(TavikDI_OpenDevice2(session, &camera, 640, 480, false, 320, 480, false, nullptr, &fps,
                                  TDI_PAIR_SAME_SERIAL),
              TDI_OK);
    // The hand comes nearer than 500 mm: disparities above 106 in the camera's 640-wide table.
    std::vector<unsigned char> color(640 * 480 * 3), depth(640 * 480);
    int most_near = 0, pairs = 0, last_serial = -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for up to ten seconds, stopping early once a single frame holds 2000 near values.
    while (std::chrono::steady_clock::now() < until && most_near < 2000) {
        int cb = 0, db = 0, cs = -1, ds = -1;
        // A pair whose colour serial equals the last one is the same frame read again and is not
        // counted.
        if (TavikDI_Get2Image(session, &camera, color.data(), depth.data(), &cb, &db, &cs, &ds) == TDI_OK &&
            cs != last_serial) {
            last_serial = cs;
            ++pairs;
            EXPECT_EQ(db, 640 * 480);
            int near = 0;
            // Counts depth bytes strictly between 106 and 250; most_near keeps the largest count
            // from any one frame.
            for (unsigned char d : depth) near += d > 106 && d < 250;
            most_near = std::max(most_near, near);
        }
        // At 30 fps frames arrive about 33 ms apart, so polling every 5 ms sees each of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(most_near, 2000) << "after " << pairs << " frame pairs";
    TavikDI_CloseDevice(session, &camera);
    TavikDI_Release(&session);

    std::ifstream lines(truth);
    std::string line;
    int with_hand = 0, total = 0;
    while (std::getline(lines, line)) {
        ++total;
        with_hand += line.find("\"pose\": \"point\"") != std::string::npos;
    }
    EXPECT_GT(total, 0);
    EXPECT_GT(with_hand, 0);
    // Cleared so that later tests in the same process do not start the emulated scene.
    unsetenv("ZYTA_EMULATOR");
    unsetenv("ZYTA_EMULATOR_TRUTH");
    std::filesystem::remove_all(dir);
}

}  // namespace
