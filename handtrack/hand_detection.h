// The depth library's side of the detection engines (hands and face): they read the current
// frame of slot 0, the depth tracker's peaks and objects, the disparity map, the ZD table and
// the zoom through this host. Only the hand detector draws on the debug window.
#pragma once

#include <zyta/engine/detection_host.h>

namespace zyta::handtrack {

class Library;

class HandDetectionHost final : public engine::DetectionHost {
public:
    HandDetectionHost(Library& library, bool draws) : library_(library), draws_(draws) {}

    void fill_region(uint8_t* gray, uint8_t* depth, const RECT& region, int static_limit) override;
    bool copy_view(uint8_t* gray) override;
    bool copy_depth_plane(uint8_t* out, std::size_t capacity, int& width, int& height) override;
    engine::PeakQuery peaks() override;
    int first_object(RECT* out) override;
    float effective_zoom() override;
    engine::DepthTable depth_table() override;
    ZytaDebugWindow* debug_window() override;

private:
    Library& library_;
    const bool draws_;
};

} // namespace zyta::handtrack
