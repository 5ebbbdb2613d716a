#include "frame_producer.h"

#include <zyta/diagnostics.h>
#include <zyta/thread_name.h>

#include <algorithm>
#include <cstdio>

namespace zyta::sim {

EmulatedFrameProducer::EmulatedFrameProducer(const std::string& scene, int device_index) {
    std::string error;
    source_ = make_scene_source(scene, error);
    if (source_ == nullptr) {
        // An unknown 'builtin' scheme is reported only as a debug message; other failures go to
        // stderr, and either way the test pattern plays.
        const bool no_renderer = scene.starts_with("builtin:") &&
                                 error.find("unknown scheme 'builtin'") != std::string::npos;
        if (no_renderer) {
            platform::debug_printf("emulated device %d: no renderer for '%s' here; playing the "
                                   "test pattern",
                                   device_index, scene.c_str());
        } else {
            std::fprintf(stderr, "emulated device %d: %s; playing the test pattern\n", device_index,
                         error.c_str());
        }
        std::string ignored;
        source_ = make_scene_source("pattern:", ignored);
    }
}

EmulatedFrameProducer::~EmulatedFrameProducer() {
    stop();
}

void EmulatedFrameProducer::configure(const std::array<StreamRequest, 2>& pins, int fps,
                                      const std::map<int, std::vector<uint16_t>>& zd_tables) {
    // The worker has to be stopped before the session changes, because render_one uses the encoder
    // and scene_frame_ outside mutex_.
    stop();
    auto same_mode = [](const StreamRequest& a, const StreamRequest& b) {
        return a.enabled == b.enabled &&
               (!a.enabled || (a.mode.width == b.mode.width && a.mode.height == b.mode.height &&
                               a.mode.format == b.mode.format));
    };
    // Modes of disabled pins are ignored; any change of rate or ZD tables drops the cache, since
    // its frames were encoded for the old session.
    const bool same = same_mode(pins[0], pins_[0]) && same_mode(pins[1], pins_[1]) && fps == fps_ &&
                      zd_tables == zd_tables_;
    std::lock_guard lock(mutex_);
    if (!same) {
        cache_.clear();
        cached_bytes_ = 0;
        pins_ = pins;
        fps_ = fps;
        zd_tables_ = zd_tables;
        encoder_.configure(pins, zd_tables);
    }
    // Slot tags, pin progress and latest_ are reset even when the cache stays, because frame
    // numbers restart with each session.
    for (AheadSlot& slot : ahead_) slot.k = -1;
    pin_progress_ = {0, 0};
    next_render_ = 0;
    latest_ = nullptr;
}

bool EmulatedFrameProducer::cacheable() const {
    // Only a looping, deterministic source can have its frames reused by scene time.
    return source_ != nullptr && (source_->loop_ms() > 0 || source_->frames_per_loop() > 0) &&
           source_->deterministic();
}

uint32_t EmulatedFrameProducer::scene_time(int64_t k) const {
    if (const uint32_t frames = source_ != nullptr ? source_->frames_per_loop() : 0; frames > 0)
        return static_cast<uint32_t>(static_cast<uint64_t>(k) % frames); // a frame number
    const uint64_t t = static_cast<uint64_t>(k) * 1000 / static_cast<uint64_t>(fps_);
    // E.g. at 30 fps frame 45 is at 1500 ms; with a 1000 ms loop it is cached under 500, while a
    // non-cacheable source keeps the unwrapped time.
    return cacheable() ? static_cast<uint32_t>(t % source_->loop_ms()) : static_cast<uint32_t>(t);
}

bool EmulatedFrameProducer::scene_frame(int64_t k) {
    const uint32_t at = scene_time(k);
    return source_->frames_per_loop() > 0
               ? source_->frame_number(at, encoder_.render_mode(), scene_frame_)
               : source_->frame_at(at, encoder_.render_mode(), scene_frame_);
}

void EmulatedFrameProducer::start() {
    // Frame 0 is rendered on the calling thread before the worker exists, so render_one never runs
    // twice at once and copy_frame has a latest_ from the first delivery on when this render
    // succeeds.
    render_one(0);
    std::lock_guard lock(mutex_);
    stopping_ = false;
    next_render_ = 1;
    worker_ = std::thread([this] {
        platform::name_this_thread("zyta-emu-render");
        worker_loop();
    });
}

void EmulatedFrameProducer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    progress_.notify_all();
    // The joinable check lets stop run more than once, as configure and the destructor both call
    // it.
    if (worker_.joinable()) worker_.join();
}

int64_t EmulatedFrameProducer::slowest_pin() const {
    int64_t slowest = INT64_MAX;
    for (int pin = 0; pin < 2; ++pin)
        if (pins_[pin].enabled) slowest = std::min(slowest, pin_progress_[pin]);
    // With no pin enabled the slowest progress counts as 0.
    return slowest == INT64_MAX ? 0 : slowest;
}

bool EmulatedFrameProducer::have(int64_t k) const {
    if (cacheable() && cache_.count(scene_time(k)) != 0) return true;
    for (const AheadSlot& slot : ahead_)
        if (slot.k == k) return true;
    return false;
}

