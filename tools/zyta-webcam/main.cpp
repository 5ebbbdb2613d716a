// zyta-webcam: runs the webcam hand-detection library (libFendralDLL.so) as the controller's
// webcam mode drives it, on an emulated webcam filming a scene, a folder of pictures or a
// recording: each frame (640 x 480 halved to 320 x 240, as the controller does) goes to
// DetectionIdle at the frame rate, the hands are read with IsDetected and GetTargetObj and
// printed as one JSON line per frame, and the view can be saved with the hands drawn.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fendral/fendral.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>
#include <zyta/cascade/image_file.h>
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/emulated_device.h>
#include <zyta/sim/recording.h>
#include <zyta/sim/scene.h>
#include <zyta/text_numbers.h>
#include <zyta/tools/image_files.h>
#include <zyta/yuy2.h>

namespace {

namespace fs = std::filesystem;
namespace sim = zyta::sim;
using namespace std::chrono_literals;

// Three Source kinds turn a scene, a folder or a recording into bottom-up BGR Frames behind one
// next() call, which main pulls in a loop until the source ends or SIGINT sets the interrupted
// flag. A 640-wide frame is halved when halving is on, then handed to DetectionIdle. The hands
// read back at once are printed, and ViewPictures can draw them onto the library's own view. The
// emulated webcam is paced by its device's callbacks, while pictures and recordings are paced by
// main sleeping until each frame's time, counted from the loop start. InitOpenCV comes before the
// loop and ExitOpenCV after it, before the exit status is chosen.
const char kUsage[] =
    "usage: zyta-webcam --scene NAME|FILE.json [--seconds N] [OPTIONS]\n"
    "       zyta-webcam --pictures DIR [OPTIONS]\n"
    "       zyta-webcam --recording FILE [OPTIONS]\n"
    "\n"
    "Runs the webcam hand-detection library as the controller's webcam mode does: every frame\n"
    "(640 x 480 frames halved to 320 x 240) goes to DetectionIdle at the frame rate, and the\n"
    "hands are read right after it with IsDetected and GetTargetObj (so they are those of the\n"
    "pass on an earlier frame). Prints one JSON line per frame:\n"
    "  {\"frame\": 12, \"t_ms\": 400, \"started\": 1, \"detected\": 1,\n"
    "   \"hands\": [{\"hand\": 0, \"x\": 160, \"y\": 131, \"box\": [130, 90, 190, 170], \"type\": "
    "\"open\"}]}\n"
    "started: a detection pass started on the frame (0: the previous one still ran);\n"
    "detected: IsDetected; hands: the valid hands of GetTargetObj, grid pixels.\n"
    "\n"
    "sources:\n"
    "  --scene NAME      an emulated webcam (640 x 480 YUY2, 30 fps) filming the built-in scene\n"
    "                    NAME or a scene file (docs/scene-files.md), for --seconds (default 10)\n"
    "                    once it shows the scene moving (a busy machine renders slowly at first)\n"
    "  --pictures DIR    the PNG, JPEG and PGM pictures of DIR in name order, one per frame;\n"
    "                    each 640 x 480 or 320 x 240\n"
    "  --recording FILE  the colour frames of a recording (zyta-record), YUY2 or MJPG,\n"
    "                    640 x 480 or 320 x 240\n"
    "\n"
    "options:\n"
    "  --fps N           frame rate for pictures and recordings (default 30)\n"
    "  --out DIR         save the library's view of each frame with the hands drawn (hand 0\n"
    "                    orange, hand 1 cyan, as the camera sees it, not mirrored) as\n"
    "                    DIR/frame-NNNNN.png\n"
    "  --every N         save only every Nth frame (default 1)\n"
    "  --two-hands       look for a second hand (the controller looks for one)\n"
    "  --no-halve        hand 640 x 480 frames over whole\n"
    "  --help            this text\n";

// Set from the SIGINT handler and read by the main loop and by EmulatedWebcam::take; it is atomic
// so the handler's write is seen there without a lock.
std::atomic<bool> interrupted{false};
// Only sets the flag, so Ctrl-C stops the loop after the current frame and ExitOpenCV and the
// destructors still run.
extern "C" void on_signal(int) {
    interrupted = true;
}

// Exit status 2 marks a command-line mistake, apart from status 1 for failures at run time.
[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "zyta-webcam: %s\n(zyta-webcam --help shows the options)\n",
                 message.c_str());
    std::exit(2);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "zyta-webcam: %s\n", message.c_str());
    std::exit(1);
}

