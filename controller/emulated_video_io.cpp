// The emulated cameras of ZYTA_EMULATOR as video nodes: each speaks the part of V4L2 the
// webcam capture uses (capabilities, formats and sizes, frame rate, mmap buffers, streaming) and
// offers BGR24 next to the device's own YUY2 and MJPG, converting as libv4l2 does for a real
// webcam. Its colour pin streams into the queued buffers; an unplugged device fails with ENODEV.
#include "mjpg_decoder.h"
#include "video_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/time.h>
#include <zyta/sim/emulated_device.h>
#include <zyta/yuy2.h>

namespace quiltra {
namespace {

using zyta::sim::EmulatedDevice;
using zyta::sim::PixelFormat;
using zyta::sim::StreamMode;

// Paths list() hands out and open() accepts: the prefix and the device's index, such as
// "emulated:2".
constexpr const char* kPathPrefix = "emulated:";
// Descriptors are keys of nodes_, not kernel descriptors; they count up from here and a closed one
// is not handed out again.
constexpr int kFirstFd = 1000;
// Buffer i sits at offset i x 2^24 (buffer 2 at 33554432); map() divides by this step and rejects
// offsets between steps.
constexpr uint32_t kOffsetStep = 1u << 24; // mmap offsets of consecutive buffers
// REQBUFS clamps the count into this range: asking for 1 gives 2, asking for 20 gives 8.
constexpr uint32_t kMinBuffers = 2;
constexpr uint32_t kMaxBuffers = 8;

uint32_t fourcc_of(PixelFormat f) {
    return f == PixelFormat::MJPG ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
}

// At 640 x 480, BGR24 takes 921600 bytes and YUYV 614400; an MJPG buffer gets the BGR24 size, and
// convert() cuts a longer compressed frame to it.
std::size_t frame_bytes(uint32_t fourcc, int width, int height) {
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    switch (fourcc) {
    case V4L2_PIX_FMT_BGR24:
        return pixels * 3;
    case V4L2_PIX_FMT_YUYV:
        return pixels * 2;
    default:
        return pixels * 3; // MJPG: room for any frame of that size
    }
}

int fail(int error) {
    errno = error;
    return -1;
}

// One open node of one emulated device.
class EmulatedNode final : public zyta::sim::EmulatedFrameSink {
public:
    // A new node starts on BGR24 at the size of the device's first mode, or keeps the default mode
    // when the device lists none; the rate is what the device grants for its described one.
    explicit EmulatedNode(std::shared_ptr<EmulatedDevice> device) : device_(std::move(device)) {
        const auto& modes = device_->modes(0);
        if (!modes.empty()) choose(V4L2_PIX_FMT_BGR24, modes[0].width, modes[0].height);
        fps_ = device_->frame_rate_for(device_->description().fps);
    }
    // Stopping the stream waits for the device's thread, so on_frame() never runs on a destroyed
    // node.
    ~EmulatedNode() override { stream_off(); }

    int ioctl(unsigned long request, void* argument) {
        // Checked first, so after an unplug every request, QUERYCAP included, fails with ENODEV.
        if (!device_->present()) return fail(ENODEV);
        switch (request) {
        case VIDIOC_QUERYCAP:
            return query_capabilities(*static_cast<v4l2_capability*>(argument));
        case VIDIOC_ENUM_FMT:
            return enum_format(*static_cast<v4l2_fmtdesc*>(argument));
        case VIDIOC_ENUM_FRAMESIZES:
            return enum_frame_size(*static_cast<v4l2_frmsizeenum*>(argument));
        case VIDIOC_G_FMT:
            return get_format(*static_cast<v4l2_format*>(argument));
        case VIDIOC_TRY_FMT:
            return set_format(*static_cast<v4l2_format*>(argument), false);
        case VIDIOC_S_FMT:
            return set_format(*static_cast<v4l2_format*>(argument), true);
        case VIDIOC_G_PARM:
            return get_parameters(*static_cast<v4l2_streamparm*>(argument));
        case VIDIOC_S_PARM:
            return set_parameters(*static_cast<v4l2_streamparm*>(argument));
        case VIDIOC_REQBUFS:
            return request_buffers(*static_cast<v4l2_requestbuffers*>(argument));
        case VIDIOC_QUERYBUF:
            return query_buffer(*static_cast<v4l2_buffer*>(argument));
        case VIDIOC_QBUF:
            return queue_buffer(*static_cast<v4l2_buffer*>(argument));
        case VIDIOC_DQBUF:
            return dequeue_buffer(*static_cast<v4l2_buffer*>(argument));
        case VIDIOC_STREAMON:
            return stream_on(*static_cast<int*>(argument));
        case VIDIOC_STREAMOFF:
            if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            stream_off();
            return 0;
        default:
            // Unknown requests fail with ENOTTY, as the kernel reports an ioctl a driver does not
            // support.
            return fail(ENOTTY);
        }
    }

