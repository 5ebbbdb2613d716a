// zyta-view: runs the depth-camera library end to end (real camera, or the emulated one with
// ZYTA_EMULATOR) and shows that it works: frame rate, frame counter and what the depth tracker
// sees (near mode, peaks, pushes, gestures) and the hands the hand detection follows while
// streaming, then the view image with the hands drawn, a depth-coloured picture, the disparity
// map, the tracker's small image and the last detection pass's debug picture as PNG files.
#include "debug_canvas.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zyta/diagnostics.h>
#include <zyta/message_queue.h>
#include <zyta/text_numbers.h>
#include <zyta/tools/image_files.h>
#include <zyta/tools/stream_watch.h>
#include <zytacam/zytacam.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kUsage[] =
    "usage: zyta-view [--seconds N] [--fps N] [--size 320x240|640x480] [--range NEAR,FAR]\n"
    "                 [--no-hands] [--debug] [--out DIR]\n"
    "\n"
    "Starts the depth camera through the hand-tracking library, prints the frame rate (new\n"
    "frames received in that second), the frame counter and the depth tracker's state every\n"
    "second for N seconds (default 5), and each push and gesture the tracker reports as it\n"
    "happens (near mode starts at the 200th frame, about 8 s in at 30 fps). It runs the hand\n"
    "detection on every new frame and prints, every second, the hands it follows (type,\n"
    "centre in detection-image pixels, depth, consecutive passes that found it), and the\n"
    "side-in and circle gestures as they arrive. Then it saves into DIR (default .):\n"
    "  view.png        the view image, the hands outlined (green open, red closed)\n"
    "  depth.png       the view's distances in false colour (red near, blue far)\n"
    "  disparity.png   the 8-bit disparity map (0 no data, 1 rejected)\n"
    "  small.png       the depth tracker's 80 x 60 small image of the nearest object\n"
    "  debug.png       the last detection pass as the hand detection draws it: its image,\n"
    "                  search regions and found rectangles, and the trail of hand centres\n"
    "\n"
    "--fps        frame rate to ask the camera for (default 30)\n"
    "--size       colour mode (default 320x240)\n"
    "--range      depth window in millimetres (default 500,2000)\n"
    "--no-hands   do not run the hand detection\n"
    "--debug      print each detection pass's report as the library draws it\n"
    "\n"
    "It stops, failing, when the camera is unplugged or sends no new frame for 3 s.\n"
    "\n"
    "Without a camera, set ZYTA_EMULATOR=scene:hand-wave to use the emulated one (scenes\n"
    "push, swipe-left, swipe-right and hand-circle show the tracker's pushes and gestures).\n";

// The message id the library posts to the host queue for each frame; main waits on it to pace its
// loop.
constexpr UINT kNewFrame = 1026;
// How long without a new frame before the camera counts as stalled: longer than the library's
// start (half a second, then 30 warm-up reads of 33 ms that count no frame).
constexpr std::chrono::milliseconds kQuietLimit{3000};
// The message id both gesture callbacks post to the gestures queue, with the gesture bit in lParam
// and a repeat count in wParam, as printed below.
constexpr UINT kGesture = 2050;
// The bits the tracker is asked for: 0x01 to 0x08 are the swipes, and 0x40 and 0x80 the circles,
// as gesture_name names them.
constexpr int kTrackerGestures = 0x0F | 0xC0;
// The three side-in bits, requested only when hand detection runs.
constexpr int kSideInGestures = 0x400 | 0x800 | 0x1000;
// Set by the SIGINT and SIGTERM handlers. Both loops in main test it, so Ctrl-C ends streaming and
// the pictures are still saved.
std::atomic<bool> interrupted{false};

// Names one gesture bit; a value with several bits set, or any other value, falls to the generic
// name.
const char* gesture_name(LPARAM bit) {
    switch (bit) {
    case 0x01:
        return "swipe toward larger x";
    case 0x02:
        return "swipe toward smaller x";
    case 0x04:
        return "swipe up";
    case 0x08:
        return "swipe down";
    case 0x40:
        return "circle, clockwise";
    case 0x80:
        return "circle, counter-clockwise";
    case 0x400:
        return "side-in at the right";
    case 0x800:
        return "side-in at the left";
    case 0x1000:
        return "side-in at the top";
    default:
        return "gesture";
    }
}