// Returns the text as an int within [lo, hi], or ends the program with a usage error naming the
// option when parse_int yields nothing or the value is out of range; for example '--fps 0' fails
// because lo is 1.
int parse_count(const std::string& text, const char* option, int lo, int hi) {
    const auto v = zyta::platform::parse_int(text);
    if (!v || *v < lo || *v > hi)
        usage_error(std::string(option) + " expects a number " + std::to_string(lo) + ".." +
                    std::to_string(hi) + ", not '" + text + "'");
    return int(*v);
}

// An empty string means that source or output was not given; parse_options ensures exactly one of
// the three source strings is set.
struct Options {
    std::string scene, pictures, recording, out;
    int seconds = 10, fps = 30, every = 1;
    // halve is on by default, and --no-halve clears it so 640 x 480 frames reach the library
    // whole.
    bool two_hands = false, halve = true;
};

Options parse_options(int argc, char** argv) {
    Options o;
    // Takes the argument after argv[i] and moves i past it, so the loop never reads a value as an
    // option; an option at the end with no value is a usage error.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) usage_error(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    // A repeated option overwrites the earlier value. --help exits as soon as it is reached,
    // before later arguments are checked.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--scene") {
            o.scene = value(i);
        } else if (a == "--pictures") {
            o.pictures = value(i);
        } else if (a == "--recording") {
            o.recording = value(i);
        } else if (a == "--seconds") {
            o.seconds = parse_count(value(i), "--seconds", 1, 24 * 3600);
        } else if (a == "--fps") {
            o.fps = parse_count(value(i), "--fps", 1, 240);
        } else if (a == "--out") {
            o.out = value(i);
        } else if (a == "--every") {
            o.every = parse_count(value(i), "--every", 1, 1000000);
        } else if (a == "--two-hands") {
            o.two_hands = true;
        } else if (a == "--no-halve") {
            o.halve = false;
        } else {
            usage_error("unknown argument '" + a + "'");
        }
    }
    // Counting the non-empty source strings catches both a missing source and several sources;
    // --scene together with --pictures gives 2.
    const int sources =
        int(!o.scene.empty()) + int(!o.pictures.empty()) + int(!o.recording.empty());
    if (sources != 1) usage_error("give one source: --scene, --pictures or --recording");
    return o;
}

// A frame as the library takes it: a 40-byte header and bottom-up BGR rows.
struct Frame {
    // resize keeps width and height in step with the header; bytes holds the header followed by
    // width*height*3 pixel bytes.
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    // Reallocates and zeroes the whole buffer, then writes the header: size 40, width, a positive
    // height (rows bottom-up), 1 plane, 24 bits, no compression and an image size of w*h*3. For
    // 320 x 240 that is 230400 bytes after the header. No row padding is needed because 320*3 and
    // 640*3 are already multiples of 4.
    void resize(int w, int h) {
        width = w;
        height = h;
        bytes.assign(sizeof(BITMAPINFOHEADER) + std::size_t(w) * h * 3, 0);
        const BITMAPINFOHEADER header{40, w, h, 1, 24, 0, uint32_t(w * h * 3), 0, 0, 0, 0};
        std::memcpy(bytes.data(), &header, sizeof header);
    }
    // Start of the bottom-up pixel rows, right after the header; meaningful only after resize.
    uint8_t* pixels() { return bytes.data() + sizeof(BITMAPINFOHEADER); }
    // This is the pointer handed to DetectionIdle. It points into bytes, so a later resize can
    // move it.
    const BITMAPINFOHEADER* header() const {
        return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
    }
};

// The only two sizes accepted from pictures and recordings.
bool frame_size_ok(int w, int h) {
    return (w == 640 && h == 480) || (w == 320 && h == 240);
}

