// zyta-cam: the depth camera as the camera library sees it. Lists cameras, dumps a ZD table,
// streams for a while printing the measured frame rates, and saves a colour and a depth
// frame as PNG. Works on real cameras and on emulated ones (ZYTA_EMULATOR).
#include "backend/device_backend.h"
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <kovadi/kovadi.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <zyta/text_numbers.h>
#include <zyta/tools/image_files.h>
#include <zyta/tools/stream_watch.h>
#include <zyta/usb_presence.h>

namespace {

// Printed to stdout by main when parse returns -1; the exit status is then 0. The --size limits
// that parse checks (even width, at most 4096 each side) are not shown here.
const char kUsage[] =
    "usage: zyta-cam [options] COMMAND\n"
    "\n"
    "The depth camera as the camera library (libkovadi) sees it.\n"
    "\n"
    "commands:\n"
    "  list                 video input devices and, for each camera, its ids, chip family,\n"
    "                       firmware version, serial number and stream modes; for each other\n"
    "                       device, why it is no camera the library can use\n"
    "  zd                   the camera's ZD table (distance in mm for each disparity)\n"
    "  stream               stream colour and depth, printing the measured frame rates\n"
    "  snapshot             save one colour frame and one depth frame as PNG files\n"
    "\n"
    "options:\n"
    "  --device N           which camera (0 = first; default 0)\n"
    "  --table I            ZD table index for 'zd' (0: 640-wide modes, 1: 320-wide; default 0)\n"
    "  --size WxH           colour size for 'stream' and 'snapshot' (default 640x480); the\n"
    "                       depth stream is half as wide\n"
    "  --fps N              frame rate to ask for (default 30)\n"
    "  --mjpg               MJPG colour instead of YUY2\n"
    "  --seconds N          how long 'stream' runs (default 5); it stops early, failing, when\n"
    "                       the camera is unplugged or sends no new frame for 2 s\n"
    "  --output PREFIX      file name start for 'snapshot' (default 'zyta-cam'):\n"
    "                       PREFIX-color.png and PREFIX-depth.png\n"
    "  --log                let the library write log.txt in the current folder\n"
    "  -h, --help           this text\n"
    "\n"
    "With ZYTA_EMULATOR set (scene:NAME, webcam:NAME or a device description .json file) the\n"
    "emulated devices are used instead of real ones.\n";

// How long 'stream' waits for a new frame before it gives up on the camera.
constexpr std::chrono::milliseconds kQuietLimit{2000};

// Filled by parse and read by every command. Fields keep these defaults when their option is
// absent. The depth stream width is always derived as width / 2 and not stored, which is why parse
// demands an even width.
struct Options {
    std::string command;
    int device = 0;
    int table = 0;
    int width = 640, height = 480;
    int fps = 30;
    bool mjpg = false;
    int seconds = 5;
    std::string output = "zyta-cam";
    bool log = false;
};

// Gives the name of a library return code for messages. The map is a function-local static, built
// on the first call. Any code not in it, including a positive count, yields "unknown code".
const char* code_name(int code) {
    static const std::map<int, const char*> names = {
        {TDI_OK, "TDI_OK"}, {TDI_ENUM_FAILED, "TDI_ENUM_FAILED"},
        {TDI_NULL_POINTER, "TDI_NULL_POINTER"}, {TDI_BUFFER_LENGTH, "TDI_BUFFER_LENGTH"},
        {TDI_NO_OBJECT, "TDI_NO_OBJECT"}, {TDI_READ_FLASH_FAILED, "TDI_READ_FLASH_FAILED"},
        {TDI_DEVICE_INDEX, "TDI_DEVICE_INDEX"}, {TDI_NOT_SUPPORTED, "TDI_NOT_SUPPORTED"},
        {TDI_LOG_FILE, "TDI_LOG_FILE"}, {TDI_READ_REG_FAILED, "TDI_READ_REG_FAILED"},
        {TDI_WRITE_REG_FAILED, "TDI_WRITE_REG_FAILED"}, {TDI_FPS_CHANGED, "TDI_FPS_CHANGED"},
        {TDI_OPEN_FAILED, "TDI_OPEN_FAILED"}, {TDI_NOT_OPENED, "TDI_NOT_OPENED"},
        {TDI_NOT_FOUND, "TDI_NOT_FOUND"}, {TDI_NO_IMAGE, "TDI_NO_IMAGE"},
        {TDI_NO_IMAGE_PAIR, "TDI_NO_IMAGE_PAIR"}};
    auto it = names.find(code);
    return it != names.end() ? it->second : "unknown code";
}

// Prints what failed with the code's name and number, then returns 1 so callers can return it
// straight as the exit status. For example, fail("ZD table", TDI_NOT_SUPPORTED) prints "zyta-cam:
// ZD table: TDI_NOT_SUPPORTED (n)".
int fail(const char* what, int code) {
    std::fprintf(stderr, "zyta-cam: %s: %s (%d)\n", what, code_name(code), code);
    return 1;
}

// A missing value (null text, when the option is last in argv) is parsed as an empty string, so it
// fails like a non-number and the message shows ''. Both bounds are inclusive.
bool parse_int_option(const char* name, const char* text, int lo, int hi, int& out) {
    auto v = zyta::platform::parse_int(text != nullptr ? text : "");
    if (!v || *v < lo || *v > hi) {
        std::fprintf(stderr, "zyta-cam: %s takes a number from %d to %d, not '%s'\n", name, lo, hi,
                     text != nullptr ? text : "");
        return false;
    }
    out = static_cast<int>(*v);
    return true;
}

// 0 on success, 2 on bad usage, -1 for --help.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // Advances i past the value even when it is missing; next was read before the increment,
        // so it holds the value argument.
        auto take = [&](const char* name, int lo, int hi, int& out) {
            ++i;
            return parse_int_option(name, next, lo, hi, out);
        };
        if (a == "-h" || a == "--help") return -1;
        if (a == "--device") {
            if (!take("--device", 0, 28, o.device)) return 2;
        } else if (a == "--table") {
            if (!take("--table", 0, 9, o.table)) return 2;
        } else if (a == "--fps") {
            if (!take("--fps", 1, 1000, o.fps)) return 2;
        } else if (a == "--seconds") {
            if (!take("--seconds", 1, 3600, o.seconds)) return 2;
        } else if (a == "--size") {
            // Splits at the first 'x'; without one, h stays empty and the option is refused.
            // "1280x720" gives 1280 and 720, while "641x480" is refused because the depth width
            // would be 641 / 2. A width of at least 2 keeps the depth width at 1 or more.
            ++i;
            const std::string size = next != nullptr ? next : "";
            const std::size_t x = size.find('x');
            auto w = zyta::platform::parse_int(size.substr(0, x));
            auto h = x == std::string::npos ? std::nullopt : zyta::platform::parse_int(size.substr(x + 1));
            if (!w || !h || *w < 2 || *h < 1 || *w > 4096 || *h > 4096 || *w % 2 != 0) {
                std::fprintf(stderr, "zyta-cam: --size takes WIDTHxHEIGHT (even width), not '%s'\n", size.c_str());
                return 2;
            }
            o.width = static_cast<int>(*w);
            o.height = static_cast<int>(*h);
        } else if (a == "--output") {
            // Only a missing or empty value is refused, so a value that starts with '-' is taken
            // as the file name start.
            if (next == nullptr || *next == '\0') {
                std::fprintf(stderr, "zyta-cam: --output takes a file name start\n");
                return 2;
            }
            o.output = argv[++i];
        } else if (a == "--mjpg") {
            o.mjpg = true;
        } else if (a == "--log") {
            o.log = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "zyta-cam: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            std::fprintf(stderr, "zyta-cam: one command only ('%s' and '%s')\n", o.command.c_str(), a.c_str());
            return 2;
        }
    }
    // The command is checked only after the loop, so options may come before or after it.
    if (o.command.empty()) {
        std::fprintf(stderr, "zyta-cam: no command (list, zd, stream or snapshot; see --help)\n");
        return 2;
    }
    if (o.command != "list" && o.command != "zd" && o.command != "stream" && o.command != "snapshot") {
        std::fprintf(stderr, "zyta-cam: unknown command '%s' (see --help)\n", o.command.c_str());
        return 2;
    }
    return 0;
}