bool EmulatedFrameProducer::copy_frame(int pin, int64_t k, std::vector<uint8_t>& bytes,
                                       std::size_t& count, bool& raw, bool& late,
                                       FrameTruth* truth) {
    bool found = false;
    late = false;
    {
        std::lock_guard lock(mutex_);
        // Progress never moves back, so a repeated or older request cannot make already released
        // slots look needed again.
        pin_progress_[pin] = std::max(pin_progress_[pin], k);
        const EncodedFrame* frame = nullptr;
        if (cacheable()) {
            auto it = cache_.find(scene_time(k));
            if (it != cache_.end()) frame = it->second.get();
        }
        if (frame == nullptr)
            for (const AheadSlot& slot : ahead_)
                if (slot.k == k) frame = slot.frame.get();
        if (frame == nullptr) {
            // latest_ is null until a render succeeds; then nothing is copied and false is
            // returned.
            frame = latest_; // late: the newest frame stands in
            late = true;
        }
        if (frame != nullptr) {
            const std::vector<uint8_t>& source = pin == 0 ? frame->color : frame->depth;
            // The copy never runs past the caller's buffer, whatever the frame's size.
            count = std::min(pin == 0 ? frame->color_bytes : frame->depth_bytes, bytes.size());
            std::copy_n(source.begin(), count, bytes.begin());
            raw = frame->raw;
            if (truth != nullptr) {
                // Only the known flag, hands and face are taken from the frame's truth.
                truth->known = frame->truth.known;
                truth->hands = frame->truth.hands;
                truth->face = frame->truth.face;
            }
            found = true;
        }
    }
    // Notified after the lock is released; this wakes a worker waiting at the lookahead limit.
    progress_.notify_one();
    return found;
}

void EmulatedFrameProducer::render_one(int64_t k) {
    // Where the frame goes: a new cache entry while the budget lasts, else an ahead slot that
    // every pin has gone past.
    std::unique_ptr<EncodedFrame> new_entry;
    EncodedFrame* target = nullptr;
    AheadSlot* slot = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (cacheable() && cached_bytes_ < kCacheBudget) {
            new_entry = std::make_unique<EncodedFrame>();
            target = new_entry.get();
        } else {
            const int64_t slowest = slowest_pin();
            for (AheadSlot& s : ahead_) {
                // A slot is reusable once every enabled pin has asked for a later frame, and never
                // while it holds latest_, which copy_frame may still hand out; unused slots have k
                // = -1, below any progress.
                if (s.k < slowest && s.frame.get() != latest_) {
                    slot = &s;
                    break;
                }
            }
            // The worker has already moved past k, so that frame is not rendered and will be
            // served late.
            if (slot == nullptr) return; // every slot is still needed
            slot->k = -1;                // not readable while it is rewritten
            if (slot->frame == nullptr) slot->frame = std::make_unique<EncodedFrame>();
            target = slot->frame.get();
        }
    }

    // Rendering runs without mutex_, so pins keep copying frames meanwhile.
    const auto began = std::chrono::steady_clock::now();
    const bool ok = source_ != nullptr && scene_frame(k) && encoder_.encode(scene_frame_, *target);
    const auto took = std::chrono::steady_clock::now() - began;

    std::lock_guard lock(mutex_);
    ++rendered_;
    // The first sample is taken as is, then each new one weighs a quarter: 20 ms followed by a 40
    // ms render gives 25 ms. Failed renders count too.
    render_time_ = render_time_.count() == 0 ? took : (render_time_ * 3 + took) / 4;
    if (!ok) return;
    if (new_entry != nullptr) {
        // The budget counts vector capacities and is checked before rendering, so it can be
        // exceeded by one frame.
        cached_bytes_ += new_entry->color.capacity() + new_entry->depth.capacity();
        latest_ = new_entry.get();
        cache_[scene_time(k)] = std::move(new_entry);
    } else {
        // The tag is set only now, so the slot becomes readable once fully written.
        slot->k = k;
        latest_ = slot->frame.get();
    }
}

void EmulatedFrameProducer::worker_loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const int64_t slowest = slowest_pin();
        int64_t fastest = 0;
        for (int pin = 0; pin < 2; ++pin)
            if (pins_[pin].enabled) fastest = std::max(fastest, pin_progress_[pin]);
        // Never render for the past: skip to what the streams will ask for by the time the
        // frame is done.
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / fps_);
        // render_time_ / period is how many frame periods one render takes: at 30 fps, 70 ms gives
        // 2, so with the slowest pin at 10 rendering resumes no earlier than frame 12.
        next_render_ = std::max(next_render_, slowest + render_time_ / period);
        // More than kLookahead frames beyond the fastest pin, the worker sleeps until copy_frame
        // reports progress or stop is called.
        if (next_render_ > fastest + kLookahead) {
            progress_.wait(lock);
            continue;
        }
        const int64_t k = next_render_++;
        // Frames already cached from an earlier loop, or already in a slot, are skipped.
        if (have(k)) continue;
        lock.unlock();
        render_one(k);
        lock.lock();
    }
}

int64_t EmulatedFrameProducer::rendered() const {
    std::lock_guard lock(mutex_);
    return rendered_;
}

std::size_t EmulatedFrameProducer::cached_bytes() const {
    std::lock_guard lock(mutex_);
    return cached_bytes_;
}

} // namespace zyta::sim