// Top-down BGR rows (or gray) into a bottom-up frame.
void from_top_down(const uint8_t* pixels, int channels, int w, int h, Frame& frame) {
    // Source row y lands in frame row h-1-y, so the picture's top row is stored last, as a
    // bottom-up bitmap needs; for h = 240, source row 0 goes to row 239.
    frame.resize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* dst = frame.pixels() + std::size_t(h - 1 - y) * w * 3;
        const uint8_t* src = pixels + std::size_t(y) * w * channels;
        for (int x = 0; x < w; ++x, dst += 3, src += channels) {
            dst[0] = src[0];
            // With one channel the gray byte is copied into B, G and R alike.
            dst[1] = channels == 3 ? src[1] : src[0];
            dst[2] = channels == 3 ? src[2] : src[0];
        }
    }
}

// main pulls frames until next returns false; each frame is already in the layout DetectionIdle
// takes.
class Source {
public:
    virtual ~Source() = default;
    // The next frame and its time (ms); false at the end.
    virtual bool next(Frame& frame, double& t_ms) = 0;
};

// An emulated webcam filming a scene, in real time.
class EmulatedWebcam final : public Source, public sim::EmulatedFrameSink {
public:
    // Chooses the emulator description through ZYTA_EMULATOR, reloads the emulated devices, and
    // starts the first device streaming 640 x 480 YUY2 at 30 fps into this object's on_frame. It
    // then waits in warm_up before setting the run's end, so the --seconds count starts only once
    // the scene moves.
    EmulatedWebcam(const std::string& scene, int seconds) : seconds_(seconds) {
        // A name longer than five characters that ends in .json is a scene file; anything else
        // must be a built-in scene name.
        if (scene.size() > 5 && scene.substr(scene.size() - 5) == ".json") {
            // Read here, so that a file the emulator cannot play is an error, not a test pattern.
            std::string error;
            if (!sim::load_scene_file(scene, error)) fail(error);
            // The description file is named with the process id, so runs at the same time do not
            // share it. It points the emulator at the scene's absolute path, and the destructor
            // removes it.
            description_ =
                fs::temp_directory_path() / ("zyta-webcam-" + std::to_string(::getpid()) + ".json");
            std::ofstream(description_) << R"({"devices": [{"kind": "webcam", "scene": "file:)"
                                        << fs::absolute(scene).string() << R"("}]})";
            setenv("ZYTA_EMULATOR", description_.c_str(), 1);
        } else {
            const auto names = sim::builtin_scene_names();
            if (std::find(names.begin(), names.end(), scene) == names.end()) {
                std::string known;
                for (const std::string& n : names) known += " " + n;
                fail("no built-in scene '" + scene + "' (there are" + known +
                     "; a scene file ends in .json)");
            }
            // A built-in scene is given inline as webcam:NAME, with no description file.
            setenv("ZYTA_EMULATOR", ("webcam:" + scene).c_str(), 1);
        }
        // The environment variable must be set before this reload for the emulator to see the new
        // description. An emulator error or an empty device list ends the program.
        sim::reload_emulated_devices();
        const std::string error = sim::emulator_error();
        const auto devices = sim::present_emulated_devices();
        if (!error.empty() || devices.empty())
            fail("cannot film '" + scene + "': " + (error.empty() ? "no emulated webcam" : error));
        device_ = devices.front();
        // This mode matches the 640*480*2-byte size of yuy2_, taken_ and previous_, which on_frame
        // checks; a nonzero return from start is a failure.
        const sim::StreamMode mode{640, 480, sim::PixelFormat::YUY2};
        if (device_->start({sim::StreamRequest{true, mode}, sim::StreamRequest{}}, 30, *this) != 0)
            fail("the emulated webcam did not start");
        warm_up();
        // Set after warm_up, which used end_ as its own 60 s limit, so take's end-of-run check now
        // counts --seconds from here.
        end_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    }
    ~EmulatedWebcam() override {
        device_->stop();
        if (!description_.empty()) fs::remove(description_);
    }

    // Waits up to 1 s for a new frame; a timeout, the end of the run or an interrupt ends the
    // source. The taken YUY2 copy is converted into the frame's rows with a stride of 640*3, and
    // the time is the device's frame time.
    bool next(Frame& frame, double& t_ms) override {
        if (!take(std::chrono::steady_clock::now() + 1s)) return false;
        frame.resize(640, 480);
        zyta::platform::yuy2_to_bgr24(taken_.data(), 640, 480, frame.pixels(), 640 * 3, true);
        t_ms = time_ms_;
        return true;
    }

    // Runs on the device's thread. A frame of any size other than 640*480*2 bytes is dropped.
    // Otherwise the newest frame overwrites yuy2_ under the lock, so frames that arrive while main
    // is busy replace each other and only the latest is taken.
    void on_frame(int, const uint8_t* data, std::size_t bytes, double time_s) override {
        if (bytes != yuy2_.size()) return;
        std::lock_guard lock(mutex_);
        std::memcpy(yuy2_.data(), data, bytes);
        time_ms_ = time_s * 1000;
        fresh_ = true;
        arrived_.notify_one();
    }
    // Nothing is done when the stream ends; take then returns false at its deadline or at end_.
    void on_stream_end(int, int) override {}

