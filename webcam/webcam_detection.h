// The webcam library's side of the detection engine: the engine reads the gray pixels of the
// frame taken in last through this host (no depth, no depth tracker).
#pragma once

#include <fendral/fendral.h>
#include <zyta/engine/detection_host.h>
#include <zyta/engine/hand_object.h>

namespace zyta::webcam {

// The hand output as hosts receive it: the target record (returns the number of valid hands;
// `record` may be null) and the two 104-byte hand records (208 bytes at `out`).
int fill_target_record(const engine::HandPair& hands, TargetRecord* record);
void copy_hand_records(const engine::HandPair& hands, void* out);

class Library;

class WebcamDetectionHost final : public engine::DetectionHost {
public:
    explicit WebcamDetectionHost(Library& library) : library_(library) {}

    void fill_region(uint8_t* gray, uint8_t* depth, const RECT& region, int static_limit) override;
    bool copy_view(uint8_t* gray) override;
    float effective_zoom() override;
    ZytaDebugWindow* debug_window() override;

private:
    Library& library_;
};

} // namespace zyta::webcam
