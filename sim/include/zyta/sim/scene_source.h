// Where an emulated camera's pictures come from.
//
// An emulated device asks its scene source for every frame: for a time (ms since its streams
// started) and the colour stream's mode, the source returns either a rendered frame (24-bit
// BGR colour, depth in millimetres per colour pixel, and the ground truth), which the device
// encodes itself (BT.601 YUY2 or MJPG, disparity through its own ZD table, serials embedded),
// or a raw frame (the bytes a real device delivered, replayed from a recording).
//
// Sources are made by name ("builtin:NAME", "file:PATH.json", "recording:PATH", and
// "pattern:" for the built-in moving test pattern); each scheme registers a factory here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <zyta/export.h>
#include <zyta/platform_types.h>

namespace zyta::sim {

enum class PixelFormat { YUY2, MJPG };

// A stream mode: colour frames are width x height; the depth stream of the same mode is
// half as wide in YUY2 pixels, that is one disparity byte per colour pixel.
struct StreamMode {
    int width = 640;
    int height = 480;
    PixelFormat format = PixelFormat::YUY2;
};

// One hand as the camera sees it, on the 320 x 240 analysis grid (not mirrored).
struct HandTruth {
    double cx = 0, cy = 0; // projection of the palm centre, grid pixels
    RECT box{};            // bounding box, right and bottom exclusive, clipped to the grid
    int depth_mm = 0;      // palm centre's depth along the optical axis
    std::string pose;      // "open", "closed", "side" or "point"
};

// The person's face on the same grid: the head's outline as the camera sees it from the front.
struct FaceTruth {
    double cx = 0, cy = 0; // projection of the head's centre, grid pixels
    RECT box{};            // bounding box, right and bottom exclusive, clipped to the grid
    int depth_mm = 0;      // the face's front (the head's centre less its depth radius)
};

struct FrameTruth {
    bool known = true;            // false: the source has no truth (a replayed recording)
    std::vector<HandTruth> hands; // empty when no hand is in view (or the truth is not known)
    std::optional<FaceTruth> face; // none without a person, or with the head out of view
};

struct SceneFrame {
    enum class Kind { Rendered, Raw };
    Kind kind = Kind::Rendered;

    // Rendered: width x height colour pixels, rows top-down, 3 bytes (B, G, R) each, no
    // padding; depth_mm per colour pixel, 0 = nothing in range.
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;
    std::vector<uint16_t> depth_mm;

    // Raw: the colour and depth frames exactly as a device delivered them (serials inside).
    std::vector<uint8_t> raw_color;
    std::vector<uint8_t> raw_depth;

    FrameTruth truth;
};

class ZYTA_PLATFORM_API SceneSource {
public:
    virtual ~SceneSource();

    // Fills `frame` for time `t_ms` (ms since the streams started) in colour mode `mode`.
    // Buffers in `frame` are reused from call to call: a source resizes them only when the
    // mode changes, so steady streaming allocates nothing. Returns false when the source
    // cannot give a frame (for example a recording of another mode); the device then
    // delivers nothing for that frame time.
    virtual bool frame_at(uint32_t t_ms, const StreamMode& mode, SceneFrame& frame) = 0;

    // Length of one loop in ms when the source repeats (built-in scenes, recordings), or 0
    // when it does not. A device may render a looping, deterministic source once per mode
    // and replay the cached frames.
    virtual uint32_t loop_ms() const { return 0; }

    // Sources of recorded frames are played frame by frame: a device streaming such a source
    // shows its frame k mod frames_per_loop() as its own k-th frame, so that every frame goes
    // out once per loop, in order, whatever the timing. 0: the source is asked by time.
    virtual uint32_t frames_per_loop() const { return 0; }
    // Frame `index` (0 .. frames_per_loop() - 1) of such a source, as frame_at gives frames.
    virtual bool frame_number(uint32_t index, const StreamMode& mode, SceneFrame& frame) {
        (void)index;
        (void)mode;
        (void)frame;
        return false;
    }
    virtual bool deterministic() const { return true; }

    // Frame period the source was made for, in ms (recordings: the recorded rate); 0 = any.
    virtual uint32_t frame_period_ms() const { return 0; }

    // The ZD table (millimetres for each disparity value) of the device the frames came from,
    // for table index `index` (0: 640-wide modes, 1: 320-wide modes), when the source knows it
    // (recordings of a real camera). A device replaying raw frames reports this table, so that
    // the recorded disparities mean the distances they meant when recorded. False: unknown.
    virtual bool zd_table(int index, std::array<uint16_t, 256>& table) const {
        (void)index;
        (void)table;
        return false;
    }
};

// Makes a source from "scheme:argument". On failure returns null and says why in `error`
// (naming the file and what was wrong).
using SceneFactory =
    std::function<std::unique_ptr<SceneSource>(const std::string& argument, std::string& error)>;

ZYTA_PLATFORM_API void register_scene_scheme(const std::string& scheme, SceneFactory factory);
ZYTA_PLATFORM_API std::unique_ptr<SceneSource> make_scene_source(const std::string& name,
                                                                 std::string& error);

} // namespace zyta::sim
