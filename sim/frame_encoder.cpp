/*
 * Turns a rendered or replayed scene frame into the byte buffers of the two pins. configure fixes
 * the pin modes, the render mode and the inverse ZD table. encode then grows the output buffers to
 * max_bytes and either copies replayed bytes as they are or hands colour to encode_color and depth
 * to encode_depth. encode_color converts to YUY2 or compresses 4:2:2 JPEG. encode_depth maps each
 * grid pixel's distance to a disparity byte and copies the grid or compresses it as grayscale
 * JPEG. The TurboJPEG handle, the inverse table and the disparity grid are reused from frame to
 * frame.
 */
#include "frame_encoder.h"

#include <zyta/sim/device_description.h>
#include <zyta/yuy2.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zyta::sim {
namespace {

// Quality used for every TurboJPEG compression, colour and depth alike.
constexpr int kJpegQuality = 85;

std::size_t jpeg_capacity(int width, int height, int subsampling) {
    // tjBufSize is the worst-case compressed size, so a buffer of this size lets tjCompress2 write
    // with TJFLAG_NOREALLOC without outgrowing it.
    return tjBufSize(width, height, subsampling);
}

}  // namespace

std::vector<uint8_t> inverse_zd_table(const std::vector<uint16_t>& zd) {
    std::vector<uint8_t> inverse(65536, 0);
    // A table shorter than 255 entries cannot be indexed up to disparity 254, so every distance
    // maps to 0 (not measurable).
    if (zd.size() < 255) return inverse;
    // The measurable part of the table: from the last disparity of its flat "too far" start
    // (the first whose successor is nearer) up to 254.
    int first = 1;
    while (first < 254 && zd[first + 1] >= zd[first]) ++first;
    const int last = 254;
    // Entries go from far (first) to near (last); each distance takes the disparity whose
    // entry is nearest, split at the midpoints between neighbouring entries.
    const uint32_t far_limit = zd[first] + (zd[first] / 20);  // 5% beyond the farthest entry
    const uint32_t near_limit = zd[last] - std::min<uint32_t>(zd[last], zd[last] / 20);
    int d = last;
    // The mm < inverse.size() test stops the walk at 65535 when 5% beyond the farthest entry
    // passes the uint16 range.
    for (uint32_t mm = near_limit; mm <= far_limit && mm < inverse.size(); ++mm) {
        while (d > first && mm > (uint32_t{zd[d]} + zd[d - 1]) / 2) --d;
        inverse[mm] = static_cast<uint8_t>(d);
    }
    // Distance 0 marks a pixel without depth, so it stays at disparity 0 even when near_limit
    // reaches 0.
    inverse[0] = 0;
    return inverse;
}

FrameEncoder::FrameEncoder() : jpeg_(tjInitCompress()) {}

FrameEncoder::~FrameEncoder() {
    if (jpeg_ != nullptr) tjDestroy(jpeg_);
}

void FrameEncoder::configure(const std::array<StreamRequest, 2>& pins,
                             const std::map<int, std::vector<uint16_t>>& zd_tables) {
    pins_ = pins;
    // With colour off, scenes are rendered at the depth grid, twice the depth pin's YUY2 width, so
    // encode_depth reads them pixel for pixel.
    if (pins[0].enabled) {
        render_mode_ = pins[0].mode;
    } else {
        render_mode_ = {pins[1].mode.width * 2, pins[1].mode.height, PixelFormat::YUY2};
    }
    if (pins[1].enabled) {
        const int grid_width = pins[1].mode.width * 2;
        // A table given in the description takes precedence over the built-in table of the same
        // index.
        const int index = zd_table_index_for_width(grid_width);
        auto it = zd_tables.find(index);
        inverse_zd_ = inverse_zd_table(it != zd_tables.end() ? it->second : builtin_zd_table(index));
        disparity_.assign(static_cast<std::size_t>(grid_width) * pins[1].mode.height, 0);
    }
}

std::size_t FrameEncoder::max_bytes(int pin) const {
    if (!pins_[pin].enabled) return 0;
    const StreamMode& m = pins_[pin].mode;
    if (pin == 1) {
        const int grid_width = m.width * 2;
        // Depth YUY2 carries one byte per grid pixel, which equals width*height*2; e.g. a 320x240
        // depth mode is a 640x240 grid of 153600 bytes.
        return m.format == PixelFormat::MJPG
                   ? jpeg_capacity(grid_width, m.height, TJSAMP_GRAY)
                   : static_cast<std::size_t>(m.width) * m.height * 2;
    }
    return m.format == PixelFormat::MJPG ? jpeg_capacity(m.width, m.height, TJSAMP_422)
                                         : static_cast<std::size_t>(m.width) * m.height * 2;
}