    // Nothing is mapped: the caller gets the buffer's own storage, valid until REQBUFS clears
    // buffers_ or the node is destroyed.
    void* map(std::size_t length, int64_t offset) {
        std::lock_guard lock(mutex_);
        const auto index = std::size_t(offset / kOffsetStep);
        if (offset % kOffsetStep != 0 || index >= buffers_.size() ||
            length > buffers_[index].bytes.size()) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        return buffers_[index].bytes.data();
    }

    int wait(int timeout_ms) {
        std::unique_lock lock(mutex_);
        const bool ready = filled_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                            [&] { return !done_.empty() || error_ != 0; });
        // Filled buffers are reported before a stream error, so frames delivered before the end
        // can still be dequeued.
        if (!done_.empty()) return 1;
        if (error_ != 0) return fail(error_);
        return ready ? 1 : 0;
    }

    // ---- The device's streaming thread
    void on_frame(int pin, const uint8_t* data, std::size_t bytes, double time_s) override {
        // Only pin 0, the pin stream_on() requests, fills buffers.
        if (pin != 0) return;
        std::lock_guard lock(mutex_);
        if (!streaming_ || queued_.empty()) return; // no buffer: the frame is lost, as on a driver
        Buffer& b = buffers_[queued_.front()];
        if (!convert(data, bytes, b)) return; // a corrupt frame is skipped
        // Counts only frames that reached a buffer, restarting at 0 with each stream_on().
        b.sequence = sequence_++;
        b.time_s = time_s;
        // The oldest queued buffer becomes the newest done one, so buffers return in the order
        // they were queued.
        done_.push_back(queued_.front());
        queued_.pop_front();
        filled_.notify_all();
    }

    void on_stream_end(int /*pin*/, int error) override {
        std::lock_guard lock(mutex_);
        // A clean end is stored as ENODEV, so once the stream has ended and nothing is left,
        // wait() and DQBUF fail.
        error_ = error != 0 ? error : ENODEV;
        filled_.notify_all();
    }

private:
    // One capture buffer: REQBUFS sizes `bytes`; `used`, `sequence` and `time_s` describe the last
    // frame written into it.
    struct Buffer {
        std::vector<uint8_t> bytes;
        uint32_t used = 0;
        uint32_t sequence = 0;
        double time_s = 0;
    };

    int query_capabilities(v4l2_capability& cap) {
        cap = {};
        // The structure is zeroed and at most size - 1 bytes are copied, so each string keeps its
        // terminating null.
        std::strncpy(reinterpret_cast<char*>(cap.driver), "zyta-emulated", sizeof cap.driver - 1);
        std::strncpy(reinterpret_cast<char*>(cap.card), device_->description().name.c_str(),
                     sizeof cap.card - 1);
        std::snprintf(reinterpret_cast<char*>(cap.bus_info), sizeof cap.bus_info, "emulated:%d",
                      device_->index());
        cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }

    // BGR24 first (converted), then the device's own formats.
    std::vector<uint32_t> formats() const {
        // A device with YUY2 and MJPG modes gives BGR24, YUYV, MJPEG; each fourcc appears once
        // however many modes share it.
        std::vector<uint32_t> list{V4L2_PIX_FMT_BGR24};
        for (const StreamMode& m : device_->modes(0))
            if (std::find(list.begin(), list.end(), fourcc_of(m.format)) == list.end())
                list.push_back(fourcc_of(m.format));
        return list;
    }

