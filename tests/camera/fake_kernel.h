// A fake kernel for the V4L2 backend: USB cameras with their sysfs entries and their /dev
// video nodes, behind the same system calls the backend makes on a real machine. It keeps the
// documented rules of the kernel and of uvcvideo that the backend depends on:
//
// - open: ENOENT for a node that does not exist, EACCES for one the user may not open, ENODEV
//   once its camera is unplugged. After an unplug every ioctl and mmap fails with ENODEV and
//   poll reports POLLERR | POLLHUP; close and munmap still work, as they do on Linux.
// - poll on a node that is not streaming (or streaming with no buffer ever queued) reports
//   POLLERR; a filled buffer makes it readable. An eventfd is readable while its count is not 0.
// - VIDIOC_S_FMT adjusts the request to the nearest mode the node offers and writes it back;
//   S_FMT, S_PARM and REQBUFS make the calling file the stream's owner, other files then get
//   EBUSY until the owner frees its buffers (REQBUFS 0) or closes. S_FMT with buffers
//   allocated and S_PARM while streaming give EBUSY.
// - VIDIOC_REQBUFS may grant fewer buffers than asked for; QBUF, DQBUF, STREAMON and STREAMOFF
//   follow the buffer states (DQBUF on an empty queue gives EAGAIN on a non-blocking file,
//   EINVAL when not streaming). A frame that arrives while no buffer is queued is dropped; one
//   larger than the buffer is cut and flagged V4L2_BUF_FLAG_ERROR.
// - UVCIOC_CTRL_QUERY reaches the camera's extension unit only through the node that carries
//   it (metadata nodes answer ENOTTY, other nodes and unknown units or selectors ENOENT); every
//   query's size must equal the control's GET_LEN (else ENOBUFS).
// - open, ioctl, poll and flock may be interrupted by a signal (EINTR, nothing done) when the
//   test asks for it: then every such call fails once and goes through when made again.
// - flock(LOCK_EX) waits while another open file holds the node's lock.
//
// Frames, registers and flash files come from an emulated device of the simulator, started
// with the streams that are switched on (its serials start again at every STREAMON/STREAMOFF).
#pragma once

#include "backend/v4l2/device_calls.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <zyta/sim/emulated_device.h>

namespace kovadi::testing {

struct FakeNodeSetup {
    std::string name;               // "video0": the node /dev/video0
    int pin = 0;                    // the camera stream it carries; -1 for a metadata node
    bool reaches_unit = false;      // extension-unit queries on it reach the unit
    bool permission_denied = false; // opening it fails with EACCES
};

struct FakeCameraSetup {
    std::string usb_name = "1-1"; // the USB device's sysfs name
    zyta::sim::DeviceDescription description;
    std::vector<FakeNodeSetup> nodes;
    bool unit_in_descriptors = true; // its USB descriptors carry the camera's extension unit
    uint32_t granted_buffers = 4;    // REQBUFS grants at most this many
};

// The depth camera (colour node, its metadata node, depth node; small modes at 240 fps) and a
// webcam without the extension unit, with their first node numbered `first_node`.
FakeCameraSetup fake_depth_camera(const std::string& usb_name = "1-1", int first_node = 0);
FakeCameraSetup fake_webcam(const std::string& usb_name, int first_node);

// USB descriptors of a camera: device, configuration, a VideoControl interface with an input
// terminal, a foreign extension unit and (unless left out) the camera's unit 4 with selectors
// 2, 3, 5, 10, 11 and 12, then a VideoStreaming interface.
std::vector<uint8_t> camera_descriptors(bool with_camera_unit = true,
                                        bool unit_in_streaming_interface = false);

class FakeKernel final : public v4l2::DeviceCalls {
public:
    // The cameras' sysfs entries are written under `sysfs_root`.
    explicit FakeKernel(std::filesystem::path sysfs_root);
    ~FakeKernel() override;
    FakeKernel(const FakeKernel&) = delete;
    FakeKernel& operator=(const FakeKernel&) = delete;

    // Plugs a camera in: its sysfs entries and nodes appear.
    void plug(const FakeCameraSetup& setup);
    // Pulls the camera with this USB name out: its sysfs entries go, its nodes fail.
    void unplug(const std::string& usb_name);

    // From now on each call of open, ioctl, poll and flock is interrupted (EINTR) once: it
    // goes through when the same thread calls again right after.
    void interrupt_calls(bool on);
    // The ioctl `request` on the node fails with `error` and does nothing (0: it works again),
    // e.g. VIDIOC_STREAMON with ENOSPC when the USB bandwidth does not suffice.
    void fail_ioctl(const std::string& node, unsigned long request, int error);

    // What the nodes are doing now.
    bool streaming(const std::string& node) const;
    std::size_t buffer_count(const std::string& node) const;
    uint64_t frames_filled(const std::string& node) const;
    // Calls waiting in flock, and extension-unit queries made while another file held the
    // node's lock (a client that lost its lock).
    int lock_waiters() const;
    int queries_against_lock() const;
    // Files and mappings still open: a backend that is done leaves none.
    int open_files() const;
    int mappings() const;

    // ---- The system calls
    int open(const char* path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int poll(pollfd* fds, nfds_t count, int timeout_ms) override;
    void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
               off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int flock(int fd, int operation) override;
    int eventfd(unsigned int initial, int flags) override;
    ssize_t write(int fd, const void* data, std::size_t bytes) override;

private:
    struct Camera;
    struct Node;
    struct File {
        Node* node = nullptr; // null: an eventfd
        bool nonblocking = false;
        uint64_t count = 0; // an eventfd's count
    };
    struct Mapping {
        void* address;
        std::size_t length;
        std::shared_ptr<std::vector<uint8_t>> memory; // outlives freed buffers, as on Linux
    };

    // Under mutex_.
    Node* node_named(const std::string& name) const;
    Node* node_of(int fd) const;
    bool interrupted();
    bool claim(Node& node, int fd);
    void free_buffers(Node& node);
    short poll_events(int fd) const;
    int node_ioctl(int fd, Node& node, unsigned long request, void* argument, bool& restart);
    int control_query(int fd, Node& node, void* argument);
    void deliver(Camera& camera, int pin, const uint8_t* data, std::size_t bytes);

    // Starts the camera's emulated streams again with the nodes that stream now. Not under
    // mutex_ (the emulated device's threads deliver under it).
    void restart(Camera& camera);

    std::filesystem::path sysfs_root_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::mutex restart_mutex_;
    std::vector<std::unique_ptr<Camera>> cameras_;
    std::map<int, File> files_;
    std::vector<Mapping> mappings_;
    int next_fd_ = 100;
    bool interrupt_calls_ = false;
    int lock_waiters_ = 0;
    int queries_against_lock_ = 0;
};

} // namespace kovadi::testing
