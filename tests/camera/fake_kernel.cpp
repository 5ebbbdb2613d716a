/*
 * Emulates the kernel side of Linux video4linux cameras for tests. plug writes a fake sysfs tree
 * and builds nodes, and open, close, poll, mmap, flock and ioctl mimic the system calls against
 * those nodes. One mutex guards the files, nodes, buffers, mappings and counters, and one
 * condition variable wakes blocked poll, DQBUF and flock calls whenever a file, buffer or camera
 * changes. Frames from each EmulatedDevice arrive through a FakeKernelSink in deliver, which fills
 * the oldest queued buffer of the node on that pin. STREAMON, STREAMOFF and closing the owning
 * file restart the device outside the mutex, under restart_mutex_, with the set of pins still
 * streaming.
 */
#include "fake_kernel.h"

#include "backend/v4l2/uvc_descriptors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/file.h>
#include <sys/mman.h>

namespace kovadi::testing {
namespace fs = std::filesystem;
using zyta::sim::PixelFormat;
using zyta::sim::StreamMode;

namespace {

// Unit id of this camera's extension unit; control_query answers only queries addressed to it, and
// camera_descriptors writes it into ours.
constexpr uint8_t kUnitId = 4;
// Example: buffer 3 maps at offset 3 << 20 = 3145728, and mmap divides the offset back into the
// index and refuses offsets that are not an exact multiple.
constexpr off_t kOffsetStep = off_t{1} << 20; // QUERYBUF's mmap offsets: buffer index << 20

// The camera's extension-unit controls and their GET_LEN.
int control_length(uint8_t selector) {
    // A return of 0 marks a selector the unit lacks, which control_query answers with ENOENT;
    // GET_CUR and SET_CUR must pass exactly the returned size.
    switch (selector) {
    case 2:
    case 3:
    case 5:
    case 12:
        return 64;
    case 10:
        return 1;
    case 11:
        return 16;
    default:
        return 0;
    }
}

uint32_t pixelformat_of(PixelFormat format) {
    // Every format other than MJPG, YUY2 included, is reported as YUYV.
    return format == PixelFormat::MJPG ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
}

std::size_t image_size(const StreamMode& mode) {
    // Two bytes per pixel for every format, MJPEG too: 320x240 gives 153600 bytes. REQBUFS sizes
    // buffers with this, and S_FMT reports it as sizeimage.
    return static_cast<std::size_t>(mode.width) * static_cast<std::size_t>(mode.height) * 2;
}

void write_text(const fs::path& file, const std::string& text) {
    // Missing parent folders are created first, so sysfs files can be written in any order; the
    // text always gets a trailing newline.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

std::string hex4(unsigned value) {
    char text[8];
    // Zero-padded lower-case hex: 0x2a gives "002a".
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

int fail(int error) {
    // Sets errno and returns -1, so the mimicked system calls can end with return fail(EBADF).
    errno = error;
    return -1;
}

} // namespace

FakeCameraSetup fake_depth_camera(const std::string& usb_name, int first_node) {
    // Three nodes numbered from first_node: the first on pin 0 with the first flag set, the second
    // a metadata node with pin -1, and the third on pin 1, which serves depth modes. With
    // first_node 2 they are video2, video3 and video4; the 240 fps becomes each node's starting
    // rate in plug.
    FakeCameraSetup s;
    s.usb_name = usb_name;
    s.description = zyta::sim::default_depth_camera("pattern:");
    s.description.fps = 240;
    s.description.color_modes = {{320, 240, PixelFormat::YUY2}, {320, 240, PixelFormat::MJPG}};
    s.description.depth_modes = {{160, 240, PixelFormat::YUY2}};
    const auto name = [&](int k) { return "video" + std::to_string(first_node + k); };
    s.nodes = {{name(0), 0, true, false}, {name(1), -1, false, false}, {name(2), 1, false, false}};
    return s;
}

FakeCameraSetup fake_webcam(const std::string& usb_name, int first_node) {
    // A single color node on pin 0; unit_in_descriptors is false, so camera_descriptors omits ours
    // and every control query on this camera answers ENOENT.
    FakeCameraSetup s;
    s.usb_name = usb_name;
    s.description = zyta::sim::default_webcam("pattern:");
    s.description.fps = 240;
    s.description.color_modes = {{320, 240, PixelFormat::YUY2}};
    s.nodes = {{"video" + std::to_string(first_node), 0, false, false}};
    s.unit_in_descriptors = false;
    return s;
}

std::vector<uint8_t> camera_descriptors(bool with_camera_unit, bool unit_in_streaming_interface) {
    // Concatenates the fixed head, vc, terminal and foreign. ours follows either before vs or
    // after it, or is left out when with_camera_unit is false.
    std::vector<uint8_t> d = {18, 1, 0, 2, 0xEF, 2, 1, 64, 0x42, 0x23, 0x65, 0,    0,  1,
                              1,  2, 3, 1, 9,    2, 0, 1,  2,    1,    0,    0x80, 250};
    const std::vector<uint8_t> vc = {9, 4, 0, 0, 1, 0x0E, 0x01, 0, 0};
    const std::vector<uint8_t> vs = {9, 4, 1, 0, 1, 0x0E, 0x02, 0, 0};
    const std::vector<uint8_t> terminal = {18, 0x24, 2, 1, 1, 2, 0, 0, 0,
                                           0,  0,    0, 0, 0, 0, 3, 0, 0};
    // foreign matches its length byte of 27: 4 header bytes, 16 counting bytes in place of a GUID,
    // and 7 trailing bytes.
    std::vector<uint8_t> foreign = {27, 0x24, 6, 3};
    for (int i = 0; i < 16; ++i) foreign.push_back(static_cast<uint8_t>(i));
    for (uint8_t b : {4, 1, 1, 2, 0xFF, 0x00, 0}) foreign.push_back(b);
    // Same layout as foreign, but it carries kUnitId and this camera's unit GUID.
    std::vector<uint8_t> ours = {27, 0x24, 6, kUnitId};
    ours.insert(ours.end(), v4l2::kCameraUnitGuid.begin(), v4l2::kCameraUnitGuid.end());
    // controls, one input pin (from unit 1), 2 control bytes: selectors 2, 3, 5, 10, 11, 12
    for (uint8_t b : {12, 1, 1, 2, 0x16, 0x0E, 0}) ours.push_back(b);
    auto add = [&](const std::vector<uint8_t>& part) {
        d.insert(d.end(), part.begin(), part.end());
    };
    add(vc);
    add(terminal);
    add(foreign);
    if (with_camera_unit && !unit_in_streaming_interface) add(ours);
    add(vs);
    if (with_camera_unit && unit_in_streaming_interface) add(ours);
    return d;
}

// ---- State ---------------------------------------------------------------------------------

struct FakeKernel::Node {
    // One video node: its setup, current mode and rate, the file owning format and buffers, and
    // the buffer queues. Buffer indices move from queued (awaiting a frame) to done (filled,
    // awaiting DQBUF) and back to the application.
    FakeNodeSetup setup;
    Camera* camera = nullptr;
    // First of modes() at plug; only S_FMT changes it, and REQBUFS sizes buffers from it.
    StreamMode mode;
    int fps = 30;
    int owner = -1; // the file that holds the stream (format, buffers)
    struct Buffer {
        // Shared with the entries in mappings_, so memory still mapped survives REQBUFS or close
        // freeing the node's buffers.
        std::shared_ptr<std::vector<uint8_t>> memory;
        enum State { Dequeued, Queued, Done } state = Dequeued;
        uint32_t bytesused = 0, flags = 0, sequence = 0;
        timeval timestamp{};
    };
    std::vector<Buffer> buffers;
    // Both deques hold buffer indices in FIFO order; deliver fills from the front of queued, and
    // DQBUF takes from the front of done.
    std::deque<uint32_t> queued, done;
    bool streaming = false;
    bool waiting_for_buffers = true; // no buffer queued since REQBUFS or STREAMOFF
    // Sequence number for the next filled frame; STREAMON resets it to 0.
    uint32_t sequence = 0;
    std::map<unsigned long, int> failing; // ioctl request -> errno value
    int lock_holder = -1;                 // flock
    // Frames ever written into this node's buffers, read by frames_filled.
    uint64_t filled = 0;

    const std::vector<StreamMode>& modes() const;
};

class FakeKernelSink;

struct FakeKernel::Camera {
    // present turns false on unplug. The Camera stays in cameras_, so Node pointers held by open
    // files remain valid.
    FakeCameraSetup setup;
    std::unique_ptr<zyta::sim::EmulatedDevice> device;
    std::unique_ptr<zyta::sim::EmulatedFrameSink> sink;
    std::vector<std::unique_ptr<Node>> nodes;
    bool present = true;
    // First node with that pin, or null; deliver drops frames for a pin with no node.
    Node* pin_node(int pin) const {
        for (const auto& n : nodes)
            if (n->setup.pin == pin) return n.get();
        return nullptr;
    }
};

// Pin 1 serves depth modes, and any other pin, the metadata pin -1 included, serves color modes.
const std::vector<StreamMode>& FakeKernel::Node::modes() const {
    return setup.pin == 1 ? camera->setup.description.depth_modes
                          : camera->setup.description.color_modes;
}

// Frames of the emulated device go to the nodes' queued buffers.
class FakeKernelSink final : public zyta::sim::EmulatedFrameSink {
public:
    using Deliver = std::function<void(int, const uint8_t*, std::size_t)>;
    explicit FakeKernelSink(Deliver deliver) : deliver_(std::move(deliver)) {}
    // The last argument, a time value, is ignored; deliver stamps buffers with steady_clock when
    // it fills them.
    void on_frame(int pin, const uint8_t* data, std::size_t bytes, double) override {
        deliver_(pin, data, bytes);
    }
    void on_stream_end(int, int) override {} // the kernel's unplug says it all

private:
    Deliver deliver_;
};

// ---- Cameras -------------------------------------------------------------------------------

FakeKernel::FakeKernel(fs::path sysfs_root) : sysfs_root_(std::move(sysfs_root)) {}

FakeKernel::~FakeKernel() {
    // Each device is stopped, including those of unplugged cameras.
    for (auto& camera : cameras_) camera->device->stop();
}

void FakeKernel::plug(const FakeCameraSetup& setup) {
    // Builds the camera and its sysfs tree before taking the mutex, then publishes it in cameras_,
    // so open finds a node only after its sysfs files exist. The device index is the number of
    // cameras plugged so far.
    auto camera = std::make_unique<Camera>();
    camera->setup = setup;
    camera->device = std::make_unique<zyta::sim::EmulatedDevice>(setup.description,
                                                                 static_cast<int>(cameras_.size()));
    // The sink's lambda keeps this raw pointer; it stays valid because moving the unique_ptr into
    // cameras_ does not move the Camera.
    Camera* c = camera.get();
    camera->sink = std::make_unique<FakeKernelSink>(
        [this, c](int pin, const uint8_t* data, std::size_t bytes) {
            deliver(*c, pin, data, bytes);
        });
    for (const FakeNodeSetup& n : setup.nodes) {
        auto node = std::make_unique<Node>();
        node->setup = n;
        node->camera = c;
        // A node with an empty mode list gets a default StreamMode.
        node->mode = node->modes().empty() ? StreamMode{} : node->modes().front();
        node->fps = setup.description.fps;
        camera->nodes.push_back(std::move(node));
    }

    // sysfs: the USB device, its VideoControl interface and a folder per node, linked from
    // class/video4linux.
    const zyta::sim::DeviceDescription& d = setup.description;
    const fs::path usb = sysfs_root_ / "devices/pci0000:00/usb1" / setup.usb_name;
    write_text(usb / "idVendor", hex4(d.vid));
    write_text(usb / "idProduct", hex4(d.pid));
    write_text(usb / "product", d.name);
    write_text(usb / "serial", d.serial);
    // The unit is written into the descriptors only when unit_in_descriptors is set; control_query
    // checks the same flag.
    const auto descriptors = camera_descriptors(setup.unit_in_descriptors);
    std::ofstream(usb / "descriptors", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptors.data()),
               static_cast<std::streamsize>(descriptors.size()));
    const fs::path interface = usb / (setup.usb_name + ":1.0");
    write_text(interface / "bInterfaceNumber", "00");
    fs::create_directories(sysfs_root_ / "class/video4linux");
    for (const FakeNodeSetup& n : setup.nodes) {
        const fs::path dir = interface / "video4linux" / n.name;
        write_text(dir / "name", d.name);
        // Nodes without a pin get index 1, and all others get 0.
        write_text(dir / "index", n.pin < 0 ? "1" : "0");
        // Resolved from the node folder interface/video4linux/<name>, ../.. leads back to the
        // interface folder.
        fs::create_directory_symlink("../..", dir / "device");
        // The class entry links to the node folder by its full path.
        fs::create_directory_symlink(dir, sysfs_root_ / "class/video4linux" / n.name);
    }
    std::lock_guard lock(mutex_);
    cameras_.push_back(std::move(camera));
}

void FakeKernel::unplug(const std::string& usb_name) {
    // Only a present camera with that usb name is unplugged; a second unplug finds none and
    // returns at once.
    Camera* camera = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (auto& c : cameras_)
            if (c->setup.usb_name == usb_name && c->present) camera = c.get();
        if (camera == nullptr) return;
        camera->present = false;
        std::error_code ec;
        for (const auto& n : camera->nodes)
            fs::remove(sysfs_root_ / "class/video4linux" / n->setup.name, ec);
        fs::remove_all(sysfs_root_ / "devices/pci0000:00/usb1" / usb_name, ec);
    }
    // Woken waiters recheck present: poll then reports POLLERR|POLLHUP, and DQBUF returns ENODEV.
    changed_.notify_all();
    // restart_mutex_ lets a restart already running finish first; any later restart sees present
    // false and does nothing, so the device stays stopped.
    std::lock_guard restarting(restart_mutex_);
    camera->device->set_present(false);
    camera->device->stop();
}

void FakeKernel::interrupt_calls(bool on) {
    // While on, each thread's interruptible calls alternate between failing with EINTR and going
    // through; see interrupted.
    std::lock_guard lock(mutex_);
    interrupt_calls_ = on;
}

void FakeKernel::fail_ioctl(const std::string& node, unsigned long request, int error) {
    std::lock_guard lock(mutex_);
    // An error of 0 switches the failure off again, since ioctl fails only on nonzero entries.
    // Unknown node names are ignored.
    if (Node* n = node_named(node)) n->failing[request] = error;
}

bool FakeKernel::streaming(const std::string& node) const {
    std::lock_guard lock(mutex_);
    const Node* n = node_named(node);
    return n != nullptr && n->streaming;
}

std::size_t FakeKernel::buffer_count(const std::string& node) const {
    std::lock_guard lock(mutex_);
    const Node* n = node_named(node);
    return n != nullptr ? n->buffers.size() : 0;
}

uint64_t FakeKernel::frames_filled(const std::string& node) const {
    std::lock_guard lock(mutex_);
    const Node* n = node_named(node);
    return n != nullptr ? n->filled : 0;
}

// Number of flock calls now blocked on a lock another file holds.
int FakeKernel::lock_waiters() const {
    std::lock_guard lock(mutex_);
    return lock_waiters_;
}

int FakeKernel::queries_against_lock() const {
    std::lock_guard lock(mutex_);
    // Counted by control_query for queries from a file other than the lock holder, whether or not
    // the query then succeeds.
    return queries_against_lock_;
}

int FakeKernel::open_files() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(files_.size());
}

