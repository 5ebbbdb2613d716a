// Webcam capture over the emulated cameras as video nodes: names, the nearest size as BGR
// pictures, the lent picture blocks, the capture thread's posting and dropping, and a webcam
// that disappears or goes silent.
#include "camera_ds.h"
#include "image_block.h"
#include "messages.h"
#include "video_io.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <thread>
#include <unistd.h>
#include <zyta/message_queue.h>
#include <zyta/sim/emulated_device.h>

namespace quiltra {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Emulated devices from a description, for the length of a test.
class EmulatedWebcams : public ::testing::Test {
protected:
    // Writes the description to a new file named by process id and counter, points ZYTA_EMULATOR
    // at it and reloads the emulated devices. The VideoIo is made only after the reload. A failed
    // ASSERT here returns from use alone, not from the test.
    void use(const std::string& devices_json) {
        file_ = fs::temp_directory_path() / ("quiltra-webcams-" + std::to_string(getpid()) + "-" +
                                             std::to_string(++n_) + ".json");
        std::ofstream(file_) << devices_json;
        setenv("ZYTA_EMULATOR", file_.c_str(), 1);
        zyta::sim::reload_emulated_devices();
        ASSERT_EQ(zyta::sim::emulator_error(), "");
        io_ = make_emulated_video_io();
    }
    // Releases the VideoIo first, then drops the variable and reloads, so later tests see no
    // devices from this description. The file is removed through an error_code, so a missing file
    // does not throw.
    ~EmulatedWebcams() override {
        io_.reset();
        unsetenv("ZYTA_EMULATOR");
        zyta::sim::reload_emulated_devices();
        std::error_code ec;
        fs::remove(file_, ec);
    }

    // Shared by every fixture in the process, so each call of use writes a file of its own.
    static inline int n_ = 0;
    fs::path file_;
    std::unique_ptr<VideoIo> io_;
};

// Cam One is index 0 and Cam Two index 1.
constexpr const char* kTwoWebcams =
    R"({"devices": [{"kind": "webcam", "name": "Cam One", "scene": "builtin:hand-wave"},
                    {"kind": "webcam", "name": "Cam Two", "scene": "builtin:idle"}]})";

TEST_F(EmulatedWebcams, AreListedByNameInOrder) {
    use(kTwoWebcams);
    CCameraDS camera(*io_);
    ASSERT_EQ(camera.count_cameras(), 2);
    char name[64] = "untouched";
    // camera_name returns 1 here and also for an index with no camera, so the result alone does
    // not tell the two apart.
    EXPECT_EQ(camera.camera_name(1, name, sizeof name), 1);
    EXPECT_STREQ(name, "Cam Two");
    char small[5];
    // A 5-byte buffer keeps four characters of "Cam One" plus the NUL, giving "Cam ".
    camera.camera_name(0, small, sizeof small); // cut to the buffer, NUL included
    EXPECT_STREQ(small, "Cam ");
    char kept[8] = "kept";
    EXPECT_EQ(camera.camera_name(2, kept, sizeof kept), 1); // no such camera: left as it was
    EXPECT_STREQ(kept, "kept");
}

struct SizeCase {
    const char* name;
    const char* modes;
    int width, height;
};
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}
class PictureSizes : public EmulatedWebcams, public ::testing::WithParamInterface<SizeCase> {};

