/*
 * Writes small recordings with RecordingWriter and checks that RecordingReader, the recording
 * scene source, check_frames, zyta-record --info and repair_recording read them back, replay them
 * in time, and refuse or name what is cut, damaged or wrong. The fixture gives each test its own
 * temporary directory and a fixed camera description. Several tests edit file bytes directly and
 * rely on the layout the writer produces: a 16-byte header with the metadata length little-endian
 * at bytes 12..15, the JSON metadata, then records of a 4-byte tag and a 4-byte body length, each
 * frame body opening with 28 bytes of fields (checksum at 24), and a 16-byte closing record at the
 * end.
 */
#include "../support/tool_run.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <zlib.h>
#include <zyta/sim/recording.h>

namespace {

using namespace zyta::sim;
namespace fs = std::filesystem;
using ZdTable = std::array<uint16_t, 256>;

class Recordings : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep both parallel processes and the tests of one run from
        // sharing files.
        dir_ = fs::temp_directory_path() /
               ("zyta-recording-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Colour 64x48 and depth 32x48, both YUY2 at 2 bytes a pixel, so frames are 6144 and 3072
    // bytes; one ZD table, at index 0.
    static RecordingInfo camera_info() {
        RecordingInfo info;
        info.device_name = "Zytacam 3D USB";
        info.vendor_id = 0x2342;
        info.product_id = 0x0065;
        info.serial_number = "ZY00000001";
        info.firmware_version = "1.2.7.0";
        info.color = {64, 48, PixelFormat::YUY2};
        info.depth = StreamMode{32, 48, PixelFormat::YUY2};
        info.fps = 30;
        ZdTable table{};
        for (int d = 0; d < 256; ++d)
            table[d] = uint16_t(d == 0 ? 250 : 52584 / std::max(1, d - 1));
        info.zd_tables[0] = table;
        info.recorded_at = "2024-01-02T03:04:05Z";
        info.tool = "test";
        return info;
    }

    // Frame k's bytes: a pattern that differs per frame (and compresses, like real frames).
    static std::vector<uint8_t> bytes(std::size_t n, int k) {
        std::vector<uint8_t> b(n);
        // For frame 1, byte 8 is (1 + 13) ^ 3 = 13; depth uses k+100 so no depth frame equals a
        // colour frame.
        for (std::size_t i = 0; i < n; ++i) b[i] = uint8_t((i / 7 + k * 13) ^ (i % 5));
        return b;
    }

    // Five frames, 33 ms apart, serials 10..14.
    void write_camera_recording(const std::string& file) {
        RecordingWriter w;
        std::string error;
        ASSERT_TRUE(w.open(file, camera_info(), error)) << error;
        // Frames at 0, 33, 66, 99 and 132 ms with colour and depth serials 10..14.
        for (int k = 0; k < 5; ++k)
            ASSERT_TRUE(w.add_frame(uint32_t(k * 33), uint8_t(10 + k), uint8_t(10 + k),
                                    bytes(64 * 48 * 2, k), bytes(32 * 48 * 2, 100 + k), error))
                << error;
        ASSERT_TRUE(w.close(error)) << error;
    }

    fs::path dir_;
};

TEST_F(Recordings, RoundTripKeepsFramesTimesSerialsAndTheDevice) {
    write_camera_recording(path("a.zrec"));
    std::string error;
    auto r = RecordingReader::open(path("a.zrec"), error);
    ASSERT_TRUE(r) << error;
    const RecordingInfo& info = r->info();
    EXPECT_EQ(info.device_name, "Zytacam 3D USB");
    EXPECT_EQ(info.vendor_id, 0x2342);
    EXPECT_EQ(info.serial_number, "ZY00000001");
    EXPECT_EQ(info.color.width, 64);
    ASSERT_TRUE(info.depth);
    EXPECT_EQ(info.depth->width, 32);
    EXPECT_EQ(info.zd_tables.at(0), camera_info().zd_tables.at(0));
    EXPECT_EQ(info.recorded_at, "2024-01-02T03:04:05Z");
    ASSERT_EQ(r->frame_count(), 5u);
    // The duration is the last frame's time plus one 33 ms period: 132 + 33 = 165.
    EXPECT_EQ(r->duration_ms(), 4 * 33 + 33u);
    std::vector<uint8_t> color, depth;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(r->frame(k).t_ms, uint32_t(k * 33));
        EXPECT_EQ(r->frame(k).color_serial, 10 + k);
        ASSERT_TRUE(r->read_frame(k, color, depth, error)) << error;
        EXPECT_EQ(color, bytes(64 * 48 * 2, k));
        EXPECT_EQ(depth, bytes(32 * 48 * 2, 100 + k));
    }
}

