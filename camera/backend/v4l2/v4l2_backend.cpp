// Real cameras through V4L2. A listed device is one USB video function (its capture nodes
// grouped in sysfs); binding it opens its capture nodes, orders them colour first, and finds
// the camera's extension unit by its GUID in the USB descriptors. Extension-unit transfers
// are UVC control queries on the node that answers for the unit; streams are mmap streams
// with one capture thread each.
#include "backend/v4l2/v4l2_backend.h"

#include "backend/v4l2/device_calls.h"
#include "backend/v4l2/sysfs_video.h"
#include "backend/v4l2/uvc_descriptors.h"
#include "backend/v4l2/v4l2_formats.h"
#include "backend/v4l2/v4l2_stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <zyta/diagnostics.h>
#include <zyta/usb_presence.h>

namespace kovadi {
namespace {

using v4l2::DeviceCalls;
using v4l2::UsbVideoFunction;
using v4l2::xioctl;

constexpr int kTransferAttempts = 3; // a stalled control transfer is tried again

// Request/reply pairs and flash sequences of all sessions in this process take turns;
// flock() on the node keeps other processes out meanwhile.
std::mutex exchange_mutex;

bool transient(int error) {
    return error == EBUSY || error == EILSEQ || error == ERANGE || error == EPIPE || error == EIO ||
           error == ETIMEDOUT;
}

class V4l2CaptureDevice final : public CaptureDevice {
public:
    V4l2CaptureDevice(DeviceCalls& calls, const UsbVideoFunction& function)
        : calls_(calls), function_(function) {}
    ~V4l2CaptureDevice() override {
        stop();
        for (const Node& node : nodes_) calls_.close(node.fd);
    }

