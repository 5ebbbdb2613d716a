// Sessions, identification, the log, flash files and registers, through the exported
// functions against emulated cameras.
#include "emulator_fixture.h"

#include <zyta/sim/device_description.h>

#include <sstream>
#include <vector>

namespace kovadi::testing {
namespace {

using Api = EmulatedCameras;

// " [hh:mm:ss:mmm] " followed by the message.
bool is_log_line(const std::string& line, const std::string& message) {
    // Each '0' in the shape stands for any digit, and every other character must match exactly. So
    // " [12:03:59:007] msg" passes, while " [12-03:59:007] msg" fails on the '-'.
    const std::string shape = " [00:00:00:000] ";
    // The length test comes first, so substr and the loop below never read past the line. The
    // message after the timestamp must match exactly.
    if (line.size() != shape.size() + message.size() || line.substr(shape.size()) != message)
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

TEST_F(Api, NoVideoDeviceGivesAValidHandleAndNoObject) {
    // With an empty device list, init returns 0 and still gives a handle. Every call on camera 0
    // then answers TDI_NO_OBJECT.
    use(R"({"devices": []})");
    Session s;
    EXPECT_EQ(s.init_result, 0);
    ASSERT_NE(s.handle, nullptr);
    EXPECT_EQ(TavikDI_GetDeviceNumber(s.handle), 0);
    DEVSEL first{0};
    CAMINFO info{};
    int length = 0;
    unsigned char buffer[512];
    EXPECT_EQ(TavikDI_GetDeviceInfo(s.handle, &first, &info), TDI_NO_OBJECT);
    EXPECT_EQ(TavikDI_GetZDTable(s.handle, &first, buffer, 512, &length, 0), TDI_NO_OBJECT);
    EXPECT_EQ(TavikDI_OpenDevice2(s.handle, &first, 640, 480, false, 320, 480, true, nullptr,
                                  nullptr, 0),
              TDI_NO_OBJECT);
    EXPECT_EQ(TavikDI_CloseDevice(s.handle, &first), TDI_NO_OBJECT);
    // A null DEVSEL gives TDI_NULL_POINTER, whereas a null handle passed to GetDeviceNumber gives
    // TDI_NO_OBJECT.
    EXPECT_EQ(TavikDI_GetDeviceInfo(s.handle, nullptr, &info), TDI_NULL_POINTER);

    // Release takes the handle's address and nulls it, as the next check shows, so a second call
    // sees null.
    TavikDI_Release(&s.handle);
    EXPECT_EQ(s.handle, nullptr);
    TavikDI_Release(&s.handle);  // a null handle: nothing happens
    TavikDI_Release(nullptr);
    EXPECT_EQ(TavikDI_Init(nullptr, 0), TDI_NULL_POINTER);
    EXPECT_EQ(TavikDI_GetDeviceNumber(nullptr), TDI_NO_OBJECT);
}

TEST_F(Api, CamerasAreIdentifiedByChipAndSelectedAmongCamerasOnly) {
    use(R"({"devices": [
        {"kind": "webcam", "scene": "pattern:"},
        {"kind": "depth-camera", "scene": "pattern:"},
        {"kind": "depth-camera", "scene": "pattern:", "chip_id": "0x33", "pid": "0x0066"},
        {"kind": "depth-camera", "scene": "pattern:", "chip_id": "0x12", "pid": "0x0064",
         "name": "Second"}]})");
    Session s;
    // Four video devices are listed, but the webcam and the chip 0x33 camera do not count. So
    // DEVSEL index 0 is the second device and index 1 the fourth.
    EXPECT_EQ(s.init_result, 4) << "every video input device is listed";
    EXPECT_EQ(TavikDI_GetDeviceNumber(s.handle), 2) << "only chip families 1 and 2 count";

    DEVSEL d{0};
    CAMINFO info{};
    ASSERT_EQ(TavikDI_GetDeviceInfo(s.handle, &d, &info), TDI_OK);
    EXPECT_STREQ(info.device_name, "Zytacam 3D USB:vid_2342 pid_0065");
    EXPECT_EQ(info.vendor_id, 0x2342);
    EXPECT_EQ(info.product_id, 0x0065);
    // The default emulated camera has chip 0x19 and family name TEMBO; chip 0x12 below gives
    // RAFFE.
    EXPECT_EQ(info.chip_id, 0x19);
    EXPECT_STREQ(info.chip_family_name, "TEMBO");