// Whatever the webcam offers (YUY2 or MJPG, the size asked for or only another), the pictures
// come as bottom-up BGR blocks of the size it connected with.
TEST_P(PictureSizes, AreBgrBlocksOfTheConnectedSize) {
    // modes is spliced in as the webcam's color_modes array.
    const SizeCase c = GetParam();
    use(std::string(
            R"({"devices": [{"kind": "webcam", "scene": "builtin:hand-wave", "color_modes": )") +
        c.modes + "}]}");
    PictureBuffers pictures;
    CCameraDS camera(*io_, &pictures);
    // Every case asks for 640 by 480; OnlySmaller connects at 320 by 240 instead.
    ASSERT_TRUE(camera.open_camera(0, 640, 480));
    EXPECT_EQ(camera.width(), c.width);
    EXPECT_EQ(camera.height(), c.height);
    uint8_t* picture = nullptr;
    CCameraDS::Query q = CCameraDS::Query::None;
    // Up to 50 waits of 100 ms, about 5 s, for the first picture.
    for (int i = 0; i < 50 && q != CCameraDS::Query::Picture; ++i)
        q = camera.query_frame(100, &picture);
    ASSERT_EQ(q, CCameraDS::Query::Picture);
    const BITMAPINFOHEADER h = read_header(picture);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biBitCount, 24);
    // Rows are packed with no padding: 640 * 480 * 3 = 921600 bytes for the larger cases.
    EXPECT_EQ(h.biSizeImage, uint32_t(c.width * c.height * 3));
    // The scene's wall is light gray: the middle of the picture is neither black nor white.
    const uint8_t* middle =
        picture + kHeaderBytes + (std::size_t(c.height / 2) * c.width + c.width / 2) * 3;
    EXPECT_GT(int(middle[1]), 40);
    EXPECT_LT(int(middle[1]), 250);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PictureSizes,
    ::testing::Values(SizeCase{"Yuy2", R"([{"width": 640, "height": 480}])", 640, 480},
                      SizeCase{"Mjpg", R"([{"width": 640, "height": 480, "format": "MJPG"}])", 640,
                               480},
                      SizeCase{"OnlySmaller", R"([{"width": 320, "height": 240}])", 320, 240}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatedWebcams, ABlockLentToTheDialogIsNotWrittenAgain) {
    use(kTwoWebcams);
    PictureBuffers pictures;
    CCameraDS camera(*io_, &pictures);
    ASSERT_TRUE(camera.open_camera(0, 640, 480));
    // Polls only while the answer is None, so NoFreeBuffer ends the loop as well as Picture.
    auto next_picture = [&](uint8_t** picture) {
        CCameraDS::Query q = CCameraDS::Query::None;
        for (int i = 0; i < 50 && q == CCameraDS::Query::None; ++i)
            q = camera.query_frame(100, picture);
        return q;
    };
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
    ASSERT_EQ(next_picture(&first), CCameraDS::Query::Picture);
    pictures.lend(first);
    ASSERT_EQ(next_picture(&second), CCameraDS::Query::Picture);
    EXPECT_NE(first, second);
    pictures.lend(second);
    uint8_t* none = nullptr;
    // With both blocks lent, no free block is left for the next picture.
    EXPECT_EQ(next_picture(&none), CCameraDS::Query::NoFreeBuffer);
    pictures.give_back(first);
    uint8_t* again = nullptr;
    ASSERT_EQ(next_picture(&again), CCameraDS::Query::Picture);
    // The block given back is the one written next.
    EXPECT_EQ(again, first);
    // second is still lent at this point.
    EXPECT_FALSE(pictures.allocate(320, 240)); // not while a block is lent
}

// The capture thread with a message queue as the dialog.
struct CaptureRun {
    // The queue's hwnd goes where the capture expects the dialog window, so posted messages land
    // in the queue.
    zyta::platform::MessageQueue dialog;
    CaptureState state;
    std::thread thread;

    void start(VideoIo& io) {
        // Set before the thread is created, so the thread never starts with it false.
        state.run.store(true);
        thread = std::thread([this, &io] {
            run_capture(CaptureParams{dialog.hwnd(), 0, 0, 640, 480}, state, io);
        });
    }
    // Clears run and joins. The destructor calls it, so a test ending at a failed ASSERT does not
    // destroy a joinable std::thread, which would terminate the program.
    void stop() {
        state.run.store(false);
        if (thread.joinable()) thread.join();
    }
    ~CaptureRun() { stop(); }
};

TEST_F(EmulatedWebcams, TheCaptureThreadPostsPicturesAndDropsThemWhileTheDialogIsBusy) {
    use(kTwoWebcams);
    CaptureRun run;
    run.start(*io_);
    auto m = run.dialog.wait_for(kWebcamFrameMessage, 3000ms);
    ASSERT_TRUE(m.has_value());
    // lparam carries the address of a picture block, which the test hands back to the buffers.
    const auto* picture = reinterpret_cast<const uint8_t*>(m->lparam);
    EXPECT_EQ(read_header(picture).biWidth, 640);
    run.state.pictures.give_back(picture);

    run.state.webcam_busy.store(true);
    // Lets posts already under way arrive before the queue is drained and their blocks returned.
    std::this_thread::sleep_for(100ms);
    for (const auto& queued : run.dialog.drain())
        run.state.pictures.give_back(reinterpret_cast<const uint8_t*>(queued.lparam));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run.dialog.size(), 0u); // nothing posted while busy
    run.state.webcam_busy.store(false);
    EXPECT_TRUE(run.dialog.wait_for(kWebcamFrameMessage, 3000ms).has_value());
    run.stop();
    EXPECT_FALSE(run.state.run.load());
}

