// The parts of the V4L2 backend that need no camera: finding and grouping capture nodes in a
// fake sysfs tree, the device path and name built from them, the extension unit found in USB
// descriptors, and mode and rate conversions.
#include "backend/v4l2/sysfs_video.h"
#include "backend/v4l2/uvc_descriptors.h"
#include "backend/v4l2/v4l2_formats.h"
#include "capture_device_list.h"
#include "fake_kernel.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

namespace kovadi::v4l2 {
namespace {
namespace fs = std::filesystem;

class FakeSysfs : public ::testing::Test {
protected:
    // Named by the process id only. TearDown removes the tree after each test, so tests in one
    // process do not share it.
    fs::path root = fs::temp_directory_path() / ("kovadi-sysfs-" + std::to_string(getpid()));
    void TearDown() override { fs::remove_all(root); }

    // Creates the parent folders and ends the text with a newline, as sysfs attribute files are
    // read.
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }
    // A USB device folder with its ids and strings.
    fs::path usb_device(const std::string& name, const std::string& vid, const std::string& pid,
                        const std::string& product, const std::string& serial) {
        const fs::path dir = root / "devices/pci0000:00/usb1" / name;
        write(dir / "idVendor", vid);
        write(dir / "idProduct", pid);
        // Product and serial files are left out when empty, giving a device without those strings.
        if (!product.empty()) write(dir / "product", product);
        if (!serial.empty()) write(dir / "serial", serial);
        return dir;
    }
    // A video node under an interface folder, linked from class/video4linux.
    void node(const fs::path& interface, const std::string& name, const std::string& card, int index,
              const std::string& interface_number = "00") {
        // Interface number "00" by default, as sysfs writes it.
        write(interface / "bInterfaceNumber", interface_number);
        const fs::path dir = interface / "video4linux" / name;
        write(dir / "name", card);
        write(dir / "index", std::to_string(index));
        // The node's device link points two levels up, back to the interface folder.
        fs::create_directory_symlink("../..", dir / "device");
        fs::create_directories(root / "class/video4linux");
        // class/video4linux holds an absolute link to each node folder. Listing starts from these
        // links.
        fs::create_directory_symlink(dir, root / "class/video4linux" / name);
    }
};

TEST_F(FakeSysfs, NodesAreGroupedByUsbFunctionAndNamedForTheLibrary) {
    const fs::path camera = usb_device("1-1", "2342", "0065", "Zytacam 3D USB", "ZY1");
    // Nodes are written out of order, yet the function's nodes must come back sorted as video0,
    // video1, video2.
    node(camera / "1-1:1.0", "video2", "Zytacam depth", 0);
    node(camera / "1-1:1.0", "video0", "Zytacam colour", 0);
    node(camera / "1-1:1.0", "video1", "Zytacam colour", 1);  // its metadata node
    const fs::path webcam = usb_device("1-2", "046d", "0825", "", "");
    node(webcam / "1-2:1.0", "video10", "Webcam C270", 0);
    // A node of no USB device.
    write(root / "devices/platform/vivid/vivid.0/name", "x");
    node(root / "devices/platform/vivid", "video9", "vivid", 0);

    const auto functions = list_usb_video_functions(root);
    ASSERT_EQ(functions.size(), 2u);
    const UsbVideoFunction& f = functions[0];
    EXPECT_EQ(f.sysfs_name, "1-1");
    EXPECT_EQ(f.vendor_id, 0x2342);
    EXPECT_EQ(f.serial, "ZY1");
    ASSERT_EQ(f.nodes.size(), 3u);
    EXPECT_EQ(f.nodes[0].dev_path, "/dev/video0");
    EXPECT_EQ(f.nodes[1].index, 1);
    EXPECT_EQ(f.nodes[2].name, "video2");

    const std::string path = device_path_for(f);
    // rfind at position 0 succeeds only when the path starts with this prefix.
    EXPECT_EQ(path.rfind("\\\\?\\usb#vid_2342&pid_0065&mi_00#1-1#", 0), 0u) << path;
    const DeviceIdentity id = identity_from_device_path(friendly_name_for(f), path);
    EXPECT_EQ(id.name, "Zytacam 3D USB:vid_2342 pid_0065");
    EXPECT_EQ(id.vendor_id, 0x2342);
    EXPECT_EQ(id.product_id, 0x0065);

    EXPECT_EQ(friendly_name_for(functions[1]), "Webcam C270") << "no product string: the card name";
    EXPECT_EQ(identity_from_device_path(friendly_name_for(functions[1]), device_path_for(functions[1])).name,
              "Webcam C270:vid_046d pid_0825");
}

// The tree is never created here. A missing class folder must give an empty list rather than an
// error.
TEST_F(FakeSysfs, NoVideoClassMeansNoDevices) {
    EXPECT_TRUE(list_usb_video_functions(root).empty());
}

TEST(UvcDescriptors, TheCameraUnitIsFoundByItsGuidInsideVideoControl) {
    const auto d = testing::camera_descriptors();
    const auto unit = find_extension_unit(d.data(), d.size(), kCameraUnitGuid);
    ASSERT_TRUE(unit.has_value());
    EXPECT_EQ(unit->unit_id, 4);
    EXPECT_EQ(unit->interface_number, 0);
    // Only selectors 2, 3, 5, 10, 11 and 12 are set in the unit's control bitmap among those
    // checked.
    for (uint8_t selector : {2, 3, 5, 10, 11, 12}) EXPECT_TRUE(unit->has_control(selector)) << int(selector);
    for (uint8_t selector : {0, 1, 4, 9, 13, 17}) EXPECT_FALSE(unit->has_control(selector)) << int(selector);

    // Descriptors built with both flags set must yield no unit.
    const auto elsewhere = testing::camera_descriptors(true, true);
    EXPECT_FALSE(find_extension_unit(elsewhere.data(), elsewhere.size(), kCameraUnitGuid).has_value());
    // Cutting the data at 0 bytes, at 30 bytes, or just before the unit ends must all yield no
    // unit.
    for (std::size_t cut : {std::size_t{0}, std::size_t{30}, d.size() - 9 - 3})  // the last inside our unit
        EXPECT_FALSE(find_extension_unit(d.data(), cut, kCameraUnitGuid).has_value()) << cut;
    auto broken = d;
    broken[18] = 0;  // a zero length stops the walk
    EXPECT_FALSE(find_extension_unit(broken.data(), broken.size(), kCameraUnitGuid).has_value());
}

TEST(V4l2Formats, CodesRatesAndPinOrder) {
    // YUYV and MJPEG map to the library's codes, and any other code passes through unchanged.
    EXPECT_EQ(library_fourcc(V4L2_PIX_FMT_YUYV), kFourccYUY2);
    EXPECT_EQ(library_fourcc(V4L2_PIX_FMT_MJPEG), kFourccMJPG);
    EXPECT_EQ(library_fourcc(V4L2_PIX_FMT_NV12), uint32_t{V4L2_PIX_FMT_NV12});
    EXPECT_EQ(v4l2_pixelformat(kFourccYUY2), uint32_t{V4L2_PIX_FMT_YUYV});

    struct Rate {
        uint32_t numerator, denominator;
        int fps;
    };
    // The rate is denominator / numerator in integer division. 30000 / 1001 gives 29, 61 / 2 gives
    // 30, and 10000000 / 333333 gives 30. A zero on either side gives 0.
    for (const Rate& r : {Rate{1, 30, 30}, Rate{333333, 10000000, 30}, Rate{1, 60, 60},
                          Rate{2, 61, 30}, Rate{1001, 30000, 29}, Rate{0, 30, 0}, Rate{1, 0, 0}})
        EXPECT_EQ(fps_from_interval(r.numerator, r.denominator), r.fps) << r.numerator << "/" << r.denominator;

    const std::vector<std::vector<StreamFormat>> nodes = {
        {{320, 480, kFourccYUY2}, {160, 240, kFourccYUY2}},
        {},
        {{640, 480, kFourccYUY2}, {320, 240, kFourccYUY2}},
        {{640, 480, kFourccMJPG}}};
    // The two nodes with 640-wide modes come first in index order, then the 320-wide node, and the
    // node with no modes comes last.
    EXPECT_EQ(pin_order(nodes), (std::vector<int>{2, 3, 0, 1}));
}

}  // namespace
}  // namespace kovadi::v4l2