    d.index = 1;
    ASSERT_EQ(TavikDI_GetDeviceInfo(s.handle, &d, &info), TDI_OK);
    EXPECT_STREQ(info.device_name, "Second:vid_2342 pid_0064");
    EXPECT_STREQ(info.chip_family_name, "RAFFE");
    uint16_t pid = 0, vid = 0;
    // GetPidVid takes the pid before the vid.
    EXPECT_EQ(TavikDI_GetPidVid(s.handle, &d, &pid, &vid), TDI_OK);
    EXPECT_EQ(pid, 0x0064);

    // Indexes count cameras only, so 2 is already past the end.
    for (int bad : {2, -1, 1000}) {
        d.index = bad;
        EXPECT_EQ(TavikDI_GetDeviceInfo(s.handle, &d, &info), TDI_DEVICE_INDEX) << bad;
    }
    // d still holds index 1000 from the loop here.
    EXPECT_EQ(TavikDI_SelectDevice(s.handle, &d), TDI_NOT_SUPPORTED);
    // A second enumeration gives the same 4 as Init, not 8.
    EXPECT_EQ(TavikDI_FindDevice(s.handle), 4) << "enumeration can be repeated";
    EXPECT_EQ(TavikDI_RefreshDevice(s.handle), 4);
}

TEST_F(Api, AThirtiethDeviceIsIgnored) {
    std::string json = R"({"devices": [)";
    // Builds a list of 30 webcams, with a comma before every entry after the first. Only 29 of
    // them are enumerated.
    for (int i = 0; i < 30; ++i) json += std::string(i ? "," : "") + R"({"kind": "webcam"})";
    use(json + "]}");
    Session s;
    EXPECT_EQ(s.init_result, 29);
}

TEST_F(Api, UnreadableDeviceListFailsEnumerationButLeavesAHandle) {
    // A kind the emulator list does not describe makes enumeration fail with TDI_ENUM_FAILED. The
    // handle is still made and reports no cameras.
    use(R"({"devices": [{"kind": "printer"}]})");
    Session s;
    EXPECT_EQ(s.init_result, TDI_ENUM_FAILED);
    EXPECT_NE(s.handle, nullptr);
    EXPECT_EQ(TavikDI_GetDeviceNumber(s.handle), 0);
}

TEST_F(Api, LogFileOnlyWhenAskedAndItsLineFormat) {
    use(one_camera());
    const auto previous = std::filesystem::current_path();
    // The log file is created in the current folder, so the test moves into dir_ and moves back at
    // the end. Otherwise later tests would run in the deleted folder below.
    std::filesystem::current_path(dir_);
    {
        // Each Session lives in its own block and ends before the next check, so the logged one is
        // finished with the file before it is read.
        Session quiet(0);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "log.txt"));
    }
    {
        Session logged(0x100);  // only the low byte counts: off
        EXPECT_FALSE(std::filesystem::exists(dir_ / "log.txt"));
    }
    {
        Session logged(1);
        DEVSEL d{0};
        // Closing a camera that was never opened and then asking it for an image puts the
        // failure's reason into the log.
        TavikDI_CloseDevice(logged.handle, &d);
        unsigned char frame[16];
        int bytes = 0, serial = 0;
        EXPECT_EQ(TavikDI_GetImage(logged.handle, &d, frame, &bytes, &serial), TDI_NOT_OPENED);
    }
    // The first line must be exactly the Init message under a timestamp. Later messages are only
    // searched for, each with the timestamp's closing '] ' before it and a newline after it.
    std::ifstream in(dir_ / "log.txt");
    std::string first;
    std::getline(in, first);
    EXPECT_TRUE(is_log_line(first, "CTavikDI::Init().")) << first;
    std::stringstream rest;
    rest << in.rdbuf();
    EXPECT_NE(rest.str().find("] CTavikDI::FindDevice() exit.\n"), std::string::npos);
    EXPECT_NE(rest.str().find("] CTavikDI::CloseDevice() enter.\n"), std::string::npos);
    EXPECT_NE(rest.str().find("] CTavikDI::GetImage() enter.\n"), std::string::npos);
    EXPECT_NE(rest.str().find("] pData->m_bOpenDevice is false.\n"), std::string::npos)
        << "the reason of a failure";
    EXPECT_NE(rest.str().find("] CTavikDI::GetImage() exit.\n"), std::string::npos);

    // A current folder that cannot take the file.
    const auto gone = dir_ / "gone";
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    // Removing the folder after moving into it leaves a current folder that no longer exists, so
    // the log file cannot be created. Init then reports TDI_LOG_FILE yet still gives a handle.
    std::filesystem::remove(gone);
    {
        Session failing(1);
        EXPECT_EQ(failing.init_result, TDI_LOG_FILE);
        EXPECT_NE(failing.handle, nullptr);
    }
    std::filesystem::current_path(previous);
}

// ---- Flash files ---------------------------------------------------------------------------