bool FrameEncoder::encode(const SceneFrame& scene, EncodedFrame& out) {
    out.truth = scene.truth;
    out.raw = scene.kind == SceneFrame::Kind::Raw;
    for (int pin = 0; pin < 2; ++pin) {
        std::vector<uint8_t>& bytes = pin == 0 ? out.color : out.depth;
        // Buffers only grow and are never shrunk, so a reused EncodedFrame keeps its allocation
        // between frames.
        if (pins_[pin].enabled && bytes.size() < max_bytes(pin)) bytes.resize(max_bytes(pin));
    }
    if (out.raw) {
        // Replayed bytes go out as recorded, when they fit the pins.
        for (int pin = 0; pin < 2; ++pin) {
            if (!pins_[pin].enabled) continue;
            const std::vector<uint8_t>& raw = pin == 0 ? scene.raw_color : scene.raw_depth;
            if (raw.empty() || raw.size() > max_bytes(pin)) return false;
            // YUY2 frames have a fixed size, so a recording of another size is refused; MJPG may
            // be any size up to the capacity.
            if (pins_[pin].mode.format == PixelFormat::YUY2 && raw.size() != max_bytes(pin))
                return false;
            std::memcpy((pin == 0 ? out.color : out.depth).data(), raw.data(), raw.size());
            (pin == 0 ? out.color_bytes : out.depth_bytes) = raw.size();
        }
        return true;
    }
    const std::size_t pixels = static_cast<std::size_t>(scene.width) * scene.height;
    // A rendered scene must match render_mode exactly and supply 3 BGR bytes and one depth value
    // per pixel, or nothing is encoded.
    if (scene.width != render_mode_.width || scene.height != render_mode_.height ||
        scene.bgr.size() < pixels * 3 || scene.depth_mm.size() < pixels)
        return false;
    // If colour fails, depth is not encoded and the whole frame is refused.
    return (!pins_[0].enabled || encode_color(scene, out)) &&
           (!pins_[1].enabled || encode_depth(scene, out));
}

bool FrameEncoder::encode_color(const SceneFrame& scene, EncodedFrame& out) {
    const StreamMode& m = pins_[0].mode;
    if (m.format == PixelFormat::YUY2) {
        platform::bgr24_to_yuy2(scene.bgr.data(), m.width, m.height,
                                static_cast<std::size_t>(m.width) * 3, false, out.color.data());
        out.color_bytes = static_cast<std::size_t>(m.width) * m.height * 2;
        return true;
    }
    unsigned char* destination = out.color.data();
    unsigned long size = static_cast<unsigned long>(out.color.size());
    // TJFLAG_NOREALLOC makes TurboJPEG write into out.color as sized by max_bytes and report the
    // written length in size; without a compressor handle the frame fails.
    if (jpeg_ == nullptr ||
        tjCompress2(jpeg_, scene.bgr.data(), m.width, m.width * 3, m.height, TJPF_BGR,
                    &destination, &size, TJSAMP_422, kJpegQuality, TJFLAG_NOREALLOC) != 0)
        return false;
    out.color_bytes = size;
    return true;
}

bool FrameEncoder::encode_depth(const SceneFrame& scene, EncodedFrame& out) {
    const StreamMode& m = pins_[1].mode;
    const int grid_width = m.width * 2;
    const int grid_height = m.height;
    // Nearest scene pixel for each depth grid pixel (the same pixel when the sizes agree).
    for (int y = 0; y < grid_height; ++y) {
        // Nearest-neighbour scaling: a 320-wide grid over a 640-wide scene reads scene x*2 for
        // grid x, and rows likewise.
        const int sy = y * scene.height / grid_height;
        const uint16_t* row = scene.depth_mm.data() + static_cast<std::size_t>(sy) * scene.width;
        uint8_t* dst = disparity_.data() + static_cast<std::size_t>(y) * grid_width;
        if (grid_width == scene.width) {
            // Any uint16 distance stays within the 65536-entry inverse table.
            for (int x = 0; x < grid_width; ++x) dst[x] = inverse_zd_[row[x]];
        } else {
            for (int x = 0; x < grid_width; ++x) dst[x] = inverse_zd_[row[x * scene.width / grid_width]];
        }
    }
    if (m.format == PixelFormat::YUY2) {
        // Uncompressed depth is the grid itself, grid_width*height bytes, exactly max_bytes(1).
        out.depth_bytes = disparity_.size();
        std::memcpy(out.depth.data(), disparity_.data(), disparity_.size());
        return true;
    }
    unsigned char* destination = out.depth.data();
    unsigned long size = static_cast<unsigned long>(out.depth.size());
    if (jpeg_ == nullptr ||
        tjCompress2(jpeg_, disparity_.data(), grid_width, grid_width, grid_height, TJPF_GRAY,
                    &destination, &size, TJSAMP_GRAY, kJpegQuality, TJFLAG_NOREALLOC) != 0)
        return false;
    out.depth_bytes = size;
    return true;
}

}  // namespace zyta::sim