TEST_F(Recordings, TheSceneSourceReplaysInTimeAndLoops) {
    write_camera_recording(path("a.zrec"));
    std::string error;
    auto source = make_scene_source("recording:" + path("a.zrec"), error);
    ASSERT_TRUE(source) << error;
    // The loop length is the recording's 165 ms duration, and the period matches the 33 ms the
    // frames were written apart.
    EXPECT_EQ(source->loop_ms(), 165u);
    EXPECT_EQ(source->frame_period_ms(), 33u);
    ZdTable table;
    EXPECT_TRUE(source->zd_table(0, table));
    EXPECT_EQ(table, camera_info().zd_tables.at(0));
    // Only table 0 was recorded, so any other index is reported absent.
    EXPECT_FALSE(source->zd_table(1, table));

    SceneFrame frame;
    const StreamMode mode{64, 48, PixelFormat::YUY2};
    struct At {
        uint32_t t;
        int frame;
    };
    // Each frame holds until the next one's time: 32 ms is still frame 0, 70 falls in 66..98 so
    // frame 2, 164 keeps frame 4; past the end time wraps modulo 165, so 205 becomes 40 (frame 1)
    // and 1749 becomes 99, exactly frame 3.
    for (At at : {At{0, 0}, At{32, 0}, At{70, 2}, At{132, 4}, At{164, 4}, At{165 + 40, 1},
                  At{10 * 165 + 99, 3}}) {
        ASSERT_TRUE(source->frame_at(at.t, mode, frame)) << at.t;
        EXPECT_EQ(frame.kind, SceneFrame::Kind::Raw);
        EXPECT_EQ(frame.raw_color, bytes(64 * 48 * 2, at.frame)) << at.t;
        EXPECT_EQ(frame.raw_depth, bytes(32 * 48 * 2, 100 + at.frame)) << at.t;
    }
    // A replay is given only in the recorded format and size; MJPG at the same size and YUY2 at
    // 640x480 are both refused.
    EXPECT_FALSE(source->frame_at(0, {64, 48, PixelFormat::MJPG}, frame))
        << "a mode it was not recorded in";
    EXPECT_FALSE(source->frame_at(0, {640, 480, PixelFormat::YUY2}, frame));
}

TEST_F(Recordings, ColourOnlyAndMjpgFramesOfAnySize) {
    RecordingInfo info = camera_info();
    info.color.format = PixelFormat::MJPG;
    info.depth.reset();
    RecordingWriter w;
    std::string error;
    // MJPG frames have no fixed length, so colour frames of 1000 and 777 bytes are both accepted
    // with no depth.
    ASSERT_TRUE(w.open(path("m.zrec"), info, error, 0)) << error; // stored, not compressed
    ASSERT_TRUE(w.add_frame(0, 1, 0, bytes(1000, 1), {}, error)) << error;
    ASSERT_TRUE(w.add_frame(40, 2, 0, bytes(777, 2), {}, error)) << error;
    ASSERT_TRUE(w.close(error));
    auto r = RecordingReader::open(path("m.zrec"), error);
    ASSERT_TRUE(r) << error;
    EXPECT_FALSE(r->info().depth);
    std::vector<uint8_t> color, depth;
    ASSERT_TRUE(r->read_frame(1, color, depth, error));
    EXPECT_EQ(color, bytes(777, 2));
    EXPECT_TRUE(depth.empty());
}