    int enum_format(v4l2_fmtdesc& d) {
        const auto list = formats();
        // An index past the list ends the caller's enumeration with EINVAL.
        if (d.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.index >= list.size()) return fail(EINVAL);
        const uint32_t index = d.index;
        d = {};
        d.index = index;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        d.pixelformat = list[index];
        // BGR24 carries the emulated flag libv4l2 sets on formats it converts; MJPEG is marked
        // compressed.
        d.flags = list[index] == V4L2_PIX_FMT_BGR24   ? V4L2_FMT_FLAG_EMULATED
                  : list[index] == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED
                                                      : 0;
        return 0;
    }

    // The device's modes a picture of `fourcc` can come from.
    std::vector<StreamMode> sources_for(uint32_t fourcc) const {
        std::vector<StreamMode> out;
        for (const StreamMode& m : device_->modes(0))
            if (fourcc == V4L2_PIX_FMT_BGR24 || fourcc_of(m.format) == fourcc) out.push_back(m);
        return out;
    }

    int enum_frame_size(v4l2_frmsizeenum& f) {
        // Each size is reported once, in the order of the device's modes: YUY2 and MJPG modes of
        // 640 x 480 give a single BGR24 entry.
        std::vector<std::pair<int, int>> sizes;
        for (const StreamMode& m : sources_for(f.pixel_format))
            if (std::find(sizes.begin(), sizes.end(), std::pair(m.width, m.height)) == sizes.end())
                sizes.emplace_back(m.width, m.height);
        if (f.index >= sizes.size()) return fail(EINVAL);
        f.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        f.discrete.width = uint32_t(sizes[f.index].first);
        f.discrete.height = uint32_t(sizes[f.index].second);
        return 0;
    }

    // Picks the mode nearest to width x height for `fourcc` (BGR24 when the device cannot make
    // it): YUY2 before MJPG among modes of the same size.
    void choose(uint32_t fourcc, int width, int height) {
        auto list = formats();
        // A format the node cannot deliver falls back to BGR24.
        if (std::find(list.begin(), list.end(), fourcc) == list.end()) fourcc = V4L2_PIX_FMT_BGR24;
        const StreamMode* best = nullptr;
        long best_distance = 0;
        const auto candidates = sources_for(fourcc);
        for (const StreamMode& m : candidates) {
            // Distance is the sum of width and height differences: for 800 x 600, a 640 x 480 mode
            // scores 280 and 1280 x 720 scores 600, so 640 x 480 wins.
            const long distance =
                std::labs(long(m.width) - width) + std::labs(long(m.height) - height);
            // A later mode wins only if strictly nearer, or equally near and YUY2 where the best
            // is not; in other ties the first listed stays.
            const bool better = best == nullptr || distance < best_distance ||
                                (distance == best_distance && m.format == PixelFormat::YUY2 &&
                                 best->format != PixelFormat::YUY2);
            if (better) {
                best = &m;
                best_distance = distance;
            }
        }
        if (best == nullptr) return;
        fourcc_ = fourcc;
        source_ = *best;
    }

    void describe(v4l2_format& f) const {
        f = {};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        v4l2_pix_format& p = f.fmt.pix;
        p.width = uint32_t(source_.width);
        p.height = uint32_t(source_.height);
        p.pixelformat = fourcc_;
        p.field = V4L2_FIELD_NONE;
        // MJPG has no fixed line length, so bytesperline is 0 for it.
        p.bytesperline = fourcc_ == V4L2_PIX_FMT_BGR24  ? p.width * 3
                         : fourcc_ == V4L2_PIX_FMT_YUYV ? p.width * 2
                                                        : 0;
        p.sizeimage = uint32_t(frame_bytes(fourcc_, source_.width, source_.height));
        p.colorspace = V4L2_COLORSPACE_SRGB;
    }

