// Recordings: what a camera delivered (its raw colour and depth frames, their serials and
// times) in one compressed file, written by zyta-record and replayed, looping, by an emulated
// camera whose scene is "recording:PATH". The file format is in docs/recordings.md.
//
// A recording is checked completely when it is opened (every record's size and checksum, the
// closing record), so a truncated or damaged file is refused with a message saying where and
// what is wrong, before any frame is delivered.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <zyta/export.h>
#include <zyta/sim/scene_source.h>

namespace zyta::sim {

// The device a recording was made with, and its streams.
struct RecordingInfo {
    std::string device_name;
    uint16_t vendor_id = 0, product_id = 0;
    std::string serial_number;
    std::string firmware_version;
    StreamMode color;                // the colour stream's mode (raw frames: YUY2 or MJPG bytes)
    std::optional<StreamMode> depth; // the depth stream's mode; none for a colour-only camera
    int fps = 30;                    // the frame rate the streams were opened with
    // ZD tables of the device (millimetres per disparity), by table index (0: 640-wide modes,
    // 1: 320-wide modes), so that replayed disparities mean the same distances.
    std::map<int, std::array<uint16_t, 256>> zd_tables;
    std::string recorded_at; // ISO 8601, UTC
    std::string tool;        // the program that wrote it
};

class ZYTA_PLATFORM_API RecordingWriter {
public:
    RecordingWriter();
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Creates (or replaces) the file and writes its header. `level`: zlib level 0..9 (1 is fast
    // enough to keep up with a 30 fps camera on one core).
    bool open(const std::string& path, const RecordingInfo& info, std::string& error,
              int level = 1);

    // Appends one frame pair; `t_ms` is the time since the streams started and must not go
    // backward. `depth` is empty for a colour-only recording.
    bool add_frame(uint32_t t_ms, uint8_t color_serial, uint8_t depth_serial,
                   std::span<const uint8_t> color, std::span<const uint8_t> depth,
                   std::string& error);

    // Writes the closing record and closes the file. Without it the recording is incomplete.
    bool close(std::string& error);

    std::size_t frame_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class ZYTA_PLATFORM_API RecordingReader {
public:
    struct Frame {
        uint32_t t_ms = 0;
        uint8_t color_serial = 0, depth_serial = 0;
    };

    // Opens and checks a recording; null with `error` set ("PATH: what is wrong, where") when
    // it is not a complete, undamaged recording.
    static std::unique_ptr<RecordingReader> open(const std::string& path, std::string& error);
    ~RecordingReader();

    const RecordingInfo& info() const;
    std::size_t frame_count() const;
    const Frame& frame(std::size_t index) const;
    // Length of one loop: the last frame's time plus one frame period.
    uint32_t duration_ms() const;

    // The raw bytes of frame `index`; buffers are resized as needed (and reused). False, with
    // `error` naming the frame and what is wrong, when its data does not read back.
    bool read_frame(std::size_t index, std::vector<uint8_t>& color, std::vector<uint8_t>& depth,
                    std::string& error);
    // Reads every frame back (opening checks what is stored, not what it inflates to); false
    // with `error` for the first frame that does not read back.
    bool check_frames(std::string& error);

private:
    struct Impl;
    explicit RecordingReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Copies the complete, undamaged frames of a recording that was cut short (or damaged at its
// end) to a new, complete recording. Returns the number of frames kept, or nothing with
// `error` set when not even the header can be read.
ZYTA_PLATFORM_API std::optional<std::size_t>
repair_recording(const std::string& from, const std::string& to, std::string& error);

// The "recording:PATH" scene source: replays the file in real time, looping.
ZYTA_PLATFORM_API std::unique_ptr<SceneSource> make_recording_source(const std::string& path,
                                                                     std::string& error);

} // namespace zyta::sim
