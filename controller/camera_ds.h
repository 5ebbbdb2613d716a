// Webcam capture: CCameraDS, a grabber over one video input device (the first capture node of
// the webcam the user picked), the picture blocks it hands to the dialog, and the capture thread
// that pulls pictures and posts them to the dialog as webcam frame messages.
//
// Pictures arrive as BGR24 whatever the webcam sends (libv4l2 converts) and are kept as picture
// blocks: a 40-byte header and bottom-up rows, as the dialog and the webcam library read them.
#pragma once

#include "video_io.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <zyta/platform_types.h>

namespace quiltra {

// Two picture blocks that the capture thread fills in turn. A block posted to the dialog is
// lent: it is not written again until the dialog gives it back, so a queued message never sees
// its picture change, and the blocks outlive the capture thread.
class PictureBuffers {
public:
    // (Re)allocates both blocks for width x height pictures, headers written; false when a block
    // is lent out or the memory cannot be had.
    bool allocate(int width, int height);
    // The block to fill next (the two alternate), or null when both are lent out.
    uint8_t* take_free();
    void lend(const uint8_t* block);
    // The dialog is done with a block it was lent; any thread.
    void give_back(const uint8_t* block);
    std::size_t block_bytes() const;

private:
    int index_of(const uint8_t* block) const;

    mutable std::mutex mutex_;
    std::unique_ptr<uint8_t[]> blocks_[2];
    bool lent_[2] = {false, false};
    std::size_t block_bytes_ = 0;
    int next_ = 0;
};

class CCameraDS {
public:
    // `pictures` receives what query_frame() captures; it may be null for counting and naming.
    explicit CCameraDS(VideoIo& io, PictureBuffers* pictures = nullptr);
    virtual ~CCameraDS();
    CCameraDS(const CCameraDS&) = delete;
    CCameraDS& operator=(const CCameraDS&) = delete;

    int count_cameras();
    // Copies the friendly name of camera `index` into `name` (at most `capacity` bytes with the
    // NUL); returns 1 whether or not the camera exists (the buffer is then left as it was).
    int camera_name(int index, char* name, std::size_t capacity);

    // Opens camera `index` for pictures of width x height (or the nearest size it offers) at 30
    // frames per second and starts it; false when it cannot be opened or gives no BGR pictures.
    bool open_camera(int index, int width, int height);

    enum class Query {
        Picture,      // a picture was captured into a free block
        NoFreeBuffer, // a picture came, but both blocks are lent: it is dropped
        None,         // nothing within the wait (or a damaged frame, skipped)
        Failed,       // the camera failed or disappeared
    };
    // Waits up to `timeout_ms` for the next picture.
    Query query_frame(int timeout_ms, uint8_t** picture);

    void close_camera();

    bool connected() const { return connected_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t image_size() const { return image_size_; }

private:
    bool start_streaming();

    VideoIo& io_;
    PictureBuffers* pictures_;
    bool connected_ = false;
    int width_ = 0;
    int height_ = 0;
    std::size_t image_size_ = 0;
    std::size_t bytes_per_line_ = 0;
    int fd_ = -1;
    std::vector<std::pair<void*, std::size_t>> mapped_;
};

// What the dialog hands to the capture thread.
struct CaptureParams {
    HWND window = nullptr;
    int message_param = 0; // wParam of the webcam frame messages
    int camera_index = 0;
    int width = 640;
    int height = 480;
};

// Shared by the capture thread and the dialog.
struct CaptureState {
    std::atomic<bool> run{false};         // raised before the thread starts; lowered to stop it
    std::atomic<bool> webcam_busy{false}; // raised while the dialog handles a picture
    PictureBuffers pictures;
};

// A webcam that delivers nothing for this long (ms) counts as failed.
inline constexpr uint32_t kWebcamSilenceMs = 2000;

// The capture thread's body: opens the camera and, while `state.run` is raised, posts each
// picture (kWebcamFrameMessage) unless the dialog is busy. When the camera fails or goes silent
// it lowers `run` and posts kCaptureFailedMessage. Returns with `run` lowered.
void run_capture(const CaptureParams& params, CaptureState& state, VideoIo& io);

} // namespace quiltra
