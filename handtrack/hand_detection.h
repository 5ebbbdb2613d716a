// The depth library's side of the detection engine: the engine reads the current frame of
// slot 0, the depth tracker's peaks and objects, the ZD table and the zoom through this host.
#pragma once

#include <zyta/engine/detection_host.h>

namespace zyta::handtrack {

class Library;

class HandDetectionHost final : public engine::DetectionHost {
public:
    explicit HandDetectionHost(Library& library) : library_(library) {}

    void fill_region(uint8_t* gray, uint8_t* depth, const RECT& region, int static_limit) override;
    bool copy_view(uint8_t* gray) override;
    engine::PeakQuery peaks() override;
    int first_object(RECT* out) override;
    float effective_zoom() override;
    engine::DepthTable depth_table() override;
    ZytaDebugWindow* debug_window() override;

private:
    Library& library_;
};

} // namespace zyta::handtrack