int FakeKernel::mappings() const {
    std::lock_guard lock(mutex_);
    // Each successful mmap adds one, and munmap of a matching address and length removes one.
    return static_cast<int>(mappings_.size());
}

FakeKernel::Node* FakeKernel::node_named(const std::string& name) const {
    // Caller holds mutex_. Cameras that are no longer present are searched too, and the first node
    // with the name wins.
    for (const auto& c : cameras_)
        for (const auto& n : c->nodes)
            if (n->setup.name == name) return n.get();
    return nullptr;
}

FakeKernel::Node* FakeKernel::node_of(int fd) const {
    // Null for both unknown descriptors and eventfds; callers tell them apart with files_.count.
    auto it = files_.find(fd);
    return it != files_.end() ? it->second.node : nullptr;
}

bool FakeKernel::interrupted() {
    // Whether this thread's last interruptible call was interrupted: then this one, made
    // again, goes through.
    thread_local bool last_interrupted = false;
    // Example with interrupt_calls_ on: the first call fails with EINTR, the retry passes, and the
    // next call fails again. Turning the flag off makes every call pass.
    last_interrupted = interrupt_calls_ && !last_interrupted;
    return last_interrupted;
}

bool FakeKernel::claim(Node& node, int fd) {
    // The first file to set format or parameters becomes owner; any other file then gets false
    // until ownership is released by close or by REQBUFS with count 0.
    if (node.owner == -1) node.owner = fd;
    return node.owner == fd;
}

