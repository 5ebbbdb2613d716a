// The detection engine: tracks up to two hands (or one face) in the frames of the library it
// runs in. The host's thread calls detect() once per frame: it drops stale hands, plans where
// to search, refreshes those regions of the gray and depth images and starts a pass on the
// engine's worker thread; a call while a pass runs skips the frame. The host reads the result
// with get_hand_objects() and is_detected().
//
// Threads: every method is called from the host's thread, except expire_detection() and
// hand_seen() (any thread). A pass works on its own copy of the track state and publishes it
// in one step, so readers never see a pass half applied.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/resource_file.h>
#include <zyta/engine/detection_host.h>
#include <zyta/engine/detection_pass.h>
#include <zyta/engine/detection_profile.h>
#include <zyta/engine/detection_state.h>
#include <zyta/engine/hand_output.h>
#include <zyta/engine/sample_saver.h>

namespace zyta::engine {

// Where the engine's gestures go: one window and message, a mask for the circle gestures and
// one for the side-in gestures.
struct GestureTarget {
    HWND window = nullptr;
    UINT message = 0;
    int gesture_mask = 0;
    int side_in_mask = 0;
};

class DetectionEngine {
public:
    // kInline runs each pass inside detect() (tests and tools that step frame by frame).
    enum class Threads { kWorker, kInline };
    enum class Start { kStarted, kBusy, kNoRegion };

    DetectionEngine(const DetectionProfile& profile, DetectionHost& host,
                    Threads threads = Threads::kWorker);
    ~DetectionEngine(); // waits for a running pass
    DetectionEngine(const DetectionEngine&) = delete;
    DetectionEngine& operator=(const DetectionEngine&) = delete;

    // The load step: reads `entries` from the module's cascade archive resource into the model
    // (once); returns the number of cascades read and says on the debug output what happened.
    int load_cascades(cascade::ModuleHandle module, int number,
                      std::span<const std::string_view> entries);
    // The model, for loading from elsewhere (tests, tools). Not while a pass runs.
    cascade::CHaarLike& model() { return model_; }
    const DetectionProfile& profile() const { return profile_; }

    // The entry step for a view of `view_width` x `view_height` pixels showing `zoom_area`.
    Start detect(int view_width, int view_height, const RECT& zoom_area);
    // Waits until no pass runs.
    void wait_idle();
    // Starts afresh: forgets the hands, their history, the counters, pending gestures and the
    // default region, and sets two-hand mode on and the hand mode to 0; keeps the cascades,
    // the gesture targets and the side-in mode. Waits for a running pass first.
    void reset();

    // The hand output step: the smoothed pair, also running the gesture steps.
    void get_hand_objects(HandPair& out);
    // 1 while a hand was accepted within the last 1600 ms; otherwise forgets it and returns 0.
    int is_detected();
    int side_in_state();

    uint32_t last_detection() const { return last_detection_.load(); }
    // Whether something is tracked (the face's "detected"), without the 1600 ms rule.
    int is_tracking() const { return last_detection_.load() != 0 ? 1 : 0; }
    // Forgets the last accepted hand when it is older than `max_age` ms (any thread).
    void expire_detection(uint32_t now, uint32_t max_age);
    // Whether a hand is tracked or was lost recently (any thread).
    bool hand_seen() const { return last_detection_.load() != 0 || lost_time_.load() != 0; }

    // Settings.
    void set_hand_mode(int mode) { hand_mode_.store(mode); }
    int hand_mode() const { return hand_mode_.load(); }
    void set_two_hand_mode(int mode) { two_hand_mode_.store(mode); }
    int two_hand_mode() const { return two_hand_mode_.load(); }
    void set_sensitivity(int value) { sensitivity_.store(value); }
    void set_side_in_mode(bool on) { side_in_mode_.store(on); }
    bool side_in_mode() const { return side_in_mode_.load(); }
    // Sample saving (training material) and the folder it writes to.
    void set_save_samples(bool on) { samples_.set_enabled(on); }
    bool save_samples() const { return samples_.enabled(); }
    void set_data_path(const std::string& utf8) { samples_.set_data_path(utf8); }
    SampleSaver& samples() { return samples_; }
    RECT default_region() const;
    void set_default_region(const RECT* region); // null: the whole image

    // A registration with another window or mask replaces the window and message (a null
    // window unregisters); the two registrations share the window and message.
    GestureTarget gesture_target() const;
    void set_gesture_target(HWND window, UINT message, int gesture_mask);
    void set_side_in_target(HWND window, UINT message, int side_in_mask);

    // A copy of the published track state (tests and tools).
    TrackState track_state() const;
    // The last pass's end (tests and tools; valid after wait_idle()).
    PassEnd last_pass_end() const { return last_end_.load(); }

private:
    void allocate_images();
    void deliver_gestures();
    void run_pass();
    void publish(PassEnd end);
    void worker_loop();
    void debug_text(const char* text);
    void circle_step();

    const DetectionProfile& profile_;
    DetectionHost& host_;
    const Threads threads_;
    cascade::CHaarLike model_;

    // Published state, under mutex_.
    mutable std::mutex mutex_;
    TrackState state_;
    HandPair output_{};
    int cycle_ = 0;
    RECT default_region_{0, 0, 320, 240};
    GestureTarget target_;
    PendingGestures gestures_;
    std::vector<CirclePoint> circle_points_;

    std::atomic<uint32_t> last_detection_{0};
    std::atomic<uint32_t> lost_time_{0};
    std::atomic<int> hand_mode_{0};
    std::atomic<int> two_hand_mode_{1};
    std::atomic<int> sensitivity_{0};
    std::atomic<bool> side_in_mode_{true};
    std::atomic<PassEnd> last_end_{PassEnd::kNotCommitted};

    // The pass: written by detect() while no pass runs, then owned by the pass.
    DetectionJob job_;
    WorkImages images_;
    TrackState pass_state_;
    HandPair hands_at_start_{};
    uint32_t detection_at_start_ = 0;
    DetectionSettings settings_;
    PassWork work_;
    DebugTrail trail_;
    SampleSaver samples_;
    bool model_prepared_ = false; // model_ sized for every pass (cascades are loaded before)

    std::atomic<bool> busy_{false};
    std::mutex worker_mutex_;
    std::condition_variable worker_wake_;
    std::condition_variable worker_idle_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace zyta::engine
