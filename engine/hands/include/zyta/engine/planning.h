// Before each pass: the housekeeping that drops hands not seen for a while, and the planning
// of where the pass searches (up to two slots, each with a search region and the window
// sizes expected there). Both run on the host's thread while no pass runs.
#pragma once

#include <cstdint>
#include <zyta/engine/detection_host.h>
#include <zyta/engine/detection_profile.h>
#include <zyta/engine/detection_state.h>
#include <zyta/engine/measures.h>

namespace zyta::engine {

void housekeeping(const DetectionProfile& profile, TrackState& state, uint32_t now);

// What planning reads besides the state and the job.
struct PlanningInputs {
    uint32_t now = 0;
    int two_hand_mode = 1;
    PeakQuery peaks;      // the depth tracker's peaks (none for the webcam)
    int object_count = 0; // the depth tracker's objects
    RECT first_object{};  // ... and the first one's rectangle (tracker grid)
    const uint8_t* depth_image = nullptr;
};

// Plans the next pass into `job`; returns the number of slots (0, 1 or 2). `cycle` is the
// fallback strategy cycle, advanced whenever a region is planned without a tracked hand.
int plan_search_regions(const DetectionProfile& profile, const TrackState& state, DetectionJob& job,
                        int& cycle, const PlanningInputs& in);

// The job's view of the detection image, for mapping tracker positions.
ViewMapping view_mapping(const DetectionJob& job);

} // namespace zyta::engine