    int get_format(v4l2_format& f) {
        if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        std::lock_guard lock(mutex_);
        describe(f);
        return 0;
    }

    int set_format(v4l2_format& f, bool apply) {
        if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        std::lock_guard lock(mutex_);
        // S_FMT is refused while buffers exist, since their size was fixed for the current format;
        // TRY_FMT is answered at any time.
        if (apply && !buffers_.empty()) return fail(EBUSY);
        const uint32_t old_fourcc = fourcc_;
        const StreamMode old_source = source_;
        // Both requests write the nearest mode back into `f`; TRY_FMT then restores the previous
        // choice, so only the answer changes.
        choose(f.fmt.pix.pixelformat, int(f.fmt.pix.width), int(f.fmt.pix.height));
        describe(f);
        if (!apply) {
            fourcc_ = old_fourcc;
            source_ = old_source;
        }
        return 0;
    }

    int get_parameters(v4l2_streamparm& p) {
        if (p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        std::lock_guard lock(mutex_);
        p.parm.capture = {};
        p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p.parm.capture.timeperframe = {1, uint32_t(fps_)};
        return 0;
    }

    int set_parameters(v4l2_streamparm& p) {
        if (p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        std::lock_guard lock(mutex_);
        if (streaming_) return fail(EBUSY);
        const v4l2_fract t = p.parm.capture.timeperframe;
        // A zero in the fraction asks for the described rate; otherwise it is inverted with
        // integer division, so 1/15 asks for 15 and 1001/30000 for 29. max() lifts 2/1, which
        // divides to 0, to 1 before the device picks the rate it grants.
        const int asked = t.numerator == 0 || t.denominator == 0 ? device_->description().fps
                                                                 : int(t.denominator / t.numerator);
        fps_ = device_->frame_rate_for(std::max(asked, 1));
        p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p.parm.capture.timeperframe = {1, uint32_t(fps_)};
        return 0;
    }

    int request_buffers(v4l2_requestbuffers& r) {
        if (r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r.memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        std::lock_guard lock(mutex_);
        if (streaming_) return fail(EBUSY);
        // Every request first drops the old buffers and their queues; a count of 0 only frees
        // them.
        queued_.clear();
        done_.clear();
        buffers_.clear();
        if (r.count == 0) return 0;
        r.count = std::clamp(r.count, kMinBuffers, kMaxBuffers);
        // Buffers are sized for the current format, so S_FMT has to come before REQBUFS.
        const std::size_t bytes = frame_bytes(fourcc_, source_.width, source_.height);
        buffers_.resize(r.count);
        for (Buffer& b : buffers_) b.bytes.assign(bytes, 0);
        // A YUY2 or MJPG frame is converted through a bottom-up scratch picture.
        scratch_.assign(std::size_t(source_.width) * std::size_t(source_.height) * 3, 0);
        return 0;
    }

    // Callers hold mutex_. Rewrites `b` from the buffer at b.index, keeping only that index.
    int describe_buffer(v4l2_buffer& b) const {
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.index >= buffers_.size())
            return fail(EINVAL);
        const Buffer& buffer = buffers_[b.index];
        const uint32_t index = b.index;
        b = {};
        b.index = index;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.m.offset = index * kOffsetStep;
        b.length = uint32_t(buffer.bytes.size());
        b.bytesused = buffer.used;
        b.sequence = buffer.sequence;
        b.field = V4L2_FIELD_NONE;
        const auto us = long(buffer.time_s * 1e6);
        // 2.5 s becomes 2500000 us, then {2, 500000}.
        b.timestamp = timeval{us / 1000000, us % 1000000};
        // The flags follow from which deque holds the index; a buffer in neither is with the
        // application.
        if (std::find(queued_.begin(), queued_.end(), int(index)) != queued_.end())
            b.flags |= V4L2_BUF_FLAG_QUEUED;
        if (std::find(done_.begin(), done_.end(), int(index)) != done_.end())
            b.flags |= V4L2_BUF_FLAG_DONE;
        return 0;
    }

    int query_buffer(v4l2_buffer& b) {
        std::lock_guard lock(mutex_);
        return describe_buffer(b);
    }

    int queue_buffer(v4l2_buffer& b) {
        std::lock_guard lock(mutex_);
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP ||
            b.index >= buffers_.size())
            return fail(EINVAL);
        const int index = int(b.index);
        // A buffer can be queued only while the application holds it: queueing it twice, or before
        // its frame is dequeued, fails with EINVAL.
        if (std::find(queued_.begin(), queued_.end(), index) != queued_.end() ||
            std::find(done_.begin(), done_.end(), index) != done_.end())
            return fail(EINVAL);
        queued_.push_back(index);
        return describe_buffer(b);
    }

    int dequeue_buffer(v4l2_buffer& b) {
        std::lock_guard lock(mutex_);
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        // DQBUF never blocks: with nothing filled it fails with EAGAIN, or with the stream's error
        // once it has ended; wait() is the blocking call.
        if (done_.empty()) return fail(error_ != 0 ? error_ : EAGAIN);
        b.index = uint32_t(done_.front());
        done_.pop_front();
        return describe_buffer(b);
    }

    int stream_on(int type) {
        if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        std::array<zyta::sim::StreamRequest, 2> pins{};
        int fps = 0;
        {
            std::lock_guard lock(mutex_);
            // Streaming needs buffers from REQBUFS; STREAMON while already streaming succeeds and
            // does nothing.
            if (buffers_.empty()) return fail(EINVAL);
            if (streaming_) return 0;
            error_ = 0;
            sequence_ = 0;
            // Only the first pin is requested, with the mode choose() picked; the second stays
            // default.
            pins[0] = {true, source_};
            fps = fps_;
            streaming_ = true; // frames may arrive before start() returns
        }
        // Outside the lock: the device's streaming thread takes it for every frame.
        const int r = device_->start(pins, fps, *this);
        if (r == 0) return 0;
        // On a failed start streaming_ is cleared again and the device's error goes out through
        // errno.
        std::lock_guard lock(mutex_);
        streaming_ = false;
        return fail(r);
    }

    void stream_off() {
        {
            std::lock_guard lock(mutex_);
            if (!streaming_) return;
            streaming_ = false;
        }
        // Outside the lock: stopping waits for the streaming thread, which may be in on_frame().
        device_->stop();
        std::lock_guard lock(mutex_);
        // Every queued and filled buffer goes back to the application and must be queued again
        // before a new stream can fill it.
        queued_.clear();
        done_.clear();
    }

    // One delivered frame into a buffer as the current format wants it (rows top-down).
    bool convert(const uint8_t* data, std::size_t bytes, Buffer& b) {
        const int w = source_.width;
        const int h = source_.height;
        const std::size_t yuy2_bytes = std::size_t(w) * std::size_t(h) * 2;
        // YUYV and MJPG buffers get the raw frame: a YUY2 frame shorter than width x height x 2
        // (614400 bytes at 640 x 480) is dropped, an MJPG frame longer than the buffer is cut.
        if (fourcc_ != V4L2_PIX_FMT_BGR24) {
            if (source_.format == PixelFormat::YUY2 && bytes < yuy2_bytes) return false;
            const std::size_t n = std::min(bytes, b.bytes.size());
            std::memcpy(b.bytes.data(), data, n);
            b.used = uint32_t(n);
            return true;
        }
        if (source_.format == PixelFormat::YUY2) {
            if (bytes < yuy2_bytes) return false;
            zyta::platform::yuy2_to_bgr24(data, w, h, b.bytes.data(), std::size_t(w) * 3, false);
        } else {
            // A frame the decoder rejects is dropped and the buffer stays queued for the next one.
            if (!decoder_.decode(data, bytes, w, h, scratch_.data())) return false;
            const std::size_t row = std::size_t(w) * 3;
            for (int y = 0; y < h; ++y) // the decoder writes bottom-up
                std::memcpy(b.bytes.data() + std::size_t(y) * row,
                            scratch_.data() + std::size_t(h - 1 - y) * row, row);
        }
        b.used = uint32_t(std::size_t(w) * std::size_t(h) * 3);
        return true;
    }

    std::shared_ptr<EmulatedDevice> device_;
    // mutex_ guards every field below between the application's calls and the streaming thread;
    // filled_ is signalled when a buffer is done or the stream ends.
    std::mutex mutex_;
    std::condition_variable filled_;
    uint32_t fourcc_ = V4L2_PIX_FMT_BGR24;
    StreamMode source_;
    int fps_ = 30;
    std::vector<Buffer> buffers_;
    std::vector<uint8_t> scratch_;
    // queued_ holds indices waiting for a frame, oldest first; done_ holds filled ones waiting for
    // DQBUF.
    std::deque<int> queued_;
    std::deque<int> done_;
    bool streaming_ = false;
    int error_ = 0;
    uint32_t sequence_ = 0;
    kovadi::MjpgDecoder decoder_;
};

// Each descriptor maps to its own EmulatedNode, looked up under mutex_; the node's call then runs
// outside that lock.
class EmulatedVideoIo final : public VideoIo {
public:
    std::vector<VideoInput> list() override {
        std::vector<VideoInput> inputs;
        for (const auto& device : zyta::sim::present_emulated_devices())
            inputs.push_back(
                {device->description().name, kPathPrefix + std::to_string(device->index())});
        return inputs;
    }

