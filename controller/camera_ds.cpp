/*
 * Captures webcam pictures through VideoIo and hands them to the dialog in two reusable blocks.
 * open_camera negotiates a BGR24 format, maps the driver's buffers and starts streaming.
 * query_frame then waits for a filled buffer, copies it bottom-up into a free PictureBuffers block
 * and requeues the buffer. run_capture drives this on its own thread, lending each filled block
 * before posting it to the window, and the dialog gives the block back when it is done.
 * PictureBuffers guards its blocks and lent flags with one mutex, because the capture thread and
 * the dialog call it from different threads.
 */
#include "camera_ds.h"

#include "image_block.h"
#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <new>
#include <sys/mman.h>
#include <zyta/clock.h>
#include <zyta/thread_name.h>

namespace quiltra {

// ---- PictureBuffers -----------------------------------------------------------------------

bool PictureBuffers::allocate(int width, int height) {
    std::lock_guard lock(mutex_);
    // Reallocating while a block is lent would free memory that a queued message still points at,
    // so allocation is refused then.
    if (lent_[0] || lent_[1] || width <= 0 || height <= 0) return false;
    // For a 640 x 480 picture this is 921600 bytes per block, plus the header.
    const std::size_t image = std::size_t(width) * std::size_t(height) * 3;
    const BITMAPINFOHEADER h = picture_header(width, height);
    try {
        for (auto& block : blocks_) {
            block = std::make_unique<uint8_t[]>(kHeaderBytes + image);
            write_header(block.get(), h);
        }
    } catch (const std::bad_alloc&) {
        // Both blocks are dropped on failure, so a mismatched pair never remains; block_bytes()
        // then reports 0.
        for (auto& block : blocks_) block.reset();
        block_bytes_ = 0;
        return false;
    }
    block_bytes_ = kHeaderBytes + image;
    // Resetting next_ makes the first picture after allocation go to block 0.
    next_ = 0;
    return true;
}

uint8_t* PictureBuffers::take_free() {
    std::lock_guard lock(mutex_);
    for (int tries = 0; tries < 2; ++tries) {
        const int i = next_;
        // next_ flips before the check, so the two blocks keep alternating. Example: next_ is 0
        // and block 0 is lent; block 1 is returned and next_ ends at 0, so block 0 is tried first
        // next time.
        next_ ^= 1;
        if (blocks_[i] && !lent_[i]) return blocks_[i].get();
    }
    return nullptr;
}

// This takes no lock of its own; every caller already holds mutex_. A null pointer never matches,
// even while the blocks are unallocated.
int PictureBuffers::index_of(const uint8_t* block) const {
    for (int i = 0; i < 2; ++i)
        if (block != nullptr && blocks_[i].get() == block) return i;
    return -1;
}

void PictureBuffers::lend(const uint8_t* block) {
    std::lock_guard lock(mutex_);
    // A pointer that is not one of the two blocks is ignored.
    if (const int i = index_of(block); i >= 0) lent_[i] = true;
}

void PictureBuffers::give_back(const uint8_t* block) {
    std::lock_guard lock(mutex_);
    if (const int i = index_of(block); i >= 0) lent_[i] = false;
}

std::size_t PictureBuffers::block_bytes() const {
    std::lock_guard lock(mutex_);
    return block_bytes_;
}

// ---- CCameraDS ----------------------------------------------------------------------------

namespace {
constexpr uint32_t kBuffers = 4;
constexpr uint32_t kFramesPerSecond = 30;
} // namespace

CCameraDS::CCameraDS(VideoIo& io, PictureBuffers* pictures) : io_(io), pictures_(pictures) {}

CCameraDS::~CCameraDS() {
    close_camera();
}

int CCameraDS::count_cameras() {
    return int(io_.list().size());
}

int CCameraDS::camera_name(int index, char* name, std::size_t capacity) {
    const auto inputs = io_.list();
    if (index < 0 || std::size_t(index) >= inputs.size() || name == nullptr || capacity == 0)
        return 1;
    const std::string& n = inputs[std::size_t(index)].name;
    // The name is cut to fit with room for the NUL. Example: a 20-character name with capacity 8
    // copies 7 bytes and then the NUL.
    const std::size_t length = std::min(n.size(), capacity - 1);
    std::memcpy(name, n.data(), length);
    name[length] = '\0';
    return 1;
}

bool CCameraDS::open_camera(int index, int width, int height) {
    // Closing first releases any previously opened device and its mapped buffers before the new
    // one is opened.
    close_camera();
    const auto inputs = io_.list();
    if (index < 0 || std::size_t(index) >= inputs.size()) return false;
    fd_ = io_.open(inputs[std::size_t(index)].path);
    if (fd_ < 0) return false;

    v4l2_capability cap{};
    const uint32_t needed = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone; otherwise capabilities
    // covers the whole device. Memory-mapped streaming needs both capture and streaming.
    if (io_.ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0 ||
        (((cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities) &
         needed) != needed) {
        close_camera();
        return false;
    }
    // The size asked for, or the nearest the camera offers; BGR24 whatever it sends.
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = uint32_t(width);
    format.fmt.pix.height = uint32_t(height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    // The driver may rewrite the requested format, so the reply is checked rather than assumed.
    if (io_.ioctl(fd_, VIDIOC_S_FMT, &format) != 0 ||
        format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 || format.fmt.pix.width == 0 ||
        format.fmt.pix.height == 0) {
        close_camera();
        return false;
    }
    width_ = int(format.fmt.pix.width);
    height_ = int(format.fmt.pix.height);
    // bytesperline can include padding or be reported as 0. Taking the maximum keeps the stride at
    // least one packed row: 640 wide with 0 reported gives 1920.
    bytes_per_line_ = std::max<std::size_t>(format.fmt.pix.bytesperline, std::size_t(width_) * 3);
    image_size_ = std::size_t(width_) * std::size_t(height_) * 3;

    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = {1, kFramesPerSecond};
    io_.ioctl(fd_, VIDIOC_S_PARM, &parm); // a camera without rate control keeps its own

    // Blocks are allocated at the size the driver granted, not the size that was asked for.
    if (!start_streaming() || (pictures_ != nullptr && !pictures_->allocate(width_, height_))) {
        close_camera();
        return false;
    }
    connected_ = true;
    return true;
}

bool CCameraDS::start_streaming() {
    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant fewer than kBuffers buffers; granting none counts as failure.
    if (io_.ioctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) return false;
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (io_.ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) return false;
        void* address = io_.mmap(b.length, fd_, b.m.offset);
        if (address == MAP_FAILED) return false;
        // The mapping is recorded before queueing, so close_camera unmaps it even when a later
        // step fails.
        mapped_.emplace_back(address, b.length);
        if (io_.ioctl(fd_, VIDIOC_QBUF, &b) != 0) return false;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return io_.ioctl(fd_, VIDIOC_STREAMON, &type) == 0;
}

CCameraDS::Query CCameraDS::query_frame(int timeout_ms, uint8_t** picture) {
    *picture = nullptr;
    if (fd_ < 0) return Query::Failed;
    const int ready = io_.wait(fd_, timeout_ms);
    if (ready < 0) return Query::Failed;
    // A negative wait is an error and 0 means the timeout passed with no frame.
    if (ready == 0) return Query::None;

    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (io_.ioctl(fd_, VIDIOC_DQBUF, &b) != 0) return errno == EAGAIN ? Query::None : Query::Failed;
    Query result = Query::None;
    // The last row needs only its packed bytes, not a full stride. Example: 640 x 480 with stride
    // 2048 needs 2048 * 479 + 1920 = 982912 bytes.
    const std::size_t needed = bytes_per_line_ * std::size_t(height_ - 1) + std::size_t(width_) * 3;
    const bool whole = !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused >= needed &&
                       b.index < mapped_.size() && mapped_[b.index].second >= needed;
    // A damaged or short frame gets no block and ends up as None.
    uint8_t* block = whole && pictures_ != nullptr ? pictures_->take_free() : nullptr;
    if (block != nullptr) {
        // Bottom-up, as the dialog and the webcam library read pictures.
        const auto* source = static_cast<const uint8_t*>(mapped_[b.index].first);
        const std::size_t row = std::size_t(width_) * 3;
        uint8_t* pixels = block + kHeaderBytes;
        // Source row y goes to row height - 1 - y, and the stride padding is dropped.
        for (int y = 0; y < height_; ++y)
            std::memcpy(pixels + std::size_t(height_ - 1 - y) * row,
                        source + std::size_t(y) * bytes_per_line_, row);
        *picture = block;
        result = Query::Picture;
    } else if (whole) {
        result = Query::NoFreeBuffer;
    }
    // The buffer is requeued after every dequeue so the driver keeps its full set. ENODEV means
    // the device is gone, and Failed then takes precedence over a copied picture.
    if (io_.ioctl(fd_, VIDIOC_QBUF, &b) != 0 && errno == ENODEV) return Query::Failed;
    return result;
}

void CCameraDS::close_camera() {
    if (fd_ >= 0) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Streaming stops before the buffers are unmapped, and REQBUFS with a count of 0 then
        // releases them in the driver.
        io_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
        for (const auto& [address, length] : mapped_) io_.munmap(address, length);
        mapped_.clear();
        v4l2_requestbuffers release{};
        release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        release.memory = V4L2_MEMORY_MMAP;
        io_.ioctl(fd_, VIDIOC_REQBUFS, &release);
        io_.close(fd_);
        fd_ = -1;
    }
    // The fields are reset even when no device was open, so close_camera can be called any number
    // of times.
    connected_ = false;
    width_ = height_ = 0;
    image_size_ = bytes_per_line_ = 0;
}

// ---- The capture thread -------------------------------------------------------------------

void run_capture(const CaptureParams& params, CaptureState& state, VideoIo& io) {
    namespace platform = zyta::platform;
    platform::name_this_thread("quiltra-capture");
    constexpr int kWaitSliceMs = 100; // how soon a lowered run flag is noticed
    CCameraDS camera(io, &state.pictures);
    // The larger side is passed as the width, so params of 480 x 640 still ask for 640 x 480.
    if (camera.open_camera(params.camera_index, std::max(params.width, params.height),
                           std::min(params.width, params.height))) {
        // Counting silence from the moment of opening lets a camera that never delivers fail after
        // kWebcamSilenceMs.
        uint32_t last_picture = platform::tick_count();
        while (state.run.load()) {
            uint8_t* picture = nullptr;
            const CCameraDS::Query q = camera.query_frame(kWaitSliceMs, &picture);
            // Unsigned tick subtraction gives the elapsed time even across a wrap of the tick
            // counter.
            const bool silent = q == CCameraDS::Query::None &&
                                platform::tick_count() - last_picture > kWebcamSilenceMs;
            // exchange posts the failure only while run is still raised, so a stop already
            // requested by the dialog ends without a message.
            if (q == CCameraDS::Query::Failed || silent) {
                // A webcam that fails or stops delivering ends the capture with a message
                // instead of leaving the picture frozen.
                if (state.run.exchange(false))
                    zyta_post_message(params.window, kCaptureFailedMessage, 0, 0);
                break;
            }
            if (q == CCameraDS::Query::None) continue;
            last_picture = platform::tick_count();
            // While the dialog is busy the picture is not lent, so take_free can hand out the same
            // block again.
            if (q == CCameraDS::Query::NoFreeBuffer || state.webcam_busy.load()) {
                platform::sleep_ms(10); // the picture is dropped; its block stays free
                continue;
            }
            // Lending before posting means a give_back from the dialog can never come before the
            // lend and leave the block marked lent.
            state.pictures.lend(picture);
            zyta_post_message(params.window, kWebcamFrameMessage, WPARAM(params.message_param),
                              reinterpret_cast<LPARAM>(picture));
            platform::sleep_ms(20);
        }
        camera.close_camera();
    }
    // run is lowered on every exit, including when the camera could not be opened.
    state.run.store(false);
}

} // namespace quiltra