std::string fw_version(void* h, int buffer_length, int& result) {
    DEVSEL d{0};
    // The buffer is one byte longer than the length passed and starts zeroed, so the text stays
    // terminated even if all buffer_length bytes are filled. length starts at -1 so that a call
    // which leaves it unset shows up. The result is "text/length" on TDI_OK and "" otherwise.
    std::vector<char> buffer(static_cast<std::size_t>(buffer_length) + 1, '\0');
    int length = -1;
    result = TavikDI_GetFwVersion(h, &d, buffer.data(), buffer_length, &length);
    return result == TDI_OK ? std::string(buffer.data()) + "/" + std::to_string(length) : "";
}

TEST_F(Api, FirmwareVersionFromTheDescriptorFileOrTheRegisters) {
    struct Case {
        const char* fields;
        int buffer_length;
        int result;
        const char* text;  // "version/length out"
    };
    const Case cases[] = {
        {"", 256, TDI_OK, "1.2.7.0/7"},
        {R"("descriptor_byte54": 5)", 256, TDI_OK, "1.2.7/5"},
        {R"("fw_registers": {"0": 3, "1": 14, "3": 159, "4": 1}, "descriptor_byte54": 0)", 256,
         TDI_OK, "3.14.159/8"},
        {R"("faults": {"flash_lock_denied": true})", 256, TDI_OK, "1.2.7/5"},
        {"", 5, TDI_BUFFER_LENGTH, ""},
        {"", 13, TDI_BUFFER_LENGTH, "" /* the descriptor text needs 7 + 5 + 2 */},
    };
    for (const Case& c : cases) {
        use(one_camera(c.fields));
        Session s;
        int result = 0;
        EXPECT_EQ(fw_version(s.handle, c.buffer_length, result), c.text) << c.fields;
        EXPECT_EQ(result, c.result) << c.fields;
    }
}

TEST_F(Api, SerialNumberAsUtf16FromEitherFile) {
    // The serial must read the same with firmware register 4 at 1 or at 0, the two layouts the
    // test name calls either file.
    for (const char* layout : {R"("fw_registers": {"4": 1})", R"("fw_registers": {"4": 0})"}) {
        use(one_camera(std::string(R"("serial": "ZY000001", )") + layout));
        Session s;
        DEVSEL d{0};
        unsigned char buffer[64] = {};
        int length = 0;
        ASSERT_EQ(TavikDI_GetSerialNumber(s.handle, &d, buffer, 64, &length), TDI_OK) << layout;
        EXPECT_EQ(length, 16);
        // The expected bytes are UTF-16 little-endian: each character is followed by a zero byte,
        // so 8 characters take 16 bytes. The literal is split after each \0 so the next digit is
        // not read into an octal escape.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16),
                  std::string("Z\0Y\0" "0\0" "0\0" "0\0" "0\0" "0\0" "1\0", 16));
        // A 10-byte buffer is too small, and length still reports the 16 bytes needed.
        EXPECT_EQ(TavikDI_GetSerialNumber(s.handle, &d, buffer, 10, &length), TDI_BUFFER_LENGTH);
        EXPECT_EQ(length, 16);
        EXPECT_EQ(TavikDI_GetSerialNumber(s.handle, &d, nullptr, 64, &length), TDI_NULL_POINTER);
    }
    // Either flash fault turns into TDI_READ_FLASH_FAILED, unlike the firmware version, which
    // still answers TDI_OK under a denied lock.
    for (const char* fault : {"flash_lock_denied", "flash_read_fails"}) {
        use(one_camera(std::string(R"("faults": {")") + fault + R"(": true})"));
        Session s;
        DEVSEL d{0};
        unsigned char buffer[64];
        int length = 0;
        EXPECT_EQ(TavikDI_GetSerialNumber(s.handle, &d, buffer, 64, &length),
                  TDI_READ_FLASH_FAILED)
            << fault;
    }
}