private:
    // Waits for a frame (until `deadline`, or the end of the run) and takes it; false when none.
    bool take(std::chrono::steady_clock::time_point deadline) {
        // Waits in 100 ms steps, so interrupted, end_ and deadline are checked again even when no
        // notify comes.
        std::unique_lock lock(mutex_);
        while (!fresh_) {
            const auto now = std::chrono::steady_clock::now();
            if (interrupted || now >= end_ || now >= deadline) return false;
            arrived_.wait_for(lock, 100ms);
        }
        fresh_ = false;
        // taken_ becomes previous_ before the new copy, so warm_up can compare consecutive frames.
        // The copy is made under the lock, so on_frame cannot write yuy2_ during it.
        previous_.swap(taken_);
        taken_ = yuy2_;
        return true;
    }

    // The device repeats its newest frame (with the serial due) until its renderer keeps up
    // with the stream: wait until 27 of the last 30 frames differ from the one before (the
    // serial in the first 8 bytes aside), at most 60 s.
    void warm_up() {
        // end_ serves as warm_up's 60 s limit because take checks it; the constructor resets it
        // afterwards.
        end_ = std::chrono::steady_clock::now() + 60s;
        std::vector<bool> changed;
        while (take(end_)) {
            changed.push_back(
                std::memcmp(taken_.data() + 8, previous_.data() + 8, taken_.size() - 8) != 0);
            // A sliding window over the last 30 comparisons: 28 changes among the last 30 frames
            // ends the wait, while 26 keeps it going.
            if (changed.size() >= 30 && std::count(changed.end() - 30, changed.end(), true) >= 27)
                return;
        }
        // On a timeout the run goes on with repeating frames. An interrupt ends the wait with no
        // message, and main's loop stops on the same flag.
        if (!interrupted)
            std::fprintf(stderr, "zyta-webcam: the emulated webcam still repeats frames after "
                                 "60 s (a busy machine): going on with them\n");
    }

    int seconds_;
    fs::path description_;
    std::shared_ptr<sim::EmulatedDevice> device_;
    std::chrono::steady_clock::time_point end_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    // yuy2_ is written by on_frame under mutex_; taken_ and previous_ are touched only by the
    // thread calling take.
    std::vector<uint8_t> yuy2_ = std::vector<uint8_t>(640 * 480 * 2);
    std::vector<uint8_t> taken_ = std::vector<uint8_t>(640 * 480 * 2);
    std::vector<uint8_t> previous_ = std::vector<uint8_t>(640 * 480 * 2);
    // Device time of the newest frame in ms, set together with yuy2_.
    double time_ms_ = 0;
    // True while yuy2_ holds a frame not yet taken; take clears it.
    bool fresh_ = false;
};

