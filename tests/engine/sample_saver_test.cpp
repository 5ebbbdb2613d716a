// Saved samples: the bitmap's bytes, read back by a bitmap reader that is not ours, the file
// names and folder, and what happens when the folder cannot be written.
#include "engine_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <unistd.h>
#include <vector>
#include <zyta/diagnostics.h>
#include <zyta/engine/sample_saver.h>

namespace zyta::engine {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;

// A frame whose pixel (x, y) is x (so left and right can be told apart), with a dark row 10.
FakeHost frame_host() {
    // Fills a sample-sized frame with x / 2 + 40, which runs from 40 to 199. These values differ
    // from the dark row's 3 and never reach 255.
    FakeHost host;
    for (int y = 0; y < kSampleHeight; ++y)
        for (int x = 0; x < kSampleWidth; ++x)
            host.gray[std::size_t(y * kSampleWidth + x)] = uint8_t(y == 10 ? 3 : x / 2 + 40);
    return host;
}

// A folder unique to the process and test name. It is created on construction and removed with its
// contents on destruction.
class TempFolder {
public:
    TempFolder()
        : path_(fs::temp_directory_path() /
                ("zyta-samples-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(SampleBitmap, HeaderAndPixelsAsTheFormatWants) {
    FakeHost host = frame_host();
    std::vector<uint8_t> file(kSampleFileBytes);
    encode_sample_bitmap(host.gray.data(), {100, 50, 140, 90}, file.data());
    // Reads a little-endian 32-bit value at a byte offset, as the bitmap header stores them.
    auto u32 = [&](std::size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The file size is the 54-byte header plus 320 x 240 x 3 = 230400 pixel bytes.
    EXPECT_EQ(u32(2), 54u + 320 * 240 * 3);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 320u);
    // A positive height of 240 stores the rows bottom-up.
    EXPECT_EQ(u32(22), 240u);
    EXPECT_EQ(file[26] | file[27] << 8, 1);
    EXPECT_EQ(file[28] | file[29] << 8, 24);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 320u * 240 * 3);
    for (std::size_t i = 38; i < 54; ++i) EXPECT_EQ(file[i], 0) << i;
    // The first stored pixel (the picture's bottom left) is the frame's last pixel.
    EXPECT_EQ(file[54], host.gray.back());
    // The blue and green bytes both hold the gray value.
    EXPECT_EQ(file[55], host.gray.back());
}

TEST(SampleBitmap, AnotherReaderSeesItUprightMirroredAndOutlined) {
    FakeHost host = frame_host();
    std::vector<uint8_t> file(kSampleFileBytes);
    const RECT hand{100, 50, 140, 90};
    encode_sample_bitmap(host.gray.data(), hand, file.data());
    // Decoded by OpenCV rather than our own code. at(x, y) maps to the Mat's (row, column).
    const cv::Mat bgr = cv::imdecode(file, cv::IMREAD_COLOR);
    ASSERT_EQ(bgr.cols, 320);
    ASSERT_EQ(bgr.rows, 240);
    auto at = [&](int x, int y) { return bgr.at<cv::Vec3b>(y, x); };
    EXPECT_EQ(at(5, 10)[0], 3) << "upright: the dark row stays row 10";
    EXPECT_EQ(at(319, 100)[0], 0 / 2 + 40) << "mirrored: frame column 0 on the right";
    EXPECT_EQ(at(0, 100)[0], 319 / 2 + 40);
    // The outline's corner (frame 100, 50) shows at (219, 50): red only.
    EXPECT_EQ(at(319 - 100, 50)[2], 255);
    EXPECT_EQ(at(319 - 100, 50)[0], 100 / 2 + 40);
    // Frame corner (139, 89), one inside the exclusive right and bottom of {100, 50, 140, 90},
    // lands at column 319 - 139.
    EXPECT_EQ(at(319 - 139, 89)[2], 255) << "the far corner, right and bottom exclusive";
    EXPECT_NE(at(319 - 120, 70)[2], 255) << "the inside is not drawn";
}

// A new saver starts disabled, so the first confirm writes nothing. Repeated confirms of one type
// reuse pos_<type>.bmp. The other two names carry the missed call's numbers.
TEST(SampleSaver, WritesConfirmedAndMissedHandsIntoTheDataFolder) {
    TempFolder folder;
    FakeHost host = frame_host();
    SampleSaver saver(host, true);
    saver.set_data_path(folder.path().string());
    saver.confirmed(1, {10, 10, 50, 50}); // off: nothing
    saver.flush();
    EXPECT_TRUE(fs::is_empty(folder.path()));
    saver.set_enabled(true);
    saver.confirmed(1, {10, 10, 50, 50});
    saver.confirmed(1, {12, 10, 52, 50}); // the same type: the same file again
    saver.missed(1, 123456, 40, 60, 150);
    saver.flush();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pos1_123456_0_40.bmp", "pos1_123456_1_60_150.bmp",
                                               "pos_1.bmp"}));
    EXPECT_EQ(fs::file_size(folder.path() / "pos_1.bmp"), kSampleFileBytes);
    EXPECT_EQ(saver.dropped(), 0);

    // Constructed with false, the saver writes no confirmed file even when enabled.
    SampleSaver webcam(host, false);
    webcam.set_data_path(folder.path().string());
    webcam.set_enabled(true);
    webcam.confirmed(4, {10, 10, 50, 50});
    webcam.flush();
    EXPECT_FALSE(fs::exists(folder.path() / "pos_4.bmp")) << "the webcam keeps no confirmed file";
}

// With no data path set, files land in the working folder. The inner scope ends the saver before
// the working folder is restored.
TEST(SampleSaver, AnEmptyDataPathMeansTheCurrentFolder) {
    TempFolder folder;
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    {
        FakeHost host = frame_host();
        SampleSaver saver(host, true);
        saver.set_enabled(true);
        saver.confirmed(0, {10, 10, 50, 50});
        saver.flush();
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(folder.path() / "pos_0.bmp"));
}

// The debug handler gathers every line. Three failed writes must report "no sample written" once,
// and the handler is reset before counting.
TEST(SampleSaver, AFolderThatCannotBeWrittenIsSaidOnceAndNothingElseHappens) {
    std::vector<std::string> lines;
    platform::set_debug_handler(
        [](const char* text, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(text);
        },
        &lines);
    FakeHost host = frame_host();
    SampleSaver saver(host, true);
    saver.set_data_path("/nonexistent-zyta-folder/samples");
    saver.set_enabled(true);
    for (int i = 0; i < 3; ++i) saver.confirmed(0, {10, 10, 50, 50});
    saver.flush();
    platform::set_debug_handler(nullptr, nullptr);
    int said = 0;
    for (const std::string& line : lines)
        if (line.find("no sample written") != std::string::npos) ++said;
    EXPECT_EQ(said, 1);
}

} // namespace
} // namespace zyta::engine
