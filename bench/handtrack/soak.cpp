// Soak run of the depth library with hand detection: an emulated camera playing a scene with a
// moving hand at a high frame rate, driven as the controller drives it (on every new-frame
// message ZYTA_GetHandObjects, ZYTA_DoHandDetect, and the frame counter through ZYTA_GetImage),
// for a million frames by default. Every 50,000 frames it prints the rate, resident memory,
// threads and open descriptors, how often a hand was valid and the frame counter's wraps. It
// fails (exit 1) when memory grows by more than 1 % over the second half, when threads or
// descriptors change, when the frame counter goes backwards other than at its wrap (20000 to
// 1001) or when the camera goes quiet.
// The emulator delivers at full rate only what fits its frame cache (a loop of 150 frames or so);
// the default scene, soak-hand.json beside this file, is a hand moving to and fro every 150 ms.
//   build/bench/handtrack_soak [--frames N] [--fps F] [--source SCENE]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <zyta/message_queue.h>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned kCounterWrap = 20000; // the library's frame counter runs 1..20000, then 1001..
constexpr unsigned kCounterRestart = 1001;
constexpr long kReportEvery = 50000;

struct Figures {
    long rss_kb = 0;
    int threads = 0;
    int descriptors = 0;
};

int count_entries(const char* folder) {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

Figures figures() {
    Figures f;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) f.rss_kb = std::strtol(line.c_str() + 6, nullptr, 10);
    f.threads = count_entries("/proc/self/task");
    f.descriptors = count_entries("/proc/self/fd") - 1; // less the listing's own
    return f;
}

// Detection passes, counted by their reports to a debug window (the other texts are a skipped
// call's "Critical" and "ROI Error"). Called on the detection worker's thread.
std::atomic<long> g_passes{0};

void count_pass(ZytaDebugWindow*, const char* text, uint32_t, const RECT*) {
    if (text != nullptr && text[0] >= '0' && text[0] <= '9') ++g_passes;
}

// The engine's pass counter runs 1..19999, then again from 101.
long pass_counter_wraps(long passes) {
    return passes < 19999 ? 0 : 1 + (passes - 19999) / (19999 - 101 + 1);
}

int usage(const char* message) {
    if (message != nullptr) std::fprintf(stderr, "handtrack_soak: %s\n", message);
    std::fprintf(
        message != nullptr ? stderr : stdout,
        "Usage: handtrack_soak [--frames N] [--fps F] [--source SCENE]\n"
        "Drives the depth library with hand detection on an emulated camera for N frames\n"
        "(default 1000000) at F frames per second (default 1000, at most 1000) playing\n"
        "SCENE (builtin:NAME, file:PATH.json or recording:PATH; default a hand moving\n"
        "to and fro every 150 ms) and checks that memory, threads and descriptors stay flat\n"
        "and the frame counter wraps cleanly.\n");
    return message != nullptr ? 2 : 0;
}

} // namespace

