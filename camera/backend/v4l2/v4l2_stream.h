// One V4L2 capture stream with mmap buffers and its own capture thread. The thread waits on
// the node and on a stop event; each filled buffer goes to the sink and back to the driver.
// The thread starts only once the stream is on: the kernel answers poll on a node that is not
// streaming with POLLERR. A node that reports an error while streaming (POLLERR: unplugged,
// or failing) ends the stream and tells the sink why.
#pragma once

#include "backend/device_backend.h"
#include "backend/v4l2/device_calls.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace kovadi::v4l2 {

class V4l2Stream {
public:
    static constexpr int kBuffers = 4;

    explicit V4l2Stream(DeviceCalls& calls) : calls_(calls) {}
    ~V4l2Stream();
    V4l2Stream(const V4l2Stream&) = delete;
    V4l2Stream& operator=(const V4l2Stream&) = delete;

    // Requests, maps and queues the buffers on an open node (not owned) and makes the stop
    // event; the step that failed, if any (nothing stays set up then). `frame_bytes` is the
    // least a good YUY2 frame has (0 = any).
    std::optional<StartError> prepare(int fd, int pin, std::size_t frame_bytes, FrameSink& sink);
    // Switches the prepared stream on and starts its capture thread; the step that failed, if
    // any (the stream is off again then).
    std::optional<StartError> start();
    // Stops the thread and the stream and frees the buffers.
    void stop();

private:
    void run();
    // Why the node reported an error: DQBUF names it (ENODEV once unplugged).
    int node_error(short revents);

    DeviceCalls& calls_;
    int fd_ = -1;
    int pin_ = 0;
    std::size_t frame_bytes_ = 0;
    FrameSink* sink_ = nullptr;
    int stop_event_ = -1;
    std::vector<std::pair<void*, std::size_t>> buffers_;
    std::thread thread_;
    bool streaming_ = false;
};

} // namespace kovadi::v4l2
