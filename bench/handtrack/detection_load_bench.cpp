// The whole depth library with hand detection, driven as the controller drives it: an
// emulated camera playing hand-wave at 30 fps, and on every new-frame message
// ZYTA_GetHandObjects then ZYTA_DoHandDetect (goal: at most 15 % of one core, user + system
// time over 20 s). The emulator renders in the same process: its streaming threads are
// counted apart, and after a warm-up loop it replays cached frames.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <zyta/message_queue.h>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

namespace {

using namespace std::chrono_literals;

// CPU seconds (user + system) of each thread of this process, by thread name.
std::map<std::string, double> thread_cpu() {
    std::map<std::string, double> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
        std::size_t pos = close + 2;
        for (int field = 3; field < 14; ++field) pos = text.find(' ', pos) + 1;
        const double user = std::strtod(text.c_str() + pos, nullptr);
        pos = text.find(' ', pos) + 1;
        const double system = std::strtod(text.c_str() + pos, nullptr);
        out[name] += (user + system) / tick;
    }
    closedir(dir);
    return out;
}

double process_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void drive(zyta::platform::MessageQueue& host, std::chrono::seconds how_long) {
    unsigned char hands[216];
    const auto end = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < end) {
        auto m = host.wait_for(1026, 200ms);
        if (!m || m->lparam != 1) continue;
        ZYTA_GetHandObjects(hands);
        ZYTA_DoHandDetect();
    }
}

void BM_LibraryAt30Fps(benchmark::State& state) {
    setenv("ZYTA_EMULATOR", "scene:hand-wave", 1);
    zyta::sim::reload_emulated_devices();
    zyta::platform::MessageQueue host;
    if (InitZytaCam(host.hwnd(), 1026, -1, 30, nullptr, nullptr, nullptr) != 1)
        return state.SkipWithError("no emulated camera");
    ZYTA_SetDepthRange(500, 2000);
    ZYTA_StartCam(0);
    drive(host, 5s); // one loop of the scene: the emulator caches it
    for (auto _ : state) {
        const auto threads_before = thread_cpu();
        const double before = process_cpu();
        const auto start = std::chrono::steady_clock::now();
        drive(host, 20s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double used = process_cpu() - before;
        double emulator = 0;
        for (const auto& [name, seconds] : thread_cpu())
            if (name.rfind("zyta-emu", 0) == 0)
                emulator += seconds - (threads_before.count(name) ? threads_before.at(name) : 0);
        state.counters["process_cpu_percent"] = 100 * used / wall;
        state.counters["emulator_cpu_percent"] = 100 * emulator / wall;
        state.counters["library_cpu_percent"] = 100 * (used - emulator) / wall;
    }
    ZYTA_StopCam(0);
    ExitZytaCam();
}
BENCHMARK(BM_LibraryAt30Fps)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