// The depth library says on its debug output which ZD table (its distances per disparity) it
// uses: the camera's own, or its built-in one when the camera's flash cannot be read, with
// which distances may be off. The newest such line, without the library's name.
std::mutex zd_table_mutex;
std::string zd_table_line;

// Keeps only lines that start with the library prefix followed by "ZD table", with the prefix
// removed, so "Zytacam_CAM: ZD table ..." is stored as "ZD table ...". Each newer line replaces
// the last.
void keep_zd_table_line(const char* line, void*) {
    constexpr std::string_view kPrefix = "Zytacam_CAM: ";
    const std::string_view text(line);
    if (!text.starts_with("Zytacam_CAM: ZD table")) return;
    std::lock_guard lock(zd_table_mutex);
    zd_table_line = text.substr(kPrefix.size());
}

// Returns a fixed note when no ZD table line has arrived.
std::string zd_table_in_use() {
    std::lock_guard lock(zd_table_mutex);
    return zd_table_line.empty() ? "ZD table: not reported" : zd_table_line;
}

// Reads slot i of the float array as a 32-bit integer through memcpy, which copies the bits
// without the aliasing of a pointer cast; some slots of the peak array carry integer words.
int32_t peak_word(const float* peak, int i) {
    int32_t v;
    std::memcpy(&v, peak + i, sizeof v);
    return v;
}

// Reads the peaks once per frame, as a host would: returns how many points are tracked and
// prints a push as it is handed out.
int read_peaks(double seconds) {
    float peak[39] = {};
    const int count = ZYTA_GetPeakPos(peak);
    // Words 14 and 15, one per point k, are checked only when the call returns 1. A word of 4 is
    // printed as a push, with the start position from slots 3k to 3k+2; for point 1 these are
    // slots 3, 4 and 5.
    for (int k = 0; k < 2 && count == 1; ++k) {
        if (peak_word(peak, 14 + k) == 4)
            std::printf("%6.1f s  push of point %d (started at %.0f, %.0f, %.0f mm)\n", seconds, k,
                        double(peak[3 * k]), double(peak[3 * k + 1]), double(peak[3 * k + 2]));
    }
    return count;
}

// The defaults match the usage text; parse overwrites only what is given.
struct Options {
    int seconds = 5;
    int fps = 30;
    int width = 320, height = 240;
    int near_mm = 500, far_mm = 2000;
    bool hands = true;
    bool debug = false;
    fs::path out = ".";
};

// Splits at the first separator, and both sides must be whole numbers from 0 to 100000. a and b
// change only on success: "640x480" gives 640 and 480, while "640" is refused.
bool parse_pair(const std::string& text, char separator, int& a, int& b) {
    const auto at = text.find(separator);
    if (at == std::string::npos) return false;
    auto x = zyta::platform::parse_int(text.substr(0, at));
    auto y = zyta::platform::parse_int(text.substr(at + 1));
    if (!x || !y || *x < 0 || *y < 0 || *x > 100000 || *y > 100000) return false;
    a = int(*x);
    b = int(*y);
    return true;
}

bool parse(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // On a missing value this sets error and returns an empty string. The branch may then
        // replace error with its own message, and the check after the branches returns false if
        // error is still set, as it is for --out.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return {};
            }
            return argv[++i];
        };
        if (arg == "--seconds" || arg == "--fps") {
            const std::string v = value();
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 1 || *n > 3600) {
                error = arg + ": '" + v + "' is not a number from 1 to 3600";
                return false;
            }
            (arg == "--seconds" ? o.seconds : o.fps) = int(*n);
        } else if (arg == "--size") {
            const std::string v = value();
            if (!parse_pair(v, 'x', o.width, o.height) ||
                !((o.width == 320 && o.height == 240) || (o.width == 640 && o.height == 480))) {
                error = "--size: '" + v + "' is not 320x240 or 640x480";
                return false;
            }
        } else if (arg == "--range") {
            const std::string v = value();
            if (!parse_pair(v, ',', o.near_mm, o.far_mm) || o.near_mm >= o.far_mm) {
                error = "--range: '" + v + "' is not NEAR,FAR in millimetres with NEAR < FAR";
                return false;
            }
        } else if (arg == "--no-hands") {
            o.hands = false;
        } else if (arg == "--debug") {
            o.debug = true;
        } else if (arg == "--out") {
            o.out = value();
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
        if (!error.empty()) return false;
    }
    return true;
}

