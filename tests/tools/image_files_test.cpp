/*
 * Tests the PNG writer and the depth false-colour mapping. A PNG is written from a padded,
 * bottom-up buffer, read back as packed BGR, and must come out top-down. A write to a missing
 * folder must fail with an error that names the path.
 */
#include <zyta/tools/image_files.h>

#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace zyta::tools {
namespace {

// Asks libpng for BGR, so the bytes compare directly with what was written; on any failure it
// returns an empty vector and leaves width and height unchanged.
std::vector<uint8_t> read_bgr(const std::string& path, int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for packed rows.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = int(image.width);
    height = int(image.height);
    return pixels;
}

TEST(ImageFiles, RowsComeOutTopDownWhateverTheLayoutInMemory) {
    const std::string path = (std::filesystem::temp_directory_path() / "zyta-png-test.png").string();
    // Two rows of two pixels, padded to 8 bytes a row, stored bottom-up: the bottom row first.
    const uint8_t bottom_up[16] = {1, 2, 3, 4, 5, 6, 0, 0, 10, 20, 30, 40, 50, 60, 0, 0};
    std::string error;
    ASSERT_TRUE(write_png(path, {2, 2, 3, bottom_up, 8, true}, error)) << error;
    int w = 0, h = 0;
    auto pixels = read_bgr(path, w, h);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    // The second stored row (10 to 60) is the top of the picture, and each row's two padding bytes
    // are gone: 2 rows × 2 pixels × 3 bytes = 12.
    const std::vector<uint8_t> top_down = {10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(pixels, top_down);

    EXPECT_FALSE(write_png("/nonexistent-dir/x.png", {2, 2, 3, bottom_up, 8, true}, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
    EXPECT_FALSE(write_png(path, {0, 2, 3, bottom_up}, error));
    std::filesystem::remove(path);
}

TEST(ImageFiles, FalseColourRunsFromRedNearToBlueFar) {
    uint8_t bgr[3];
    false_colour(0, 500, 2000, bgr);
    EXPECT_EQ(bgr[0] + bgr[1] + bgr[2], 0) << "no data is black";
    false_colour(500, 500, 2000, bgr);
    EXPECT_EQ(bgr[2], 255);
    EXPECT_EQ(bgr[0], 0);
    false_colour(2000, 500, 2000, bgr);
    EXPECT_GT(bgr[0], bgr[2]) << "far is blue";
    false_colour(2500, 500, 2000, bgr);
    EXPECT_EQ(bgr[0], bgr[2]) << "out of range is gray";
}

}  // namespace
}  // namespace zyta::tools