// Pictures of a folder in name order; a picture the library cannot take is reported and left
// out.
class Pictures final : public Source {
public:
    // Collects files whose lowercased extension is .png, .jpg, .jpeg or .pgm and ignores the rest.
    // Sorting the paths compares them as strings, so frame-10.png comes before frame-2.png.
    Pictures(const std::string& dir, int fps) : fps_(fps) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) fail(dir + ": not a folder");
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".pgm")
                files_.push_back(entry.path());
        }
        std::sort(files_.begin(), files_.end());
        if (files_.empty()) fail(dir + ": no PNG, JPEG or PGM pictures");
    }

    // Skips unreadable or wrongly sized pictures, counting them in refused, and returns the next
    // good one. t_ms counts only pictures that are shown: at 30 fps the third shown picture has
    // t_ms 66.67, whatever was skipped before it.
    bool next(Frame& frame, double& t_ms) override {
        while (next_ < files_.size()) {
            const fs::path& file = files_[next_++];
            std::string error;
            const zyta::cascade::Image image = zyta::cascade::read_image_file(file.string(), error);
            // An empty pixel buffer means the read failed, and error holds the reason.
            if (image.pixels.empty()) {
                std::fprintf(stderr, "zyta-webcam: %s: %s (left out)\n", file.c_str(),
                             error.c_str());
                ++refused;
                continue;
            }
            if (!frame_size_ok(image.width, image.height)) {
                std::fprintf(stderr,
                             "zyta-webcam: %s: %d x %d: the library takes 640 x 480 or 320 x 240 "
                             "frames (left out)\n",
                             file.c_str(), image.width, image.height);
                ++refused;
                continue;
            }
            from_top_down(image.pixels.data(), image.channels, image.width, image.height, frame);
            t_ms = double(shown_++) * 1000.0 / fps_;
            return true;
        }
        return false;
    }

    // Read by main after the run, to report the count and return status 1.
    int refused = 0;

private:
    int fps_;
    std::vector<fs::path> files_;
    std::size_t next_ = 0;
    int shown_ = 0;
};

// The colour frames of a recording, once through.
class Recording final : public Source {
public:
    // Opens the recording and takes the colour stream's mode from its info. Sizes other than the
    // two the library takes are rejected before any frame is read.
    explicit Recording(const std::string& path) {
        std::string error;
        reader_ = sim::RecordingReader::open(path, error);
        if (!reader_) fail(error);
        mode_ = reader_->info().color;
        if (!frame_size_ok(mode_.width, mode_.height))
            fail(path + ": colour frames of " + std::to_string(mode_.width) + " x " +
                 std::to_string(mode_.height) + ": the library takes 640 x 480 or 320 x 240");
        jpeg_ = tjInitDecompress();
    }
    ~Recording() override {
        if (jpeg_ != nullptr) tjDestroy(jpeg_);
    }

    // Reads frames in order. t_ms is each frame's recorded time, and main sleeps until that much
    // time after the loop start, so the original spacing is kept.
    bool next(Frame& frame, double& t_ms) override {
        while (next_ < reader_->frame_count()) {
            const std::size_t i = next_++;
            std::string error;
            // A read error ends the program, unlike a short YUY2 frame or an undecodable JPEG,
            // which are only skipped.
            if (!reader_->read_frame(i, colour_, depth_, error)) fail(error);
            t_ms = reader_->frame(i).t_ms;
            frame.resize(mode_.width, mode_.height);
            if (mode_.format == sim::PixelFormat::YUY2) {
                // A YUY2 frame shorter than 2 bytes per pixel is skipped without a message.
                if (colour_.size() < std::size_t(mode_.width) * mode_.height * 2) continue;
                zyta::platform::yuy2_to_bgr24(colour_.data(), mode_.width, mode_.height,
                                              frame.pixels(), std::size_t(mode_.width) * 3, true);
                return true;
            }
            // MJPG: decoded top-down, then turned; a damaged frame is skipped as a camera's is.
            rows_.resize(std::size_t(mode_.width) * mode_.height * 3);
            // Decodes straight into width x height BGR; a pitch of 0 tells TurboJPEG the rows are
            // packed at width*3 bytes.
            if (tjDecompress2(jpeg_, colour_.data(), static_cast<unsigned long>(colour_.size()),
                              rows_.data(), mode_.width, 0, mode_.height, TJPF_BGR, 0) != 0) {
                std::fprintf(stderr, "zyta-webcam: frame %zu: %s (left out)\n", i,
                             tjGetErrorStr2(jpeg_));
                continue;
            }
            from_top_down(rows_.data(), 3, mode_.width, mode_.height, frame);
            return true;
        }
        return false;
    }

private:
    std::unique_ptr<sim::RecordingReader> reader_;
    sim::StreamMode mode_;
    tjhandle jpeg_ = nullptr;
    std::size_t next_ = 0;
    std::vector<uint8_t> colour_, depth_, rows_;
};