TEST_F(Api, ZdTablesByIndexWithTheirErrors) {
    use(one_camera());
    Session s;
    DEVSEL d{0};
    unsigned char table[512];
    int length = 0;
    // Table entries are 16-bit, high byte first: 256 entries in the 512 bytes.
    auto entry = [&](int i) { return table[2 * i] * 256 + table[2 * i + 1]; };
    ASSERT_EQ(TavikDI_GetZDTable(s.handle, &d, table, 512, &length, 1), TDI_OK);
    EXPECT_EQ(length, 512);
    const auto builtin1 = zyta::sim::builtin_zd_table(1);
    // Table 1 must equal the simulator's built-in table 1 entry by entry. ASSERT stops at the
    // first mismatch instead of printing 256 failures.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(i), builtin1[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(entry(4), 7870);
    ASSERT_EQ(TavikDI_GetZDTable(s.handle, &d, table, 512, &length, 0), TDI_OK);
    EXPECT_EQ(entry(7), 8764);

    // length is reset so the next check proves the failing call itself reports the 512 bytes
    // needed.
    length = 0;
    EXPECT_EQ(TavikDI_GetZDTable(s.handle, &d, table, 256, &length, 1), TDI_BUFFER_LENGTH);
    EXPECT_EQ(length, 512);
    EXPECT_EQ(TavikDI_GetZDTable(s.handle, &d, table, 512, &length, 7), TDI_READ_FLASH_FAILED)
        << "file 57 does not exist";
    // A negative index fails as a flash read, not as an index error.
    EXPECT_EQ(TavikDI_GetZDTable(s.handle, &d, table, 512, &length, -60), TDI_READ_FLASH_FAILED);
    EXPECT_EQ(TavikDI_GetZDTable(s.handle, &d, nullptr, 512, &length, 1), TDI_NULL_POINTER);

    unsigned char descriptor[1024];
    EXPECT_EQ(TavikDI_ReadFlashData(s.handle, &d, 1, descriptor, 1024, &length), TDI_OK);
    EXPECT_EQ(descriptor[54], 6);
    // A zero-length buffer gives TDI_BUFFER_LENGTH.
    EXPECT_EQ(TavikDI_ReadFlashData(s.handle, &d, 1, descriptor, 0, &length), TDI_BUFFER_LENGTH);
}

TEST_F(Api, RegistersReadAndWrittenThroughTheExtensionUnit) {
    use(one_camera());
    Session s;
    DEVSEL d{0};
    int value = 0;
    // Each write is read back through the matching get with the same flags.
    EXPECT_EQ(TavikDI_SetFWRegister(s.handle, &d, 0xF0, 1, 0x11), TDI_OK);
    EXPECT_EQ(TavikDI_GetFWRegister(s.handle, &d, 0xF0, &value, 0x11), TDI_OK);
    EXPECT_EQ(value, 1);
    // A fresh camera answers 0x19 at hardware register 0xF014, the same chip id its CAMINFO
    // reports.
    EXPECT_EQ(TavikDI_GetHWRegister(s.handle, &d, 0xF014, &value, 0x02), TDI_OK);
    EXPECT_EQ(value, 0x19);
    EXPECT_EQ(TavikDI_SetHWRegister(s.handle, &d, 0x1234, 0x5A, 0x02), TDI_OK);
    EXPECT_EQ(TavikDI_GetHWRegister(s.handle, &d, 0x1234, &value, 0x02), TDI_OK);
    EXPECT_EQ(value, 0x5A);
    // These are the same slave, address, value, flags and width as the width-1 sensor row of the
    // request-layout test, here run against the emulated camera.
    EXPECT_EQ(TavikDI_SetSensorRegister(s.handle, &d, 0x48, 0x3012, 0xBEEF, 0x22, 1), TDI_OK);
    EXPECT_EQ(TavikDI_GetSensorRegister(s.handle, &d, 0x48, 0x3012, &value, 0x22, 1), TDI_OK);
    EXPECT_EQ(value, 0xBEEF);
    // A null value pointer gives TDI_NULL_POINTER, even with address and flags at 0.
    EXPECT_EQ(TavikDI_GetFWRegister(s.handle, &d, 0, nullptr, 0), TDI_NULL_POINTER);
}

TEST_F(Api, AFirmwareWriteTheDeviceNeverAcknowledgesStillReturnsOk) {
    use(one_camera(R"("faults": {"fw_write_busy": true})"));
    Session s;
    DEVSEL d{0};
    // value starts at -1 so the 0 read back comes from the device. Set reports TDI_OK even though
    // the fw_write_busy fault keeps the write from taking.
    int value = -1;
    EXPECT_EQ(TavikDI_SetFWRegister(s.handle, &d, 0xF0, 1, 0x11), TDI_OK);
    EXPECT_EQ(TavikDI_GetFWRegister(s.handle, &d, 0xF0, &value, 0x11), TDI_OK);
    EXPECT_EQ(value, 0) << "the write never took";
}

TEST_F(Api, AWebcamWithoutExtensionUnitIsListedButNotACamera) {
    use(R"({"devices": [{"kind": "webcam"}]})");
    Session s;
    // Init counts the webcam as a video device, but without the extension unit it is not a camera,
    // so GetDeviceNumber gives 0.
    EXPECT_EQ(s.init_result, 1);
    EXPECT_EQ(TavikDI_GetDeviceNumber(s.handle), 0);
}

}  // namespace
}  // namespace kovadi::testing