void FakeKernel::free_buffers(Node& node) {
    // Mapped memory stays with its mappings until they are unmapped.
    node.buffers.clear();
    node.queued.clear();
    node.done.clear();
    node.waiting_for_buffers = true;
}

void FakeKernel::deliver(Camera& camera, int pin, const uint8_t* data, std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        Node* node = camera.pin_node(pin);
        // A frame is dropped when its pin has no node, the node is not streaming, or no buffer is
        // queued.
        if (node == nullptr || !node->streaming || node->queued.empty()) return; // dropped
        const uint32_t index = node->queued.front();
        node->queued.pop_front();
        Node::Buffer& b = node->buffers[index];
        // A frame longer than the buffer is cut and flagged as an error: 200000 bytes into a
        // 153600-byte buffer gives bytesused 153600.
        const std::size_t n = std::min(bytes, b.memory->size());
        std::memcpy(b.memory->data(), data, n);
        b.bytesused = static_cast<uint32_t>(n);
        b.flags = n < bytes ? V4L2_BUF_FLAG_ERROR : 0;
        b.sequence = node->sequence++;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
        // steady_clock's count split into seconds and microseconds; DQBUF adds
        // V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC.
        b.timestamp = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        b.state = Node::Buffer::Done;
        node->done.push_back(index);
        ++node->filled;
    }
    // Waiters are notified after the mutex is released.
    changed_.notify_all();
}