// Writes one PNG, reporting a failure on standard error or the saved path on standard output.
bool save(const fs::path& file, const zyta::tools::PixelView& view) {
    std::string error;
    if (!zyta::tools::write_png(file.string(), view, error)) {
        std::fprintf(stderr, "zyta-view: %s\n", error.c_str());
        return false;
    }
    std::printf("saved %s\n", file.c_str());
    return true;
}

// One line per hand the detection follows, or "no hand".
std::string describe_hands(const ZytaHandObject (&hands)[2]) {
    std::string text;
    char line[160];
    for (int i = 0; i < 2; ++i) {
        const ZytaHandObject& h = hands[i];
        if (!h.valid) continue;
        std::snprintf(line, sizeof line, "%s       hand %d: %s at %d,%d, %d mm, found %d times",
                      text.empty() ? "" : "\n", i, h.type == 1 ? "closed" : "open", h.centre_x,
                      h.centre_y, h.depth, h.hits);
        text += line;
    }
    return text.empty() ? "       no hand" : text;
}

// Outlines a rectangle of the 320 x 240 detection image, two pixels wide, on a view image of
// any size (rows bottom-up, as the library hands them out).
void outline(std::vector<unsigned char>& bgr, int width, int height, const RECT& r,
             const unsigned char colour[3]) {
    // Scales the rectangle from detection-image pixels to the view's size and clamps it inside the
    // picture, with right and bottom of r exclusive. E.g. at 640 x 480, left 10 and right 20
    // become columns 20 to 39. A right or bottom below its left or top is raised to meet it, so at
    // least one pixel is drawn.
    const double sx = width / 320.0, sy = height / 240.0;
    const int left = std::clamp(int(r.left * sx), 0, width - 1);
    const int right = std::clamp(int(r.right * sx) - 1, left, width - 1);
    const int top = std::clamp(int(r.top * sy), 0, height - 1);
    const int bottom = std::clamp(int(r.bottom * sy) - 1, top, height - 1);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            // Only pixels within two of an edge are painted, which gives the outline its two-pixel
            // width.
            const bool edge = x - left < 2 || right - x < 2 || y - top < 2 || bottom - y < 2;
            if (!edge) continue;
            // y counts from the top, but the buffer's rows run bottom-up, so the row index is
            // flipped.
            const std::size_t row = std::size_t(height - 1 - y);
            std::memcpy(&bgr[(row * std::size_t(width) + std::size_t(x)) * 3], colour, 3);
        }
}