    // Opens the capture nodes and finds the extension unit: 0, or when no node can capture,
    // the errno value of the first node that could not be opened or queried (ENOTTY when
    // every node opened but none captures video).
    int open_nodes() {
        std::vector<Node> capture_nodes;
        int error = 0;
        for (const v4l2::VideoNode& vn : function_.nodes) {
            int fd = -1;
            do {
                fd = calls_.open(vn.dev_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0) {
                if (error == 0) error = errno;
                continue;
            }
            v4l2_capability caps{};
            const int query = xioctl(calls_, fd, VIDIOC_QUERYCAP, &caps);
            const bool capture = query == 0 && ((caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                                    ? caps.device_caps
                                                    : caps.capabilities) &
                                                   V4L2_CAP_VIDEO_CAPTURE;
            if (!capture) { // metadata and output nodes
                if (query != 0 && error == 0) error = query;
                calls_.close(fd);
                continue;
            }
            Node node{fd, vn.dev_path, {}};
            list_formats(fd, node.formats);
            capture_nodes.push_back(std::move(node));
        }
        if (capture_nodes.empty()) return error != 0 ? error : ENOTTY;
        std::vector<std::vector<StreamFormat>> formats;
        for (const Node& n : capture_nodes) formats.push_back(n.formats);
        for (int i : v4l2::pin_order(formats))
            nodes_.push_back(std::move(capture_nodes[static_cast<std::size_t>(i)]));
        find_unit();
        return 0;
    }

    bool has_extension_unit() const override { return unit_fd_ >= 0; }

    int xu_get(uint8_t selector, uint8_t* data, std::size_t length) override {
        std::array<uint8_t, 512> padded{};
        const int size = control_length(selector);
        if (size <= 0) return size < 0 ? -size : ENOENT;
        if (length > static_cast<std::size_t>(size)) return EINVAL;
        const int e = query(selector, UVC_GET_CUR, padded.data(), static_cast<uint16_t>(size));
        if (e == 0) std::memcpy(data, padded.data(), length);
        return e;
    }

    int xu_set(uint8_t selector, const uint8_t* data, std::size_t length) override {
        // Every transfer is sent at the control's own length; the device reads the real
        // length from the command header.
        std::array<uint8_t, 512> padded{};
        const int size = control_length(selector);
        if (size <= 0) return size < 0 ? -size : ENOENT;
        if (length > static_cast<std::size_t>(size)) return EINVAL;
        std::memcpy(padded.data(), data, length);
        return query(selector, UVC_SET_CUR, padded.data(), static_cast<uint16_t>(size));
    }

    void lock_exchange() override {
        exchange_mutex.lock();
        if (unit_fd_ >= 0) lock_node(LOCK_EX);
    }

    void unlock_exchange() override {
        if (unit_fd_ >= 0) lock_node(LOCK_UN);
        exchange_mutex.unlock();
    }

    int pin_count() override { return static_cast<int>(std::min<std::size_t>(nodes_.size(), 2)); }

    int formats(int pin, std::vector<StreamFormat>& out) override {
        if (pin < 0 || pin >= pin_count()) return EINVAL;
        Node& node = nodes_[static_cast<std::size_t>(pin)];
        const int e = list_formats(node.fd, node.formats);
        out = node.formats;
        return e;
    }

    int set_format(int pin, const StreamFormat& format, int fps, int& actual_fps) override {
        if (pin < 0 || pin >= pin_count()) return EINVAL;
        const int fd = nodes_[static_cast<std::size_t>(pin)].fd;
        formats_set_[static_cast<std::size_t>(pin)] = true;
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = static_cast<uint32_t>(format.width);
        f.fmt.pix.height = static_cast<uint32_t>(format.height);
        f.fmt.pix.pixelformat = v4l2::v4l2_pixelformat(format.fourcc);
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (int e = xioctl(calls_, fd, VIDIOC_S_FMT, &f); e != 0) return e;
        if (f.fmt.pix.width != static_cast<uint32_t>(format.width) ||
            f.fmt.pix.height != static_cast<uint32_t>(format.height) ||
            f.fmt.pix.pixelformat != v4l2::v4l2_pixelformat(format.fourcc))
            return EINVAL; // the driver chose another mode
        frame_bytes_[static_cast<std::size_t>(pin)] =
            format.fourcc == kFourccYUY2
                ? static_cast<std::size_t>(format.width) * format.height * 2
                : 0;

        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = {1, static_cast<uint32_t>(fps > 0 ? fps : 30)};
        if (int e = xioctl(calls_, fd, VIDIOC_S_PARM, &parm); e != 0) return e;
        if (int e = xioctl(calls_, fd, VIDIOC_G_PARM, &parm); e != 0) return e;
        const auto& t = parm.parm.capture.timeperframe;
        actual_fps = v4l2::fps_from_interval(t.numerator, t.denominator);
        if (actual_fps == 0) actual_fps = fps;
        return 0;
    }

    std::optional<StartError> start(std::array<bool, 2> pins, FrameSink& sink) override {
        stop_streams();
        for (int pin = 0; pin < 2; ++pin) {
            if (!pins[static_cast<std::size_t>(pin)]) continue;
            if (pin >= pin_count()) return StartError{StartStep::RequestBuffers, pin, ENODEV};
            auto& stream = streams_[static_cast<std::size_t>(pin)];
            stream = std::make_unique<v4l2::V4l2Stream>(calls_);
            if (auto failure = stream->prepare(nodes_[static_cast<std::size_t>(pin)].fd, pin,
                                               frame_bytes_[static_cast<std::size_t>(pin)], sink)) {
                stop_streams();
                return failure;
            }
        }
        // Both streams run or neither: a depth stream that cannot start (for example for lack
        // of USB bandwidth) stops the colour stream too.
        for (auto& stream : streams_) {
            if (stream == nullptr) continue;
            if (auto failure = stream->start()) {
                stop_streams();
                return failure;
            }
        }
        return std::nullopt;
    }

    // Also gives up the formats set: the node that sets a format owns the stream until it
    // frees its buffers (REQBUFS 0) or closes, and no other program could set one meanwhile.
    void stop() override {
        stop_streams();
        for (std::size_t pin = 0; pin < formats_set_.size(); ++pin) {
            if (!formats_set_[pin]) continue;
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            xioctl(calls_, nodes_[pin].fd, VIDIOC_REQBUFS, &none);
            formats_set_[pin] = false;
        }
    }

private:
    void stop_streams() {
        for (auto& stream : streams_) stream.reset();
    }

    struct Node {
        int fd = -1;
        std::string path;
        std::vector<StreamFormat> formats;
    };

    int list_formats(int fd, std::vector<StreamFormat>& out) {
        out.clear();
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        int end = 0; // EINVAL once past the last format
        for (desc.index = 0; (end = xioctl(calls_, fd, VIDIOC_ENUM_FMT, &desc)) == 0;
             ++desc.index) {
            v4l2_frmsizeenum size{};
            size.pixel_format = desc.pixelformat;
            for (size.index = 0; xioctl(calls_, fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0;
                 ++size.index) {
                if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                    out.push_back({static_cast<int>(size.discrete.width),
                                   static_cast<int>(size.discrete.height),
                                   v4l2::library_fourcc(desc.pixelformat)});
                } else { // stepwise: its largest size
                    out.push_back({static_cast<int>(size.stepwise.max_width),
                                   static_cast<int>(size.stepwise.max_height),
                                   v4l2::library_fourcc(desc.pixelformat)});
                    break;
                }
            }
        }
        return end == EINVAL ? 0 : end;
    }

    // flock on the unit's node; waiting for another program's lock may be interrupted.
    void lock_node(int operation) {
        while (calls_.flock(unit_fd_, operation) < 0 && errno == EINTR) {
        }
    }

    // The extension unit from the USB descriptors, and the node that answers for it.
    void find_unit() {
        std::ifstream in(function_.usb_device / "descriptors", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto unit = v4l2::find_extension_unit(bytes.data(), bytes.size(), v4l2::kCameraUnitGuid);
        if (!unit) return;
        unit_ = *unit;
        for (const Node& node : nodes_) {
            uint8_t length[2] = {};
            uvc_xu_control_query q{unit_.unit_id, 3, UVC_GET_LEN, 2, length};
            if (xioctl(calls_, node.fd, UVCIOC_CTRL_QUERY, &q) == 0) {
                unit_fd_ = node.fd;
                return;
            }
        }
    }

    // The control's length (GET_LEN, asked once), or a negative errno value.
    int control_length(uint8_t selector) {
        if (unit_fd_ < 0) return -ENOENT;
        if (!unit_.has_control(selector)) return -ENOENT;
        auto it = lengths_.find(selector);
        if (it != lengths_.end()) return it->second;
        uint8_t length[2] = {};
        const int e = query(selector, UVC_GET_LEN, length, 2);
        if (e != 0) return -e;
        const int size = length[0] | length[1] << 8;
        if (size <= 0 || size > 512) return -EINVAL;
        lengths_[selector] = size;
        return size;
    }

    int query(uint8_t selector, uint8_t request, uint8_t* data, uint16_t size) {
        int e = 0;
        for (int attempt = 0; attempt < kTransferAttempts; ++attempt) {
            uvc_xu_control_query q{unit_.unit_id, selector, request, size, data};
            e = xioctl(calls_, unit_fd_, UVCIOC_CTRL_QUERY, &q);
            if (e == 0 || !transient(e)) break;
        }
        return e;
    }

    DeviceCalls& calls_;
    UsbVideoFunction function_;
    std::vector<Node> nodes_; // pins: colour first
    v4l2::ExtensionUnit unit_;
    int unit_fd_ = -1;
    std::map<uint8_t, int> lengths_;
    std::array<std::size_t, 2> frame_bytes_{};
    std::array<bool, 2> formats_set_{};
    std::array<std::unique_ptr<v4l2::V4l2Stream>, 2> streams_;
};

// The key a listed function is bound by: its USB device and interface.
std::string key_of(const UsbVideoFunction& f) {
    char key[96];
    std::snprintf(key, sizeof key, "%s#%d", f.sysfs_name.c_str(), f.interface_number);
    return key;
}

class V4l2Backend final : public DeviceBackend {
public:
    explicit V4l2Backend(DeviceCalls& calls) : calls_(calls) {}

    int list(std::vector<ListedDevice>& out) override {
        out.clear();
        functions_ = v4l2::list_usb_video_functions(zyta::platform::usb::sysfs_root());
        for (std::size_t i = 0; i < functions_.size(); ++i)
            out.push_back({v4l2::friendly_name_for(functions_[i]),
                           v4l2::device_path_for(functions_[i]), key_of(functions_[i])});
        return 0;
    }

    std::unique_ptr<CaptureDevice> bind(const ListedDevice& listed, int& error) override {
        for (const UsbVideoFunction& f : functions_) {
            if (key_of(f) != listed.key) continue;
            auto device = std::make_unique<V4l2CaptureDevice>(calls_, f);
            error = device->open_nodes();
            return error == 0 ? std::move(device) : nullptr;
        }
        error = ENODEV;
        return nullptr;
    }

private:
    DeviceCalls& calls_;
    std::vector<UsbVideoFunction> functions_;
};

} // namespace

std::unique_ptr<DeviceBackend> make_v4l2_backend(v4l2::DeviceCalls& calls) {
    return std::make_unique<V4l2Backend>(calls);
}

} // namespace kovadi
