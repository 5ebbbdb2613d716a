// Training material: while sample saving is on, the detection pass hands its samples here and
// they are written as 24-bit bitmaps of the detection view (upright, mirrored left to right,
// the hand's rectangle outlined in red) into the data folder:
//   "pos_%d.bmp"              the latest confirmed hand of each type (depth camera only)
//   "pos%d_%d_0_%d.bmp"       a hand missed: the frame of the last confirmed hand
//   "pos%d_%d_1_%d_%d.bmp"    ... and the frame in which it was missed
// Files are written on the saver's own thread, so a slow disk never holds up a pass; when
// samples come faster than the disk takes them, the newest are dropped (and counted).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zyta/engine/detection_host.h>
#include <zyta/engine/detection_pass.h>

namespace zyta::engine {

inline constexpr int kSampleWidth = 320;
inline constexpr int kSampleHeight = 240;
inline constexpr std::size_t kSampleFileBytes = 54 + kSampleWidth * kSampleHeight * 3;

// The bytes of a sample bitmap: the gray frame (rows top first) in reverse pixel order, each
// value in all three bytes, with the rectangle's outline (mirrored the same way) red.
void encode_sample_bitmap(const uint8_t* gray, const RECT& rect, uint8_t* out);

class SampleSaver final : public SampleSink {
public:
    // `confirmed_files`: write "pos_%d.bmp" for confirmed hands (the webcam library does not).
    SampleSaver(DetectionHost& host, bool confirmed_files);
    ~SampleSaver() override; // writes what is queued, then stops
    SampleSaver(const SampleSaver&) = delete;
    SampleSaver& operator=(const SampleSaver&) = delete;

    // Turning saving on allocates the frames (once) and starts the writer.
    void set_enabled(bool on);
    bool enabled() const { return enabled_.load(); }
    // Folder of the files (UTF-8); empty: the process's current folder.
    void set_data_path(const std::string& path);
    std::string data_path() const;

    // From the detection pass (its worker thread).
    void confirmed(int type, const RECT& rect) override;
    void missed(int type, uint32_t end, int previous_width, int min_size, int max_size) override;

    // Waits until every queued file is written (tests, tools).
    void flush();
    // Samples dropped because the writer was behind.
    long dropped() const { return dropped_.load(); }

private:
    struct Job {
        char name[64];
        RECT rect;
        std::vector<uint8_t> frame;
    };
    Job* free_job(); // under mutex_
    void queue(Job* job);
    void writer_loop();
    void write(const Job& job, std::vector<uint8_t>& bitmap, char* path, std::size_t room);

    DetectionHost& host_;
    const bool confirmed_files_;
    std::atomic<bool> enabled_{false};
    std::vector<uint8_t> confirmed_frame_; // the frame of the last confirmed hand (pass thread)
    RECT sample_rect_{};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::string data_path_;
    std::array<Job, 4> jobs_;
    std::array<bool, 4> busy_{};
    std::array<Job*, 4> queue_{};
    int queued_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread writer_;
    std::atomic<long> dropped_{0};
    std::string last_failure_; // said once on the debug output
};

} // namespace zyta::engine