    int open(const std::string& path) override {
        // A path without the prefix fails with ENOENT; atoi reads a suffix it cannot parse as 0,
        // so such a path names device 0.
        if (path.rfind(kPathPrefix, 0) != 0) return fail(ENOENT);
        const int index = std::atoi(path.c_str() + std::strlen(kPathPrefix));
        for (const auto& device : zyta::sim::emulated_devices()) {
            if (device->index() != index) continue;
            // A known but unplugged device fails with ENODEV, an unknown index with ENOENT.
            if (!device->present()) return fail(ENODEV);
            std::lock_guard lock(mutex_);
            const int fd = next_fd_++;
            // Every open makes a new node, so two opens of one device keep separate formats and
            // buffers.
            nodes_[fd] = std::make_shared<EmulatedNode>(device);
            return fd;
        }
        return fail(ENOENT);
    }

    int close(int fd) override {
        std::shared_ptr<EmulatedNode> node;
        {
            std::lock_guard lock(mutex_);
            auto it = nodes_.find(fd);
            if (it == nodes_.end()) return fail(EBADF);
            // The node leaves the table under the lock but is destroyed when `node` goes out of
            // scope after the lock is released, or later if another call still holds it.
            node = std::move(it->second);
            nodes_.erase(it);
        }
        return 0; // the node stops its stream as it goes
    }

