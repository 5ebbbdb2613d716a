#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <zyta/sim/emulated_device.h>
#include <zyta/usb_presence.h>

namespace zyta::platform::usb {
namespace {
namespace fs = std::filesystem;
namespace sim = zyta::sim;

// Everything process-wide a test changes (the environment, the emulator's lister) is put back
// as it was, so that the tests pass in any order in one process.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes out of each other's tree.
        root_ = fs::temp_directory_path() / ("zyta-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        devices_ = root_ / "bus/usb/devices";
        fs::create_directories(devices_);
        setenv("ZYTA_SYSFS_ROOT", root_.c_str(), 1);
        // Unset so that the real (fake) tree is listed unless a test chooses an emulator.
        unsetenv("ZYTA_EMULATOR");
    }
    void TearDown() override {
        restore("ZYTA_SYSFS_ROOT", sysfs_root_);
        restore("ZYTA_EMULATOR", emulator_);
        // Reloads so that the emulator state matches the restored variable.
        sim::reload_emulated_devices();
        fs::remove_all(root_);
    }
    static std::optional<std::string> saved(const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Each attribute ends with a newline, as sysfs attribute files do.
    void add(const std::string& name, const std::string& vid, const std::string& pid,
             const char* serial) {
        fs::create_directories(devices_ / name);
        std::ofstream(devices_ / name / "idVendor") << vid << "\n";
        std::ofstream(devices_ / name / "idProduct") << pid << "\n";
        if (serial != nullptr) std::ofstream(devices_ / name / "serial") << serial << "\n";
    }
    fs::path root_, devices_;
    // Saved when the fixture is constructed, before SetUp changes them.
    const std::optional<std::string> sysfs_root_ = saved("ZYTA_SYSFS_ROOT");
    const std::optional<std::string> emulator_ = saved("ZYTA_EMULATOR");
};

TEST_F(FakeSysfs, ListsDevicesWithInstanceIdsAndSkipsInterfacesAndJunk) {
    add("1-1", "2342", "0065", "ZY00000001");
    add("1-1:1.0", "2342", "0065", "ZY00000001"); // an interface
    // Without a serial the folder name 2-3.4 takes its place in the id.
    add("2-3.4", "1d6b", "0002", nullptr);        // no serial: its location stands in
    // "zzzz" is no hexadecimal number, so this device is left out.
    add("usb9", "zzzz", "0001", "x");             // unreadable id
    fs::create_directories(devices_ / "3-1");     // no attributes at all
    // The interface folder (with a colon), the bad id and the empty folder are skipped, leaving 2
    // devices; vendor 1d6b is written in upper case as 1D6B.
    auto ids = list_instance_ids();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], "USB\\VID_2342&PID_0065\\ZY00000001");
    EXPECT_EQ(ids[1], "USB\\VID_1D6B&PID_0002\\2-3.4");
    auto devices = list_sysfs_devices();
    EXPECT_EQ(devices[0].vendor_id, 0x2342);
    EXPECT_EQ(devices[0].product_id, 0x65);
}

TEST_F(FakeSysfs, MissingTreeGivesEmptyList) {
    setenv("ZYTA_SYSFS_ROOT", (root_ / "nowhere").c_str(), 1);
    EXPECT_TRUE(list_instance_ids().empty());
}

// The second entry is not shaped like an instance id; it is listed just as returned.
std::vector<std::string> two_emulated() {
    return {"USB\\VID_2342&PID_0065\\E1", "X"};
}

TEST_F(FakeSysfs, EmulatorReplacesRealDevices) {
    add("1-1", "046d", "0825", "REAL");
    setenv("ZYTA_EMULATOR", "scene:idle", 1);
    sim::reload_emulated_devices();
    // scene:idle lists only the default emulated camera; the real 046d device is hidden.
    EXPECT_EQ(list_instance_ids(), std::vector<std::string>{"USB\\VID_2342&PID_0065\\ZY00000001"})
        << "the emulated devices (here the default camera) are listed instead";
    // set_emulated_lister returns the previous lister, which is put back below.
    const EmulatedLister emulator = set_emulated_lister(&two_emulated);
    EXPECT_EQ(list_instance_ids(), two_emulated());
    set_emulated_lister(emulator);
    unsetenv("ZYTA_EMULATOR");
    // With ZYTA_EMULATOR unset, the real device is listed again with its vendor and product ids in
    // upper case.
    EXPECT_EQ(list_instance_ids(), std::vector<std::string>{"USB\\VID_046D&PID_0825\\REAL"});
}

} // namespace
} // namespace zyta::platform::usb