// The controller's halving: the first pixel of every 2 x 2 block, in memory order.
void halve(const Frame& full, Frame& half) {
    // Keeps the pixel at the even row and even column of each 2 x 2 block, with no averaging. Half
    // row 5, column 7 comes from full row 10, column 14. Because rows are bottom-up, the kept row
    // of each pair is the lower one on screen.
    half.resize(full.width / 2, full.height / 2);
    const uint8_t* src = full.bytes.data() + sizeof(BITMAPINFOHEADER);
    for (int r = 0; r < full.height; r += 2)
        for (int k = 0; k < full.width; k += 2)
            std::memcpy(half.pixels() + (std::size_t(r / 2) * half.width + k / 2) * 3,
                        src + (std::size_t(r) * full.width + k) * 3, 3);
}

// Hands are printed only when count is positive, and then every present slot of the two is
// printed. Type 1 prints as closed and any other type as open; %.0f rounds t_ms, so 66.67 prints
// as 67.
void print_frame(int index, double t_ms, int started, int detected, int count,
                 const TargetRecord& record) {
    std::printf("{\"frame\": %d, \"t_ms\": %.0f, \"started\": %d, \"detected\": %d, \"hands\": [",
                index, t_ms, started, detected);
    bool first = true;
    for (int i = 0; i < 2 && count > 0; ++i) {
        const TargetHand& h = record.hand[i];
        if (!h.present) continue;
        std::printf("%s{\"hand\": %d, \"x\": %d, \"y\": %d, \"box\": [%d, %d, %d, %d], "
                    "\"type\": \"%s\"}",
                    first ? "" : ", ", i, h.x, h.y, h.rect.left, h.rect.top, h.rect.right,
                    h.rect.bottom, h.type == 1 ? "closed" : "open");
        first = false;
    }
    std::printf("]}\n");
}

// The library's 320 x 240 view with the hands' boxes and centres drawn.
class ViewPictures {
public:
    // Creates the folder and its parents at the start, so a bad --out fails before detection
    // begins.
    explicit ViewPictures(std::string dir) : dir_(std::move(dir)) {
        std::error_code ec;
        fs::create_directories(dir_, ec);
        if (ec) fail(dir_ + ": cannot create the folder: " + ec.message());
    }

