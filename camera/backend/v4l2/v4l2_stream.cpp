/*
 * Runs one V4L2 capture stream. prepare requests kBuffers mmap buffers, maps and queues each one,
 * and makes a nonblocking stop eventfd. start turns streaming on, then launches the thread that
 * runs run. run polls the node and the eventfd together, passes each good dequeued buffer to the
 * sink's on_frame and requeues it, and on a node failure calls on_stream_end and returns. stop is
 * the one teardown path for failures, the destructor and callers: it signals and joins the thread,
 * then streams off, unmaps and frees the buffers.
 */
#include "backend/v4l2/v4l2_stream.h"

#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <zyta/diagnostics.h>

namespace kovadi::v4l2 {
namespace {

// Also the poll timeout, so the loop wakes at least this often even when no frames come.
constexpr int kQuietWarningMs = 2000; // a stream silent this long is reported once

} // namespace

V4l2Stream::~V4l2Stream() {
    // stop only checks fields on a stream that was never prepared or is already stopped, so
    // destroying one does nothing more.
    stop();
}

std::optional<StartError> V4l2Stream::prepare(int fd, int pin, std::size_t frame_bytes,
                                              FrameSink& sink) {
    // Fields are set before any step so the stop() inside fail works on this node.
    fd_ = fd;
    pin_ = pin;
    frame_bytes_ = frame_bytes;
    sink_ = &sink;
    auto fail = [&](StartStep step, int code) {
        stop();
        return StartError{step, pin, code};
    };

    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant fewer than kBuffers. Zero buffers counts as a failure and is reported
    // as ENOMEM, since the ioctl itself gave no error.
    if (int e = xioctl(calls_, fd_, VIDIOC_REQBUFS, &request); e != 0 || request.count == 0)
        return fail(StartStep::RequestBuffers, e != 0 ? e : ENOMEM);
    // Loops over the count the driver granted. QUERYBUF gives each buffer's length and mmap
    // offset.
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (int e = xioctl(calls_, fd_, VIDIOC_QUERYBUF, &buffer); e != 0)
            return fail(StartStep::QueryBuffers, e);
        void* memory = calls_.mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                   buffer.m.offset);
        if (memory == MAP_FAILED) return fail(StartStep::MapBuffers, errno);
        // The position in buffers_ equals the driver's buffer index, which run uses to find a
        // dequeued buffer's memory.
        buffers_.emplace_back(memory, buffer.length);
    }
    // Every buffer is queued before streaming starts, so the driver has somewhere to write the
    // first frames.
    for (uint32_t i = 0; i < buffers_.size(); ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (int e = xioctl(calls_, fd_, VIDIOC_QBUF, &buffer); e != 0)
            return fail(StartStep::QueueBuffers, e);
    }
    // Made here rather than in start, so run can poll it from its first pass. A failure is
    // reported under StartThread.
    stop_event_ = calls_.eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_event_ < 0) return fail(StartStep::StartThread, errno);
    return std::nullopt;
}

std::optional<StartError> V4l2Stream::start() {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // On failure, stop() unmaps and frees the prepared buffers and closes the stop event, so
    // prepare must run again.
    if (int e = xioctl(calls_, fd_, VIDIOC_STREAMON, &type); e != 0) {
        stop();
        return StartError{StartStep::StreamOn, pin_, e};
    }
    // Set only after STREAMON succeeds, so stop() sends STREAMOFF only to a stream that is on.
    streaming_ = true;
    try {
        // std::thread reports a failed launch by throwing std::system_error, whose code is passed
        // on.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        stop();
        return StartError{StartStep::StartThread, pin_, e.code().value()};
    }
    return std::nullopt;
}

void V4l2Stream::stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        if (calls_.write(stop_event_, &one, sizeof one) < 0) {
            // The thread also ends when the node fails; nothing else to do.
        }
        // Joined before STREAMOFF and munmap, because until it returns the thread may still call
        // DQBUF or read a mapped buffer.
        thread_.join();
    }
    if (stop_event_ >= 0) calls_.close(stop_event_);
    stop_event_ = -1;
    if (fd_ >= 0 && streaming_) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(calls_, fd_, VIDIOC_STREAMOFF, &type);
    }
    streaming_ = false;
    // Mappings are removed before REQBUFS with count 0 frees the driver's buffers.
    for (auto& [memory, length] : buffers_) calls_.munmap(memory, length);
    if (fd_ >= 0 && !buffers_.empty()) {
        v4l2_requestbuffers request{};
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        xioctl(calls_, fd_, VIDIOC_REQBUFS, &request); // count 0 frees the driver's buffers
    }
    // Cleared so that a repeated stop() skips unmapping and freeing.
    buffers_.clear();
}

// After an error poll, DQBUF usually fails with the real cause. If it succeeds or gives EAGAIN
// instead, the poll flags decide: a hang-up becomes ENODEV, anything else EIO.
int V4l2Stream::node_error(short revents) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    const int e = xioctl(calls_, fd_, VIDIOC_DQBUF, &buffer);
    if (e != 0 && e != EAGAIN) return e;
    return (revents & POLLHUP) != 0 ? ENODEV : EIO;
}

void V4l2Stream::run() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_event_, POLLIN, 0}};
    bool warned = false;
    for (;;) {
        // Reset on every pass, so a timeout or EINTR pass never reads stale flags.
        fds[0].revents = fds[1].revents = 0;
        const int n = calls_.poll(fds, 2, kQuietWarningMs);
        if (n < 0 && errno == EINTR) continue;
        // Checked before anything else, so a pending stop wins even when a frame is ready.
        if (fds[1].revents != 0) return; // stopped
        // Logs once per silent spell. A later frame clears warned, so a stream that stalls twice
        // logs twice.
        if (n == 0) {
            if (!warned)
                zyta::platform::debug_printf("kovadi: no frame on stream #%d for %d ms", pin_,
                                             kQuietWarningMs);
            warned = true;
            continue;
        }
        if (n < 0) {
            sink_->on_stream_end(pin_, errno);
            return;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            sink_->on_stream_end(pin_, node_error(fds[0].revents));
            return;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        // EAGAIN means poll woke with no filled buffer ready, so the loop goes back to waiting.
        if (int e = xioctl(calls_, fd_, VIDIOC_DQBUF, &buffer); e != 0) {
            if (e == EAGAIN) continue;
            sink_->on_stream_end(pin_, e);
            return;
        }
        warned = false;
        // A frame is passed on only when it is unflagged, its index names one of the buffers and
        // it holds at least frame_bytes_. For example, with 614400 (640x480 YUY2) a 600000-byte
        // buffer is dropped but still requeued.
        const bool good = (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0 &&
                          buffer.index < buffers_.size() && buffer.bytesused >= frame_bytes_;
        if (good) {
            // tv_sec 12 with tv_usec 500000 gives 12.5 s.
            const double time_s = static_cast<double>(buffer.timestamp.tv_sec) +
                                  static_cast<double>(buffer.timestamp.tv_usec) / 1e6;
            // The pointer is into the mapped buffer and is valid only until the QBUF below gives
            // the buffer back.
            sink_->on_frame(pin_, static_cast<const uint8_t*>(buffers_[buffer.index].first),
                            buffer.bytesused, time_s);
        }
        // Every dequeued buffer is requeued, good or not. If that fails the stream ends.
        if (int e = xioctl(calls_, fd_, VIDIOC_QBUF, &buffer); e != 0) {
            sink_->on_stream_end(pin_, e);
            return;
        }
    }
}

} // namespace kovadi::v4l2