// Saves the view, disparity, depth, small and debug pictures in that order. A failed write clears
// ok but the rest are still tried, while a missing view or disparity image returns at once. The
// camera must still be running.
bool save_images(const Options& o, const ZytaHandObject (&hands)[2],
                 const zyta::tools::DebugCanvas& canvas) {
    std::error_code ec;
    fs::create_directories(o.out, ec);
    // One block serves every GetImage call: a 40-byte header, which the pixels follow, plus 640 x
    // 480 x 3 bytes for the largest colour mode.
    std::vector<unsigned char> block(921640);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    bool ok = true;
    if (ZYTA_GetImage(header, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) {
        std::fprintf(stderr, "zyta-view: no view image (the camera is not running)\n");
        return false;
    }
    {
        const int w = header->biWidth, h = std::abs(header->biHeight);
        // Copies the w x h x 3 pixels that follow the 40-byte header, so the outlines are drawn on
        // the copy.
        std::vector<unsigned char> view(block.begin() + 40,
                                        block.begin() + 40 + std::ptrdiff_t(w) * h * 3);
        static constexpr unsigned char kOpen[3] = {0, 220, 0}, kClosed[3] = {0, 0, 230};
        for (const ZytaHandObject& hand : hands)
            if (hand.valid) outline(view, w, h, hand.rect, hand.type == 1 ? kClosed : kOpen);
        ok &= save(o.out / "view.png", {w, h, 3, view.data(), 0, true});
    }

    std::vector<unsigned char> disparity(320 * 240);
    if (ZYTA_GetImage(header, 6, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1)
        return false;
    const int w = header->biWidth, h = header->biHeight;
    std::memcpy(disparity.data(), block.data() + 40, std::size_t(w) * std::size_t(h));
    ok &= save(o.out / "disparity.png", {w, h, 1, disparity.data(), 0, false});

    int zd[256];
    // The ZD table gives a distance for each disparity. Its index follows the colour mode: 0 for
    // 640 wide, 1 otherwise.
    ZYTA_LoadZDTable(zd, o.width == 640 ? 0 : 1);
    std::vector<unsigned char> coloured(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        // Disparities 0 and 1 (no data and rejected) are given distance 0 instead of a table
        // lookup.
        const int d = disparity[i];
        zyta::tools::false_colour(d <= 1 ? 0 : zd[d], o.near_mm, o.far_mm, &coloured[i * 3]);
    }
    ok &= save(o.out / "depth.png", {w, h, 3, coloured.data(), 0, false});

    int sw = 0, sh = 0;
    // The small image is saved only when the library hands one out.
    if (const unsigned char* small = ZYTA_GetSmallImage(&sw, &sh))
        ok &= save(o.out / "small.png", {sw, sh, 1, small, 0, false});
    // The debug picture is saved only once a detection image has been drawn into it, so an
    // all-white canvas is never written.
    if (canvas.drawn()) {
        const std::vector<uint8_t> debug = canvas.picture();
        ok &= save(o.out / "debug.png",
                   {zyta::tools::DebugCanvas::kWidth, zyta::tools::DebugCanvas::kHeight, 3,
                    debug.data(), 0, false});
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parse(argc, argv, o, error)) {
        std::fprintf(stderr, "zyta-view: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    }
    // The handlers only set the flag; the loop notices it at its next wait, within about 50 ms.
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::signal(SIGTERM, [](int) { interrupted = true; });

    std::printf("camera plugged in: %s\n", ZYTA_IsCameraConnected() ? "yes" : "no");
    // Installed before InitZytaCam, so a ZD table line printed during start-up is kept for the
    // line printed after it.
    zyta::platform::set_debug_handler(&keep_zd_table_line, nullptr);
    zyta::platform::MessageQueue host;
    // Frame messages go to the host queue as kNewFrame. On failure, ExitZytaCam is still called
    // before exiting.
    if (InitZytaCam(host.hwnd(), kNewFrame, -1, o.fps, nullptr, nullptr, nullptr) != 1) {
        std::fprintf(stderr, "zyta-view: no usable depth camera (connect one, or set "
                             "ZYTA_EMULATOR=scene:hand-wave)\n");
        ExitZytaCam();
        return 1;
    }
    char text[256];
    ZYTA_GetFWVersion(text);
    std::printf("firmware %s, ", text);
    ZYTA_GetSN(text);
    std::printf("serial %s, ", text);
    ZYTA_GetPID(text);
    std::printf("product id %s\n", text);
    if (o.width != 320) ZYTA_SetResolution(0, o.width, o.height);
    std::printf("%s\n", zd_table_in_use().c_str());
    ZYTA_SetDepthRange(o.near_mm, o.far_mm);
    ZYTA_EnableDepthLog(true);
    ZYTA_EnableCheckBlackout(true); // for "dark scene"
    zyta::platform::MessageQueue gestures;
    ZYTA_SetGestureCallback(gestures.hwnd(), kGesture, kTrackerGestures);
    zyta::tools::DebugCanvas canvas;
    std::mutex print_mutex; // the pass reports come from the detection thread
    if (o.hands) {
        ZYTA_SetSideInGestureCallback(gestures.hwnd(), kGesture, kSideInGestures);
        // The canvas is attached before the camera starts, so the first detection pass already
        // paints into it.
        ZYTA_SetDebugWnd(canvas.window());
        if (o.debug)
            canvas.on_text([&](const std::string& text) {
                std::lock_guard lock(print_mutex);
                std::printf("  pass: %s\n", text.c_str());
            });
    }
    // Zeroed so that, before any detection pass, both entries read as not valid and "no hand" is
    // printed.
    ZytaHandObject hands[2]{};
    if (ZYTA_StartCam(0) != 1) {
        ExitZytaCam();
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    auto since_start = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Told of each new frame; check returns a message on a stall or a failed connection test, and
    // that message ends both loops.
    zyta::tools::StreamWatch watch(start, kQuietLimit);
    std::optional<std::string> problem;
    int last_counter = 0;
    // Each second ends at start plus s seconds, not one second after the last, so slow iterations
    // do not push later seconds back.
    for (int s = 1; s <= o.seconds && !interrupted && !problem; ++s) {
        const auto end = start + s * 1s;
        int messages = 0, peaks = 0, frames = 0;
        bool near = false;
        while (std::chrono::steady_clock::now() < end && !interrupted && !problem) {
            // Waits at most 50 ms, so gestures, the frame counter and the stall check are polled
            // even when no message comes.
            if (host.wait_for(kNewFrame, 50ms)) ++messages;
            for (const auto& g : gestures.drain()) {
                std::lock_guard lock(print_mutex);
                std::printf("%6.1f s  %s (lParam 0x%02lx, repeat %lu)\n", since_start(),
                            gesture_name(g.lparam), static_cast<unsigned long>(g.lparam),
                            static_cast<unsigned long>(g.wparam));
            }
            // New frames are counted by the library's frame counter (1 to 20000, then on from
            // 1001): a message also comes for a frame the camera sent again.
            int counter = 0;
            ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, nullptr);
            if (counter != last_counter) {
                // After the wrap from 20000 to 1001, e.g. last 19998 and now 1002, this counts 2 +
                // 2 = 4 frames: 19999, 20000, 1001 and 1002.
                frames += counter > last_counter ? counter - last_counter
                                                 : 20000 - last_counter + counter - 1000;
                last_counter = counter;
                watch.new_frame(std::chrono::steady_clock::now());
                // The status line shows the largest count of tracked points seen this second.
                peaks = std::max(peaks, read_peaks(since_start()));
                near = near || ZYTA_IsNearObject() != 0;
                if (o.hands) {
                    // The pass started on the last frame has had a frame's time to finish.
                    ZYTA_GetHandObjects(hands);
                    ZYTA_DoHandDetect();
                }
            }
            problem = watch.check(std::chrono::steady_clock::now(),
                                  [] { return ZYTA_IsCameraConnected() != 0; });
        }
        int blackout = 0;
        // The last argument receives the blackout state, which is reported as a dark scene only
        // when frames arrived this second.
        ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &blackout);
        // The rate and what is in view, from the frames of this second only: nothing is shown
        // again from before the camera stopped.
        std::lock_guard lock(print_mutex);
        std::printf("%3d s  frame counter %6d  received %2d fps  messages %3d  peaks %d%s%s", s,
                    last_counter, frames, messages, peaks, near ? "  near" : "",
                    frames > 0 && blackout ? "  dark scene" : "");
        // The object's rectangle is asked for and printed only when this second had frames.
        RECT object{};
        if (frames > 0 && ZYTA_GetObject(&object, 1) == 1)
            std::printf("  object %d,%d-%d,%d", object.left, object.top, object.right,
                        object.bottom);
        std::printf("\n");
        if (o.hands) {
            if (frames == 0) hands[0].valid = hands[1].valid = 0; // nothing stale
            std::printf("%s\n", describe_hands(hands).c_str());
        }
        std::fflush(stdout);
    }
    // On a stall or unplug no pictures are saved; the canvas is detached before the camera is
    // stopped and closed.
    if (problem) {
        std::fprintf(stderr, "zyta-view: %s\n", problem->c_str());
        ZYTA_SetDebugWnd(nullptr);
        ZYTA_StopCam(0);
        ExitZytaCam();
        return 1;
    }
    ZYTA_SetDebugWnd(nullptr);
    // Saved while the camera still runs, because save_images needs the view image. The hands are
    // the last ones read, or cleared if the last second had no frames.
    const bool saved = save_images(o, hands, canvas);
    ZYTA_StopCam(0);
    ExitZytaCam();
    return saved ? 0 : 1;
}