void FakeKernel::restart(Camera& camera) {
    // Reads the mode of each streaming pin under mutex_, then stops and restarts the device
    // without it, because deliver takes mutex_ from the sink. When both pins stream, pin 1's rate
    // is used. With no streaming pin, the device just stays stopped.
    std::lock_guard restarting(restart_mutex_);
    std::array<zyta::sim::StreamRequest, 2> pins{};
    int fps = camera.setup.description.fps;
    bool any = false;
    {
        std::lock_guard lock(mutex_);
        if (!camera.present) return;
        for (int pin = 0; pin < 2; ++pin) {
            const Node* node = camera.pin_node(pin);
            if (node == nullptr || !node->streaming) continue;
            pins[static_cast<std::size_t>(pin)] = {true, node->mode};
            fps = node->fps;
            any = true;
        }
    }
    camera.device->stop();
    if (any) camera.device->start(pins, fps, *camera.sink);
}

// ---- System calls --------------------------------------------------------------------------

int FakeKernel::open(const char* path, int flags) {
    // Only paths of the form /dev/<node name> resolve. The checks give ENOENT, ENODEV and EACCES
    // in that order, and descriptors come from an ever-growing counter.
    std::lock_guard lock(mutex_);
    if (interrupted()) return fail(EINTR);
    const std::string p = path != nullptr ? path : "";
    Node* node = p.rfind("/dev/", 0) == 0 ? node_named(p.substr(5)) : nullptr;
    if (node == nullptr) return fail(ENOENT);
    if (!node->camera->present) return fail(ENODEV);
    if (node->setup.permission_denied) return fail(EACCES);
    const int fd = next_fd_++;
    files_[fd] = File{node, (flags & O_NONBLOCK) != 0, 0};
    return fd;
}