TEST_F(EmulatedWebcams, AWebcamThatDisappearsEndsCaptureWithAMessage) {
    // The webcam is unplugged after 400 ms.
    use(R"({"devices": [{"kind": "webcam", "scene": "builtin:idle", "faults": {"unplug_after_ms": 400}}]})");
    CaptureRun run;
    const auto started = std::chrono::steady_clock::now();
    run.start(*io_);
    auto failed = run.dialog.wait_for(kCaptureFailedMessage, 5000ms);
    ASSERT_TRUE(failed.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // Joined without stop: the capture thread has returned by itself, and the run flag checked
    // next was cleared by it, not by the test.
    run.thread.join(); // it has ended by itself
    EXPECT_FALSE(run.state.run.load());
}

// A webcam that stays plugged in but stops delivering: its node never has a filled buffer.
class SilentAfter : public VideoIo {
public:
    SilentAfter(VideoIo& real, int frames) : real_(real), frames_(frames) {}
    std::vector<VideoInput> list() override { return real_.list(); }
    int open(const std::string& path) override { return real_.open(path); }
    int close(int fd) override { return real_.close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return real_.ioctl(fd, request, argument);
    }
    void* mmap(std::size_t length, int fd, int64_t offset) override {
        return real_.mmap(length, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return real_.munmap(address, length); }
    // fetch_sub returns the count before it falls, so with frames 5 the first five waits reach the
    // real node. Every later wait sleeps the whole timeout and reports 0, as poll does when
    // nothing is ready. The counter is atomic because the capture thread calls it.
    int wait(int fd, int timeout_ms) override {
        if (frames_.fetch_sub(1) > 0) return real_.wait(fd, timeout_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return 0;
    }

private:
    VideoIo& real_;
    std::atomic<int> frames_;
};

TEST_F(EmulatedWebcams, AWebcamThatGoesSilentEndsCaptureWithAMessage) {
    use(kTwoWebcams);
    // Five waits go through before the node goes silent.
    SilentAfter silent(*io_, 5);
    CaptureRun run;
    run.start(silent);
    auto failed = run.dialog.wait_for(kCaptureFailedMessage, 6000ms);
    ASSERT_TRUE(failed.has_value());
    run.thread.join();
}

// The emulated node keeps V4L2's rules where the capture relies on them.
TEST_F(EmulatedWebcams, NodesKeepTheVideoDeviceRules) {
    use(kTwoWebcams);
    // "emulated:N" opens the N-th emulated node; 7 is past the two here and fails below.
    const int fd = io_->open("emulated:0");
    ASSERT_GE(fd, 0);
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix = {};
    f.fmt.pix.width = 800; // not offered: the nearest size instead
    f.fmt.pix.height = 600;
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    ASSERT_EQ(io_->ioctl(fd, VIDIOC_S_FMT, &f), 0);
    EXPECT_EQ(f.fmt.pix.width, 640u);
    // BGR24 takes three bytes a pixel, so 640 * 3 = 1920 bytes a row.
    EXPECT_EQ(f.fmt.pix.bytesperline, 640u * 3);

    v4l2_requestbuffers r{};
    r.count = 2;
    r.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    r.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(io_->ioctl(fd, VIDIOC_REQBUFS, &r), 0);
    EXPECT_EQ(io_->ioctl(fd, VIDIOC_S_FMT, &f), -1); // buffers are set up: no new format
    EXPECT_EQ(errno, EBUSY);
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    EXPECT_EQ(io_->ioctl(fd, VIDIOC_DQBUF, &b), -1); // nothing filled yet
    EXPECT_EQ(errno, EAGAIN);
    b.index = 0;
    ASSERT_EQ(io_->ioctl(fd, VIDIOC_QBUF, &b), 0);
    EXPECT_EQ(io_->ioctl(fd, VIDIOC_QBUF, &b), -1); // already queued
    EXPECT_EQ(errno, EINVAL);
    // A request the node does not handle fails with ENOTTY.
    EXPECT_EQ(io_->ioctl(fd, VIDIOC_G_AUDIO, &b), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(io_->open("emulated:7"), -1);
    EXPECT_EQ(io_->close(fd), 0);
    // A closed descriptor is rejected with EBADF.
    EXPECT_EQ(io_->ioctl(fd, VIDIOC_QUERYCAP, &b), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace quiltra
