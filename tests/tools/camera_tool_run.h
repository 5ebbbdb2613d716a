// Runs the camera tools against an emulated depth camera described by the test.
#pragma once

#include "../support/tool_run.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace zyta::testing {

class CameraTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("zyta-camera-tool-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs `command` with one emulated depth camera playing the test pattern (or `scene`) at
    // up to `fps` frames per second, with the given faults.
    ToolRun run(const std::string& command, int fps, const std::string& faults,
                const std::string& scene = "pattern:") {
        const std::filesystem::path devices = dir_ / "devices.json";
        std::ofstream(devices) << R"({"devices": [{"kind": "depth-camera", "scene": ")" << scene
                               << R"(", "fps": )" << fps << R"(, "faults": {)" << faults << "}}]}";
        return run_tool(command, "ZYTA_EMULATOR='" + devices.string() + "'");
    }

    std::filesystem::path dir_;
};

inline bool says(const ToolRun& r, const std::string& text) {
    return r.out.find(text) != std::string::npos;
}

} // namespace zyta::testing