// A session for the tool's run.
class Session {
public:
    // TavikDI_Init's result is kept in listed_, and main treats a negative value as a failed
    // device listing. Release runs in the destructor on the same handle; copying is deleted so no
    // two objects release it.
    explicit Session(bool log) { listed_ = TavikDI_Init(&handle_, log ? 1 : 0); }
    ~Session() { TavikDI_Release(&handle_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void* handle() const { return handle_; }
    int listed() const { return listed_; }

private:
    void* handle_ = nullptr;
    int listed_ = 0;
};

// Format 1 is shown as MJPG and any other value as YUY2; for example {640, 480, 1} gives "640x480
// MJPG".
std::string mode_text(const ResolutionEntry& e) {
    return std::to_string(e.width) + "x" + std::to_string(e.height) + (e.format == 1 ? " MJPG" : " YUY2");
}

// Reads little-endian 16-bit units from the first length bytes. Units below 0x80 are kept as ASCII
// and all others become '?'. An odd trailing byte is dropped, so the bytes 41 00 42 00 give "AB".
std::string utf16_to_text(const unsigned char* bytes, int length) {
    std::string text;
    for (int i = 0; i + 1 < length; i += 2) {
        const int c = bytes[i] | bytes[i + 1] << 8;
        text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
}

// Every video input device the library lists: each camera with its ids, firmware, serial
// number and modes, each other device with why it is no camera the library can use. Runs the
// library's session directly, which knows the devices that are no cameras.
int list(const Options& o) {
    // Builds its own library object on the system backend instead of using Session, with the log
    // folder set to the current directory. A negative init result is the failure; otherwise it is
    // the count of listed devices, which may exceed the camera count.
    kovadi::CTavikDI s(kovadi::make_system_backend());
    const int listed = s.init(o.log ? 1 : 0, std::filesystem::current_path().string());
    if (listed < 0) return fail("listing the devices", listed);
    const int cameras = s.device_number();
    std::printf("%d video input device%s, %d camera%s\n", listed, listed == 1 ? "" : "s", cameras,
                cameras == 1 ? "" : "s");
    const std::vector<kovadi::ListedDeviceState> devices = s.listed_devices();
    int camera = 0;
    // camera counts only usable devices, so the camera index passed in DEVSEL can differ from the
    // device index i. With an unusable device first and a camera second, the output reads "device
    // 0: ..." and then "camera 0 (device 1)".
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string why = kovadi::unusable_reason(devices[i]);
        if (!why.empty()) {
            std::printf("device %zu: %s\n  %s\n", i, devices[i].name.c_str(), why.c_str());
            continue;
        }
        DEVSEL d{camera};
        CAMINFO info{};
        if (int rc = s.get_device_info(&d, &info); rc != TDI_OK) return fail("device info", rc);
        std::printf("camera %d (device %zu): %s\n", camera++, i, info.device_name);
        std::printf("  vendor id 0x%04x, product id 0x%04x, chip id 0x%02x (%s)\n", info.vendor_id,
                    info.product_id, info.chip_id, info.chip_family_name);
        // A firmware or serial-number failure is not fatal: the code's name is printed in place of
        // the value. length is written by each call, and the serial text uses the value left by
        // get_serial_number.
        char version[256] = "";
        unsigned char serial[128];
        int length = 0;
        const int fw = s.get_fw_version(&d, version, sizeof version, &length);
        std::printf("  firmware %s", fw == TDI_OK ? version : code_name(fw));
        const int sn = s.get_serial_number(&d, serial, sizeof serial, &length);
        std::printf(", serial number %s\n",
                    sn == TDI_OK ? utf16_to_text(serial, length).c_str() : code_name(sn));
        ResolutionEntry color[64], depth[16];
        // The return value packs both counts: colour modes sit above the low 8 bits and depth
        // modes in the low byte. For example 0x0302 means 3 colour modes and 2 depth modes.
        const int counts = s.get_device_resolution_list(&d, 64, color, 16, depth);
        for (int pin = 0; pin < 2; ++pin) {
            const int n = pin == 0 ? counts >> 8 : counts & 0xFF;
            std::printf("  %s modes:", pin == 0 ? "colour" : "depth");
            for (int k = 0; k < n; ++k)
                std::printf("%s %s", k ? "," : "", mode_text(pin == 0 ? color[k] : depth[k]).c_str());
            std::printf("%s\n", n == 0 ? " none" : "");
        }
    }
    return 0;
}

// Reads 256 two-byte entries, high byte first, and prints them 8 per row, each row labelled with
// its first disparity. The bytes 0x01, 0x2C for disparity i print as 300.
int dump_zd(const Session& s, const Options& o) {
    DEVSEL d{o.device};
    unsigned char table[512];
    int length = 0;
    if (int rc = TavikDI_GetZDTable(s.handle(), &d, table, 512, &length, o.table); rc != TDI_OK)
        return fail("ZD table", rc);
    std::printf("ZD table %d (disparity: distance in mm)\n", o.table);
    for (int row = 0; row < 256; row += 8) {
        std::printf("%3d:", row);
        for (int i = row; i < row + 8; ++i) std::printf(" %6d", table[2 * i] * 256 + table[2 * i + 1]);
        std::printf("\n");
    }
    return 0;
}

// Asks for depth at half the colour width and the same height. fps is both input and output:
// TDI_FPS_CHANGED only reports the rate actually used, and the function still returns 0.
// TDI_OPEN_FAILED gets its own message naming the requested mode pair.
int open_streams(const Session& s, const Options& o) {
    DEVSEL d{o.device};
    int fps = o.fps;
    const int rc = TavikDI_OpenDevice2(s.handle(), &d, o.width, o.height, o.mjpg, o.width / 2,
                                       o.height, true, nullptr, &fps, 0);
    if (rc == TDI_FPS_CHANGED) {
        std::printf("the camera runs at %d fps (asked for %d)\n", fps, o.fps);
    } else if (rc == TDI_OPEN_FAILED) {
        std::fprintf(stderr, "zyta-cam: the camera cannot stream %dx%d%s with %dx%d depth (see 'zyta-cam list')\n",
                     o.width, o.height, o.mjpg ? " MJPG" : "", o.width / 2, o.height);
        return 1;
    } else if (rc != TDI_OK) {
        return fail("opening the streams", rc);
    }
    return 0;
}

// The buffers are sized before any read: colour at 3 bytes per pixel and depth at one byte per
// colour pixel. Both serials start at -1 so that the first frame read differs from them.
struct Frames {
    std::vector<unsigned char> color, depth;
    int color_bytes = 0, depth_bytes = 0, color_serial = -1, depth_serial = -1;
    explicit Frames(const Options& o)
        : color(static_cast<std::size_t>(o.width) * o.height * 3),
          depth(static_cast<std::size_t>(o.width) * o.height) {}
    // Fills both buffers and stores the byte counts and frame serials in the members. The
    // library's return code is passed back unchanged.
    int read(const Session& s, const Options& o) {
        DEVSEL d{o.device};
        return TavikDI_Get2Image(s.handle(), &d, color.data(), depth.data(), &color_bytes,
                                 &depth_bytes, &color_serial, &depth_serial);
    }
};

// Whether the camera is still on the USB bus (or, emulated, still plugged in).
bool camera_present(uint16_t vendor_id, uint16_t product_id) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "USB\\VID_%04X&PID_%04X\\", vendor_id, product_id);
    for (const std::string& id : zyta::platform::usb::list_instance_ids())
        if (id.rfind(prefix, 0) == 0) return true;
    return false;
}

