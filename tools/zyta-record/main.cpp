// zyta-record: records what a depth camera delivers (raw colour and depth frames, their
// serials and times, the device's description and ZD tables) to a recording file that an
// emulated camera replays with the scene "recording:PATH". Also describes and repairs
// recordings.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <kovadi/kovadi.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <zyta/sim/recording.h>
#include <zyta/text_numbers.h>

namespace {

namespace sim = zyta::sim;
namespace p = zyta::platform;

// Printed by --help or -h, after which parse_options exits at once; usage_error points the user to
// it.
const char kUsage[] =
    "usage: zyta-record [OPTIONS] OUTPUT\n"
    "       zyta-record --list\n"
    "       zyta-record --info RECORDING\n"
    "       zyta-record --repair RECORDING OUTPUT\n"
    "\n"
    "Records the frames a depth camera delivers (raw colour and depth, their serials and\n"
    "times, and the camera's serial number, firmware version and ZD tables) to OUTPUT, a\n"
    "compressed recording (docs/recordings.md). An emulated camera replays it, looping, with\n"
    "the scene recording:OUTPUT. Ctrl-C ends a recording early and still closes the file.\n"
    "\n"
    "options:\n"
    "  --device N       which depth camera (0 = the first; default 0)\n"
    "  --size WxH       colour mode (default 640x480); the depth stream is half as wide\n"
    "  --mjpg           record the colour stream as MJPG instead of YUY2\n"
    "  --fps N          frame rate to ask for (default 30)\n"
    "  --seconds S      stop after S seconds (default 10)\n"
    "  --frames N       stop after N frame pairs\n"
    "  --level L        compression level 0..9 (default 1: keeps up with 30 fps)\n"
    "  --list           list the depth cameras and their stream modes\n"
    "  --info FILE      describe a recording and check it\n"
    "  --repair IN OUT  copy the complete frames of a recording that was cut short to OUT\n"
    "  --help           this text\n"
    "\n"
    "environment: ZYTA_EMULATOR (record an emulated camera, for example scene:push)\n";

// Set only by on_signal, which record installs for SIGINT and SIGTERM. The capture loop checks it
// on each pass, so an interrupt ends the loop while record still joins the writer thread and
// closes the file. It is atomic so that the handler's store is seen by the capturing thread.
std::atomic<bool> interrupted{false};

extern "C" void on_signal(int) {
    interrupted = true;
}

// Exits with status 2 for a command-line mistake, which keeps it apart from the 1 that info,
// repair, list and record return when the work itself fails.
[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "zyta-record: %s\n(zyta-record --help shows the options)\n",
                 message.c_str());
    std::exit(2);
}

// Accepts only what parse_int reads, within lo..hi inclusive. For example, --fps 0 with lo 1 ends
// the program with "--fps expects a number 1..240, not '0'".
int parse_count(const std::string& text, const char* option, int lo, int hi) {
    auto v = p::parse_int(text);
    if (!v || *v < lo || *v > hi)
        usage_error(std::string(option) + " expects a number " + std::to_string(lo) + ".." +
                    std::to_string(hi) + ", not '" + text + "'");
    return int(*v);
}

struct Options {
    std::string output, info, repair_from;
    bool list = false, mjpg = false;
    int device = 0, width = 640, height = 480, fps = 30, seconds = 10, frames = 0, level = 1;
};

