// One detection pass: for each planned slot either follow the tracked hand without running a
// cascade, or search its region with the cascade ladders; turn the hits into candidates;
// assign them to the hands and commit the pass into the history. Runs on the engine's worker
// thread, on the pass's own copy of the track state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>
#include <zyta/cascade/haar_like.h>
#include <zyta/engine/detection_host.h>
#include <zyta/engine/detection_profile.h>
#include <zyta/engine/detection_state.h>

namespace zyta::engine {

// Every cascade search steps window sizes by this factor.
inline constexpr float kCascadeScale = 1.2f;

// Receives the samples a pass wants saved (training material): a confirmed hand, and a hand
// that was found in the previous pass and missed in this one.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual void confirmed(int type, const RECT& rect) = 0;
    virtual void missed(int type, uint32_t end, int previous_width, int min_size, int max_size) = 0;
};

// The last hand centres, drawn as a trail on the debug window.
struct DebugTrail {
    static constexpr int kLength = 15;
    std::array<POINT, kLength> points{};
    int count = 0;
    int head = 0; // next entry written
    void add(POINT p) {
        points[std::size_t(head)] = p;
        head = (head + 1) % kLength;
        if (count < kLength) ++count;
    }
};

// How a pass ended.
enum class PassEnd {
    kAborted,      // a search region outside the image: nothing updated
    kNotCommitted, // nothing to commit (no hand, or a pass that only carried)
    kHeld,         // committed without advancing the history
    kCommitted,    // committed and the history advanced
};

// Scratch lists kept across passes so that a pass allocates nothing.
struct PassWork {
    std::vector<HandCandidate> candidates;
    std::array<std::vector<cascade::HitRect>, kSlotCount> hits;
    PassWork();
};

struct PassContext {
    const DetectionProfile& profile;
    DetectionJob& job;
    TrackState& state;
    WorkImages& images;
    cascade::CHaarLike& model;
    PassWork& work;
    DetectionSettings settings;
    DetectionHost& host;
    SampleSink* samples = nullptr;
    DebugTrail* trail = nullptr;
};

PassEnd run_detection_pass(PassContext& pass);

// The end of a pass, exposed for tests: assigns the candidates to the hands in the current
// history entry (false: end without committing), then commits that entry.
struct UpdateInputs {
    uint32_t end = 0; // tick at the end of the pass
    int hand_mode = 0;
    int two_hand_mode = 1;
    SampleSink* samples = nullptr; // confirmed hands, when samples are saved
};
bool update_hands(const DetectionProfile& profile, TrackState& state, const DetectionJob& job,
                  std::span<HandCandidate> candidates, const UpdateInputs& in);
PassEnd commit_pass(TrackState& state, const DetectionJob& job, WorkImages& images,
                    DebugTrail* trail);

} // namespace zyta::engine