int stream(const Session& s, const Options& o) {
    DEVSEL d{o.device};
    CAMINFO info{};
    // The device info is read before opening only to get the vendor and product ids that the
    // presence check needs.
    if (int rc = TavikDI_GetDeviceInfo(s.handle(), &d, &info); rc != TDI_OK)
        return fail("device info", rc);
    if (int rc = open_streams(s, o); rc != 0) return rc;
    Frames frames(o);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    zyta::tools::StreamWatch watch(start, kQuietLimit);
    auto second_start = start;
    int last_color = -1, last_depth = -1, color_count = 0, depth_count = 0, total = 0;
    std::printf("streaming %dx%d%s colour and %dx%d depth for %d s\n", o.width, o.height,
                o.mjpg ? " MJPG" : "", o.width / 2, o.height, o.seconds);
    // The rates of the frames counted since `second_start`, and the serials last seen.
    auto print_rates = [&](Clock::time_point now) {
        const double span = std::chrono::duration<double>(now - second_start).count();
        std::printf("%5.1f s: colour %5.1f fps, depth %5.1f fps (serials %d/%d)\n",
                    std::chrono::duration<double>(now - start).count(), color_count / span,
                    depth_count / span, last_color, last_depth);
        std::fflush(stdout);
        total += color_count;
        color_count = depth_count = 0;
        second_start = now;
    };
    std::optional<std::string> problem;
    auto now = start;
    while (now - start < std::chrono::seconds(o.seconds)) {
        const int rc = frames.read(s, o);
        now = Clock::now();
        if (rc == TDI_OK) {
            // A frame counts as new only when its serial differs from the last one seen, so
            // repeated reads of the same pair are not counted twice.
            const bool new_color = frames.color_serial != last_color;
            const bool new_depth = frames.depth_serial != last_depth;
            color_count += new_color;
            depth_count += new_depth;
            if (new_color || new_depth) watch.new_frame(now);
            last_color = frames.color_serial;
            last_depth = frames.depth_serial;
        } else if (last_color >= 0) {
            watch.stream_ended(); // the rings are emptied when a stream ends
        }
        if (now - second_start >= std::chrono::seconds(1)) print_rates(now);
        // The watch is given a presence callback so it can tell an unplugged camera from one that
        // has simply gone quiet. The loop stops on the first problem it reports.
        problem = watch.check(now, [&] { return camera_present(info.vendor_id, info.product_id); });
        if (problem) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last second, often cut short by the end of the run.
    if (now - second_start >= std::chrono::milliseconds(100) || color_count > 0) print_rates(now);
    // The device is closed before any outcome is reported, so it is closed on every path after a
    // successful open.
    TavikDI_CloseDevice(s.handle(), &d);
    if (problem) {
        std::fprintf(stderr, "zyta-cam: %s\n", problem->c_str());
        return 1;
    }
    if (total == 0) {
        std::fprintf(stderr, "zyta-cam: no frames arrived\n");
        return 1;
    }
    return 0;
}

// Polls every 5 ms for up to 5 s until a read succeeds. rc keeps the last read's code, and that
// code is reported when the deadline passes.
int snapshot(const Session& s, const Options& o) {
    if (int rc = open_streams(s, o); rc != 0) return rc;
    Frames frames(o);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int rc = TDI_NO_IMAGE_PAIR;
    while ((rc = frames.read(s, o)) != TDI_OK && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    DEVSEL d{o.device};
    TavikDI_CloseDevice(s.handle(), &d);
    if (rc != TDI_OK) return fail("no frame pair within 5 s", rc);

    // Depth: one disparity byte per colour pixel, stretched so that the nearest is white.
    const std::size_t pixels = static_cast<std::size_t>(o.width) * o.height;
    // Copies the first width*height depth bytes and scales them by the largest value. top is at
    // least 1, so an all-zero frame does not divide by zero. With top 64, a value of 32 becomes
    // 127 and 64 becomes 255.
    std::vector<uint8_t> grey(frames.depth.begin(), frames.depth.begin() + static_cast<long>(pixels));
    const int top = std::max<int>(1, *std::max_element(grey.begin(), grey.end()));
    for (uint8_t& v : grey) v = static_cast<uint8_t>(v * 255 / top);

    const std::string color_file = o.output + "-color.png", depth_file = o.output + "-depth.png";
    const zyta::tools::PixelView color{o.width, o.height, 3, frames.color.data(), 0, true};
    const zyta::tools::PixelView depth{o.width, o.height, 1, grey.data(), 0, false};
    // Writes the colour file and then the depth file, stopping at the first failure with the
    // writer's error text. If the depth write fails, the colour file is already on disk.
    for (const auto& [file, image] : {std::pair{color_file, color}, std::pair{depth_file, depth}}) {
        std::string error;
        if (!zyta::tools::write_png(file, image, error)) {
            std::fprintf(stderr, "zyta-cam: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("saved %s and %s (serials %d/%d; depth: disparity, nearest white, up to %d)\n",
                color_file.c_str(), depth_file.c_str(), frames.color_serial, frames.depth_serial, top);
    return 0;
}

}  // namespace

// list runs before any Session is made because it creates its own library object. Every other
// command first checks the device index against the camera count. snapshot is the fallback because
// parse accepts only four commands.
int main(int argc, char** argv) {
    Options o;
    const int parsed = parse(argc, argv, o);
    if (parsed == -1) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parsed != 0) return parsed;

    if (o.command == "list") return list(o);
    Session s(o.log);
    if (s.listed() < 0) return fail("listing the devices", s.listed());
    const int cameras = TavikDI_GetDeviceNumber(s.handle());
    if (o.device >= cameras) {
        std::fprintf(stderr, "zyta-cam: no camera %d (%d camera%s found)\n", o.device, cameras,
                     cameras == 1 ? "" : "s");
        return 1;
    }
    if (o.command == "zd") return dump_zd(s, o);
    if (o.command == "stream") return stream(s, o);
    return snapshot(s, o);
}
