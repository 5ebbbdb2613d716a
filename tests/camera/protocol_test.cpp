// The byte layouts and small rules of the camera protocol: register requests, flash command
// headers, device paths, frame serials, frame rings.
#include "capture_device_list.h"
#include "flash_files.h"
#include "frame_ring.h"
#include "frame_serial.h"
#include "register_transport.h"

#include <gtest/gtest.h>

#include <vector>

namespace kovadi {
namespace {

// Copies the first n bytes of a packet into ints. A case then states only the bytes it cares
// about, and a failure prints numbers rather than characters. Bytes past n are not checked.
std::vector<int> head(const RegisterPacket& p, std::size_t n) { return {p.begin(), p.begin() + static_cast<long>(n)}; }

TEST(RegisterRequests, ReadAndWriteBytesPerKind) {
    struct Case {
        const char* what;
        RegisterRequest request;
        int address, value;
        std::vector<int> read, write;
    };
    // request_from_flags sets a request up from a kind and a flags byte. The fields assigned after
    // it (variant, slave_id, value_width) are set on top of what the flags gave.
    RegisterRequest hw16 = request_from_flags(RegisterKind::Hardware, 0x02);
    RegisterRequest hw_variant = request_from_flags(RegisterKind::Hardware, 0x11);
    hw_variant.variant = 1;
    RegisterRequest fw = request_from_flags(RegisterKind::Firmware, 0x11);
    RegisterRequest sensor = request_from_flags(RegisterKind::Sensor, 0x22);
    sensor.slave_id = 0x48;
    sensor.value_width = 1;
    RegisterRequest sensor8 = request_from_flags(RegisterKind::Sensor, 0);
    sensor8.slave_id = 0x30;
    // In every row the read request's first byte is the write's plus 0x80, and the read carries a
    // 0 where the write carries its value. The sensor rows write a width-1 value as two bytes,
    // high first (0xBE, 0xEF), and a width-0 value as one byte.
    const Case cases[] = {
        {"hardware, two-byte address", hw16, 0xF014, 0x5A, {0x82, 0xF0, 0x14, 0}, {0x02, 0xF0, 0x14, 0x5A}},
        {"hardware, alternative command", hw_variant, 0x12, 0x34, {0xE0, 0x12, 0}, {0x60, 0x12, 0x34}},
        {"firmware", fw, 0xF0, 1, {0xA0, 0xF0, 0}, {0x20, 0xF0, 0x01}},
        {"sensor, 16-bit address and value, width 1", sensor, 0x3012, 0xBEEF,
         {0x8F, 0x48, 0x30, 0x12, 0}, {0x0F, 0x48, 0x30, 0x12, 0xBE, 0xEF}},
        {"sensor, 8-bit, width 0", sensor8, 0x0A, 0x77, {0x91, 0x30, 0x0A, 0}, {0x11, 0x30, 0x0A, 0x77}},
    };
    // head cuts each packet to the expected length, so bytes after that prefix may hold anything.
    // The case name tags a failure.
    for (const Case& c : cases) {
        EXPECT_EQ(head(build_read_request(c.request, c.address), c.read.size()), c.read) << c.what;
        EXPECT_EQ(head(build_write_request(c.request, c.address, c.value), c.write.size()), c.write)
            << c.what;
    }
    // Hardware and firmware share selector 3. All of these selectors are among those
    // camera_descriptors puts in the camera's unit 4 (2, 3, 5, 10, 11, 12).
    EXPECT_EQ(register_selector(RegisterKind::Hardware), 3);
    EXPECT_EQ(register_selector(RegisterKind::Firmware), 3);
    EXPECT_EQ(register_selector(RegisterKind::Sensor), 2);
    EXPECT_EQ(register_selector(RegisterKind::Fourth), 5);
}

TEST(RegisterRequests, ReplyValueByteOrderDependsOnKindAndWidth) {
    // Only bytes 1 and 2 are set, to 0x12 and 0x34. A result of 0x1234 means byte 1 was taken as
    // the high byte, and 0x3412 means it was taken as the low byte. For hardware registers the
    // flags alone switch the order: 0x20 reads high first and 0x11 low first.
    RegisterPacket reply{};
    reply[1] = 0x12;
    reply[2] = 0x34;
    EXPECT_EQ(value_from_reply(request_from_flags(RegisterKind::Firmware, 0x20), reply), 0x3412)
        << "firmware registers are always little-endian";
    EXPECT_EQ(value_from_reply(request_from_flags(RegisterKind::Hardware, 0x20), reply), 0x1234);
    EXPECT_EQ(value_from_reply(request_from_flags(RegisterKind::Hardware, 0x11), reply), 0x3412);
    EXPECT_EQ(value_from_reply(request_from_flags(RegisterKind::Sensor, 0x20), reply), 0x1234);
    // Only byte 0 changes here, so reply_busy is decided by it while the value bytes stay as
    // before.
    reply[0] = 0x08;
    EXPECT_TRUE(reply_busy(reply));
}

TEST(FlashHeaders, MatchTheCommandTable) {
    using H = std::vector<int>;
    auto bytes = [](const FlashHeader& h) { return H(h.begin(), h.end()); };
    // Headers are 16 bytes. From these two rows: the first argument lands in byte 0, and a chunk
    // read and a chunk write differ only in byte 1 (0x41 against 0x81). The second argument goes
    // to byte 5, the 16-bit offset goes high byte first into bytes 6 and 7 (0x0140 as 0x01, 0x40),
    // and the length goes into byte 9.
    EXPECT_EQ(bytes(read_chunk_header(7, 51, 0x0140, 64)),
              (H{7, 0x41, 5, 0, 0, 51, 0x01, 0x40, 0, 64, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes(write_chunk_header(7, 1, 0x0003, 2)),
              (H{7, 0x81, 5, 0, 0, 1, 0, 3, 0, 2, 0, 0, 0, 0, 0, 0}));
    // file_length_header puts 0x10 in byte 3 and its second argument plus one in byte 7. Only when
    // that argument is 2 does the third argument (50) appear, in byte 6, and then byte 9 is fixed
    // at 2 instead of the last argument.
    EXPECT_EQ(bytes(file_length_header(9, 0, 50, 1)), (H{9, 0x41, 5, 0x10, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes(file_length_header(9, 1, 50, 5)), (H{9, 0x41, 5, 0x10, 0, 0, 0, 2, 0, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes(file_length_header(9, 2, 50, 5)), (H{9, 0x41, 5, 0x10, 0, 0, 50, 3, 0, 2, 0, 0, 0, 0, 0, 0}));
}

TEST(DescriptorRecords, ChainIsWalkedByLengthAndStopsAtBrokenLinks) {
    std::vector<uint8_t> file(128, 0);
    // Records chain from offset 59: each record's first byte is its length, and the next record
    // starts that many bytes further on. Here record 1 is at 59 (length 4), record 2 at 63 (length
    // 10) and record 3 at 73 (length 6), and the byte at 79 is 0.
    file[59] = 4;   // record 1
    file[63] = 10;  // record 2
    file[73] = 6;   // record 3
    EXPECT_EQ(descriptor_record_offset(file.data(), file.size(), 1), 59);
    EXPECT_EQ(descriptor_record_offset(file.data(), file.size(), 3), 73);
    EXPECT_EQ(descriptor_record_offset(file.data(), file.size(), 4), -1) << "a zero length ends the chain";
    // With length 200, record 3 would run to 273, past the 128-byte file. So record 3's own offset
    // is refused, not only record 4's.
    file[73] = 200;
    EXPECT_EQ(descriptor_record_offset(file.data(), file.size(), 3), -1) << "a record past the end";
}

// The expected name is the friendly name plus ':' and the vid_/pid_ texts as they stand, case kept
// and separated by a space. A path with no vid_ leaves the friendly name alone.
TEST(DeviceNames, FromFriendlyNameAndDevicePath) {
    struct Case {
        const char* friendly;
        const char* path;
        const char* name;
        int vid, pid;
    };
    // Missing or non-hex digits of an id come out as F: pid_00zz gives 0x00FF, vid_12 gives
    // 0x12FF, and a path with no ids gives 0xFFFF for both.
    const Case cases[] = {
        {"Zytacam 3D USB", "\\\\?\\usb#vid_2342&pid_0065&mi_00#6&2a2b&0&0000#{65e8773d}",
         "Zytacam 3D USB:vid_2342 pid_0065", 0x2342, 0x0065},
        {"Cam", "\\\\?\\usb#vid_1a2B&pid_00zz&mi_02#x", "Cam:vid_1a2B pid_00zz", 0x1A2B, 0x00FF},
        {"Plain", "", "Plain", 0xFFFF, 0xFFFF},
        {"NoIds", "\\\\?\\root#camera#0000", "NoIds", 0xFFFF, 0xFFFF},
        {"Short", "usb#vid_12", "Short:vid_12", 0x12FF, 0xFFFF},
    };
    for (const Case& c : cases) {
        const DeviceIdentity id = identity_from_device_path(c.friendly, c.path);
        EXPECT_EQ(id.name, c.name) << c.path;
        EXPECT_EQ(id.vendor_id, c.vid) << c.path;
        EXPECT_EQ(id.product_id, c.pid) << c.path;
    }
}

TEST(FrameSerials, ReadFromRawBytesByChipFamilyAndSubtype) {
    // Serial 0xA5 (8 bits) / 0x1A5 (16 bits) in the lowest bits of the first bytes.
    std::vector<uint8_t> yuy2(32, 0x80);
    // Byte k gets bit k of 0x01A5 in its lowest bit, while the 0x80 keeps the other bits fixed.
    // The first 8 bytes therefore spell 0xA5 and the first 16 spell 0x1A5, lowest bit first.
    for (int k = 0; k < 16; ++k) yuy2[static_cast<std::size_t>(k)] |= (0x01A5 >> k) & 1;
    // Bytes 6 and 7 (0x02, 0x9A) are where family 2 reads an MJPG serial, high byte first, giving
    // 0x029A.
    std::vector<uint8_t> mjpg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 0x02, 0x9A};
    // As the row labels use them, SerialSource's four fields are: chip family, MJPG or not,
    // depth-only colour pin, and 16-bit serial.
    struct Case {
        const char* what;
        SerialSource source;
        const std::vector<uint8_t>* frame;
        uint32_t count;
        int serial;
    };
    // Rows whose frame is not read return the count. Family 1 MJPG gives 7, the depth-only colour
    // pin gives 300 cut to 8 bits (44), and family 0 gives the frame's byte count, 32.
    const Case cases[] = {
        {"family 1 YUY2", {1, false, false, false}, &yuy2, 7, 0xA5},
        {"family 1 depth-only colour pin counts", {1, false, true, false}, &yuy2, 300, 300 & 0xFF},
        {"family 1 MJPG counts", {1, true, false, false}, &mjpg, 7, 7},
        {"family 2 MJPG bytes 6 and 7", {2, true, false, false}, &mjpg, 7, 0x029A},
        {"family 2 YUY2 16-bit", {2, false, false, true}, &yuy2, 7, 0x01A5},
        {"family 2 YUY2 8-bit", {2, false, false, false}, &yuy2, 7, 0xA5},
        {"other devices: byte count", {0, false, false, false}, &yuy2, 7, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_serial(c.source, c.frame->data(), c.frame->size(), c.count), c.serial) << c.what;
    // Ten bytes cannot hold the 16 bits a 16-bit serial needs, so the count 3 comes back instead.
    EXPECT_EQ(frame_serial({2, false, false, true}, yuy2.data(), 10, 3), 3) << "too short: counted";
}

TEST(FrameSerials, NewerWithEightBitWrapAround) {
    struct Case {
        int a, b;
        bool newer;
    };
    // a is newer when (a - b) mod 256 lies in 1..128. For example, 3 is 9 ahead of 250, 132 is 128
    // ahead of 4 (newer), and 133 is 129 ahead of 4 (older). -1 follows the same rule, with 0
    // being 1 ahead of it.
    const Case cases[] = {{5, 4, true},   {4, 5, false}, {3, 250, true}, {250, 3, false},
                          {132, 4, true}, {133, 4, false}, {0, -1, true}, {-1, 0, false},
                          {-1, -1, false}, {7, 7, false}};
    for (const Case& c : cases) EXPECT_EQ(serial_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(FrameRings, SlotsCountersAndForgetting) {
    FrameRing ring;
    // Each commit below reports 8 bytes, the size given to allocate. The %16 further down treats
    // the ring as 16 slots, so 20 commits overwrite the slots that held serials 0 to 3.
    ring.allocate(8);
    EXPECT_FALSE(ring.has_frame());
    for (int serial = 0; serial < 20; ++serial) {
        const int slot = ring.begin_write();
        EXPECT_EQ(ring.serial(slot), -1) << "a slot being written is nobody's";
        ring.slot(slot)[0] = static_cast<uint8_t>(serial);
        ring.commit(slot, serial, 8, serial / 30.0);
    }
    EXPECT_EQ(ring.last_serial(), 19);
    EXPECT_EQ(ring.slot(ring.last_slot())[0], 19);
    EXPECT_EQ(ring.find(19), ring.last_slot());
    EXPECT_EQ(ring.find(3), -1) << "overwritten long ago";
    // Consecutive commits get counters one apart modulo 2^24: the newest slot's counter is the
    // previous slot's plus 1, masked to 24 bits.
    EXPECT_EQ(ring.counter(ring.last_slot()), (ring.counter((ring.last_slot() + 15) % 16) + 1) & 0xFFFFFF);

    ring.forget();
    EXPECT_FALSE(ring.has_frame());
    EXPECT_EQ(ring.find(19), -1) << "after a re-open no old frame is found";
}

TEST(FrameRings, CountersWrapAt24BitsAndRepeatedSerialsFindTheNewest) {
    FrameRing ring;
    ring.allocate(1);
    // A stalled camera repeats its serial; across the counter's wrap the newest slot is still
    // the one found.
    for (uint32_t i = 0; i < (1u << 24) - 4; ++i) ring.commit(ring.begin_write(), 1, 1, 0);
    // In all, 2^24 + 1 commits are made, and the expected counters put the newest at 1 and the
    // slot two back at 0xFFFFFF. The five serial-2 slots hold 0xFFFFFD, 0xFFFFFE, 0xFFFFFF, 0 and
    // 1. For find to return the newest it must order them across the wrap, because taking the
    // largest counter would pick 0xFFFFFF.
    for (int i = 0; i < 5; ++i) ring.commit(ring.begin_write(), 2, 1, 0);
    const int newest = ring.last_slot();
    EXPECT_EQ(ring.counter(newest), 1u) << "counters run modulo 2^24";
    EXPECT_EQ(ring.counter((newest + 14) % 16), 0xFFFFFFu);
    EXPECT_EQ(ring.find(2), newest);
}

}  // namespace
}  // namespace kovadi