int FakeKernel::close(int fd) {
    // Closing the owner stops streaming and frees the buffers and ownership, and closing the flock
    // holder releases the lock. A DQBUF or flock blocked on this descriptor wakes and returns
    // EBADF. The device restarts last, outside mutex_, only if streaming was stopped.
    Camera* stopped = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = files_.find(fd);
        if (it == files_.end()) return fail(EBADF);
        if (Node* node = it->second.node) {
            if (node->owner == fd) {
                if (node->streaming) stopped = node->camera;
                node->streaming = false;
                free_buffers(*node);
                node->owner = -1;
            }
            if (node->lock_holder == fd) node->lock_holder = -1;
        }
        files_.erase(it);
    }
    changed_.notify_all();
    if (stopped != nullptr) restart(*stopped);
    return 0;
}

int FakeKernel::eventfd(unsigned int initial, int flags) {
    std::lock_guard lock(mutex_);
    const int fd = next_fd_++;
    // A file with no node that holds a counter; write adds to it, and poll reports POLLIN while it
    // is above zero.
    files_[fd] = File{nullptr, (flags & O_NONBLOCK) != 0, initial};
    return fd;
}

ssize_t FakeKernel::write(int fd, const void* data, std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        auto it = files_.find(fd);
        if (it == files_.end()) return fail(EBADF);
        // Writes are accepted only on eventfd files, and only as exactly 8 bytes.
        if (it->second.node != nullptr || bytes != sizeof(uint64_t)) return fail(EINVAL);
        uint64_t add = 0;
        std::memcpy(&add, data, sizeof add);
        it->second.count += add;
    }
    changed_.notify_all();
    return static_cast<ssize_t>(bytes);
}

short FakeKernel::poll_events(int fd) const {
    // Caller holds mutex_. A node reports POLLERR while not streaming or before the first QBUF
    // after REQBUFS or STREAMOFF, and POLLERR|POLLHUP once unplugged.
    auto it = files_.find(fd);
    if (it == files_.end()) return POLLNVAL;
    const Node* node = it->second.node;
    if (node == nullptr) return it->second.count > 0 ? POLLIN : 0;
    if (!node->camera->present) return POLLERR | POLLHUP;
    if (!node->streaming || node->waiting_for_buffers) return POLLERR;
    return node->done.empty() ? 0 : POLLIN | POLLRDNORM;
}

int FakeKernel::poll(pollfd* fds, nfds_t count, int timeout_ms) {
    // Each round recomputes every descriptor. A negative timeout waits without limit, and a
    // positive one waits until the deadline, then looks once more with timeout 0 and returns 0 if
    // nothing is ready.
    std::unique_lock lock(mutex_);
    if (interrupted()) return fail(EINTR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i) {
            // These bits are reported even when not asked for in events.
            const short always = POLLERR | POLLHUP | POLLNVAL;
            fds[i].revents = static_cast<short>(poll_events(fds[i].fd) & (fds[i].events | always));
            if (fds[i].revents != 0) ++ready;
        }
        if (ready > 0 || timeout_ms == 0) return ready;
        if (timeout_ms < 0) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            timeout_ms = 0; // one more look, then report the timeout
        }
    }
}

