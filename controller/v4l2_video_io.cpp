// Real webcams: V4L2 capture nodes grouped by USB device (as the camera library lists them),
// opened and driven through libv4l2 so that any format a webcam sends arrives as BGR24.
#include "backend/v4l2/sysfs_video.h"
#include "video_io.h"

#include <cerrno>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zyta/usb_presence.h>

namespace quiltra {
namespace {

bool is_capture_node(const std::string& dev_path) {
    const int fd = ::open(dev_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability cap{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return ok && (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

class V4l2VideoIo final : public VideoIo {
public:
    std::vector<VideoInput> list() override {
        std::vector<VideoInput> inputs;
        for (const auto& function :
             kovadi::v4l2::list_usb_video_functions(zyta::platform::usb::sysfs_root())) {
            // One entry per USB video function: its first node that captures pictures (the
            // others are metadata nodes, or a depth camera's second stream).
            for (const auto& node : function.nodes) {
                if (!is_capture_node(node.dev_path)) continue;
                inputs.push_back({kovadi::v4l2::friendly_name_for(function), node.dev_path});
                break;
            }
        }
        return inputs;
    }

    int open(const std::string& path) override {
        return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    int close(int fd) override { return v4l2_close(fd); }

    int ioctl(int fd, unsigned long request, void* argument) override {
        int r;
        do r = v4l2_ioctl(fd, request, argument);
        while (r == -1 && errno == EINTR);
        return r;
    }

    void* mmap(std::size_t length, int fd, int64_t offset) override {
        return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return v4l2_munmap(address, length); }

    int wait(int fd, int timeout_ms) override {
        pollfd p{fd, POLLIN, 0};
        int r;
        do r = ::poll(&p, 1, timeout_ms);
        while (r == -1 && errno == EINTR);
        if (r <= 0) return r;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            errno = ENODEV; // an unplugged webcam
            return -1;
        }
        return 1;
    }
};

} // namespace

std::unique_ptr<VideoIo> make_v4l2_video_io() {
    return std::make_unique<V4l2VideoIo>();
}

std::unique_ptr<VideoIo> make_system_video_io() {
    if (zyta::platform::usb::emulator_active()) return make_emulated_video_io();
    return make_v4l2_video_io();
}

} // namespace quiltra