TEST_F(Recordings, TheWriterRefusesFramesThatDoNotFit) {
    RecordingWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path("w.zrec"), camera_info(), error));
    // A 100-byte colour frame does not match the 6144 bytes of a 64x48 YUY2 frame.
    EXPECT_FALSE(w.add_frame(0, 0, 0, bytes(100, 0), bytes(32 * 48 * 2, 0), error));
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
    ASSERT_TRUE(w.add_frame(50, 0, 0, bytes(64 * 48 * 2, 0), bytes(32 * 48 * 2, 0), error));
    // Times must not go backward: 40 ms after 50 ms is refused.
    EXPECT_FALSE(w.add_frame(40, 0, 0, bytes(64 * 48 * 2, 0), bytes(32 * 48 * 2, 0), error));
    EXPECT_NE(error.find("backward"), std::string::npos) << error;
    EXPECT_FALSE(RecordingWriter().open("/nonexistent/dir/x.zrec", camera_info(), error));
    // The error begins with the path it could not create.
    EXPECT_NE(error.find("/nonexistent/dir/x.zrec: cannot create"), std::string::npos) << error;
}

// Reads the whole file as bytes, empty if it cannot be opened.
std::vector<char> read_all(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const std::string& file, const std::vector<char>& data) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // reader opens it.
    std::ofstream(file, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

TEST_F(Recordings, ACutShortRecordingIsRefusedWithWhereAndWhy) {
    write_camera_recording(path("a.zrec"));
    const std::vector<char> whole = read_all(path("a.zrec"));
    // Every length shorter than the whole file; a sample of them keeps the test quick.
    for (std::size_t cut = 0; cut < whole.size(); cut += (cut < 400 ? 1 : 97)) {
        write_all(path("cut.zrec"), {whole.begin(), whole.begin() + long(cut)});
        std::string error;
        EXPECT_FALSE(RecordingReader::open(path("cut.zrec"), error)) << "cut at " << cut;
        // rfind at position 0 tests that the message starts with the file path and a colon.
        EXPECT_EQ(error.rfind(path("cut.zrec") + ": ", 0), 0u) << error;
        // Which reason is given depends on where the cut falls, so any of the four is accepted.
        bool says_why = error.find("not a recording") != std::string::npos ||
                        error.find("cut short") != std::string::npos ||
                        error.find("truncated") != std::string::npos ||
                        error.find("closing record") != std::string::npos;
        EXPECT_TRUE(says_why) << "cut at " << cut << ": " << error;
    }
}

TEST_F(Recordings, ADamagedRecordingIsRefused) {
    write_camera_recording(path("a.zrec"));
    const std::vector<char> whole = read_all(path("a.zrec"));
    // Only bytes 12 and 13 of the length are read, which suffices while the metadata stays under
    // 65536 bytes.
    const std::size_t meta = std::size_t(uint8_t(whole[12])) | std::size_t(uint8_t(whole[13])) << 8;
    struct Damage {
        std::size_t at;
        const char* message;
    };
    // Offsets: 0 is in the magic, 8 the version, 16+2 inside the metadata; 16+meta+8+28+40 is 40
    // bytes into the first frame's stored data past its tag, length and fields; 16+meta+1 is
    // inside the FRAM tag; size-5 lies in the closing record.
    for (Damage d :
         {Damage{0, "not a recording"}, Damage{8, "version"}, Damage{16 + 2, "header is damaged"},
          Damage{16 + meta + 8 + 28 + 40, "checksum"}, Damage{16 + meta + 1, "no frame record"},
          Damage{whole.size() - 5, "closing record"}}) {
        std::vector<char> bad = whole;
        // XOR with 0x5A changes every byte value, so each case really alters the file.
        bad[d.at] = char(bad[d.at] ^ 0x5A);
        write_all(path("bad.zrec"), bad);
        std::string error;
        EXPECT_FALSE(RecordingReader::open(path("bad.zrec"), error)) << d.at;
        EXPECT_NE(error.find(d.message), std::string::npos) << "at " << d.at << ": " << error;
    }
    std::string error;
    // A missing file through the scene source is named with cannot open.
    EXPECT_FALSE(make_scene_source("recording:" + path("missing.zrec"), error));
    EXPECT_NE(error.find("missing.zrec: cannot open"), std::string::npos) << error;
}

// Metadata is checked field by field, and what is wrong is named: nothing is wrapped or cut.
TEST_F(Recordings, MetadataThatIsWrongIsNamed) {
    nlohmann::json good = nlohmann::json::parse(R"({"device": {"name": "Zytacam 3D USB",
        "vid": "0x2342", "pid": "0x0065", "serial": "ZY00000001", "firmware": "1.2.7.0"},
        "color": {"width": 64, "height": 48, "format": "YUY2"},
        "depth": {"width": 32, "height": 48, "format": "YUY2"}, "fps": 30,
        "zd_tables": {"0": []}})");
    // Replaces the empty table with 256 valid distances so only the field each case changes is
    // wrong.
    good["zd_tables"]["0"] = std::vector<int>(256, 1000);
    const struct {
        const char* pointer; // the field changed
        nlohmann::json value;
        const char* says;
    } cases[] = {
        {"/zd_tables/0/17", 70000,
         "zd_tables.0[17]: expected a distance of 0..65535 mm, not 70000"},
        {"/zd_tables/0/3", "far", "zd_tables.0[3]: expected a distance"},
        {"/zd_tables/0/3", -1, "zd_tables.0[3]: expected a distance"},
        {"/zd_tables/abc", std::vector<int>(256, 1000),
         "zd_tables.abc: \"abc\" is not a table index"},
        {"/zd_tables/0", std::vector<int>(255, 1000), "zd_tables.0: expected 256 distances"},
        {"/device/vid", "0x12345", "device.vid: expected a USB id"},
        {"/device/pid", "zz", "device.pid: expected a USB id"},
        {"/device/name", 5, "device.name: expected a text, not 5"},
        {"/fps", 29.97, "fps: expected 1..1000 frames per second, not 29.97"},
        {"/color/format", 1, "color.format: expected YUY2 or MJPG, not 1"},
    };
    // Builds a file of magic, version 1, the metadata length little-endian and the JSON text, with
    // no records after it.
    auto header_with = [&](const nlohmann::json& meta) {
        const std::string text = meta.dump();
        std::vector<char> file = {'Z', 'Y', 'T', 'A', 'R', 'E', 'C', '1', 1, 0, 0, 0};
        for (int i = 0; i < 4; ++i) file.push_back(char(text.size() >> (8 * i)));
        file.insert(file.end(), text.begin(), text.end());
        write_all(path("meta.zrec"), file);
        std::string error;
        EXPECT_FALSE(RecordingReader::open(path("meta.zrec"), error));
        return error;
    };
    // The unchanged header fails only for lacking a closing record, which shows each case below
    // fails because of its one field.
    EXPECT_NE(header_with(good).find("no closing record"), std::string::npos) << "the good header";
    for (const auto& c : cases) {
        nlohmann::json meta = good;
        // The JSON pointer replaces one field, or adds one as with /zd_tables/abc.
        meta[nlohmann::json::json_pointer(c.pointer)] = c.value;
        const std::string error = header_with(meta);
        EXPECT_NE(error.find(std::string("header is damaged: ") + c.says), std::string::npos)
            << c.pointer << ": " << error;
    }
}