void* FakeKernel::mmap(void*, std::size_t length, int, int flags, int fd, off_t offset) {
    // Hands out the buffer's own memory, and the shared_ptr in mappings_ keeps it alive. Example:
    // offset 2 << 20 with any length up to the buffer size maps buffer 2, while offset (2 << 20) +
    // 4096 gives EINVAL. The address and protection arguments are ignored.
    std::lock_guard lock(mutex_);
    Node* node = node_of(fd);
    if (node == nullptr) {
        // An eventfd gives ENODEV, and an unknown descriptor gives EBADF.
        errno = files_.count(fd) != 0 ? ENODEV : EBADF;
        return MAP_FAILED;
    }
    if (!node->camera->present) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    const auto index = static_cast<std::size_t>(offset / kOffsetStep);
    if ((flags & MAP_SHARED) == 0 || offset % kOffsetStep != 0 || index >= node->buffers.size() ||
        length == 0 || length > node->buffers[index].memory->size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    auto memory = node->buffers[index].memory;
    mappings_.push_back({memory->data(), length, memory});
    return memory->data();
}

int FakeKernel::munmap(void* address, std::size_t length) {
    std::lock_guard lock(mutex_);
    // Only a mapping with exactly this address and length is removed; a call with a different
    // length leaves it in place.
    auto it = std::find_if(mappings_.begin(), mappings_.end(), [&](const Mapping& m) {
        return m.address == address && m.length == length;
    });
    if (it != mappings_.end()) mappings_.erase(it);
    return 0; // unmapping what is not mapped is no error on Linux either
}

int FakeKernel::flock(int fd, int operation) {
    // One holder file per node, with shared and exclusive requests treated alike. The holder
    // locking again succeeds at once, and an eventfd always succeeds.
    std::unique_lock lock(mutex_);
    if (interrupted()) return fail(EINTR);
    Node* node = node_of(fd);
    if (node == nullptr) return files_.count(fd) != 0 ? 0 : fail(EBADF);
    if ((operation & LOCK_UN) != 0) {
        // LOCK_UN releases the lock only when fd holds it, but always succeeds.
        if (node->lock_holder == fd) node->lock_holder = -1;
        lock.unlock();
        changed_.notify_all();
        return 0;
    }
    while (node->lock_holder != -1 && node->lock_holder != fd) {
        if ((operation & LOCK_NB) != 0) return fail(EWOULDBLOCK);
        ++lock_waiters_;
        changed_.wait(lock);
        --lock_waiters_;
        // The file may have been closed while waiting.
        if (files_.count(fd) == 0) return fail(EBADF);
    }
    node->lock_holder = fd;
    return 0;
}

int FakeKernel::ioctl(int fd, unsigned long request, void* argument) {
    // Checks, in order: interruption, descriptor, eventfd (ENOTTY), unplugged (ENODEV), injected
    // failure. DQBUF is handled here because it may wait on changed_; all other requests go to
    // node_ioctl. Its errno result becomes -1 plus errno only after the mutex is released and any
    // requested restart has run.
    Camera* restart_camera = nullptr;
    int result = 0;
    {
        std::unique_lock lock(mutex_);
        if (interrupted()) return fail(EINTR);
        auto it = files_.find(fd);
        if (it == files_.end()) return fail(EBADF);
        Node* node = it->second.node;
        if (node == nullptr) return fail(ENOTTY);
        if (!node->camera->present) return fail(ENODEV);
        if (auto failing = node->failing.find(request);
            failing != node->failing.end() && failing->second != 0)
            return fail(failing->second);
        if (request == VIDIOC_DQBUF) {
            // Waits for a filled buffer unless the file is non-blocking.
            auto* b = static_cast<v4l2_buffer*>(argument);
            // A file other than the owner gets EBUSY.
            if (node->owner != -1 && node->owner != fd) return fail(EBUSY);
            if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP)
                return fail(EINVAL);
            for (;;) {
                if (!node->camera->present) return fail(ENODEV);
                if (!node->streaming) return fail(EINVAL);
                if (!node->done.empty()) break;
                if (it->second.nonblocking) return fail(EAGAIN);
                changed_.wait(lock);
                // The descriptor may have been closed while waiting, so its entry is looked up
                // again; node stays valid because cameras are never removed.
                it = files_.find(fd);
                if (it == files_.end()) return fail(EBADF);
            }
            const uint32_t index = node->done.front();
            node->done.pop_front();
            Node::Buffer& buffer = node->buffers[index];
            buffer.state = Node::Buffer::Dequeued;
            b->index = index;
            b->bytesused = buffer.bytesused;
            b->flags = buffer.flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            b->field = V4L2_FIELD_NONE;
            b->timestamp = buffer.timestamp;
            b->sequence = buffer.sequence;
            // The same offset QUERYBUF reports, so it can be passed back to mmap.
            b->m.offset = static_cast<uint32_t>(index * kOffsetStep);
            b->length = static_cast<uint32_t>(buffer.memory->size());
            return 0;
        }
        bool restart_now = false;
        result = node_ioctl(fd, *node, request, argument, restart_now);
        if (restart_now) restart_camera = node->camera;
    }
    changed_.notify_all();
    if (restart_camera != nullptr) restart(*restart_camera);
    return result == 0 ? 0 : fail(result);
}

