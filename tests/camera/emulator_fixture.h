// Tests against emulated cameras: each test describes its devices in JSON, points
// ZYTA_EMULATOR at the file and reloads the process's emulated devices.
#pragma once

#include <kovadi/kovadi.h>
#include <zyta/sim/emulated_device.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace kovadi::testing {

// One depth camera with the given extra fields, e.g. R"("fps": 240)".
inline std::string one_camera(const std::string& extra = "") {
    return R"({"devices": [{"kind": "depth-camera", "scene": "pattern:")" +
           (extra.empty() ? std::string() : ", " + extra) + "}]}";
}

class EmulatedCameras : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kovadi-test-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        unsetenv("ZYTA_EMULATOR");
        zyta::sim::reload_emulated_devices();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Makes `json` the emulated devices of the process.
    void use(const std::string& json) {
        const auto file = dir_ / "devices.json";
        std::ofstream(file) << json;
        setenv("ZYTA_EMULATOR", file.c_str(), 1);
        zyta::sim::reload_emulated_devices();
    }

    std::filesystem::path dir_;
};

// A session for the length of a scope.
struct Session {
    explicit Session(int log = 0) { init_result = TavikDI_Init(&handle, log); }
    ~Session() { TavikDI_Release(&handle); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void* handle = nullptr;
    int init_result = 0;
};

// Polls `probe` every 2 ms until it returns true or `timeout` passes.
inline bool eventually(const std::function<bool()>& probe,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (probe()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return probe();
}

}  // namespace kovadi::testing
