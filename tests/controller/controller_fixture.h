// What the controller's offscreen tests share: a program folder of their own (sample pictures,
// the stand-in libraries), a pointer that records its moves, message boxes that are only
// recorded, and a dialog built on them.
#pragma once

#include "fake_libraries.h"
#include "global.h"
#include "pallio_dlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>
#include <zyta/sim/emulated_device.h>

namespace quiltra::testing {

namespace fs = std::filesystem;

// The pointer: recorded moves, kept on the screen as a display keeps it.
class FakeCursor : public CursorDevice {
public:
    explicit FakeCursor(QSize screen = {1920, 1080}) : screen_(screen) {}
    POINT position() override { return at; }
    void move_to(POINT p) override {
        at = POINT{std::clamp(p.x, 0, screen_.width() - 1),
                   std::clamp(p.y, 0, screen_.height() - 1)};
        moves.push_back(at);
    }
    bool shown() override { return visible; }
    QString problem() const override { return problem_text; }

    POINT at{0, 0};
    std::vector<POINT> moves;
    bool visible = true;
    QString problem_text;

private:
    QSize screen_;
};

// The game's processes and the display's windows: a launch starts a game whose one window names
// it as owner, as the real game does once it shows; tests close games and add other windows.
class FakeGameHost : public GameHost {
public:
    int64_t launch(const fs::path& program, const fs::path& folder) override {
        launches.push_back({program, folder});
        if (!game_installed) return 0;
        const int64_t pid = next_pid++;
        windows.push_back(pid);
        names[pid] = "puzzle";
        return pid;
    }
    std::vector<int64_t> window_owners() override {
        ++searches;
        return windows;
    }
    std::string executable_name(int64_t pid) override {
        auto it = names.find(pid);
        return it != names.end() ? it->second : std::string();
    }
    void close_all() { windows.clear(); }

    struct Launch {
        fs::path program, folder;
    };
    bool game_installed = true;
    std::vector<Launch> launches;
    std::vector<int64_t> windows;         // owners of the top-level windows, in the display's order
    std::map<int64_t, std::string> names; // readable executable names
    int searches = 0;
    int64_t next_pid = 4000;
};

// Processes events until `done` holds or `ms` pass.
inline bool process_until(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest()
        : root_(fs::temp_directory_path() /
                ("quiltra-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_))),
          program_(root_ / "bin") {
        fs::create_directories(program_ / "image" / "sample");
        fs::create_directories(root_ / "config");
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    ~ControllerTest() override {
        dialog_.reset(); // stops a capture before its devices go
        if (emulated_io_) {
            emulated_io_.reset();
            unsetenv("ZYTA_EMULATOR");
            zyta::sim::reload_emulated_devices();
        }
        for (void* handle : handles_) dlclose(handle);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Two sample pictures, "b.jpg" and "a.jpg".
    void add_samples() {
        for (const char* name : {"b.jpg", "a.jpg"})
            fs::copy_file(fs::path(ZYTA_SOURCE_DIR) / "data/quiltra/sample/balloons.jpg",
                          program_ / "image" / "sample" / name);
    }

    // Puts a stand-in library beside the program: `variant` is a folder of the fakes.
    void install(const char* variant, const char* file) {
        fs::copy_file(fs::path(ZYTA_FAKES_DIR) / variant / file, program_ / file,
                      fs::copy_options::overwrite_existing);
    }
    // The stand-in's state; the test's own handle keeps it loaded after the dialog lets go.
    template <typename State> State* state_of(const char* file, const char* function) {
        void* handle = dlopen((program_ / file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        handles_.push_back(handle);
        auto get = reinterpret_cast<State* (*)()>(dlsym(handle, function));
        return get != nullptr ? get() : nullptr;
    }
    FakeZytaState* zyta() { return state_of<FakeZytaState>("libZytacam_CAM.so", "FakeZyta_State"); }
    FakeFendralState* fendral() {
        return state_of<FakeFendralState>("libFendralDLL.so", "FakeFendral_State");
    }

    // Emulated cameras (a ZYTA_EMULATOR value) as the video devices on offer.
    void use_emulator(const char* setting) {
        setenv("ZYTA_EMULATOR", setting, 1);
        zyta::sim::reload_emulated_devices();
        emulated_io_ = make_emulated_video_io();
        video_ = emulated_io_.get();
    }

    ControllerEnvironment environment() {
        ControllerEnvironment env;
        env.program_dir = program_;
        env.system_library_search = false; // the real libraries in build/bin stay out of it
        env.cursor = &cursor_;
        env.video = video_;
        env.games = &games_;
        env.message_box = [this](const QString& text) { messages_ << text; };
        env.choose_camera = [this](const QStringList& names) -> std::optional<int> {
            camera_choices_.push_back(names);
            return choice_;
        };
        env.screen_size = QSize(1920, 1080);
        env.camera_silence_ms = camera_silence_ms_;
        return env;
    }

    CPallioDlg& open_dialog() {
        settings_.emplace(program_ / "Quiltra", "1.2.3", root_ / "data");
        dialog_ = std::make_unique<CPallioDlg>(environment(), *settings_);
        dialog_->initialize();
        dialog_->show();
        return *dialog_;
    }

    template <typename T> T* control(const char* id) {
        return dialog_->findChild<T*>(QString::fromLatin1(id));
    }

    static inline int counter_ = 0;
    fs::path root_;
    fs::path program_;
    FakeCursor cursor_;
    FakeGameHost games_;
    VideoIo* video_ = nullptr;
    std::unique_ptr<VideoIo> emulated_io_;
    std::optional<int> choice_ = 0;
    QStringList messages_;
    int camera_silence_ms_ = 5000;
    std::vector<QStringList> camera_choices_; // the names each camera selection offered
    std::optional<CGlobal> settings_;
    std::unique_ptr<CPallioDlg> dialog_;
    std::vector<void*> handles_;
};

} // namespace quiltra::testing