// Every ioctl but DQBUF; returns 0 or the errno value.
int FakeKernel::node_ioctl(int fd, Node& node, unsigned long request, void* argument,
                           bool& restart_camera) {
    // Nodes with a negative pin are metadata nodes; capture_type rejects every buffer type on
    // them, so format, parm, buffer and stream requests give EINVAL.
    const bool capture = node.setup.pin >= 0;
    auto capture_type = [&](uint32_t type) {
        return capture && type == V4L2_BUF_TYPE_VIDEO_CAPTURE;
    };
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(argument);
        *caps = {};
        std::snprintf(reinterpret_cast<char*>(caps->driver), sizeof caps->driver, "uvcvideo");
        std::snprintf(reinterpret_cast<char*>(caps->card), sizeof caps->card, "%s",
                      node.camera->setup.description.name.c_str());
        // device_caps gives this node's kind, while capabilities lists both kinds for the whole
        // device.
        caps->device_caps =
            (capture ? V4L2_CAP_VIDEO_CAPTURE : V4L2_CAP_META_CAPTURE) | V4L2_CAP_STREAMING;
        caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                             V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* desc = static_cast<v4l2_fmtdesc*>(argument);
        if (!capture_type(desc->type)) return EINVAL;
        // Distinct pixel formats in mode order: color modes YUY2 then MJPG give index 0 YUYV,
        // index 1 MJPEG and index 2 EINVAL.
        std::vector<uint32_t> formats;
        for (const StreamMode& m : node.modes())
            if (std::find(formats.begin(), formats.end(), pixelformat_of(m.format)) ==
                formats.end())
                formats.push_back(pixelformat_of(m.format));
        if (desc->index >= formats.size()) return EINVAL;
        desc->pixelformat = formats[desc->index];
        desc->flags = desc->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        uint32_t k = 0;
        for (const StreamMode& m : node.modes()) {
            if (pixelformat_of(m.format) != size->pixel_format) continue;
            // Index k selects the k-th mode of the asked pixel format; other formats are skipped
            // without counting.
            if (k++ != size->index) continue;
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete = {static_cast<uint32_t>(m.width), static_cast<uint32_t>(m.height)};
            return 0;
        }
        return EINVAL;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(argument);
        if (!capture_type(f->type)) return EINVAL;
        if (request == VIDIOC_S_FMT) {
            // S_FMT needs ownership and no allocated buffers, since buffer size follows the mode.
            if (!claim(node, fd) || !node.buffers.empty()) return EBUSY;
            // The nearest mode of the pixel format asked for, else of the first one.
            const auto& modes = node.modes();
            const bool known = std::any_of(modes.begin(), modes.end(), [&](const StreamMode& m) {
                return pixelformat_of(m.format) == f->fmt.pix.pixelformat;
            });
            const uint32_t format =
                known ? f->fmt.pix.pixelformat : pixelformat_of(modes.front().format);
            // The smallest width plus height distance wins, and the first mode wins a tie.
            // Example: asking YUYV 300x200 against 320x240 gives 20 + 40 = 60, so that mode is
            // taken.
            long best = -1;
            for (const StreamMode& m : modes) {
                if (pixelformat_of(m.format) != format) continue;
                const long distance = std::labs(m.width - static_cast<long>(f->fmt.pix.width)) +
                                      std::labs(m.height - static_cast<long>(f->fmt.pix.height));
                if (best < 0 || distance < best) {
                    best = distance;
                    node.mode = m;
                }
            }
        }
        f->fmt.pix = {};
        f->fmt.pix.width = static_cast<uint32_t>(node.mode.width);
        f->fmt.pix.height = static_cast<uint32_t>(node.mode.height);
        f->fmt.pix.pixelformat = pixelformat_of(node.mode.format);
        f->fmt.pix.field = V4L2_FIELD_NONE;
        f->fmt.pix.bytesperline =
            node.mode.format == PixelFormat::YUY2 ? static_cast<uint32_t>(node.mode.width) * 2 : 0;
        f->fmt.pix.sizeimage = static_cast<uint32_t>(image_size(node.mode));
        f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* parm = static_cast<v4l2_streamparm*>(argument);
        if (!capture_type(parm->type)) return EINVAL;
        if (request == VIDIOC_S_PARM) {
            if (!claim(node, fd) || node.streaming) return EBUSY;
            const auto& t = parm->parm.capture.timeperframe;
            // Integer division: 1/30 asks for 30, and 2/61 asks for 30 as well. A zero numerator
            // asks for 0, and the stored rate is whatever frame_rate_for returns.
            const int asked = t.numerator != 0 ? static_cast<int>(t.denominator / t.numerator) : 0;
            node.fps = node.camera->device->frame_rate_for(asked);
        }
        parm->parm.capture = {};
        parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parm->parm.capture.timeperframe = {1, static_cast<uint32_t>(node.fps)};
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(argument);
        if (!capture_type(r->type) || r->memory != V4L2_MEMORY_MMAP) return EINVAL;
        if (node.owner != -1 && node.owner != fd) return EBUSY;
        if (node.streaming) return EBUSY;
        // A count of 0 frees the buffers and releases ownership.
        if (r->count == 0) {
            free_buffers(node);
            node.owner = -1;
            return 0;
        }
        // Reallocation is refused while any current buffer is still mapped.
        for (const Node::Buffer& b : node.buffers)
            for (const Mapping& m : mappings_)
                if (m.memory == b.memory) return EBUSY;
        free_buffers(node);
        node.owner = fd;
        // The granted count is written back and is at most granted_buffers; each buffer gets
        // image_size bytes of the current mode.
        r->count = std::min(r->count, node.camera->setup.granted_buffers);
        for (uint32_t i = 0; i < r->count; ++i)
            node.buffers.push_back(
                {std::make_shared<std::vector<uint8_t>>(image_size(node.mode)), {}, 0, 0, 0, {}});
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        if (!capture_type(b->type) || b->memory != V4L2_MEMORY_MMAP) return EINVAL;
        // QUERYBUF needs no ownership, while QBUF needs the caller to own the node.
        if (request == VIDIOC_QBUF && node.owner != fd) return EBUSY;
        if (b->index >= node.buffers.size()) return EINVAL;
        Node::Buffer& buffer = node.buffers[b->index];
        if (request == VIDIOC_QBUF) {
            // Only a Dequeued buffer can be queued, so queuing twice gives EINVAL.
            if (buffer.state != Node::Buffer::Dequeued) return EINVAL;
            buffer.state = Node::Buffer::Queued;
            node.queued.push_back(b->index);
            // From here, poll stops reporting POLLERR for this node.
            node.waiting_for_buffers = false;
        }
        b->length = static_cast<uint32_t>(buffer.memory->size());
        b->m.offset = static_cast<uint32_t>(b->index * kOffsetStep);
        b->flags = buffer.state == Node::Buffer::Queued ? V4L2_BUF_FLAG_QUEUED
                   : buffer.state == Node::Buffer::Done ? V4L2_BUF_FLAG_DONE
                                                        : 0;
        return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        const auto* type = static_cast<const v4l2_buf_type*>(argument);
        if (!capture_type(*type)) return EINVAL;
        if (node.owner != -1 && node.owner != fd) return EBUSY;
        if (request == VIDIOC_STREAMON) {
            // STREAMON needs buffers and does nothing when already streaming. Buffers do not have
            // to be queued yet; frames are dropped until one is.
            if (node.buffers.empty()) return EINVAL;
            if (node.streaming) return 0;
            node.streaming = true;
            node.sequence = 0;
            restart_camera = true;
            return 0;
        }
        // STREAMOFF restarts the device only if the node was streaming. Every buffer returns to
        // Dequeued, and queued and done frames are discarded.
        restart_camera = node.streaming;
        node.streaming = false;
        node.queued.clear();
        node.done.clear();
        for (Node::Buffer& b : node.buffers) b.state = Node::Buffer::Dequeued;
        node.waiting_for_buffers = true;
        return 0;
    }
    case UVCIOC_CTRL_QUERY:
        return control_query(fd, node, argument);
    default:
        return ENOTTY;
    }
}