Options parse_options(int argc, char** argv) {
    Options o;
    // Takes the argument after argv[i] and moves i past it, so the loop never reads that value
    // again as an option or an output. An option that needs a value but comes last is an error.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) usage_error(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--info") {
            o.info = value(i);
        } else if (a == "--repair") {
            o.repair_from = value(i);
        } else if (a == "--device") {
            o.device = parse_count(value(i), "--device", 0, 63);
        } else if (a == "--size") {
            std::string s = value(i);
            auto x = s.find('x');
            auto w = x == std::string::npos ? std::nullopt : p::parse_int(s.substr(0, x));
            auto h = x == std::string::npos ? std::nullopt : p::parse_int(s.substr(x + 1));
            // Both sides must be 2..4096 and the width a multiple of 4: "640x480" passes, while
            // "642x480" and "640" (no x) are refused.
            if (!w || !h || *w < 2 || *h < 2 || *w > 4096 || *h > 4096 || *w % 4)
                usage_error(
                    "--size expects WIDTHxHEIGHT (the width a multiple of 4), for example 640x480");
            o.width = int(*w), o.height = int(*h);
        } else if (a == "--mjpg") {
            o.mjpg = true;
        } else if (a == "--fps") {
            o.fps = parse_count(value(i), "--fps", 1, 240);
        } else if (a == "--seconds") {
            o.seconds = parse_count(value(i), "--seconds", 1, 24 * 3600);
        } else if (a == "--frames") {
            o.frames = parse_count(value(i), "--frames", 1, 100000000);
        } else if (a == "--level") {
            o.level = parse_count(value(i), "--level", 0, 9);
        } else if (!a.empty() && a[0] == '-') {
            usage_error("unknown option '" + a + "'");
        } else if (o.output.empty()) {
            o.output = a;
        } else {
            usage_error("more than one output given ('" + o.output + "' and '" + a + "')");
        }
    }
    // At most one of the three modes may be given. --repair still needs a positional OUTPUT, which
    // the next check demands because only --list and --info run without one.
    int modes = int(o.list) + int(!o.info.empty()) + int(!o.repair_from.empty());
    if (modes > 1) usage_error("--list, --info and --repair go alone");
    if (!o.list && o.info.empty() && o.output.empty()) usage_error("no output file given");
    return o;
}

const char* format_name(sim::PixelFormat f) {
    return f == sim::PixelFormat::MJPG ? "MJPG" : "YUY2";
}

// Opens the recording and checks every frame before printing anything, so a recording that fails
// the check prints only the reader's error and returns 1.
int info(const std::string& path) {
    std::string error;
    auto reader = sim::RecordingReader::open(path, error);
    if (!reader || !reader->check_frames(error)) {
        std::fprintf(stderr, "zyta-record: %s\n", error.c_str());
        return 1;
    }
    const sim::RecordingInfo& i = reader->info();
    std::printf("device      %s (vid 0x%04x, pid 0x%04x), serial %s, firmware %s\n",
                i.device_name.c_str(), i.vendor_id, i.product_id, i.serial_number.c_str(),
                i.firmware_version.c_str());
    std::printf("colour      %d x %d %s\n", i.color.width, i.color.height,
                format_name(i.color.format));
    if (i.depth)
        std::printf("depth       %d x %d %s\n", i.depth->width, i.depth->height,
                    format_name(i.depth->format));
    std::printf("rate        %d fps\n", i.fps);
    std::printf("frames      %zu over %.3f s\n", reader->frame_count(),
                reader->duration_ms() / 1000.0);
    // Joins the ZD table indexes with ", " in the map's order, for example "0, 1", or prints
    // "none" when the recording holds no table.
    std::string tables;
    for (const auto& [index, table] : i.zd_tables)
        tables += (tables.empty() ? "" : ", ") + std::to_string(index);
    std::printf("ZD tables   %s\n", tables.empty() ? "none" : tables.c_str());
    std::printf("recorded    %s by %s\n", i.recorded_at.c_str(), i.tool.c_str());
    return 0;
}

