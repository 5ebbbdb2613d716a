// Device description files and the ZYTA_EMULATOR setting.
#include <zyta/sim/device_description.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace zyta::sim {
namespace {

// A parse failure is reported with its message and gives an empty list, which the size checks then
// catch.
std::vector<DeviceDescription> parse(const std::string& json) {
    std::string error;
    auto devices = parse_device_descriptions(json, error);
    EXPECT_TRUE(devices.has_value()) << error;
    return devices.value_or(std::vector<DeviceDescription>{});
}

TEST(DeviceDescriptions, MissingFieldsTakeTheDefaultsOfTheirKind) {
    // A depth camera with a few fields, a webcam with only fps, and a device without a kind, which
    // comes out a depth camera; the unknown "extra" key is accepted.
    const auto devices = parse(R"({"devices": [
        {"kind": "depth-camera", "serial": "ZY42", "faults": {"drop_every_nth_frame": 4}},
        {"kind": "webcam", "fps": 15},
        {"pid": "0x0064", "chip_id": 18, "zd_tables": {"1": "builtin"},
         "hw_registers": {"0xF0FE": "0x04"}, "extra": "ignored"}]})");
    ASSERT_EQ(devices.size(), 3u);
    const DeviceDescription& camera = devices[0];
    EXPECT_EQ(camera.name, "Zytacam 3D USB");
    EXPECT_EQ(camera.vid, 0x2342);
    EXPECT_EQ(camera.pid, 0x0065);
    EXPECT_EQ(camera.serial, "ZY42");
    EXPECT_EQ(camera.chip_id, 0x19);
    EXPECT_EQ(camera.firmware_text, "1.2.7.0");
    EXPECT_EQ(camera.fw_registers.at(3), 7);
    EXPECT_EQ(camera.zd_tables.size(), 2u);
    EXPECT_EQ(camera.color_modes.size(), 3u);
    EXPECT_EQ(camera.depth_modes[0].width, 320);
    EXPECT_EQ(camera.faults.drop_every_nth_frame, 4);
    EXPECT_FALSE(camera.faults.flash_lock_denied) << "a partial faults object merges with all-off";

    const DeviceDescription& webcam = devices[1];
    EXPECT_EQ(webcam.name, "Emulated Webcam");
    EXPECT_EQ(webcam.vid, 0x1209);
    EXPECT_FALSE(webcam.has_extension_unit);
    EXPECT_TRUE(webcam.depth_modes.empty());
    EXPECT_EQ(webcam.fps, 15);

    EXPECT_EQ(devices[2].kind, DeviceKind::DepthCamera);
    // chip_id 18 in decimal is 0x12, while the camera that gave none got its kind's default, 0x19.
    EXPECT_EQ(devices[2].chip_id, 0x12);
    // Register address and value both come from hex strings.
    EXPECT_EQ(devices[2].hw_registers.at(0xF0FE), 0x04);
}

TEST(DeviceDescriptions, MistakesAreNamedByDeviceAndField) {
    struct Case {
        const char* json;
        const char* says;
    };
    // Each text must be refused with an error containing the phrase; errors name the device by
    // index, so after the valid {} the bad vid is reported at devices[1].
    const Case cases[] = {
        {"{", "not valid JSON"},
        {R"({"cameras": []})", "\"devices\" array"},
        {R"({"devices": [{"kind": "scanner"}]})", "devices[0].kind"},
        {R"({"devices": [{}, {"vid": "0x1FFFF"}]})", "devices[1].vid"},
        {R"({"devices": [{"fps": 0}]})", "devices[0].fps"},
        {R"({"devices": [{"color_modes": [{"width": 641, "height": 480}]}]})", "must be even"},
        {R"({"devices": [{"color_modes": [{"width": 640, "height": 480, "format": "H264"}]}]})", "format"},
        {R"({"devices": [{"zd_tables": {"0": [1, 2, 3]}}]})", "zd_tables.0"},
        {R"({"devices": [{"faults": {"stall_after": 3}}]})", "unknown fault"},
        {R"({"devices": [{"faults": {"drop_every_nth_frame": 1}}]})", "drop every frame"},
        {R"({"devices": [{"serial": "ZY\u00e9"}]})", "printable ASCII"},
        {R"({"devices": [{"hw_registers": {"zz": 1}}]})", "bad register address"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_device_descriptions(c.json, error).has_value()) << c.json;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.json << " -> " << error;
    }
}

TEST(DeviceDescriptions, NumbersReadTheSameUnderADecimalCommaLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string before setlocale is called again, since the returned name may be
    // overwritten; a null name is kept as "C".
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const auto devices = parse(R"({"devices": [{"fps": 25, "vid": "0x1234", "descriptor_byte54": 7}]})");
    // The locale is restored before any assertion, so an ASSERT's early return cannot leave de_DE
    // set.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].fps, 25);
    EXPECT_EQ(devices[0].vid, 0x1234);
}

// "scene:NAME" gives one depth camera showing "builtin:NAME" and "webcam:NAME" one webcam; an
// empty setting gives an empty list, dereferenced directly, so it must hold a value. An empty
// name, no prefix and a missing file are refused with a message.
TEST(EmulatorSetting, SceneWebcamOrDescriptionFile) {
    std::string error;
    auto scene = descriptions_for_emulator_setting("scene:push", error);
    ASSERT_TRUE(scene && scene->size() == 1u);
    EXPECT_EQ((*scene)[0].scene, "builtin:push");
    EXPECT_EQ((*scene)[0].kind, DeviceKind::DepthCamera);
    auto webcam = descriptions_for_emulator_setting("webcam:idle", error);
    ASSERT_TRUE(webcam && webcam->size() == 1u);
    EXPECT_EQ((*webcam)[0].kind, DeviceKind::Webcam);
    EXPECT_TRUE(descriptions_for_emulator_setting("", error)->empty());
    for (const char* bad : {"scene:", "camera", "/no/such/file.json"}) {
        EXPECT_FALSE(descriptions_for_emulator_setting(bad, error).has_value()) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(BuiltinZdTables, HaveTheirTellingRows) {
    const auto t0 = builtin_zd_table(0), t1 = builtin_zd_table(1);
    // Rows are read by disparity index; row 4 of table 1, 7870 mm, is also what the emulated unit
    // serves from file 51.
    for (auto [d, mm] : {std::pair{6, 10000}, {7, 8764}, {20, 2767}, {100, 531}, {254, 207}})
        EXPECT_EQ(t0[static_cast<std::size_t>(d)], mm) << d;
    for (auto [d, mm] : {std::pair{3, 10000}, {4, 7870}, {50, 481}, {254, 93}})
        EXPECT_EQ(t1[static_cast<std::size_t>(d)], mm) << d;
}

}  // namespace
}  // namespace zyta::sim