int FakeKernel::control_query(int fd, Node& node, void* argument) {
    auto* q = static_cast<uvc_xu_control_query*>(argument);
    // Counted before any other check, so even a failing query from a non-holder counts.
    if (node.lock_holder != -1 && node.lock_holder != fd) ++queries_against_lock_;
    if (node.setup.pin < 0) return ENOTTY; // metadata nodes have no controls
    // ENOENT when this node does not reach the unit, the camera's descriptors lack it, or another
    // unit id is asked.
    if (!node.setup.reaches_unit || !node.camera->setup.unit_in_descriptors || q->unit != kUnitId)
        return ENOENT;
    const int length = control_length(q->selector);
    if (length == 0) return ENOENT;
    zyta::sim::EmulatedDevice& device = *node.camera->device;
    switch (q->query) {
    case UVC_GET_LEN:
        if (q->size != 2) return ENOBUFS;
        // Two bytes, low byte first: 64 gives 0x40, 0x00.
        q->data[0] = static_cast<uint8_t>(length);
        q->data[1] = static_cast<uint8_t>(length >> 8);
        return 0;
    case UVC_GET_INFO:
        if (q->size != 1) return ENOBUFS;
        q->data[0] = 0x03; // get and set
        return 0;
    case UVC_GET_CUR:
        if (q->size != length) return ENOBUFS;
        // CUR queries must pass exactly the control's length. The device's return value becomes
        // node_ioctl's errno result, with 0 for success.
        return device.xu_get(q->selector, q->data, q->size);
    case UVC_SET_CUR:
        if (q->size != length) return ENOBUFS;
        return device.xu_set(q->selector, q->data, q->size);
    default:
        return EINVAL;
    }
}

} // namespace kovadi::testing
