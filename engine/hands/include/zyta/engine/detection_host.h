// What the engine needs from the library it runs in: the current frame's gray and depth
// pixels, the depth tracker's peaks and objects, the view's zoom, clocks and the debug window.
// The depth library answers from its camera slot and depth tracker, the webcam library from
// the frames its caller hands in (no depth, no tracker); tests answer from prepared pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <zyta/debug_window.h>
#include <zyta/platform_types.h>

namespace zyta::engine {

// The depth tracker's tracked points as planning reads them (positions on the 320 x 240
// analysis grid, depth in millimetres; a point is present when `seen` is non-zero).
struct PeakPoint {
    float x = 0;
    float y = 0;
    float depth = 0;
    uint32_t seen = 0;
    RECT box{};
};
struct PeakQuery {
    int count = 0; // 0, 1 or 2
    std::array<PeakPoint, 2> points{};
};

// 256 distances in millimetres, one per 8-bit depth value.
using DepthTable = std::array<int32_t, 256>;

class DetectionHost {
public:
    virtual ~DetectionHost() = default;

    // Writes the pixels of `region` (detection-image pixels) of the current frame into `gray`
    // (and the raw depth bytes into `depth` when it is not null), both width x height images,
    // masked as detection wants them: background and far pixels white; pixels whose background
    // counter exceeds `static_limit` (when positive) white too. Pixels outside the region stay.
    virtual void fill_region(uint8_t* gray, uint8_t* depth, const RECT& region,
                             int static_limit) = 0;
    // The whole current view, unmasked (for saved samples); false when there is no frame.
    virtual bool copy_view(uint8_t* gray) = 0;
    // The view's disparity plane (8-bit, one byte per grid pixel, top row first) into `out`
    // (room for `capacity` bytes), for measuring faces; false when there is none.
    virtual bool copy_depth_plane(uint8_t* /*out*/, std::size_t /*capacity*/, int& /*width*/,
                                  int& /*height*/) {
        return false;
    }

    // The depth tracker's peaks and its objects (count, first rectangle); none without one.
    virtual PeakQuery peaks() { return {}; }
    virtual int first_object(RECT* /*out*/) { return 0; }

    // The effective zoom of the view (window sizes scale with it).
    virtual float effective_zoom() { return 1.0f; }
    // The depth table that turns 8-bit depth values into millimetres (depth users only).
    virtual DepthTable depth_table() { return {}; }

    // The host's debug window, or null (drawing off).
    virtual ZytaDebugWindow* debug_window() { return nullptr; }
};

} // namespace zyta::engine
