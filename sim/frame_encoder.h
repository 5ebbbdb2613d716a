// Turns what a scene source gives into the bytes an emulated camera delivers: colour as
// BT.601 YUY2 or MJPG, depth as one disparity byte per colour pixel (the depth pin's YUY2 of
// half the colour width) through the device's own ZD table. Serials are stamped later, per
// delivery.
#pragma once

#include <zyta/sim/emulated_device.h>
#include <zyta/sim/scene_source.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace zyta::sim {

struct EncodedFrame {
    std::vector<uint8_t> color;  // pin 0 bytes; color_bytes of them are used
    std::size_t color_bytes = 0;
    std::vector<uint8_t> depth;  // pin 1 bytes
    std::size_t depth_bytes = 0;
    FrameTruth truth;
    bool raw = false;  // replayed bytes: the serials are already inside
};

// Disparity for every distance in mm (index), from a ZD table (distance per disparity): the
// disparity whose distance is nearest, 0 where the table cannot measure the distance.
std::vector<uint8_t> inverse_zd_table(const std::vector<uint16_t>& zd);

// The ZD table index for a colour width: 0 for 640-wide modes, 1 otherwise.
inline int zd_table_index_for_width(int width) { return width == 640 ? 0 : 1; }

class FrameEncoder {
public:
    FrameEncoder();
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    void configure(const std::array<StreamRequest, 2>& pins,
                   const std::map<int, std::vector<uint16_t>>& zd_tables);
    // The mode scenes are rendered in: the colour mode, or the depth grid when only the depth
    // pin runs.
    const StreamMode& render_mode() const { return render_mode_; }
    // Largest byte counts a frame of each pin can have.
    std::size_t max_bytes(int pin) const;

    // False when the scene's frame does not fit the configured modes.
    bool encode(const SceneFrame& scene, EncodedFrame& out);

private:
    bool encode_color(const SceneFrame& scene, EncodedFrame& out);
    bool encode_depth(const SceneFrame& scene, EncodedFrame& out);

    std::array<StreamRequest, 2> pins_{};
    StreamMode render_mode_;
    std::vector<uint8_t> inverse_zd_;
    std::vector<uint8_t> disparity_;  // depth grid, one byte per colour pixel
    void* jpeg_ = nullptr;            // TurboJPEG compressor
};

}  // namespace zyta::sim