// A frame whose stored bytes match their checksum but do not inflate is found by
// zyta-record --info, which names it.
TEST_F(Recordings, BrokenDeflatedDataIsFoundAndNamed) {
    write_camera_recording(path("a.zrec"));
    std::vector<char> whole = read_all(path("a.zrec"));
    auto get32 = [&](std::size_t at) {
        return uint32_t(uint8_t(whole[at])) | uint32_t(uint8_t(whole[at + 1])) << 8 |
               uint32_t(uint8_t(whole[at + 2])) << 16 | uint32_t(uint8_t(whole[at + 3])) << 24;
    };
    // first is the first record's offset; skipping its 8-byte tag and length plus its body reaches
    // the second record.
    const std::size_t first = 16 + get32(12), record = first + 8 + get32(first + 4);
    ASSERT_EQ(std::string(&whole[record], 4), "FRAM"); // the second frame's record
    // Stored data is the record body minus its 28 bytes of fields.
    const std::size_t fields = record + 8, stored = get32(record + 4) - 28;
    ASSERT_EQ(uint8_t(whole[fields + 6]) & 1, 1) << "its colour bytes are deflated";
    // Flips one byte 20 bytes into the deflated data.
    whole[fields + 28 + 20] = char(whole[fields + 28 + 20] ^ 0x5A);
    // The checksum is recomputed over the changed bytes and written at field offset 24, so only
    // inflating can find the damage.
    const uint32_t crc =
        uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(&whole[fields + 28]), uInt(stored)));
    for (int i = 0; i < 4; ++i) whole[fields + 24 + std::size_t(i)] = char(crc >> (8 * i));
    write_all(path("broken.zrec"), whole);

    std::string error;
    auto reader = RecordingReader::open(path("broken.zrec"), error);
    // Opening checks stored bytes against checksums but does not inflate, so it succeeds.
    ASSERT_TRUE(reader) << "what is stored is whole: " << error;
    EXPECT_FALSE(reader->check_frames(error));
    // Frames are named from 1, so the second record is frame 2, with its record's byte offset.
    const std::string says = path("broken.zrec") + ": frame 2 (byte " + std::to_string(record) +
                             "): its colour data is damaged";
    EXPECT_NE(error.find(says), std::string::npos) << error;
    const auto info = zyta::testing::run_tool("zyta-record --info " + path("broken.zrec"));
    EXPECT_EQ(info.status, 1) << info.out;
    EXPECT_NE(info.out.find(says), std::string::npos) << info.out;
    // The tool exits 0 for the intact file and 1 for the damaged one.
    EXPECT_EQ(zyta::testing::run_tool("zyta-record --info " + path("a.zrec")).status, 0);
}

