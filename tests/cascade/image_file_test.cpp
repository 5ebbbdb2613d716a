// The picture reader of the tools: what a file's header claims is checked before anything is
// allocated for it.
#include "../support/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <zlib.h>
#include <zyta/cascade/image_file.h>

namespace zyta::cascade {
namespace {

std::vector<uint8_t> fixture(const char* name) {
    std::ifstream in(std::filesystem::path(ZYTA_FIXTURES_DIR) / "fuzz/image_file" / name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put_be(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = uint8_t(value >> (8 * (size - 1 - i)));
}

// The small colour PNG, claiming width x height (its header's checksum made right again).
std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = fixture("colour.png");
    put_be(png, 16, width, 4); // IHDR: 8 signature, 4 length, 4 type, then width, height
    put_be(png, 20, height, 4);
    put_be(png, 29, uint32_t(crc32(0, png.data() + 12, 17)), 4);
    return png;
}

// The small colour JPEG, claiming width x height in its frame header.
std::vector<uint8_t> jpeg_claiming(uint32_t width, uint32_t height) {
    std::vector<uint8_t> jpeg = fixture("colour.jpg");
    const uint8_t sof[] = {0xFF, 0xC0};
    auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(sof), std::end(sof)) - jpeg.begin();
    put_be(jpeg, std::size_t(at) + 5, height, 2);
    put_be(jpeg, std::size_t(at) + 7, width, 2);
    return jpeg;
}

TEST(ImageFile, PicturesClaimingTooManyPixelsAreRefusedBeforeTheyAreRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool refused;
    };
    const Case cases[] = {
        {"PNG 16384 x 16384", png_claiming(16384, 16384), true},
        {"PNG 8192 x 8193", png_claiming(8192, 8193), true},
        {"PNG 16385 x 1", png_claiming(16385, 1), true},
        {"JPEG 16384 x 16384", jpeg_claiming(16384, 16384), true},
        {"JPEG 8193 x 8192", jpeg_claiming(8193, 8192), true},
        // A size within the limits is taken; the picture is then found cut short.
        {"PNG 1024 x 1024", png_claiming(1024, 1024), false},
        {"JPEG 16384 x 64", jpeg_claiming(16384, 64), false},
    };
    zyta::fuzz::MemoryFile file;
    for (const Case& c : cases) {
        std::string error;
        const Image image = read_image_file(file.hold(c.bytes.data(), c.bytes.size()), error);
        EXPECT_TRUE(image.pixels.empty()) << c.what;
        EXPECT_EQ(error.find("too large") != std::string::npos, c.refused)
            << c.what << ": " << error;
    }
}

} // namespace
} // namespace zyta::cascade