int repair(const std::string& from, const std::string& to) {
    std::string error;
    // Returns the number of complete frames copied, or nothing with error filled in.
    auto kept = sim::repair_recording(from, to, error);
    if (!kept) {
        std::fprintf(stderr, "zyta-record: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: kept %zu complete frames\n", to.c_str(), *kept);
    return 0;
}

// A session with the camera library, released on every path out.
struct Session {
    // Filled by TavikDI_Init. The destructor releases it on every return from list and record,
    // including the early error returns.
    void* handle = nullptr;
    ~Session() { TavikDI_Release(&handle); }
};

int list() {
    Session s;
    int listed = TavikDI_Init(&s.handle, 0);
    if (listed < 0) {
        std::fprintf(stderr, "zyta-record: the camera library cannot list devices (code %d)\n",
                     listed);
        return 1;
    }
    // A negative count prints as 0 cameras, and the loop below does not run.
    int cameras = TavikDI_GetDeviceNumber(s.handle);
    std::printf("%d depth camera%s\n", std::max(0, cameras), cameras == 1 ? "" : "s");
    for (int k = 0; k < cameras; ++k) {
        DEVSEL sel{k};
        CAMINFO ci{};
        TavikDI_GetDeviceInfo(s.handle, &sel, &ci);
        std::printf("  %d: %s (vid 0x%04x, pid 0x%04x)\n", k, ci.device_name ? ci.device_name : "?",
                    ci.vendor_id, ci.product_id);
        ResolutionEntry color[48], depth[48];
        // The code takes counts / 256 as the number of colour entries filled. A negative result
        // skips this camera's modes, and depth entries are not printed.
        int counts = TavikDI_GetDeviceResolutionList(s.handle, &sel, 48, color, 48, depth);
        if (counts < 0) continue;
        for (int m = 0; m < counts / 256; ++m)
            std::printf("     colour %d x %d %s\n", color[m].width, color[m].height,
                        color[m].format ? "MJPG" : "YUY2");
    }
    return 0;
}

// A frame pair on its way from the camera to the file.
struct Pending {
    // Sized once by FrameQueue. color_bytes and depth_bytes tell how much of each buffer a frame
    // used, because an MJPG frame fills less than the buffer.
    std::vector<unsigned char> color, depth;
    std::size_t color_bytes = 0, depth_bytes = 0;
    // Milliseconds since the first frame pair the capture loop accepted.
    uint32_t t_ms = 0;
    uint8_t color_serial = 0, depth_serial = 0;
};

constexpr int kQueueFrames = 48; // about 1.5 s at 30 fps

// Buffers allocated once, handed between the capture and the writing thread.
class FrameQueue {
public:
    // Allocates all count buffers here and puts each on the free list. frames_ is never resized
    // afterwards, so the Pending pointers handed out stay valid for the queue's whole life.
    FrameQueue(int count, std::size_t color_bytes, std::size_t depth_bytes)
        : frames_(std::size_t(count)) {
        for (Pending& f : frames_) {
            f.color.resize(color_bytes);
            f.depth.resize(depth_bytes);
            free_.push_back(&f);
        }
    }
    // Returns null while every buffer is either queued or being written; the capture loop then
    // sleeps 2 ms and tries again.
    Pending* take_free() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return nullptr;
        Pending* f = free_.back();
        free_.pop_back();
        return f;
    }
    void recycle(Pending* f) {
        std::lock_guard lock(mutex_);
        free_.push_back(f);
    }
    // Notifies after releasing the lock, so the woken writer thread can take the lock at once.
    void push(Pending* f) {
        {
            std::lock_guard lock(mutex_);
            full_.push_back(f);
        }
        ready_.notify_one();
    }
    // The next frame to write; null once finished and drained.
    Pending* pop() {
        // Waits until a frame is queued or finish was called. Frames pushed before finish are
        // still handed out in capture order, because full_ is first in, first out. Null comes only
        // once the queue is both finished and empty.
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !full_.empty() || finished_; });
        if (full_.empty()) return nullptr;
        Pending* f = full_.front();
        full_.pop_front();
        return f;
    }
    // notify_all wakes any waiting pop, which sees finished_ and returns null once full_ is
    // drained.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ready_.notify_all();
    }

private:
    std::vector<Pending> frames_;
    std::mutex mutex_;
    std::condition_variable ready_;
    // free_ is used as a stack, so the last recycled buffer is reused first; full_ keeps capture
    // order for the writer.
    std::vector<Pending*> free_;
    std::deque<Pending*> full_;
    bool finished_ = false;
};