TEST_F(Recordings, RepairKeepsTheCompleteFrames) {
    write_camera_recording(path("a.zrec"));
    std::vector<char> whole = read_all(path("a.zrec"));
    // Drops the 16-byte closing record and 500 bytes of the fifth frame, leaving four whole
    // frames.
    whole.resize(whole.size() - 16 - 500); // the closing record and part of the last frame
    write_all(path("cut.zrec"), whole);
    std::string error;
    auto kept = repair_recording(path("cut.zrec"), path("fixed.zrec"), error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(*kept, 4u);
    auto r = RecordingReader::open(path("fixed.zrec"), error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->frame_count(), 4u);
    std::vector<uint8_t> color, depth;
    // Index 3, the fourth frame, is the last one kept and still matches frame 3's bytes.
    ASSERT_TRUE(r->read_frame(3, color, depth, error));
    EXPECT_EQ(color, bytes(64 * 48 * 2, 3));
    EXPECT_FALSE(repair_recording(path("missing.zrec"), path("x.zrec"), error));
    // The same path for input and output is refused.
    EXPECT_FALSE(repair_recording(path("cut.zrec"), path("cut.zrec"), error))
        << "would destroy what it reads";
    const std::size_t meta = std::size_t(uint8_t(whole[12])) | std::size_t(uint8_t(whole[13])) << 8;
    // The header plus 10 bytes holds no whole frame, so there is nothing to keep.
    whole.resize(16 + meta + 10); // the header and a scrap of the first frame
    write_all(path("short.zrec"), whole);
    EXPECT_FALSE(repair_recording(path("short.zrec"), path("x.zrec"), error));
    EXPECT_NE(error.find("not one complete frame"), std::string::npos) << error;
}

} // namespace