    int ioctl(int fd, unsigned long request, void* argument) override {
        // The shared_ptr copy keeps the node alive through its call even if another thread closes
        // the descriptor meanwhile.
        auto node = find(fd);
        return node ? node->ioctl(request, argument) : fail(EBADF);
    }

    void* mmap(std::size_t length, int fd, int64_t offset) override {
        auto node = find(fd);
        if (!node) {
            errno = EBADF;
            return MAP_FAILED;
        }
        return node->map(length, offset);
    }

    int munmap(void*, std::size_t) override { return 0; } // buffers live with the node

    int wait(int fd, int timeout_ms) override {
        auto node = find(fd);
        return node ? node->wait(timeout_ms) : fail(EBADF);
    }

private:
    std::shared_ptr<EmulatedNode> find(int fd) {
        std::lock_guard lock(mutex_);
        auto it = nodes_.find(fd);
        return it == nodes_.end() ? nullptr : it->second;
    }

    std::mutex mutex_;
    std::map<int, std::shared_ptr<EmulatedNode>> nodes_;
    int next_fd_ = kFirstFd;
};

} // namespace

// Each instance has its own descriptor table; nodes opened through one are unknown to another.
std::unique_ptr<VideoIo> make_emulated_video_io() {
    return std::make_unique<EmulatedVideoIo>();
}

} // namespace quiltra
