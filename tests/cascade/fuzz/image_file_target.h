// What the picture fuzzer feeds its input to; the corpus replay test runs the same function.
#pragma once

#include "../../support/fuzz_support.h"
#include "sample_sheet.h"

#include <cstdint>
#include <string>
#include <vector>
#include <zyta/cascade/image_file.h>

namespace zyta::cascade::fuzz {

// A picture file as the tools read it: PNG, JPEG or binary PGM by its first bytes, and the
// saved-sample bitmap (as it is, and zero-extended to the one size such a bitmap has, so that
// mutations of its header reach the pixel walk).
inline void image_file(const uint8_t* data, std::size_t size) {
    static zyta::fuzz::MemoryFile file;
    std::string error;
    const Image image = read_image_file(file.hold(data, size), error);
    if (!image.pixels.empty()) {
        // What the tools do next with a picture they read.
        (void)gray_pixels(image, GrayFrom::Luma);
        (void)gray_pixels(image, GrayFrom::Blue);
    }
    constexpr std::size_t kSampleBytes = 54 + 320 * 240 * 3;
    tools::SavedSample sample;
    std::vector<unsigned char> gray;
    tools::read_sample(file.path(), sample, gray, error);
    if (size < kSampleBytes) {
        std::vector<uint8_t> padded(data, data + size);
        padded.resize(kSampleBytes, 0);
        tools::read_sample(file.hold(padded.data(), padded.size()), sample, gray, error);
    }
}

} // namespace zyta::cascade::fuzz
