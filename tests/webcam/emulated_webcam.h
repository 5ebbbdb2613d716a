// Frames of the emulated webcam (ZYTA_EMULATOR=webcam:NAME) as a capture thread receives them:
// 640 x 480 YUY2 at the device's rate, turned into 24-bit bottom-up bitmaps as the controller's
// capture delivers them, with the ground truth the device wrote for each frame.
#pragma once

#include "bitmap.h"
#include "scene_host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <zyta/sim/emulated_device.h>
#include <zyta/yuy2.h>

namespace zyta::webcam::testing {

class EmulatedWebcam final : public sim::EmulatedFrameSink {
public:
    // Starts the emulated webcam filming the built-in scene `scene`; ok() says whether it runs.
    explicit EmulatedWebcam(const std::string& scene)
        : dir_(std::filesystem::temp_directory_path() /
               ("zyta-webcam-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
        truth_file_ = dir_ / "truth.jsonl";
        std::filesystem::remove(truth_file_);
        setenv("ZYTA_EMULATOR", ("webcam:" + scene).c_str(), 1);
        setenv("ZYTA_EMULATOR_TRUTH", truth_file_.c_str(), 1);
        sim::reload_emulated_devices();
        const auto devices = sim::present_emulated_devices();
        if (devices.empty()) return;
        device_ = devices.front();
        const sim::StreamMode mode{640, 480, sim::PixelFormat::YUY2};
        ok_ =
            device_->start({sim::StreamRequest{true, mode}, sim::StreamRequest{}}, 30, *this) == 0;
    }
    ~EmulatedWebcam() override {
        if (device_) device_->stop();
        device_.reset();
        unsetenv("ZYTA_EMULATOR");
        unsetenv("ZYTA_EMULATOR_TRUTH");
        sim::reload_emulated_devices();
        std::filesystem::remove_all(dir_);
    }

    bool ok() const { return ok_; }

    // Waits up to `timeout` for a frame newer than the last one taken; converts it into
    // `frame` (640 x 480) and returns its time (ms since the stream started), or -1.
    double next(Bitmap& frame, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [this] { return fresh_; })) return -1;
        fresh_ = false;
        platform::yuy2_to_bgr24(yuy2_.data(), 640, 480, frame.pixels(), 640 * 3, true);
        return time_ms_;
    }

    // Lets the stream run until the device shows a moving scene (the hand in a new place on at
    // least 27 of the last 30 frames): a device that cannot render as fast as it streams
    // repeats its newest frame until it has the scene's loop cached. False after `limit`.
    bool warm_up(Bitmap& frame, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::vector<bool> moved;
        double last_x = -1;
        double previous = -1; // a frame's truth is written once it is delivered
        while (std::chrono::steady_clock::now() < end) {
            const double t = next(frame, std::chrono::milliseconds(200));
            if (t < 0) continue;
            const std::vector<TrueHand> truth =
                previous >= 0 ? truth_at(previous) : std::vector<TrueHand>{};
            previous = t;
            const double x = truth.empty() ? -1 : truth[0].cx;
            moved.push_back(x != last_x);
            last_x = x;
            if (moved.size() >= 30 && std::count(moved.end() - 30, moved.end(), true) >= 27)
                return true;
        }
        return false;
    }

    // The ground truth of the frame at `t_ms` (read from the device's truth lines; the line of
    // a frame is there once the next frame has arrived).
    std::vector<TrueHand> truth_at(double t_ms) {
        std::ifstream in(truth_file_);
        in.seekg(truth_offset_);
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) break; // a line still being written
            truth_offset_ = in.tellg();
            const auto j = nlohmann::json::parse(line);
            std::vector<TrueHand> hands;
            for (const auto& h : j["hands"]) {
                const auto& box = h["box"];
                hands.push_back({h["cx"].get<double>(), h["cy"].get<double>(),
                                 box[2].get<int>() - box[0].get<int>()});
            }
            truth_[j.value("t_ms", 0)] = hands;
        }
        // The line's time is the frame's, in whole milliseconds.
        const auto it = truth_.lower_bound(int(t_ms) - 1);
        return it != truth_.end() && it->first <= int(t_ms) + 1 ? it->second
                                                                : std::vector<TrueHand>{};
    }

    void on_frame(int, const uint8_t* data, std::size_t bytes, double time_s) override {
        if (bytes != yuy2_.size()) return;
        std::lock_guard lock(mutex_);
        std::memcpy(yuy2_.data(), data, bytes);
        time_ms_ = time_s * 1000.0;
        fresh_ = true;
        arrived_.notify_one();
    }
    void on_stream_end(int, int) override {}

private:
    std::filesystem::path dir_;
    std::filesystem::path truth_file_;
    std::shared_ptr<sim::EmulatedDevice> device_;
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<uint8_t> yuy2_ = std::vector<uint8_t>(640 * 480 * 2);
    double time_ms_ = 0;
    bool fresh_ = false;
    std::streamoff truth_offset_ = 0;
    std::map<int, std::vector<TrueHand>> truth_;
};

} // namespace zyta::webcam::testing
