// What the webcam library's fuzzer feeds its input to; the corpus replay test runs the same
// function (both on the library's static core with its exports).
#pragma once

#include "../../support/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fendral/fendral.h>
#include <vector>

namespace zyta::webcam::fuzz {

// Frames as a host hands them in, with whatever header it sends. The input:
//   0..39   the BITMAPINFOHEADER as the host fills it;
//   40      settings: bit 0 two hands, bit 1 gray, bit 2 upside down, bits 3-4 the ROI filter
//           mode, bit 5 the blackout check, bit 6 the last frame shorter by a row's height;
//   41..44  zoom in percent; 45..60 the zoom area; 61..76 the default search region;
//   77..    pixel bytes, repeated to fill the frame.
// The host keeps its side of the contract: the pixels the header describes follow it (a
// header that describes more than 4 MB is not sent: no host has such a frame), and its
// settings are within their ranges (zoom 0..1000 %, areas inside the frame or grid; the
// exports' own checks of out-of-range numbers are tested apart).
inline void detection_idle(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 40, kFixed = 77;
    if (size < kFixed) return;
    // A number from 0 to `top` (inclusive).
    auto number_at = [&](std::size_t at, uint32_t top) {
        uint32_t v;
        std::memcpy(&v, data + at, 4);
        return int(v % (top + 1));
    };
    const uint8_t flags = data[40];
    InitOpenCV(0, 0, 0, flags & 1);
    WEBCAM_EnableGrayscale(flags >> 1 & 1);
    WEBCAM_SetUpSideDownMode(flags >> 2 & 1);
    WEBCAM_EnableROIFilter(flags >> 3 & 3);
    ZYTA_EnableCheckBlackout(flags >> 5 & 1);
    WEBCAM_SetZoom(number_at(41, 1000));
    RECT zoom_area{number_at(45, 640), number_at(49, 480), number_at(53, 640), number_at(57, 480)};
    WEBCAM_SetZoomArea(&zoom_area);
    RECT roi{number_at(61, 320), number_at(65, 240), number_at(69, 320), number_at(73, 240)};
    SetDefaultROI(&roi);

    BITMAPINFOHEADER header;
    std::memcpy(&header, data, kHead);
    const uint64_t w = uint64_t(std::abs(int64_t(header.biWidth)));
    const uint64_t h = uint64_t(std::abs(int64_t(header.biHeight)));
    const uint64_t stride = (w * header.biBitCount + 31) / 32 * 4;
    const uint64_t pixels = std::max<uint64_t>(stride * h, header.biSizeImage);
    if (pixels <= (4u << 20)) {
        std::vector<uint8_t> frame(kHead + pixels);
        std::memcpy(frame.data(), data, kHead);
        const std::size_t fill = size - kFixed;
        for (std::size_t i = 0; fill > 0 && i < pixels; ++i)
            frame[kHead + i] = data[kFixed + i % fill];
        auto* sent = reinterpret_cast<BITMAPINFOHEADER*>(frame.data());
        for (int n = 0; n < 3; ++n) {
            if (n == 2 && (flags & 0x40)) sent->biHeight -= sent->biHeight > 0 ? 1 : -1;
            // Not waited for: later frames are taken in while the first frame's pass runs, as a
            // host's are (ExitOpenCV waits for the pass).
            DetectionIdle(sent);
        }
    }
    TargetRecord record;
    GetTargetObj(&record);
    int counter = 0, blackout = 0;
    WEBCAM_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, &blackout);
    ExitOpenCV();
}

} // namespace zyta::webcam::fuzz
