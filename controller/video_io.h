// The video-capture calls the webcam capture makes, behind a narrow seam: list the video input
// devices by name, and open, control (V4L2 ioctls), map and wait on one. The real one goes
// through libv4l2, which offers every webcam's pictures as BGR24 whatever it sends (libv4lconvert
// decodes them); the emulated one serves the emulated cameras of ZYTA_EMULATOR the same way, so
// that the same capture code runs on both.
//
// The calls keep the kernel's rules: -1 with errno set on failure; a device that disappears
// fails with ENODEV; DQBUF on a node opened non-blocking fails with EAGAIN while no buffer is
// filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quiltra {

struct VideoInput {
    std::string name; // the friendly name the user picks from
    std::string path; // what open() takes
};

class VideoIo {
public:
    virtual ~VideoIo() = default;
    // The video input devices in a stable order.
    virtual std::vector<VideoInput> list() = 0;
    // A node opened for capture (read-write, non-blocking): a descriptor, or -1.
    virtual int open(const std::string& path) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(std::size_t length, int fd, int64_t offset) = 0; // MAP_FAILED on failure
    virtual int munmap(void* address, std::size_t length) = 0;
    // Waits up to `timeout_ms` for a filled buffer: 1 ready, 0 timed out, -1 failed (errno;
    // ENODEV once the device is gone).
    virtual int wait(int fd, int timeout_ms) = 0;
};

// libv4l2 on the real video nodes.
std::unique_ptr<VideoIo> make_v4l2_video_io();
// The emulated devices of ZYTA_EMULATOR, as video nodes.
std::unique_ptr<VideoIo> make_emulated_video_io();
// The devices of this process: emulated ones when ZYTA_EMULATOR is set, real ones otherwise.
std::unique_ptr<VideoIo> make_system_video_io();

} // namespace quiltra
