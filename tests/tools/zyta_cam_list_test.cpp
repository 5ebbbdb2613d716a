// zyta-cam list as a user runs it: every video input device, each one that is no usable
// camera with its reason.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

TEST(ZytaCamList, EveryDeviceIsShownAndTheOnesThatAreNoCamerasSayWhy) {
    const fs::path devices =
        fs::temp_directory_path() / ("zyta-cam-list-" + std::to_string(getpid()) + ".json");
    // Three emulated devices: a webcam, a depth camera, and a depth camera given a different
    // chip_id, which the tool must reject.
    std::ofstream(devices) << R"({"devices": [
        {"kind": "webcam", "scene": "pattern:"},
        {"kind": "depth-camera", "scene": "pattern:"},
        {"kind": "depth-camera", "scene": "pattern:", "chip_id": "0x33"}]})";
    const std::string command =
        "ZYTA_EMULATOR='" + devices.string() + "' " ZYTA_BIN_DIR "/zyta-cam list 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0, at end of output or on error.
    for (std::size_t n = 0; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        out.append(buffer.data(), n);
    // pclose returns a wait status, so the exit code is read through WIFEXITED and WEXITSTATUS.
    const int status = ::pclose(pipe);
    fs::remove(devices);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    const char* const lines[] = {
        "3 video input devices, 1 camera\n",
        "device 0: Emulated Webcam:vid_1209 pid_0001\n"
        "  not a camera of ours: it has no camera extension unit\n",
        "camera 0 (device 1): Zytacam 3D USB:vid_2342 pid_0065\n"
        "  vendor id 0x2342, product id 0x0065, chip id 0x19 (TEMBO)\n",
        "device 2: Zytacam 3D USB:vid_2342 pid_0065\n  not a camera of ours: chip id 0x33\n"};
    // Each line is searched from where the last one was found, so the lines must appear in this
    // order.
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = out.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "in:\n"
                                            << out;
        // A missing line leaves at unchanged, so the lines after it are still checked.
        if (found != std::string::npos) at = found;
    }
}

} // namespace