int main(int argc, char** argv) {
    long frames = 1000000;
    int fps = 1000;
    std::string scene = "file:" ZYTA_SOAK_SCENE;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") return usage(nullptr);
        if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
        const char* v = argv[++i];
        char* end = nullptr;
        if (a == "--frames") {
            frames = std::strtol(v, &end, 10);
            if (*end != '\0' || frames <= 0) return usage("--frames takes a positive number");
        } else if (a == "--fps") {
            fps = int(std::strtol(v, &end, 10));
            if (*end != '\0' || fps < 1 || fps > 1000) return usage("--fps takes 1 to 1000");
        } else if (a == "--source") {
            scene = v;
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }

    const fs::path description =
        fs::temp_directory_path() / ("handtrack-soak-" + std::to_string(getpid()) + ".json");
    std::ofstream(description) << R"({"devices": [{"kind": "depth-camera", "scene": ")" << scene
                               << R"(", "fps": )" << fps << "}]}";
    setenv("ZYTA_EMULATOR", description.c_str(), 1);
    zyta::sim::reload_emulated_devices();
    std::error_code ec;
    fs::remove(description, ec);

    const Figures at_start = figures(); // before the library and the emulator start threads
    zyta::platform::MessageQueue host;
    if (InitZytaCam(host.hwnd(), 1026, -1, fps, nullptr, nullptr, nullptr) != 1) {
        std::fprintf(stderr, "handtrack_soak: the emulated camera did not open (%s)\n",
                     scene.c_str());
        return 1;
    }
    ZYTA_SetDepthRange(500, 2000);
    ZytaDebugWindow debug_window{};
    debug_window.draw_text = count_pass;
    ZYTA_SetDebugWnd(&debug_window);
    ZYTA_StartCam(0);

    unsigned char hands[2 * sizeof(ZytaHandObject)];
    long done = 0, reported = 0, messages = 0, block_messages = 0, with_hand = 0, block_hand = 0;
    long wraps = 0, backwards = 0, repeats = 0;
    int previous = 0;
    bool quiet = false;
    Figures first{};
    Figures last{};
    double min_hand = 100, max_hand = 0;
    const auto start = std::chrono::steady_clock::now();
    auto block_start = start;
    std::printf("start: resident %ld kB, %d threads, %d descriptors\n", at_start.rss_kb,
                at_start.threads, at_start.descriptors);
    while (done < frames) {
        // The first frame comes after the library's warm-up reads.
        const auto m = host.wait_for(1026, done == 0 ? 20s : 2s);
        if (!m) {
            std::fprintf(stderr, "handtrack_soak: the camera went quiet after %ld frames\n", done);
            quiet = true;
            break;
        }
        if (m->lparam != 1) continue;
        ZYTA_GetHandObjects(hands);
        ZYTA_DoHandDetect();
        int counter = 0;
        ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, nullptr);
        // Frames the library read, by its counter (a message also comes for a repeated frame).
        long fresh = 0;
        if (counter == previous) {
            ++repeats;
        } else if (counter > previous && unsigned(counter) <= kCounterWrap) {
            fresh = counter - previous;
        } else if (counter<previous&& unsigned(previous) + 64> kCounterWrap &&
                   unsigned(counter) >= kCounterRestart &&
                   unsigned(counter) < kCounterRestart + 64) {
            ++wraps;
            fresh = long(kCounterWrap) - previous + counter - long(kCounterRestart) + 1;
        } else {
            ++backwards;
            std::fprintf(stderr, "frame counter went from %d to %d\n", previous, counter);
        }
        previous = counter;
        ZytaHandObject first_hand;
        std::memcpy(&first_hand, hands, sizeof first_hand);
        ++messages, ++block_messages;
        if (first_hand.valid == 1) ++with_hand, ++block_hand;
        const long before = done;
        done += fresh;
        if (done / kReportEvery != before / kReportEvery || done >= frames) {
            const auto now = std::chrono::steady_clock::now();
            const double block_s = std::chrono::duration<double>(now - block_start).count();
            const long block = done - reported;
            reported = done;
            const double hand_percent = 100.0 * double(block_hand) / double(block_messages);
            min_hand = std::min(min_hand, hand_percent);
            max_hand = std::max(max_hand, hand_percent);
            last = figures();
            // The second half of the run is where memory must stay flat: the first may still fill
            // caches and the allocator's pools.
            if (first.rss_kb == 0 || (before < frames / 2 && done >= frames / 2)) first = last;
            std::printf("%8ld frames, %6.0f s: %5.0f fps, resident %ld kB, %d threads, %d "
                        "descriptors, hand valid %.1f%%, counter wraps %ld, passes %ld\n",
                        done, std::chrono::duration<double>(now - start).count(),
                        double(block) / block_s, last.rss_kb, last.threads, last.descriptors,
                        hand_percent, wraps, g_passes.load());
            std::fflush(stdout);
            block_start = now;
            block_hand = block_messages = 0;
        }
    }
    ZYTA_StopCam(0);
    ZYTA_SetDebugWnd(nullptr);
    ExitZytaCam();

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Figures end = figures();
    std::printf("end: %ld frames in %.0f s (%.0f fps); resident %ld kB, %d threads, %d "
                "descriptors after the camera closed\n",
                done, seconds, double(done) / seconds, end.rss_kb, end.threads, end.descriptors);
    std::printf("hand valid on %.1f%% of the messages (%.1f%% to %.1f%% per %ld frames); frame "
                "counter: %ld wraps, %ld repeated frames, %ld out of order\n",
                100.0 * double(with_hand) / double(std::max(messages, 1L)), min_hand, max_hand,
                kReportEvery, wraps, repeats, backwards);
    std::printf("detection passes: %ld (the pass counter wrapped %ld times)\n", g_passes.load(),
                pass_counter_wraps(g_passes.load()));
    bool ok = !quiet && backwards == 0;
    if (done >= 2 * kReportEvery) {
        if (last.rss_kb > first.rss_kb + first.rss_kb / 100) {
            std::fprintf(stderr,
                         "handtrack_soak: resident memory grew from %ld to %ld kB over the second "
                         "half\n",
                         first.rss_kb, last.rss_kb);
            ok = false;
        }
        if (last.threads != first.threads || last.descriptors != first.descriptors) {
            std::fprintf(stderr, "handtrack_soak: threads %d -> %d, descriptors %d -> %d\n",
                         first.threads, last.threads, first.descriptors, last.descriptors);
            ok = false;
        }
    }
    if (end.threads != at_start.threads || end.descriptors != at_start.descriptors) {
        std::fprintf(stderr,
                     "handtrack_soak: after closing, threads %d (at start %d), "
                     "descriptors %d (at start %d)\n",
                     end.threads, at_start.threads, end.descriptors, at_start.descriptors);
        ok = false;
    }
    return ok ? 0 : 1;
}
