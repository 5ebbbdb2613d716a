/*
 * Runs hand or face detection passes for a host and keeps the tracking results it reads back.
 * detect runs on the host's thread: under mutex_ it plans search regions, fills the images and
 * copies state_ into pass_state_ with snapshots of hands, detection time and settings. The pass
 * then runs inline or on one worker thread, without mutex_, and publish merges its results into
 * state_. busy_ refuses a second detect while a pass runs; worker_mutex_ and two condition
 * variables hand passes to the worker and let reset wait for idle.
 */
#include <cstring>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/clock.h>
#include <zyta/diagnostics.h>
#include <zyta/engine/detection_engine.h>
#include <zyta/engine/measures.h>
#include <zyta/engine/planning.h>
#include <zyta/thread_name.h>

namespace zyta::engine {

namespace {

constexpr uint32_t kDetectedWithinMs = 1600;
constexpr int kSideInGestureCount = 20; // detecting passes in a row before gestures count
constexpr uint32_t kTrailColour = 0xFFF200;

} // namespace

DetectionEngine::DetectionEngine(const DetectionProfile& profile, DetectionHost& host,
                                 Threads threads)
    : profile_(profile), host_(host), threads_(threads), samples_(host, profile.confirmed_samples) {
    // Reserves room for kHistorySize points for detect_circle.
    circle_points_.reserve(kHistorySize);
}

DetectionEngine::~DetectionEngine() {
    {
        std::lock_guard lock(worker_mutex_);
        // stopping_ is set under worker_mutex_ so the worker's wait cannot miss it; a pass already
        // pending still runs before worker_loop returns, since pending_ is checked first.
        stopping_ = true;
    }
    worker_wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

int DetectionEngine::load_cascades(cascade::ModuleHandle module, int number,
                                   std::span<const std::string_view> entries) {
    const int count = cascade::load_cascades_from_module(model_, module, number, entries);
    // Forces the next run_pass to call prepare_for again, so newly loaded cascades get their
    // window sizes and work lists.
    model_prepared_ = false;
    if (count == 0)
        platform::debug_printf("%s detector: no cascade could be read from the archive: "
                               "detection finds nothing",
                               profile_.name);
    else
        platform::debug_printf("%s detector: %d of %zu cascades loaded", profile_.name, count,
                               entries.size());
    return count;
}

RECT DetectionEngine::default_region() const {
    std::lock_guard lock(mutex_);
    return default_region_;
}

void DetectionEngine::set_default_region(const RECT* region) {
    std::lock_guard lock(mutex_);
    // A null region restores 320 by 240.
    default_region_ = region != nullptr ? *region : RECT{0, 0, 320, 240};
}

GestureTarget DetectionEngine::gesture_target() const {
    std::lock_guard lock(mutex_);
    return target_;
}

namespace {

// Gesture and side-in targets share one window and message: a new window or a changed mask clears
// both and stores the mask, and a null window leaves the target cleared. With both windows null
// nothing changes, not even the mask, and the same window with the same mask keeps the old message
// even if a new one is passed.
void retarget(GestureTarget& target, int& stored_mask, HWND window, UINT message, int mask) {
    if (target.window == nullptr && window == nullptr) return;
    if (window == target.window && mask == stored_mask) return;
    target.window = nullptr;
    target.message = 0;
    stored_mask = mask;
    if (window != nullptr) {
        target.window = window;
        target.message = message;
    }
}

} // namespace

void DetectionEngine::set_gesture_target(HWND window, UINT message, int gesture_mask) {
    std::lock_guard lock(mutex_);
    retarget(target_, target_.gesture_mask, window, message, gesture_mask);
}

void DetectionEngine::set_side_in_target(HWND window, UINT message, int side_in_mask) {
    std::lock_guard lock(mutex_);
    retarget(target_, target_.side_in_mask, window, message, side_in_mask);
}

TrackState DetectionEngine::track_state() const {
    std::lock_guard lock(mutex_);
    TrackState copy = state_;
    // last_detection_ is an atomic kept outside state_, so the copy takes its current value.
    copy.last_detection = last_detection_.load();
    return copy;
}

void DetectionEngine::expire_detection(uint32_t now, uint32_t max_age) {
    uint32_t last = last_detection_.load();
    // On a failed exchange last is reloaded and the age test repeated, so the loop ends once the
    // time is 0, young enough, or swapped to 0; unsigned subtraction keeps the age right across
    // tick wraparound.
    while (last != 0 && now - last > max_age && !last_detection_.compare_exchange_weak(last, 0)) {
    }
}

int DetectionEngine::is_detected() {
    const uint32_t last = last_detection_.load();
    // Anything older than 1600 ms clears the time, so later calls report 0 until a pass stores a
    // new detection.
    if (last != 0 && platform::tick_count() - last <= kDetectedWithinMs) return 1;
    last_detection_.store(0);
    return 0;
}

int DetectionEngine::side_in_state() {
    std::lock_guard lock(mutex_);
    const bool both = state_.hands[0].valid && state_.hands[1].valid;
    return side_in_summary(gestures_.side_in, both, platform::process_time());
}

void DetectionEngine::debug_text(const char* text) {
    ZytaDebugWindow* w = host_.debug_window();
    if (w == nullptr || w->draw_text == nullptr) return;
    const RECT area{8, 240, 400, 400};
    w->draw_text(w, text, 0x000000, &area);
}

void DetectionEngine::allocate_images() {
    job_.width = kImageWidth;
    job_.height = kImageHeight;
    const std::size_t pixels = std::size_t(job_.width) * job_.height;
    images_.gray.assign(pixels, 255);
    images_.depth.assign(pixels, 0);
    images_.previous_gray.assign(std::size_t(kImageWidth) * kImageHeight, 0);
}

// A finished side-in or a circle waits for the next frame, then goes to the registered window.
void DetectionEngine::deliver_gestures() {
    // Only bits in the gesture or side-in mask are posted, with the repeat count as WPARAM.
    const int bits =
        take_pending_gesture(gestures_) & (target_.gesture_mask | target_.side_in_mask);
    if (target_.window != nullptr && target_.message != 0 && bits != 0)
        zyta_post_message(target_.window, target_.message, WPARAM(gestures_.repeat_count),
                          LPARAM(bits));
}

DetectionEngine::Start DetectionEngine::detect(int view_width, int view_height,
                                               const RECT& zoom_area) {
    // A pass is still running: the host gets kBusy after a 1 ms sleep and the job is left
    // untouched.
    if (busy_.load(std::memory_order_acquire)) {
        platform::sleep_ms(1);
        debug_text("Critical");
        return Start::kBusy;
    }
    {
        std::lock_guard lock(mutex_);
        job_.zoom_area = zoom_area;
        job_.view_width = view_width;
        job_.view_height = view_height;
        job_.zoom = host_.effective_zoom();
        job_.default_region = default_region_;
        if (profile_.depth != DepthRule::kNone) job_.depth_table = host_.depth_table();

        const uint32_t now = platform::tick_count();
        // housekeeping works on state_, so the atomic detection time is copied in and its result,
        // with the lost time, copied back out.
        state_.last_detection = last_detection_.load();
        housekeeping(profile_, state_, now);
        last_detection_.store(state_.last_detection);
        lost_time_.store(state_.lost_time);
        if (!images_.allocated()) allocate_images();

        // When the depth plane cannot be copied, a zero plane size marks it absent for this pass.
        if (profile_.depth == DepthRule::kFaceHistogram &&
            !host_.copy_depth_plane(images_.depth.data(), images_.depth.size(), job_.plane_width,
                                    job_.plane_height))
            job_.plane_width = job_.plane_height = 0;

        PlanningInputs in;
        in.now = now;
        in.two_hand_mode = two_hand_mode_.load();
        // The webcam profile plans from the image alone, without peaks, objects or the depth
        // image.
        if (profile_.planning != PlanningRule::kWebcamHands) {
            in.peaks = host_.peaks();
            in.object_count = host_.first_object(&in.first_object);
            in.depth_image = images_.depth.data();
        }
        // With no region planned busy_ stays false, so the next detect can try again.
        if (plan_search_regions(profile_, state_, job_, cycle_, in) == 0) {
            debug_text("ROI Error");
            return Start::kNoRegion;
        }
        // busy_ is raised before the images are filled, which the pass reads after mutex_ is
        // released.
        busy_.store(true);
        deliver_gestures();

        // Tracked and searching passes use different static limits in fill_region.
        const int limit = state_.last_detection != 0 ? profile_.static_limit_tracked
                                                     : profile_.static_limit_searching;
        uint8_t* depth = profile_.depth == DepthRule::kSquare ? images_.depth.data() : nullptr;
        for (int s = 0; s < kSlotCount; ++s)
            if (job_.active[std::size_t(s)])
                host_.fill_region(images_.gray.data(), depth, job_.search_region[std::size_t(s)],
                                  limit);
        job_.full = {0, 0, job_.width, job_.height};

        // The pass works on its own copy of state_; the start snapshots let publish tell what the
        // pass changed from what the host changed meanwhile, and settings_ fixes the atomic modes
        // for the whole pass.
        pass_state_ = state_;
        hands_at_start_ = state_.hands;
        detection_at_start_ = state_.last_detection;
        settings_ = {hand_mode_.load(), two_hand_mode_.load(), sensitivity_.load(),
                     samples_.enabled()};
    }
    if (threads_ == Threads::kInline) {
        run_pass();
        return Start::kStarted;
    }
    {
        std::lock_guard lock(worker_mutex_);
        pending_ = true;
        // The worker is started by the first threaded detect and then reused; pending_ under
        // worker_mutex_ hands it each pass.
        if (!worker_.joinable())
            worker_ = std::thread([this] {
                platform::name_this_thread("zyta-detect");
                worker_loop();
            });
    }
    worker_wake_.notify_one();
    return Start::kStarted;
}

void DetectionEngine::worker_loop() {
    std::unique_lock lock(worker_mutex_);
    for (;;) {
        worker_wake_.wait(lock, [this] { return pending_ || stopping_; });
        // Woken by the destructor with no pass pending: leave the loop.
        if (!pending_) return;
        pending_ = false;
        // The lock is released during the pass so detect and wait_idle can take worker_mutex_.
        lock.unlock();
        run_pass();
        lock.lock();
    }
}

void DetectionEngine::run_pass() {
    // Every window size, variant and work list is made once, by the first pass (so that later
    // passes allocate nothing): a scan of each cascade over a whole frame, too long for the
    // host's thread, which only starts passes.
    if (!model_prepared_) {
        model_.prepare_for(job_.width, job_.height, kCascadeScale);
        model_prepared_ = true;
    }
    SampleSink* samples = settings_.save_samples ? &samples_ : nullptr;
    PassContext context{profile_, job_,      pass_state_, images_, model_,
                        work_,    settings_, host_,       samples, &trail_};
    publish(run_detection_pass(context));
    if (ZytaDebugWindow* w = host_.debug_window(); w != nullptr && w->draw_points != nullptr) {
        std::array<POINT, DebugTrail::kLength> points{};
        for (int i = 0; i < trail_.count; ++i)
            points[std::size_t(i)] = trail_.points[std::size_t(
                (trail_.head - 1 - i + DebugTrail::kLength) % DebugTrail::kLength)];
        w->draw_points(w, points.data(), trail_.count, kTrailColour);
    }
    {
        std::lock_guard lock(worker_mutex_);
        // Clearing busy_ under worker_mutex_ means wait_idle, which tests it under the same mutex,
        // cannot miss the notify that follows.
        busy_.store(false, std::memory_order_release);
    }
    worker_idle_.notify_all();
}

void DetectionEngine::publish(PassEnd end) {
    std::lock_guard lock(mutex_);
    TrackState& p = pass_state_;
    // An aborted pass leaves the history alone.
    if (end != PassEnd::kAborted) state_.history = p.history;
    // Hands are copied only when the pass changed them, so a change made to state_.hands under
    // mutex_ while it ran is otherwise kept.
    if (std::memcmp(&p.hands, &hands_at_start_, sizeof p.hands) != 0) state_.hands = p.hands;
    state_.consecutive = p.consecutive;
    state_.best_time = p.best_time;
    state_.pass_counter = p.pass_counter;
    state_.motion = p.motion;
    state_.last_motion = p.last_motion;
    // Likewise the detection time is written only if the pass moved it, so a clear by is_detected
    // or expire_detection during the pass is not undone.
    if (p.last_detection != detection_at_start_) last_detection_.store(p.last_detection);
    last_end_.store(end);
}

void DetectionEngine::wait_idle() {
    std::unique_lock lock(worker_mutex_);
    worker_idle_.wait(lock, [this] { return !busy_.load(); });
}

void DetectionEngine::reset() {
    // Waits for the running pass first, so its publish cannot land on the cleared state.
    wait_idle();
    std::lock_guard lock(mutex_);
    state_ = TrackState{};
    output_ = {};
    cycle_ = 0;
    default_region_ = {0, 0, kImageWidth, kImageHeight};
    gestures_ = PendingGestures{};
    last_detection_.store(0);
    lost_time_.store(0);
    last_end_.store(PassEnd::kNotCommitted);
    hand_mode_.store(0);
    two_hand_mode_.store(1);
}

void DetectionEngine::circle_step() {
    PendingGestures& g = gestures_;
    const uint32_t now = platform::process_time();
    // A circle within 400 ms of the last one is not looked for, and after more than 1800 ms the
    // repeat count restarts; e.g. ticks 1000 then 1300 skip, 1000 then 3000 reset the count.
    if (g.circle_tick != 0 && now - g.circle_tick < 400) return;
    if (g.circle_tick != 0 && now - g.circle_tick > 1800) {
        g.circle_tick = 0;
        g.repeat_count = 0;
    }
    // Only looked for when the target wants a circle bit and no circle is still waiting for
    // deliver_gestures.
    if ((target_.gesture_mask & (kCircleMinusBit | kCirclePlusBit)) && g.circle == 0)
        g.circle = detect_circle(state_.history, platform::tick_count(), kImageWidth, kImageHeight,
                                 circle_points_);
    if (g.circle != 0) g.circle_tick = now;
}

void DetectionEngine::get_hand_objects(HandPair& out) {
    std::lock_guard lock(mutex_);
    // Gestures step only when smooth_hands reports output, the profile has gestures and hand 0 is
    // valid after more than 20 passes in a row.
    if (smooth_hands(profile_, state_, output_, platform::tick_count()) && profile_.gestures &&
        output_[0].valid && state_.consecutive > kSideInGestureCount) {
        if (side_in_mode_.load())
            side_in_step(gestures_.side_in, output_[0].centre_x, output_[0].centre_y,
                         default_region_, platform::process_time());
        circle_step();
    }
    out = output_;
}

} // namespace zyta::engine
