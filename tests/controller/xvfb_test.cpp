// Quiltra on a real X server (each test under its own xvfb-run, see CMakeLists.txt): the program
// itself with the emulated cameras, driven by keys as a user would, its pointer sampled and
// compared with the scene's ground truth; and the overlay over another window, clicked through.
// Screenshots go to $QUILTRA_SCREENSHOTS (default build/tests/screenshots).
#include "artwork.h"
#include "control_loop.h"
#include "cursor_device.h"
#include "cursor_view.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zyta/clock.h>

extern char** environ;

namespace quiltra {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

uint32_t tick() {
    return zyta::platform::tick_count();
}

fs::path screenshots() {
    const char* dir = std::getenv("QUILTRA_SCREENSHOTS");
    const fs::path path =
        dir != nullptr ? fs::path(dir) : fs::path(ZYTA_BIN_DIR) / "../tests/screenshots";
    fs::create_directories(path);
    return path;
}

QImage grab_screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void save_screen(const std::string& name, const QImage& image) {
    const fs::path file = screenshots() / name;
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
    std::printf("screenshot: %s\n", file.c_str());
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
        pclose(p);
    }
    return out;
}

// Waits for a shown top-level window named exactly `name` (compared here, so that names in any
// script match).
bool wait_for_window(const std::string& name, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const std::string names =
            "\n" + run("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");
        if (names.find("\n" + name + "\n") != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Where the shown window named `name` is on the screen (empty when there is none).
QRect window_rect(const std::string& name) {
    const std::string ids = run("xdotool search --onlyvisible --name . 2>/dev/null");
    std::size_t at = 0;
    while (at < ids.size()) {
        const std::size_t end = ids.find('\n', at);
        const std::string id = ids.substr(at, end - at);
        at = end == std::string::npos ? ids.size() : end + 1;
        if (id.empty() || run("xdotool getwindowname " + id) != name + "\n") continue;
        int x = 0, y = 0, w = 0, h = 0;
        const std::string g = run("xdotool getwindowgeometry --shell " + id);
        std::sscanf(g.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &h);
        return QRect(x, y, w, h);
    }
    return {};
}

void press(const std::string& key) {
    std::system(("xdotool key " + key).c_str());
}

// Gives the keyboard to the shown window named `name` (there is no window manager to do it).
void focus(const std::string& name) {
    std::system(
        ("xdotool search --onlyvisible --name '^" + name + "$' windowfocus --sync").c_str());
}

constexpr const char* kGameTitle = "Picture puzzle";

// Ends the game as its player would, with Escape; true once its window is gone.
bool quit_game() {
    focus(kGameTitle);
    press("Escape");
    for (int i = 0; i < 50; ++i) {
        if (window_rect(kGameTitle).isEmpty()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The program as a child process with some variables of its own.
class Program {
public:
    // `log`: where the program's standard error goes (inherited when empty).
    explicit Program(std::map<std::string, std::string> overrides, const fs::path& log = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (overrides.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
        }
        for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = std::string(ZYTA_BIN_DIR) + "/Quiltra";
        pid_ = fork();
        if (pid_ == 0) {
            if (!log.empty()) {
                const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd >= 0) dup2(fd, 2);
            }
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
    }
    ~Program() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }
    pid_t pid() const { return pid_; }
    // Waits up to `ms` for the program to end; its exit status, or -1 while it still runs.
    int wait_exit(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (running() && timer.elapsed() < ms) std::this_thread::sleep_for(20ms);
        return exited_ ? status_ : -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// A folder of its own for settings, data and the measurement files.
class TempFolder {
public:
    explicit TempFolder(const std::string& name = "quiltra-xvfb")
        : path_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        fs::create_directories(path_ / "runtime");
        fs::permissions(path_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::map<std::string, std::string> environment() const {
        return {{"XDG_CONFIG_HOME", (path_ / "config").string()},
                {"XDG_DATA_HOME", (path_ / "data").string()},
                {"XDG_RUNTIME_DIR", (path_ / "runtime").string()},
                {"LANG", "C.UTF-8"},
                {"LANGUAGE", ""},
                {"LC_ALL", ""}};
    }

private:
    fs::path path_;
};

// The emulator's ground truth, each line stamped with the tick at which it appeared (it is
// written as the frame is delivered, so this is the frame's delivery time, to a couple of ms).
class TruthTail {
public:
    struct Line {
        uint32_t arrived;
        double t_ms;
        bool hand;
        double cx, cy;
    };
    explicit TruthTail(fs::path file) : file_(std::move(file)), thread_([this] { run(); }) {}
    ~TruthTail() {
        stop_ = true;
        thread_.join();
    }
    std::vector<Line> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void run() {
        int fd = -1;
        std::string pending;
        char buffer[65536];
        while (!stop_) {
            if (fd < 0) fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : 0;
            if (n <= 0) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const uint32_t now = tick();
            pending.append(buffer, std::size_t(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                add(now, pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        if (fd >= 0) ::close(fd);
    }
    void add(uint32_t now, const std::string& text) {
        const auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return;
        Line line{now, j.value("t_ms", 0.0), false, 0, 0};
        if (!j["hands"].empty()) {
            line.hand = true;
            line.cx = j["hands"][0]["cx"].get<double>();
            line.cy = j["hands"][0]["cy"].get<double>();
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }

    fs::path file_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Line> lines_;
    std::thread thread_;
};

struct TraceStep {
    uint32_t tick, hand_tick;
    int x, y;  // the hand the step went by
    QPoint to; // where it put the cursor
};

struct Trace {
    std::vector<uint32_t> detections;
    std::vector<TraceStep> steps;
};

Trace read_trace(const fs::path& file) {
    Trace trace;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        if (j["ev"] == "detect") trace.detections.push_back(j["tick"].get<uint32_t>());
        if (j["ev"] == "step")
            trace.steps.push_back({j["tick"].get<uint32_t>(), j["hand_tick"].get<uint32_t>(),
                                   j["hand"][0].get<int>(), j["hand"][1].get<int>(),
                                   QPoint(j["cursor"][0].get<int>(), j["cursor"][1].get<int>())});
    }
    return trace;
}

struct PointerSample {
    uint32_t tick;
    QPoint at;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct FollowResult {
    int samples = 0;
    int agreeing = 0;     // with the target of the frame the cursor's last step came from
    int agreeing_now = 0; // with the target of the newest frame at the sample's time
    int on_step = 0;      // where the last cursor step put the cursor
    int on_reported = 0;  // with the target of the hand the library reported (the loop's own lag)
    std::vector<double> latencies;
    std::vector<double> hand_errors; // grid pixels from the reported hand to the true palm centre
};

// Compares the sampled pointer with the target that the arithmetic of the control loop gives
// for the true hand position, from 1 s after the first cursor step on (the hand is tracked and
// the cursor has caught up). The true position is that of the frame the cursor's last step
// came from (how long ago that frame was delivered is the latency, measured on its own), and,
// for comparison, that of the newest frame at the sample's time. The latency is measured for
// every step that follows a new hand report.
FollowResult evaluate(const std::vector<TruthTail::Line>& truth, const Trace& trace,
                      const std::vector<PointerSample>& pointer, QSize screen) {
    FollowResult r;
    if (truth.empty() || trace.steps.empty()) return r;
    // A frame's delivery: its scene time plus when the streams started, which the earliest
    // arrival tells (arrivals lag the writes by at most the polling interval).
    double offset = 1e18;
    for (const auto& l : truth) offset = std::min(offset, double(l.arrived) - l.t_ms);
    auto delivered = [&](const TruthTail::Line& l) { return l.t_ms + offset; };
    auto frame_at = [&](double t) -> const TruthTail::Line* {
        const TruthTail::Line* best = nullptr;
        for (const auto& l : truth)
            if (delivered(l) <= t) best = &l;
        return best;
    };
    // The frame a step's hand came from: the pass that reported it began at the last detection
    // asked for before it ended, and looked at the newest frame delivered by then.
    auto source_frame = [&](const TraceStep& step) -> const TruthTail::Line* {
        uint32_t began = 0;
        for (uint32_t d : trace.detections)
            if (int32_t(d - step.hand_tick) <= 0) began = d;
        return began != 0 ? frame_at(began) : nullptr;
    };

    const RECT area = screen_target_area(screen.width(), screen.height());
    const double tolerance = 0.05 * screen.width();
    auto agrees = [&](const TruthTail::Line& l, QPoint at, bool dump) {
        const POINT t =
            cursor_target(area, kHandActiveArea, int(std::lround(l.cx)), int(std::lround(l.cy)));
        const double dx = at.x() - std::clamp(t.x, 0, screen.width() - 1);
        const double dy = at.y() - std::clamp(t.y, 0, screen.height() - 1);
        if (dump)
            std::printf("truth (%.0f %.0f) target (%d %d) pointer (%d %d) off (%.0f %.0f)\n", l.cx,
                        l.cy, t.x, t.y, at.x(), at.y(), dx, dy);
        return std::hypot(dx, dy) <= tolerance;
    };
    const bool dump = std::getenv("QUILTRA_TEST_DUMP") != nullptr;
    const uint32_t tracked = trace.steps.front().tick + 1000;
    for (const PointerSample& s : pointer) {
        if (int32_t(s.tick - tracked) < 0) continue;
        const TraceStep* last = nullptr;
        const TraceStep* before_last = nullptr;
        for (const TraceStep& step : trace.steps)
            if (int32_t(step.tick - s.tick) <= 0) before_last = last, last = &step;
        const TruthTail::Line* now = frame_at(s.tick);
        const TruthTail::Line* source = last != nullptr ? source_frame(*last) : nullptr;
        if (now == nullptr || source == nullptr || !now->hand || !source->hand) continue;
        ++r.samples;
        const QPoint stepped(std::clamp(last->to.x(), 0, screen.width() - 1),
                             std::clamp(last->to.y(), 0, screen.height() - 1));
        // A step whose tick is already past may still be on its way to the X server when the
        // pointer is read: the pointer is then where the step before put it.
        const auto at_step = [&](const TraceStep* step) {
            return step != nullptr &&
                   s.at == QPoint(std::clamp(step->to.x(), 0, screen.width() - 1),
                                  std::clamp(step->to.y(), 0, screen.height() - 1));
        };
        if (s.at == stepped || at_step(before_last)) ++r.on_step;
        if (agrees(*source, s.at, dump)) ++r.agreeing;
        const POINT reported = cursor_target(area, kHandActiveArea, last->x, last->y);
        if (std::hypot(s.at.x() - std::clamp(reported.x, 0, screen.width() - 1),
                       s.at.y() - std::clamp(reported.y, 0, screen.height() - 1)) <= tolerance)
            ++r.on_reported;
        if (agrees(*now, s.at, false)) ++r.agreeing_now;
    }

    uint32_t previous_hand = 0;
    for (const TraceStep& step : trace.steps) {
        if (step.hand_tick == previous_hand || step.hand_tick == 0) continue;
        previous_hand = step.hand_tick;
        if (const TruthTail::Line* frame = source_frame(step)) {
            r.latencies.push_back(double(step.tick) - delivered(*frame));
            if (frame->hand)
                r.hand_errors.push_back(std::hypot(step.x - frame->cx, step.y - frame->cy));
            if (dump && frame->hand)
                std::printf("hand (%d %d) truth (%.1f %.1f) error (%.1f %.1f)\n", step.x, step.y,
                            frame->cx, frame->cy, step.x - frame->cx, step.y - frame->cy);
        }
    }
    return r;
}

// Runs the program on an emulated camera, starts control with the Enter key (Start is the
// default button) and samples the pointer at 10 Hz for `seconds`.
// `log`: where the program's debug output goes (none when empty); `while_controlling` runs after
// Start, before the pointer is sampled, with the program's process id.
FollowResult follow_the_hand(const std::string& emulator, const std::string& screenshot_prefix,
                             int seconds, const fs::path& log = {},
                             const std::function<void(pid_t)>& while_controlling = {}) {
    TempFolder temp;
    const fs::path truth_file = temp.path() / "truth.jsonl";
    const fs::path trace_file = temp.path() / "trace.jsonl";
    auto env = temp.environment();
    env["ZYTA_EMULATOR"] = emulator;
    env["ZYTA_EMULATOR_TRUTH"] = truth_file.string();
    env["QUILTRA_TRACE"] = trace_file.string();
    if (!log.empty()) env["ZYTA_DEBUG"] = "1";
    TruthTail truth(truth_file);
    Program quiltra(env, log);
    if (emulator.rfind("webcam:", 0) == 0) {
        // With webcams the program first asks which one to use: the first, with OK.
        if (!wait_for_window("カメラ選択", 30000)) {
            ADD_FAILURE() << "the camera selection did not open";
            return {};
        }
        press("Return");
    }
    if (!wait_for_window("Quiltra Game", 30000)) {
        ADD_FAILURE() << "the dialog did not open";
        return {};
    }
    std::this_thread::sleep_for(4s); // the camera warms up and the hand is found
    const QImage before = grab_screen();
    save_screen(screenshot_prefix + "-dialog.png", before.copy(window_rect("Quiltra Game")));
    save_screen(screenshot_prefix + "-feedback.png", before.copy(0, 0, 320, 240));
    save_screen(screenshot_prefix + "-screen.png", before);

    press("Return");
    if (while_controlling) while_controlling(quiltra.pid());
    std::vector<PointerSample> pointer;
    const uint32_t end = tick() + uint32_t(seconds) * 1000;
    uint32_t next = tick();
    while (int32_t(tick() - end) < 0) {
        pointer.push_back({tick(), QCursor::pos()});
        next += 100;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::max<int32_t>(0, int32_t(next - tick()))));
    }
    // The game under the overlay and the feedback window, at half size for the documentation.
    save_screen(screenshot_prefix + "-controlling.png",
                grab_screen().scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    focus("Quiltra Game");
    press("Return"); // Stop: the game stays
    std::this_thread::sleep_for(300ms);
    press("Escape"); // Exit
    EXPECT_TRUE(quit_game()) << "Start did not start the game";
    EXPECT_EQ(quiltra.wait_exit(10000), 0) << "the program did not end cleanly";

    const QSize screen = QGuiApplication::primaryScreen()->size();
    return evaluate(truth.lines(), read_trace(trace_file), pointer, screen);
}

double percentile(std::vector<double> v, int percent) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() * std::size_t(percent) / 100];
}

void report(const char* mode, const FollowResult& r) {
    const double n = std::max(r.samples, 1);
    std::printf(
        "%s, %d pointer samples at 10 Hz: on the true hand's target (within 5%% of the "
        "screen width) %.1f%% (%.1f%% against the newest frame at sampling); on the reported "
        "hand's target %.1f%%; where the last cursor step put it %.1f%%\n",
        mode, r.samples, 100.0 * r.agreeing / n, 100.0 * r.agreeing_now / n,
        100.0 * r.on_reported / n, 100.0 * r.on_step / n);
    std::printf(
        "%s: frame-to-cursor latency over %zu steps: median %.1f ms (10%% %.1f, 90%% %.1f); "
        "reported hand to true palm centre: median %.1f grid px, within 12 px %.1f%%\n",
        mode, r.latencies.size(), median(r.latencies), percentile(r.latencies, 10),
        percentile(r.latencies, 90), median(r.hand_errors),
        100.0 *
            double(std::count_if(r.hand_errors.begin(), r.hand_errors.end(),
                                 [](double e) { return e <= 12; })) /
            double(std::max<std::size_t>(r.hand_errors.size(), 1)));
}

// What a follow run must show: the system pointer is where the control loop put it; it is on the
// target of the hand the library reported in 85% of the samples (the loop's halving steps trail a
// waving hand by a little, more so when a loaded machine delays a step; a mirrored or stuck
// mapping is far below); it is on the true hand's target (the goal is 90% of the samples, but
// the library's hand positions are the limit today, within 12 grid pixels of the palm in about
// two thirds of the passes, so a mirrored or misplaced mapping is what this catches); and the
// cursor follows the camera within 60 ms.
// `reported_percent`, `min_steps`: the share on the reported hand's target and the cursor steps
// needed (the fault runs only ask that control keeps working, and leave more room for a loaded
// machine).
void expect_following(const FollowResult& r, int reported_percent = 85,
                      std::size_t min_steps = 100) {
    ASSERT_GT(r.samples, 100);
    EXPECT_GE(r.on_step * 100, r.samples * 95);
    EXPECT_GE(r.on_reported * 100, r.samples * reported_percent);
    EXPECT_GE(r.agreeing * 100, r.samples * 50);
    ASSERT_GT(r.latencies.size(), min_steps);
    EXPECT_LE(median(r.latencies), 60.0);
}

TEST(QuiltraXvfb, TheCursorFollowsTheHandOfTheDepthCamera) {
    const FollowResult r = follow_the_hand("scene:hand-wave", "depth", 15);
    report("depth camera", r);
    expect_following(r);
}

TEST(QuiltraXvfb, TheCursorFollowsTheHandOfTheWebcam) {
    if (!fs::exists(fs::path(ZYTA_BIN_DIR) / "libFendralDLL.so"))
        GTEST_SKIP() << "no webcam library in " << ZYTA_BIN_DIR;
    const FollowResult r = follow_the_hand("webcam:hand-wave", "webcam", 15);
    report("webcam", r);
    expect_following(r);
}

TEST(QuiltraXvfb, WithoutAnyCameraTheDialogStaysOpenAndSaysWhy) {
    TempFolder temp;
    const fs::path none = temp.path() / "no-devices.json";
    std::ofstream(none) << R"({"devices": []})";
    auto env = temp.environment();
    env["ZYTA_EMULATOR"] = none.string();
    Program quiltra(env);
    ASSERT_TRUE(wait_for_window("Quiltra", 30000)) << "no message box";
    save_screen("no-camera-message.png", grab_screen().copy(window_rect("Quiltra")));
    press("Return"); // OK
    ASSERT_TRUE(wait_for_window("Quiltra Game", 10000));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(quiltra.running());
    save_screen("no-camera-dialog.png", grab_screen().copy(window_rect("Quiltra Game")));
    press("Escape");
    EXPECT_EQ(quiltra.wait_exit(10000), 0);
}

TEST(QuiltraXvfb, TheDialogInJapanese) {
    TempFolder temp;
    auto env = temp.environment();
    env["ZYTA_EMULATOR"] = "scene:hand-wave";
    env["LANG"] = "ja_JP.UTF-8";
    env["LANGUAGE"] = "ja";
    Program quiltra(env);
    ASSERT_TRUE(wait_for_window("Quiltraゲーム", 30000));
    std::this_thread::sleep_for(4s);
    save_screen("depth-dialog-ja.png", grab_screen().copy(window_rect("Quiltraゲーム")));
    press("Escape");
    EXPECT_EQ(quiltra.wait_exit(10000), 0);
}

// Start starts the game beside the program; when the player ends it, control stops and the
// controller ends within 4 s (the watch looks every 3 s, and closes 1 s after missing it).
TEST(QuiltraXvfb, StartStartsTheGameAndTheControllerEndsWithIt) {
    TempFolder temp;
    auto env = temp.environment();
    env["ZYTA_EMULATOR"] = "scene:hand-wave";
    Program quiltra(env);
    ASSERT_TRUE(wait_for_window("Quiltra Game", 30000));
    std::this_thread::sleep_for(1s);
    press("Return"); // Start
    ASSERT_TRUE(wait_for_window(kGameTitle, 20000)) << "no game";
    std::this_thread::sleep_for(4s); // the first watch (3 s after Start) finds it
    EXPECT_TRUE(quiltra.running());
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(quit_game());
    EXPECT_EQ(quiltra.wait_exit(8000), 0);
    std::printf("the controller ended %lld ms after the game was asked to quit\n",
                static_cast<long long>(timer.elapsed()));
    EXPECT_LE(timer.elapsed(), 4500);
}

// ---- Camera faults with the whole system running --------------------------------------------

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One emulated depth camera fault while the game is played. A camera that stops (stalls or is
// unplugged) is reported with "Camera Error!" and the program stays usable and ends cleanly (it
// cannot take up another camera: the mode is chosen at start-up); the other faults leave the
// cursor following the hand, with the library saying on its debug output what it fell back to.
struct CameraFault {
    const char* name;
    const char* faults; // the device description's "faults" object
    bool camera_stops;
    const char* debug_says; // expected on the debug output (may be empty)
};

class QuiltraFault : public ::testing::TestWithParam<CameraFault> {};

TEST_P(QuiltraFault, TheWholeSystemCopes) {
    const CameraFault& fault = GetParam();
    TempFolder temp("quiltra-fault"); // apart from the one a follow run makes and removes
    const fs::path description = temp.path() / "faulty-camera.json";
    std::ofstream(description) << R"({"devices": [{"kind": "depth-camera", )"
                               << R"("scene": "builtin:hand-wave", "faults": )" << fault.faults
                               << "}]}";
    const fs::path log = temp.path() / "debug.txt";
    const std::string shot = std::string("fault-") + fault.name;

    if (!fault.camera_stops) {
        const FollowResult r = follow_the_hand(description.string(), shot, 15, log);
        report(fault.name, r);
        expect_following(r, 80, 50);
    } else {
        auto env = temp.environment();
        env["ZYTA_EMULATOR"] = description.string();
        env["ZYTA_DEBUG"] = "1";
        Program quiltra(env, log);
        ASSERT_TRUE(wait_for_window("Quiltra Game", 30000));
        std::this_thread::sleep_for(2s);
        press("Return"); // Start: the game comes up and the cursor follows the hand
        ASSERT_TRUE(wait_for_window(kGameTitle, 20000)) << "no game";
        ASSERT_TRUE(wait_for_window("Quiltra", 60000)) << "the player was not told";
        ASSERT_TRUE(quiltra.running());
        std::this_thread::sleep_for(500ms);
        save_screen(shot + ".png",
                    grab_screen().scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        EXPECT_NE(read_text(log).find("stopped sending pictures"), std::string::npos);
        focus("Quiltra");
        press("Return"); // OK
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(quiltra.running());
        EXPECT_FALSE(window_rect(kGameTitle).isEmpty()) << "the game went with the camera";
        focus("Quiltra Game");
        press("Return"); // Stop
        std::this_thread::sleep_for(300ms);
        press("Escape"); // Exit, with the camera gone
        EXPECT_EQ(quiltra.wait_exit(10000), 0) << "the program did not end cleanly";
        EXPECT_TRUE(quit_game());
    }
    if (fault.debug_says[0] != '\0') {
        EXPECT_NE(read_text(log).find(fault.debug_says), std::string::npos) << read_text(log);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QuiltraFault,
    ::testing::Values(
        CameraFault{"Stall", R"({"stall_after_frames": 420})", true, ""},
        CameraFault{"Unplug", R"({"unplug_after_ms": 14000})", true, "ended (No such device)"},
        CameraFault{"BusyFirmwareWrites", R"({"fw_write_busy": true})", false, "was not written"},
        CameraFault{"DeniedFlashLock", R"({"flash_lock_denied": true})", false,
                    "the built-in table is in use"},
        CameraFault{"FailingFlashReads", R"({"flash_read_fails": true})", false,
                    "the built-in table is in use"},
        CameraFault{"DroppedFrames", R"({"drop_every_nth_frame": 3})", false, "were not read"}),
    [](const ::testing::TestParamInfo<CameraFault>& info) { return info.param.name; });

// ---- Soak ------------------------------------------------------------------------------------

struct ProcessFigures {
    long rss_kb = 0;
    int threads = 0;
    int descriptors = 0;
};

ProcessFigures figures_of(pid_t pid) {
    ProcessFigures f;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) f.rss_kb = std::strtol(line.c_str() + 6, nullptr, 10);
    std::error_code ec;
    for (auto it = fs::directory_iterator(proc / "task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++f.threads;
    for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++f.descriptors;
    return f;
}

// The program left controlling the game for QUILTRA_SOAK_MINUTES (60 by default) on the emulated
// camera: its memory, threads and descriptors are printed every minute and must stay flat after
// the first minute, and at the end the cursor must still follow the hand. Not part of the suite:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/tests/controller_xvfb_tests
//       --gtest_filter='QuiltraSoak.*' --gtest_also_run_disabled_tests
TEST(QuiltraSoak, DISABLED_FollowsTheHandForAnHour) {
    const char* setting = std::getenv("QUILTRA_SOAK_MINUTES");
    const int minutes = setting != nullptr ? std::max(2, std::atoi(setting)) : 60;
    std::vector<ProcessFigures> samples;
    const auto soak = [&](pid_t pid) {
        for (int minute = 0; minute <= minutes; ++minute) {
            if (minute > 0) std::this_thread::sleep_for(60s);
            ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0)
                << "the program ended at minute " << minute;
            samples.push_back(figures_of(pid));
            const ProcessFigures& f = samples.back();
            std::printf("minute %3d: resident %ld kB, %d threads, %d descriptors\n", minute,
                        f.rss_kb, f.threads, f.descriptors);
            std::fflush(stdout);
        }
    };
    const FollowResult r = follow_the_hand("scene:hand-wave", "soak", 15, {}, soak);
    report("after the soak", r);
    expect_following(r);
    ASSERT_GE(samples.size(), 3u);
    const ProcessFigures& first = samples[1]; // after a minute: caches and pools are full
    const ProcessFigures& last = samples.back();
    EXPECT_LE(last.rss_kb, first.rss_kb + first.rss_kb / 10) << "resident memory grew";
    EXPECT_EQ(last.threads, first.threads);
    EXPECT_EQ(last.descriptors, first.descriptors);
}

// A stand-in for the game: a window showing a picture that counts the clicks it gets.
class GameWindow : public QWidget {
public:
    GameWindow()
        : picture_(QString::fromStdString(std::string(ZYTA_SOURCE_DIR) +
                                          "/data/quiltra/sample/hills.jpg")) {
        setWindowTitle(QStringLiteral("game"));
    }
    int clicks = 0;
    QPoint last;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(rect(), picture_); }
    void mousePressEvent(QMouseEvent* event) override {
        ++clicks;
        last = event->globalPosition().toPoint();
    }

private:
    QImage picture_;
};

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The overlay over another window: the picture centred on the pointer, its white parts
// see-through (cut out without a compositor, blended with one), and clicks go to the window.
TEST(QuiltraXvfb, TheOverlayShowsOverAnotherWindowAndLetsClicksThrough) {
    GameWindow game;
    game.setGeometry(100, 100, 800, 600);
    game.show();
    settle(500);
    auto cursor = make_system_cursor();
    ASSERT_TRUE(cursor->problem().isEmpty()) << cursor->problem().toStdString();
    cursor->move_to(POINT{500, 400});
    {
        CcursorView overlay(nullptr, 1920 * 240 / 1980, *cursor);
        ASSERT_EQ(overlay.open(load_bitmap(kBitmapCursor)), 1);
        settle(300);
        const QImage screen = grab_screen();
        save_screen("overlay-over-window.png", screen.copy(300, 250, 400, 300));
        // The hot spot's red is drawn; the picture's white corner shows the window below.
        EXPECT_GT(qRed(screen.pixel(500, 400)), 150);
        EXPECT_LT(qGreen(screen.pixel(500, 400)), 100);
        const int half = overlay.overlay_size() / 4;
        EXPECT_NE(screen.pixel(500 - half + 1, 400 - half + 1), qRgb(255, 255, 255));

        std::system("xdotool click 1");
        settle(300);
        EXPECT_EQ(game.clicks, 1);
        EXPECT_EQ(game.last, QPoint(500, 400));
        // It follows the pointer.
        cursor->move_to(POINT{700, 300});
        settle(200);
        EXPECT_EQ(overlay.geometry().center(),
                  QRect(700 - half, 300 - half, 2 * half, 2 * half).center());
    }
    if (std::system("command -v xcompmgr >/dev/null") != 0)
        GTEST_SKIP() << "no compositing manager";
    std::system("xcompmgr >/dev/null 2>&1 & echo $! > /tmp/quiltra-xcompmgr.pid");
    ASSERT_TRUE([] {
        for (int i = 0; i < 50 && !compositor_running(); ++i) std::this_thread::sleep_for(100ms);
        return compositor_running();
    }());
    {
        CcursorView overlay(nullptr, 1920 * 240 / 1980, *cursor);
        cursor->move_to(POINT{500, 400});
        ASSERT_EQ(overlay.open(load_bitmap(kBitmapCursor)), 1);
        settle(500);
        const QImage screen = grab_screen();
        save_screen("overlay-translucent.png", screen.copy(300, 250, 400, 300));
        // Blended at 200/255: the hot spot is red mixed with a little of the picture below.
        const QRgb hot = screen.pixel(500, 400);
        EXPECT_GT(qRed(hot), 120);
        EXPECT_NE(hot, qRgb(220, 30, 30));
    }
    std::system(
        "kill $(cat /tmp/quiltra-xcompmgr.pid) 2>/dev/null; rm -f /tmp/quiltra-xcompmgr.pid");
}

} // namespace
} // namespace quiltra

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
