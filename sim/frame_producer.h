// Where an emulated device's streaming threads get their frames: a worker renders and encodes
// ahead of the stream, and frames of a looping, deterministic scene are cached (encoded, within
// a memory budget) so that later loops cost a copy. Delivery never waits for rendering: when
// the frame due is not ready yet, the newest rendered frame goes out in its place.
// Frames are copied out under the producer's lock, so no buffer is ever shared with a reader.
#pragma once

#include "frame_encoder.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zyta/sim/emulated_device.h>
#include <zyta/sim/scene_source.h>

namespace zyta::sim {

class EmulatedFrameProducer {
public:
    // Bytes of encoded frames one producer keeps for replay.
    static constexpr std::size_t kCacheBudget = std::size_t{160} << 20;
    // Frames rendered ahead of the stream.
    static constexpr int kLookahead = 6;

    EmulatedFrameProducer(const std::string& scene, int device_index);
    ~EmulatedFrameProducer();
    EmulatedFrameProducer(const EmulatedFrameProducer&) = delete;
    EmulatedFrameProducer& operator=(const EmulatedFrameProducer&) = delete;

    // Sets up a stream session. The cache is kept when pins, rate and tables are unchanged.
    void configure(const std::array<StreamRequest, 2>& pins, int fps,
                   const std::map<int, std::vector<uint16_t>>& zd_tables);
    std::size_t max_bytes(int pin) const { return encoder_.max_bytes(pin); }

    // Renders frame 0 now, then starts the worker.
    void start();
    void stop();

    // Copies frame k of the session for `pin` into `bytes` (sized by the caller to
    // max_bytes(pin)), or the newest rendered frame when k is not ready (then `late` is set);
    // false when nothing has been rendered. `truth` (may be null) receives the frame's ground
    // truth. Tells the worker how far the pin has come.
    bool copy_frame(int pin, int64_t k, std::vector<uint8_t>& bytes, std::size_t& count, bool& raw,
                    bool& late, FrameTruth* truth);

    // The ZD table of the camera the scene's frames came from, when the scene knows it
    // (recordings of a real camera).
    bool source_zd_table(int index, std::array<uint16_t, 256>& table) const {
        return source_ != nullptr && source_->zd_table(index, table);
    }

    // Frames rendered so far, and cache use (tests).
    int64_t rendered() const;
    std::size_t cached_bytes() const;

private:
    struct AheadSlot {
        int64_t k = -1;
        std::unique_ptr<EncodedFrame> frame;
    };

    bool cacheable() const;
    // Where frame k of the stream is in the scene: its time in ms within the loop, or, for a
    // source played frame by frame, its frame number. Also the key of the frame cache.
    uint32_t scene_time(int64_t k) const;
    bool scene_frame(int64_t k); // asks the source for frame k into scene_frame_
    bool have(int64_t k) const;  // under mutex_
    void render_one(int64_t k);
    void worker_loop();
    int64_t slowest_pin() const; // under mutex_

    std::unique_ptr<SceneSource> source_;
    SceneFrame scene_frame_; // reused by the renderer
    FrameEncoder encoder_;

    // Configuration of the session (written before the worker starts).
    std::array<StreamRequest, 2> pins_{};
    int fps_ = 30;
    std::map<int, std::vector<uint16_t>> zd_tables_;

    mutable std::mutex mutex_;
    std::condition_variable progress_;
    std::map<uint32_t, std::unique_ptr<const EncodedFrame>> cache_; // by scene time
    std::size_t cached_bytes_ = 0;
    std::array<AheadSlot, kLookahead + 4> ahead_{};
    std::array<int64_t, 2> pin_progress_{};
    int64_t next_render_ = 0;
    int64_t rendered_ = 0;
    const EncodedFrame* latest_ = nullptr;    // the newest rendered frame
    std::chrono::nanoseconds render_time_{0}; // how long one frame takes, smoothed
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace zyta::sim