    // Asks the library for its current view into view_, which is sized for a 320 x 240 24-bit
    // bitmap after its header. If WEBCAM_GetImage does not return 1, the frame is left unsaved
    // without a message. Otherwise the boxes are drawn into that copy, which is then written as a
    // PNG.
    void save(int index, int count, const TargetRecord& record) {
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(view_.data());
        if (WEBCAM_GetImage(header, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1)
            return;
        uint8_t* pixels = view_.data() + sizeof(BITMAPINFOHEADER);
        static const uint8_t kColours[2][3] = {{0, 120, 255}, {255, 255, 0}}; // BGR
        for (int i = 0; i < 2 && count > 0; ++i) {
            const TargetHand& h = record.hand[i];
            if (!h.present) continue;
            draw_box(pixels, h.rect, kColours[i]);
            // A 5 x 5 square around the centre, with right and bottom exclusive: for x = 160 it
            // covers columns 158 to 162.
            draw_box(pixels, {h.x - 2, h.y - 2, h.x + 3, h.y + 3}, kColours[i]);
        }
        char name[32];
        // The index is padded to five digits, so the names sort in frame order up to frame 99999.
        std::snprintf(name, sizeof name, "frame-%05d.png", index);
        std::string error;
        const zyta::tools::PixelView image{320, 240, 3, pixels, 0, true};
        if (!zyta::tools::write_png((fs::path(dir_) / name).string(), image, error)) fail(error);
    }

private:
    // Points outside the 320 x 240 view are dropped, so a box near the edge is clipped. y counts
    // from the top, hence row 239-y in the bottom-up data.
    static void put(uint8_t* pixels, int x, int y, const uint8_t* bgr) {
        if (x < 0 || x >= 320 || y < 0 || y >= 240) return;
        std::memcpy(pixels + (std::size_t(239 - y) * 320 + x) * 3, bgr, 3); // bottom-up
    }
    // right and bottom are exclusive, so box [130, 90, 190, 170] has its right edge at column 189
    // and its bottom edge at row 169.
    static void draw_box(uint8_t* pixels, const RECT& r, const uint8_t* bgr) {
        for (int x = r.left; x < r.right; ++x) {
            put(pixels, x, r.top, bgr);
            put(pixels, x, r.bottom - 1, bgr);
        }
        for (int y = r.top; y < r.bottom; ++y) {
            put(pixels, r.left, y, bgr);
            put(pixels, r.right - 1, y, bgr);
        }
    }

    std::string dir_;
    // Room for the header plus a 320 x 240 24-bit view, filled by WEBCAM_GetImage in save.
    std::vector<uint8_t> view_ = std::vector<uint8_t>(sizeof(BITMAPINFOHEADER) + 320 * 240 * 3);
};

} // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    std::signal(SIGINT, on_signal);
    std::unique_ptr<Source> source;
    // Kept apart from source so the refused count can be read after the loop.
    Pictures* pictures = nullptr;
    if (!o.scene.empty()) {
        source = std::make_unique<EmulatedWebcam>(o.scene, o.seconds);
    } else if (!o.pictures.empty()) {
        auto p = std::make_unique<Pictures>(o.pictures, o.fps);
        pictures = p.get();
        source = std::move(p);
    } else {
        source = std::make_unique<Recording>(o.recording);
    }
    std::unique_ptr<ViewPictures> saved;
    if (!o.out.empty()) saved = std::make_unique<ViewPictures>(o.out);

    // Must succeed before any DetectionIdle call; the last argument is 1 only with --two-hands.
    if (InitOpenCV(40, 40, 0, o.two_hands ? 1 : 0) != 1) fail("InitOpenCV failed");
    // The emulated webcam is already paced by its device, so only pictures and recordings sleep
    // here.
    const bool realtime = o.scene.empty(); // pictures and recordings are paced here
    const auto start = std::chrono::steady_clock::now();
    Frame frame, half;
    double t_ms = 0;
    int index = 0;
    while (!interrupted && source->next(frame, t_ms)) {
        if (realtime)
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(t_ms * 1000)));
        // Only 640-wide frames are halved. 320 x 240 frames go over as they are, and --no-halve
        // sends 640 x 480 frames whole.
        const bool halved = o.halve && frame.width == 640;
        if (halved) halve(frame, half);
        // DetectionIdle gets the header pointer, with the pixels following it in the same buffer.
        const int started = DetectionIdle((halved ? half : frame).header());
        const int detected = IsDetected();
        TargetRecord record{};
        // GetTargetObj is called only when IsDetected is nonzero. Otherwise count is 0 and record
        // stays zeroed, so no hand is printed or drawn.
        const int count = detected != 0 ? GetTargetObj(&record) : 0;
        print_frame(index, t_ms, started, detected, count, record);
        // Frame 0 is always saved when --out is given; with --every 5, frames 0, 5 and 10 are
        // saved.
        if (saved && index % o.every == 0) saved->save(index, count, record);
        ++index;
    }
    // Runs after an interrupt too, before the exit status is decided.
    ExitOpenCV();
    if (index == 0) fail("no frame could be taken in");
    // Left-out pictures make the exit status 1 even though the other frames were processed.
    if (pictures != nullptr && pictures->refused > 0) {
        std::fprintf(stderr, "zyta-webcam: %d pictures left out\n", pictures->refused);
        return 1;
    }
    return 0;
}