std::string utc_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    // An ISO 8601 UTC time in the form YYYY-MM-DDTHH:MM:SSZ.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// UTF-16LE characters (ASCII in practice) to UTF-8; other characters become '?'.
std::string from_utf16(const unsigned char* bytes, int count) {
    // count is in bytes, two per character, and an odd last byte is ignored. For example, the
    // bytes 'A', 0 give "A", while 0xE9, 0 gives "?".
    std::string out;
    for (int i = 0; i + 1 < count; i += 2) {
        unsigned c = bytes[i] | bytes[i + 1] << 8;
        out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    return out;
}

int record(const Options& o) {
    Session s;
    int listed = TavikDI_Init(&s.handle, 0);
    if (listed < 0) {
        std::fprintf(stderr, "zyta-record: the camera library cannot list devices (code %d)\n",
                     listed);
        return 1;
    }
    int cameras = TavikDI_GetDeviceNumber(s.handle);
    // Device indexes start at 0, so --device 1 needs at least 2 cameras. The hint about
    // ZYTA_EMULATOR is left out when that variable is already set.
    if (cameras <= o.device) {
        std::fprintf(stderr, "zyta-record: no depth camera %d (%d found%s)\n", o.device,
                     std::max(0, cameras),
                     std::getenv("ZYTA_EMULATOR")
                         ? ""
                         : "; ZYTA_EMULATOR=scene:NAME records an emulated one");
        return 1;
    }
    DEVSEL sel{o.device};
    sim::RecordingInfo ri;
    CAMINFO ci{};
    // When one of these description calls fails, its fields of ri keep their defaults and the
    // recording still goes ahead.
    if (TavikDI_GetDeviceInfo(s.handle, &sel, &ci) == TDI_OK) {
        ri.device_name = ci.device_name ? ci.device_name : "";
        ri.vendor_id = ci.vendor_id;
        ri.product_id = ci.product_id;
    }
    char fw[256] = {};
    int len = 0;
    if (TavikDI_GetFwVersion(s.handle, &sel, fw, sizeof fw, &len) == TDI_OK)
        ri.firmware_version = fw;
    unsigned char serial[256];
    if (TavikDI_GetSerialNumber(s.handle, &sel, serial, sizeof serial, &len) == TDI_OK)
        ri.serial_number = from_utf16(serial, len);
    for (int index = 0; index < 2; ++index) {
        unsigned char zd[512];
        // A table the device cannot give is left out of ri.zd_tables instead of ending the
        // recording.
        if (TavikDI_GetZDTable(s.handle, &sel, zd, 512, &len, index) != TDI_OK) continue;
        std::array<uint16_t, 256> table{};
        // Each of the 256 entries is two bytes, high byte first: the bytes 0x01, 0x02 give 0x0102
        // = 258.
        for (int d = 0; d < 256; ++d) table[d] = uint16_t(zd[2 * d] << 8 | zd[2 * d + 1]);
        ri.zd_tables[index] = table;
    }
    ri.color = {o.width, o.height, o.mjpg ? sim::PixelFormat::MJPG : sim::PixelFormat::YUY2};
    // The depth mode is half the colour width, in YUY2, matching what OpenDevice2 is asked for
    // below.
    ri.depth = sim::StreamMode{o.width / 2, o.height, sim::PixelFormat::YUY2};
    ri.recorded_at = utc_now();
    ri.tool = "zyta-record";

    int fps = o.fps;
    // fps is passed by address. TDI_FPS_CHANGED means the device chose another rate and wrote it
    // there, and that rate is what ri.fps records.
    int rc = TavikDI_OpenDevice2(s.handle, &sel, o.width, o.height, o.mjpg, o.width / 2, o.height,
                                 false, nullptr, &fps, TDI_PAIR_SAME_SERIAL);
    if (rc != TDI_OK && rc != TDI_FPS_CHANGED) {
        std::fprintf(stderr, "zyta-record: the camera cannot stream %d x %d %s (code %d)\n",
                     o.width, o.height, o.mjpg ? "MJPG" : "YUY2", rc);
        return 1;
    }
    if (rc == TDI_FPS_CHANGED)
        std::fprintf(stderr, "zyta-record: the camera runs at %d fps\n", fps);
    ri.fps = fps;

    std::string error;
    sim::RecordingWriter writer;
    // If opening the writer fails, the device is closed here by hand, because the Session only
    // releases the library handle.
    if (!writer.open(o.output, ri, error, o.level)) {
        std::fprintf(stderr, "zyta-record: %s\n", error.c_str());
        TavikDI_CloseDevice(s.handle, &sel);
        return 1;
    }
    // The handlers are installed only now, so an interrupt before this point ends the program the
    // default way, before there is a file to close.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    // This thread polls for new frame pairs and stamps each with the time since the first one
    // arrived; a second thread compresses and writes them, so that a slow disk or a busy
    // machine costs queue space rather than frames.
    FrameQueue queue(kQueueFrames, std::size_t(o.width) * o.height * 3,
                     std::size_t(o.width) * o.height);
    std::string write_error;
    std::atomic<bool> write_failed{false};
    // After the first failed add_frame, the thread stops writing but keeps popping and recycling,
    // so the capture side never waits on a writer that has stopped. write_error is written only
    // here and read only after join.
    std::thread writer_thread([&] {
        while (Pending* f = queue.pop()) {
            if (!write_failed && !writer.add_frame(f->t_ms, f->color_serial, f->depth_serial,
                                                   {f->color.data(), f->color_bytes},
                                                   {f->depth.data(), f->depth_bytes}, write_error))
                write_failed = true;
            queue.recycle(f);
        }
    });
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::optional<Clock::time_point> first;
    // The serials start at -1, so the first pair always counts as new and no drop is counted
    // before it.
    int last_color = -1, last_depth = -1, taken = 0, dropped = 0;
    while (!interrupted && !write_failed) {
        auto now = Clock::now();
        // --seconds counts from before the first frame arrives, while t_ms counts from the first
        // frame.
        if (now - started > std::chrono::seconds(o.seconds)) break;
        if (o.frames && taken >= o.frames) break;
        Pending* f = queue.take_free();
        if (!f) {
            // Every buffer waits to be written: wait a little, and count what is missed.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        int color_bytes = 0, depth_bytes = 0, color_serial = -1, depth_serial = -1;
        rc = TavikDI_Get2Image(s.handle, &sel, f->color.data(), f->depth.data(), &color_bytes,
                               &depth_bytes, &color_serial, &depth_serial);
        // A pair is new when either serial changed; the same pair polled again goes back to the
        // free list.
        if (rc == TDI_OK && (color_serial != last_color || depth_serial != last_depth)) {
            if (!first) first = now;
            // The serials are 8-bit and wrap. Last 254 and now 1 give (1 - 254) & 0xFF = 3, minus
            // 1 = 2 frames skipped (255 and 0). Only the colour serial is counted.
            if (last_color >= 0) dropped += std::max(0, ((color_serial - last_color) & 0xFF) - 1);
            f->t_ms = uint32_t(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - *first).count());
            f->color_serial = uint8_t(color_serial);
            f->depth_serial = uint8_t(depth_serial);
            // The YUY2 size is fixed at 2 bytes per pixel (614400 at 640x480). For MJPG the
            // camera's reported size is used, with a negative value taken as 0.
            f->color_bytes = o.mjpg ? std::size_t(std::max(0, color_bytes))
                                    : std::size_t(o.width) * o.height * 2;
            f->depth_bytes = std::size_t(o.width / 2) * o.height * 2;
            queue.push(f);
            ++taken;
            last_color = color_serial, last_depth = depth_serial;
            continue;
        }
        queue.recycle(f);
        // TDI_NO_IMAGE_PAIR means no new pair yet, and the loop polls again after 2 ms. Any other
        // error ends the recording and keeps what was already queued.
        if (rc != TDI_OK && rc != TDI_NO_IMAGE_PAIR) {
            std::fprintf(stderr, "zyta-record: the camera stopped delivering (code %d)\n", rc);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // finish, then join: the writer thread drains every queued frame, so every pair taken reaches
    // the writer before it is closed.
    queue.finish();
    writer_thread.join();
    bool ok = !write_failed;
    std::string error_text = write_error;
    if (dropped)
        std::fprintf(stderr,
                     "zyta-record: %d frames were not recorded (their serials were skipped)\n",
                     dropped);
    TavikDI_CloseDevice(s.handle, &sel);
    std::string close_error;
    // The file is closed even after a write error or an interrupt, so the frames already written
    // are finished off in it.
    bool closed = writer.close(close_error);
    if (!ok) std::fprintf(stderr, "zyta-record: %s\n", error_text.c_str());
    if (!closed) std::fprintf(stderr, "zyta-record: %s\n", close_error.c_str());
    std::printf("%s: %zu frame%s\n", o.output.c_str(), writer.frame_count(),
                writer.frame_count() == 1 ? "" : "s");
    // An empty recording returns 1 even if the file closed without error.
    if (writer.frame_count() == 0) {
        std::fprintf(stderr, "zyta-record: no frames arrived from the camera\n");
        return 1;
    }
    return ok && closed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o = parse_options(argc, argv);
    // Only one mode runs; parse_options has already refused combining them.
    if (o.list) return list();
    if (!o.info.empty()) return info(o.info);
    if (!o.repair_from.empty()) return repair(o.repair_from, o.output);
    return record(o);
}
