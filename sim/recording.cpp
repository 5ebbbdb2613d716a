// The recording file: a header with the device's description (JSON), one record per frame pair
// (time, serials, the colour and depth bytes each compressed with zlib, a CRC-32 of what is
// stored), and a closing record. All numbers little-endian. See docs/recordings.md.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zyta/diagnostics.h>
#include <zyta/sim/recording.h>

namespace zyta::sim {
namespace {

using nlohmann::json;

// Required first 8 bytes of every recording; scan_file refuses any file that starts otherwise.
constexpr char kMagic[8] = {'Z', 'Y', 'T', 'A', 'R', 'E', 'C', '1'};
// Stored at byte 8. A reader refuses any other value instead of guessing the layout.
constexpr uint32_t kVersion = 1;
// Bytes 0–7 magic, 8–11 version, 12–15 metadata length, followed by that many bytes of JSON.
constexpr std::size_t kHeaderSize = 16;  // magic, version, metadata length
// A 4-byte tag ("FRAM" or "END ") and a 4-byte body length that excludes these 8 bytes.
constexpr std::size_t kRecordHead = 8;   // tag, body length
// Offsets in the body: time 0, colour serial 4, depth serial 5, flags 6, colour raw/stored 8/12,
// depth raw/stored 16/20, CRC 24. The payload follows at 28.
constexpr std::size_t kFrameFields = 28; // the fixed part of a frame record's body
// Caps on what a header or size field may claim, checked before any buffer is sized from the file.
constexpr uint32_t kMaxMetadata = 1u << 20;
constexpr uint32_t kMaxFrameBytes = 64u << 20;
// Bits of the frame flags; a clear bit means the bytes are stored exactly as captured.
constexpr uint16_t kColorDeflated = 1, kDepthDeflated = 2;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
// p[3] is widened before the shift, since shifting a promoted int by 24 could overflow into the
// sign bit.
uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Any format other than MJPG is written as "YUY2".
const char* format_name(PixelFormat f) {
    return f == PixelFormat::MJPG ? "MJPG" : "YUY2";
}

// Always four lowercase hex digits after "0x", e.g. 10 gives "0x000a"; usb_id_from reads this form
// back.
std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

json mode_json(const StreamMode& m) {
    return {{"width", m.width}, {"height", m.height}, {"format", format_name(m.format)}};
}

// Writes the JSON that info_from parses back; the field names here and there must stay in step.
json info_json(const RecordingInfo& info) {
    json j;
    j["device"] = {{"name", info.device_name},
                   {"vid", hex4(info.vendor_id)},
                   {"pid", hex4(info.product_id)},
                   {"serial", info.serial_number},
                   {"firmware", info.firmware_version}};
    j["color"] = mode_json(info.color);
    // No depth stream is written as null, which info_from treats the same as a missing field.
    j["depth"] = info.depth ? mode_json(*info.depth) : json(nullptr);
    j["fps"] = info.fps;
    json tables = json::object();
    // JSON keys are text, so table indices are written in decimal and parsed back by
    // zd_tables_from.
    for (const auto& [index, table] : info.zd_tables) tables[std::to_string(index)] = table;
    j["zd_tables"] = tables;
    j["recorded_at"] = info.recorded_at;
    j["tool"] = info.tool;
    return j;
}

// Reads the metadata back; throws std::runtime_error naming the field that is wrong and how.
[[noreturn]] void wrong(const std::string& field, const std::string& expected, const json& value) {
    // For example "fps: expected 1..1000 frames per second, not 0". scan_file catches this and
    // reports the header as damaged.
    throw std::runtime_error(field + ": expected " + expected + ", not " + value.dump());
}

// A text field of `object` (whose own name, when it has one, is `within`); empty when missing.
std::string text_from(const json& object, const char* name, const std::string& within = "") {
    // A missing field is allowed and reads as empty. A present field that is not a string throws.
    if (!object.contains(name)) return {};
    const json& v = object.at(name);
    if (!v.is_string()) wrong(within.empty() ? name : within + "." + name, "a text", v);
    return v.get<std::string>();
}

// Also throws, through json::at, when width, height or format is missing.
StreamMode mode_from(const json& j, const char* field) {
    if (!j.is_object()) wrong(field, "an object", j);
    StreamMode m;
    auto side = [&](const char* name) {
        const json& v = j.at(name);
        // Both sides must be integers from 2 to 8192, which also keeps plausible_size's byte
        // counts small.
        if (!v.is_number_integer() || v.get<int64_t>() < 2 || v.get<int64_t>() > 8192)
            wrong(std::string(field) + "." + name, "2..8192 pixels", v);
        return int(v.get<int64_t>());
    };
    m.width = side("width");
    m.height = side("height");
    const json& format = j.at("format");
    // A format that is not a string compares unequal to both names and so gets the same error.
    if (format == "YUY2")
        m.format = PixelFormat::YUY2;
    else if (format == "MJPG")
        m.format = PixelFormat::MJPG;
    else
        wrong(std::string(field) + ".format", "YUY2 or MJPG", format);
    return m;
}

// A USB id as written: "0x" and up to four hexadecimal digits (the "0x" may be missing).
uint16_t usb_id_from(const json& device, const char* name) {
    // A missing id reads as 0 rather than failing.
    if (!device.contains(name)) return 0;
    const json& v = device.at(name);
    const std::string field = std::string("device.") + name;
    if (!v.is_string()) wrong(field, "a USB id \"0x0000\"..\"0xffff\"", v);
    std::string_view digits = v.get_ref<const std::string&>();
    // std::from_chars does not take a "0x" prefix, so it is removed before parsing.
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    unsigned id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id, 16);
    // Rejects a bare "0x", non-hex characters, trailing text and values over 0xffff, e.g.
    // "0x12345".
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || id > 0xFFFF)
        wrong(field, "a USB id \"0x0000\"..\"0xffff\"", v);
    return uint16_t(id);
}

// ZD tables by table index: 256 distances in mm each.
std::map<int, std::array<uint16_t, 256>> zd_tables_from(const json& tables) {
    if (!tables.is_object()) wrong("zd_tables", "an object of tables by index", tables);
    std::map<int, std::array<uint16_t, 256>> out;
    for (const auto& [key, table] : tables.items()) {
        const std::string field = "zd_tables." + key;
        int index = -1;
        // Keys must be plain decimal 0..255. Leading spaces or a '+' make from_chars stop early
        // and fail.
        const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
        if (ec != std::errc() || end != key.data() + key.size() || index < 0 || index > 255)
            throw std::runtime_error(field + ": \"" + key +
                                     "\" is not a table index (a number 0..255)");
        if (!table.is_array() || table.size() != 256)
            throw std::runtime_error(field + ": expected 256 distances");
        // Keys that name the same index, such as "7" and "07", share one table, and the last one
        // read wins.
        std::array<uint16_t, 256>& t = out[index];
        for (std::size_t i = 0; i < 256; ++i) {
            const json& v = table[i];
            if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 65535)
                wrong(field + "[" + std::to_string(i) + "]", "a distance of 0..65535 mm", v);
            t[i] = uint16_t(v.get<int64_t>());
        }
    }
    return out;
}

// device, color and fps are required (json::at throws); depth, zd_tables and the text fields may
// be missing.
RecordingInfo info_from(const json& j) {
    if (!j.is_object()) wrong("the metadata", "an object", j);
    RecordingInfo info;
    const json& dev = j.at("device");
    if (!dev.is_object()) wrong("device", "an object", dev);
    info.device_name = text_from(dev, "name", "device");
    info.vendor_id = usb_id_from(dev, "vid");
    info.product_id = usb_id_from(dev, "pid");
    info.serial_number = text_from(dev, "serial", "device");
    info.firmware_version = text_from(dev, "firmware", "device");
    info.color = mode_from(j.at("color"), "color");
    if (j.contains("depth") && !j.at("depth").is_null())
        info.depth = mode_from(j.at("depth"), "depth");
    const json& fps = j.at("fps");
    // Frame rate is limited to 1..1000, so the period arithmetic elsewhere never divides by zero.
    if (!fps.is_number_integer() || fps.get<int64_t>() < 1 || fps.get<int64_t>() > 1000)
        wrong("fps", "1..1000 frames per second", fps);
    info.fps = int(fps.get<int64_t>());
    if (j.contains("zd_tables")) info.zd_tables = zd_tables_from(j.at("zd_tables"));
    info.recorded_at = text_from(j, "recorded_at");
    info.tool = text_from(j, "tool");
    return info;
}

// What a frame's raw bytes may measure for a stream mode.
bool plausible_size(const StreamMode& m, uint32_t bytes) {
    // The size of a YUY2 frame: 2 bytes per pixel. At 640 x 480 that is 614400 bytes.
    uint64_t yuy2 = uint64_t(m.width) * m.height * 2;
    // YUY2 must be exactly width × height × 2 bytes. MJPG may be anywhere from 1 byte to twice
    // that size.
    if (m.format == PixelFormat::YUY2) return bytes == yuy2;
    return bytes > 0 && bytes <= yuy2 * 2; // a JPEG, however badly it compresses
}

// pread leaves the file offset alone, so reads at any offset never disturb one another. Short
// reads continue, EINTR retries, and end of file (0) counts as failure.
bool read_at(int fd, uint64_t offset, void* buf, std::size_t n) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got, n -= std::size_t(got), offset += uint64_t(got);
    }
    return true;
}

// Loops until all bytes are written, retrying EINTR. A return of 0 or a real error fails.
bool write_all(int fd, const void* buf, std::size_t n) {
    auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put, n -= std::size_t(put);
    }
    return true;
}

// Where a validated frame lies in the file and how its two streams are stored; read_frame and
// repair_recording work only from these.
struct Entry {
    RecordingReader::Frame frame;
    uint64_t record = 0;  // offset of the record's tag
    // The colour bytes start here, and the depth bytes follow them directly.
    uint64_t payload = 0; // offset of the stored colour bytes
    uint32_t color_raw = 0, color_stored = 0, depth_raw = 0, depth_stored = 0;
    uint16_t flags = 0;
};

// Everything a scan of the file found: the header, the complete frames in order, and the first
// problem (empty when the file is complete and undamaged).
struct Scan {
    RecordingInfo info;
    // Kept byte for byte so repair_recording can copy the header without re-encoding the metadata.
    std::vector<uint8_t> header; // the header bytes, as stored
    std::vector<Entry> entries;
    // Taken from the closing record; stays 0 when no valid closing record was read.
    uint32_t duration_ms = 0;
    std::string problem;
};

// Fails (returns false, `error` set) only when the header cannot be used; later problems go to
// scan.problem and the scan keeps the frames before them.
bool scan_file(int fd, const std::string& path, Scan& scan, std::string& error) {
    // The file size from fstat bounds every offset before anything is read at it.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = path + ": cannot read the file (" + std::strerror(errno) + ")";
        return false;
    }
    const uint64_t size = uint64_t(st.st_size);
    uint8_t head[kHeaderSize];
    // Files shorter than the fixed header, and files with the wrong magic, are both reported as
    // not a recording.
    if (size < kHeaderSize || !read_at(fd, 0, head, kHeaderSize) ||
        std::memcmp(head, kMagic, 8) != 0) {
        error = path + ": not a recording (it does not start with ZYTAREC1)";
        return false;
    }
    if (get32(head + 8) != kVersion) {
        error = path + ": recording format version " + std::to_string(get32(head + 8)) +
                " (this program reads version " + std::to_string(kVersion) + ")";
        return false;
    }
    uint32_t meta_len = get32(head + 12);
    // Refuses lengths over 1 MiB or past the end of the file before the buffer is sized from them.
    if (meta_len > kMaxMetadata || kHeaderSize + meta_len > size) {
        error = path + ": the recording is cut short or damaged in its header (metadata of " +
                std::to_string(meta_len) + " bytes)";
        return false;
    }
    scan.header.resize(kHeaderSize + meta_len);
    std::memcpy(scan.header.data(), head, kHeaderSize);
    if (!read_at(fd, kHeaderSize, scan.header.data() + kHeaderSize, meta_len)) {
        error = path + ": cannot read the recording's header";
        return false;
    }
    try {
        // Both JSON syntax errors and field errors from info_from throw and land in the catch
        // below.
        json j = json::parse(scan.header.begin() + kHeaderSize, scan.header.end());
        scan.info = info_from(j);
    } catch (const std::exception& e) {
        std::string what = e.what();
        // Strips nlohmann's "[json.exception.…] " prefix so the message names only the problem.
        if (auto b = what.find("] "); what.rfind("[json.", 0) == 0 && b != std::string::npos)
            what = what.substr(b + 2);
        error = path + ": the recording's header is damaged: " + what;
        return false;
    }

    const RecordingInfo& info = scan.info;
    // Records start right after the metadata.
    uint64_t at = kHeaderSize + meta_len;
    std::vector<uint8_t> stored;
    // Numbers the frame being read 1-based, i.e. one past the frames already accepted.
    auto where = [&](uint64_t offset) {
        return path + ": frame " + std::to_string(scan.entries.size() + 1) + " (byte " +
               std::to_string(offset) + ")";
    };
    // Reads one record per pass, stopping at the closing record or at the first problem. The
    // frames accepted so far stay in scan.entries.
    while (true) {
        uint8_t rec[kRecordHead + kFrameFields];
        // Ending exactly between records means writing stopped before close wrote the closing
        // record.
        if (at == size) {
            scan.problem = path + ": the recording has no closing record: it was cut short after " +
                           std::to_string(scan.entries.size()) +
                           " frames (zyta-record --repair keeps them)";
            return true;
        }
        if (at + kRecordHead > size || !read_at(fd, at, rec, kRecordHead)) {
            scan.problem = where(at) + " is cut short: the file is truncated (zyta-record --repair "
                                       "keeps the frames before it)";
            return true;
        }
        uint32_t body = get32(rec + 4);
        // The closing record must have an 8-byte body and end exactly at the end of the file;
        // bytes after it count as damage.
        if (std::memcmp(rec, "END ", 4) == 0) {
            uint8_t end[8];
            if (body != 8 || at + kRecordHead + 8 != size ||
                !read_at(fd, at + kRecordHead, end, 8)) {
                scan.problem =
                    path + ": the closing record at byte " + std::to_string(at) + " is damaged";
                return true;
            }
            // The closing record's frame count must match the frames actually scanned.
            if (get32(end) != scan.entries.size()) {
                scan.problem = path + ": the closing record counts " + std::to_string(get32(end)) +
                               " frames, the file holds " + std::to_string(scan.entries.size());
                return true;
            }
            scan.duration_ms = get32(end + 4);
            // RecordingWriter::close writes a duration of at least last time + 1, so a duration at
            // or before the last frame means damage.
            if (scan.entries.empty())
                scan.problem = path + ": the recording holds no frames";
            else if (scan.duration_ms <= scan.entries.back().frame.t_ms)
                scan.problem = path + ": the closing record's duration ends before the last frame";
            return true;
        }
        if (std::memcmp(rec, "FRAM", 4) != 0) {
            scan.problem = where(at) + ": no frame record here (the file is damaged)";
            return true;
        }
        // The whole body must lie inside the file, but only its 28 fixed bytes are read at this
        // point.
        if (body < kFrameFields || at + kRecordHead + body > size ||
            !read_at(fd, at + kRecordHead, rec + kRecordHead, kFrameFields)) {
            scan.problem = where(at) + " is cut short: the file is truncated (zyta-record --repair "
                                       "keeps the frames before it)";
            return true;
        }
        const uint8_t* f = rec + kRecordHead;
        Entry e;
        e.record = at;
        e.frame.t_ms = get32(f);
        e.frame.color_serial = f[4];
        e.frame.depth_serial = f[5];
        e.flags = get16(f + 6);
        e.color_raw = get32(f + 8), e.color_stored = get32(f + 12);
        e.depth_raw = get32(f + 16), e.depth_stored = get32(f + 20);
        uint32_t crc = get32(f + 24);
        e.payload = at + kRecordHead + kFrameFields;
        // The body must be exactly the fixed fields plus both payloads. Raw sizes must fit the
        // stream modes, with no depth bytes when there is no depth stream. Every size is capped.
        // An unflagged stream must be stored at its raw size.
        bool sizes_ok =
            uint64_t(e.color_stored) + e.depth_stored + kFrameFields == body &&
            plausible_size(info.color, e.color_raw) && e.color_raw <= kMaxFrameBytes &&
            e.depth_raw <= kMaxFrameBytes && e.color_stored <= kMaxFrameBytes &&
            e.depth_stored <= kMaxFrameBytes &&
            (info.depth ? plausible_size(*info.depth, e.depth_raw) : e.depth_raw == 0) &&
            ((e.flags & kColorDeflated) || e.color_stored == e.color_raw) &&
            ((e.flags & kDepthDeflated) || e.depth_stored == e.depth_raw);
        if (!sizes_ok) {
            scan.problem =
                where(at) + ": its sizes do not fit the recorded streams (the file is damaged)";
            return true;
        }
        // Equal times are accepted; only a decrease counts as damage.
        if (!scan.entries.empty() && e.frame.t_ms < scan.entries.back().frame.t_ms) {
            scan.problem = where(at) + ": its time goes backward (the file is damaged)";
            return true;
        }
        // The 64 MiB caps keep this buffer at most 128 MiB.
        stored.resize(std::size_t(e.color_stored) + e.depth_stored);
        if (!read_at(fd, e.payload, stored.data(), stored.size())) {
            scan.problem = where(at) + " is cut short: the file is truncated";
            return true;
        }
        // The CRC covers the stored bytes (deflated or not), exactly as add_frame computed it.
        if (uint32_t(::crc32(0L, stored.data(), uInt(stored.size()))) != crc) {
            scan.problem = where(at) + " is damaged (its checksum does not match)";
            return true;
        }
        // A frame is kept only after every check passes; the next record begins right after its
        // body.
        scan.entries.push_back(e);
        at += kRecordHead + body;
    }
}

int open_for_reading(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) error = path + ": cannot open the recording (" + std::strerror(errno) + ")";
    // A folder opens, and then reads as nothing at all.
    struct stat st {};
    // A directory is turned into a failed open with EISDIR, closing the descriptor.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": cannot open the recording (" + std::strerror(EISDIR) + ")";
        ::close(fd);
        fd = -1;
    }
    return fd;
}

} // namespace

// ---- Writer ----

struct RecordingWriter::Impl {
    int fd = -1;
    std::string path;
    RecordingInfo info;
    // 0 stores frames raw; 1..9 are zlib compression levels.
    int level = 1;
    std::size_t frames = 0;
    // Time of the last frame written; add_frame refuses earlier times and close derives the
    // duration from it.
    uint32_t last_t = 0;
    // record holds the frame record being built and is reused each frame; packed is scratch space
    // for compress2.
    std::vector<uint8_t> record, packed;

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    // Appends `raw` to the record, deflated when that makes it smaller; returns the stored size.
    uint32_t pack(std::span<const uint8_t> raw, bool& deflated) {
        deflated = false;
        // An empty stream stores 0 bytes, not deflated, which is what the reader's unpack expects
        // for a raw size of 0.
        if (raw.empty()) return 0;
        if (level > 0) {
            // compressBound is zlib's worst case, so compress2 cannot run out of room.
            uLongf bound = compressBound(uLong(raw.size()));
            packed.resize(bound);
            // Deflated bytes are kept only if strictly smaller. Otherwise, or if zlib fails, the
            // raw bytes are stored.
            if (compress2(packed.data(), &bound, raw.data(), uLong(raw.size()), level) == Z_OK &&
                bound < raw.size()) {
                record.insert(record.end(), packed.begin(), packed.begin() + long(bound));
                deflated = true;
                return uint32_t(bound);
            }
        }
        record.insert(record.end(), raw.begin(), raw.end());
        return uint32_t(raw.size());
    }
};

RecordingWriter::RecordingWriter() : impl_(std::make_unique<Impl>()) {}
RecordingWriter::~RecordingWriter() = default;

bool RecordingWriter::open(const std::string& path, const RecordingInfo& info, std::string& error,
                           int level) {
    // Reopening drops the current file without writing its closing record, and starts a fresh Impl
    // with zero frames.
    if (impl_->fd >= 0) ::close(impl_->fd);
    impl_ = std::make_unique<Impl>();
    impl_->path = path;
    impl_->info = info;
    impl_->level = std::clamp(level, 0, 9);
    // An existing file at `path` is truncated.
    impl_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (impl_->fd < 0) {
        error = path + ": cannot create the recording (" + std::strerror(errno) + ")";
        return false;
    }
    // The metadata length is stored as 32 bits at byte 12.
    std::string meta = info_json(info).dump();
    std::vector<uint8_t> head(kHeaderSize + meta.size());
    std::memcpy(head.data(), kMagic, 8);
    put32(&head[8], kVersion);
    put32(&head[12], uint32_t(meta.size()));
    std::memcpy(head.data() + kHeaderSize, meta.data(), meta.size());
    if (!write_all(impl_->fd, head.data(), head.size())) {
        error = path + ": cannot write the recording (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool RecordingWriter::add_frame(uint32_t t_ms, uint8_t color_serial, uint8_t depth_serial,
                                std::span<const uint8_t> color, std::span<const uint8_t> depth,
                                std::string& error) {
    Impl& m = *impl_;
    if (m.fd < 0) {
        error = "recording: not open";
        return false;
    }
    // Times may repeat but never decrease, matching scan_file's check. The first frame may have
    // any time.
    if (m.frames > 0 && t_ms < m.last_t) {
        error = m.path + ": frame times must not go backward (" + std::to_string(t_ms) + " after " +
                std::to_string(m.last_t) + " ms)";
        return false;
    }
    // The same size rules scan_file applies, so a file this writer finishes passes the reader's
    // checks.
    if (!plausible_size(m.info.color, uint32_t(color.size())) ||
        (m.info.depth ? !plausible_size(*m.info.depth, uint32_t(depth.size())) : !depth.empty())) {
        error = m.path + ": a frame of " + std::to_string(color.size()) + " colour and " +
                std::to_string(depth.size()) + " depth bytes does not fit the recorded streams";
        return false;
    }
    // Reserves and zeroes the fixed part; pack then appends the payloads after it.
    m.record.assign(kRecordHead + kFrameFields, 0);
    bool color_deflated, depth_deflated;
    uint32_t color_stored = m.pack(color, color_deflated);
    uint32_t depth_stored = m.pack(depth, depth_deflated);
    // Taken after pack, since appending may reallocate the buffer.
    uint8_t* r = m.record.data();
    std::memcpy(r, "FRAM", 4);
    // The body length counts the fixed fields and both payloads, not the 8-byte record head.
    put32(r + 4, uint32_t(m.record.size() - kRecordHead));
    uint8_t* f = r + kRecordHead;
    put32(f, t_ms);
    f[4] = color_serial;
    f[5] = depth_serial;
    put16(f + 6,
          uint16_t((color_deflated ? kColorDeflated : 0) | (depth_deflated ? kDepthDeflated : 0)));
    put32(f + 8, uint32_t(color.size()));
    put32(f + 12, color_stored);
    put32(f + 16, uint32_t(depth.size()));
    put32(f + 20, depth_stored);
    const uint8_t* payload = f + kFrameFields;
    // Colour and depth bytes lie next to each other, so one CRC over them matches scan_file's.
    put32(f + 24, uint32_t(::crc32(0L, payload, uInt(color_stored + depth_stored))));
    if (!write_all(m.fd, m.record.data(), m.record.size())) {
        error = m.path + ": cannot write the recording (" + std::strerror(errno) + ")";
        return false;
    }
    // The count and last time change only after the whole record was written.
    ++m.frames;
    m.last_t = t_ms;
    return true;
}

bool RecordingWriter::close(std::string& error) {
    Impl& m = *impl_;
    // Closing a writer that is not open, or already closed, succeeds and writes nothing.
    if (m.fd < 0) return true;
    uint8_t end[kRecordHead + 8];
    std::memcpy(end, "END ", 4);
    put32(end + 4, 8);
    put32(end + 8, uint32_t(m.frames));
    // Rounded frame period: fps 30 gives (1000 + 15) / 30 = 33 ms.
    uint32_t period = uint32_t((1000 + m.info.fps / 2) / std::max(1, m.info.fps));
    // The duration is the last time plus at least 1 ms, so it always exceeds the last frame's
    // time. With no frames it is 0, which the reader reports as holding no frames.
    put32(end + 12, m.frames ? m.last_t + std::max(1u, period) : 0);
    bool ok = write_all(m.fd, end, sizeof end);
    // The descriptor is closed even if the write failed, and either failure fails the call.
    ok = (::close(m.fd) == 0) && ok;
    m.fd = -1;
    if (!ok) error = m.path + ": cannot finish the recording (" + std::strerror(errno) + ")";
    return ok;
}

std::size_t RecordingWriter::frame_count() const {
    return impl_->frames;
}

// ---- Reader ----

struct RecordingReader::Impl {
    int fd = -1;
    std::string path;
    Scan scan;
    // Reused buffer for one frame's stored bytes.
    std::vector<uint8_t> stored;

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    bool unpack(const uint8_t* src, uint32_t stored_size, uint32_t raw_size, bool deflated,
                std::vector<uint8_t>& out) {
        out.resize(raw_size);
        // A stream with no data is valid only if nothing was stored for it.
        if (raw_size == 0) return stored_size == 0;
        if (!deflated) {
            // Not deflated means stored equals raw, as scan_file checked, so raw_size bytes are
            // there to copy.
            std::memcpy(out.data(), src, raw_size);
            return true;
        }
        uLongf len = raw_size;
        // The data must inflate to exactly raw_size: more data fails in zlib, and less fails the
        // length check.
        return uncompress(out.data(), &len, src, stored_size) == Z_OK && len == raw_size;
    }
};

RecordingReader::RecordingReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RecordingReader::~RecordingReader() = default;

std::unique_ptr<RecordingReader> RecordingReader::open(const std::string& path,
                                                       std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->fd = open_for_reading(path, error);
    // Any problem the scan found, even after good frames, also refuses the file. Only
    // repair_recording uses damaged files.
    if (impl->fd < 0 || !scan_file(impl->fd, path, impl->scan, error)) return nullptr;
    if (!impl->scan.problem.empty()) {
        error = impl->scan.problem;
        return nullptr;
    }
    return std::unique_ptr<RecordingReader>(new RecordingReader(std::move(impl)));
}

const RecordingInfo& RecordingReader::info() const {
    return impl_->scan.info;
}
std::size_t RecordingReader::frame_count() const {
    return impl_->scan.entries.size();
}
// json-free bounds check: at throws std::out_of_range for an index past the last frame.
const RecordingReader::Frame& RecordingReader::frame(std::size_t index) const {
    return impl_->scan.entries.at(index).frame;
}
uint32_t RecordingReader::duration_ms() const {
    return impl_->scan.duration_ms;
}

bool RecordingReader::read_frame(std::size_t index, std::vector<uint8_t>& color,
                                 std::vector<uint8_t>& depth, std::string& error) {
    Impl& m = *impl_;
    if (index >= m.scan.entries.size()) {
        error = m.path + ": no frame " + std::to_string(index);
        return false;
    }
    const Entry& e = m.scan.entries[index];
    const std::string where = m.path + ": frame " + std::to_string(index + 1) + " (byte " +
                              std::to_string(e.record) + ")";
    // Re-reads the payload on every call; the scan's CRC check happened at open, not here.
    m.stored.resize(std::size_t(e.color_stored) + e.depth_stored);
    if (!read_at(m.fd, e.payload, m.stored.data(), m.stored.size())) {
        error = where + " cannot be read back (the file changed since it was opened)";
        return false;
    }
    // The checksum covers the bytes as stored: deflated data can still be broken.
    for (const bool is_color : {true, false}) {
        const uint32_t stored = is_color ? e.color_stored : e.depth_stored;
        const uint32_t raw = is_color ? e.color_raw : e.depth_raw;
        // Depth bytes start right after the colour bytes.
        const uint8_t* src = m.stored.data() + (is_color ? 0 : e.color_stored);
        if (!m.unpack(src, stored, raw, e.flags & (is_color ? kColorDeflated : kDepthDeflated),
                      is_color ? color : depth)) {
            error = where + ": its " + (is_color ? "colour" : "depth") +
                    " data is damaged (it does not inflate to the " + std::to_string(raw) +
                    " bytes recorded)";
            return false;
        }
    }
    return true;
}

// Inflates every frame once and stops at the first that fails, with that frame's message in
// `error`.
bool RecordingReader::check_frames(std::string& error) {
    std::vector<uint8_t> color, depth;
    for (std::size_t i = 0; i < frame_count(); ++i)
        if (!read_frame(i, color, depth, error)) return false;
    return true;
}

std::optional<std::size_t> repair_recording(const std::string& from, const std::string& to,
                                            std::string& error) {
    std::error_code ec;
    // When `to` does not exist yet, equivalent reports an error in ec and returns false, so the
    // repair goes ahead.
    if (std::filesystem::equivalent(from, to, ec)) {
        error = to + ": is the recording being repaired; write the repaired copy elsewhere";
        return std::nullopt;
    }
    int fd = open_for_reading(from, error);
    if (fd < 0) return std::nullopt;
    Scan scan;
    // The scan's problem is not an error here: the frames before it are exactly what gets kept.
    bool ok = scan_file(fd, from, scan, error);
    if (ok && scan.entries.empty()) {
        error = from + ": not one complete frame to keep" +
                (scan.problem.empty() ? "" : " (" + scan.problem + ")");
        ok = false;
    }
    if (!ok) {
        ::close(fd);
        return std::nullopt;
    }
    // Keep the header as it was; copy each good frame record byte for byte.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        error = to + ": cannot create (" + std::strerror(errno) + ")";
        ::close(fd);
        return std::nullopt;
    }
    // Header and metadata are copied unchanged.
    ok = write_all(out, scan.header.data(), scan.header.size());
    std::vector<uint8_t> record;
    for (const Entry& e : scan.entries) {
        // Each record is the 8-byte head, the 28 fixed bytes and both payloads, as scan_file
        // validated them.
        record.resize(kRecordHead + kFrameFields + e.color_stored + e.depth_stored);
        // After the first failure, ok stays false and no further frames are read or written.
        ok = ok && read_at(fd, e.record, record.data(), record.size()) &&
             write_all(out, record.data(), record.size());
    }
    uint8_t end[kRecordHead + 8];
    std::memcpy(end, "END ", 4);
    put32(end + 4, 8);
    put32(end + 8, uint32_t(scan.entries.size()));
    // Same rounding as RecordingWriter::close, so the duration ends one frame period after the
    // last kept frame.
    int fps = std::max(1, scan.info.fps);
    put32(end + 12, scan.entries.empty()
                        ? 0
                        : scan.entries.back().frame.t_ms + uint32_t((1000 + fps / 2) / fps));
    ok = ok && write_all(out, end, sizeof end);
    ok = (::close(out) == 0) && ok;
    ::close(fd);
    if (!ok) {
        error = to + ": cannot write (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    // Returns how many frames the repaired copy holds.
    return scan.entries.size();
}

// ---- Scene source ----

namespace {

// Serves a recording as a scene: frames come out as stored, with no ground truth.
class RecordingSource final : public SceneSource {
public:
    explicit RecordingSource(std::unique_ptr<RecordingReader> reader)
        : reader_(std::move(reader)) {}

    // The last frame at or before the time within the loop (for looking at a recording by
    // time; a streaming device plays it frame by frame).
    bool frame_at(uint32_t t_ms, const StreamMode& mode, SceneFrame& frame) override {
        // The reader only opens files whose duration exceeds the last frame time, so it is never 0
        // here. With a 1000 ms duration, t = 2500 wraps to 500.
        uint32_t t = t_ms % reader_->duration_ms();
        // Binary search for the last frame with time ≤ t. For frames at 0, 33, 66 and 100 ms and t
        // = 50, it narrows to frame 1. When t is before the first frame, lo stays 0.
        std::size_t lo = 0, hi = reader_->frame_count();
        while (hi - lo > 1) {
            std::size_t mid = (lo + hi) / 2;
            (reader_->frame(mid).t_ms <= t ? lo : hi) = mid;
        }
        return frame_number(uint32_t(lo), mode, frame);
    }
    bool frame_number(uint32_t index, const StreamMode& mode, SceneFrame& frame) override {
        const RecordingInfo& info = reader_->info();
        // The requested mode must match the recorded colour mode exactly; nothing is scaled or
        // converted.
        if (mode.width != info.color.width || mode.height != info.color.height ||
            mode.format != info.color.format || index >= reader_->frame_count())
            return false;
        // Raw: the recorded colour and depth bytes go out as they are, not as a rendered image.
        frame.kind = SceneFrame::Kind::Raw;
        frame.width = info.color.width;
        frame.height = info.color.height;
        frame.truth.known = false; // what the camera saw is not known
        frame.truth.hands.clear();
        std::string error;
        if (!reader_->read_frame(index, frame.raw_color, frame.raw_depth, error)) {
            // Only the first failure is printed; every later failure still returns false.
            if (!reported_) platform::debug_printf("%s\n", error.c_str());
            reported_ = true;
            return false;
        }
        return true;
    }
    uint32_t loop_ms() const override { return reader_->duration_ms(); }
    uint32_t frames_per_loop() const override { return uint32_t(reader_->frame_count()); }
    // Same rounded frame period as the writer uses: fps 30 gives 33 ms.
    uint32_t frame_period_ms() const override {
        return uint32_t((1000 + reader_->info().fps / 2) / std::max(1, reader_->info().fps));
    }
    // Returns false for an index the recording has no table for, leaving `table` unchanged.
    bool zd_table(int index, std::array<uint16_t, 256>& table) const override {
        auto it = reader_->info().zd_tables.find(index);
        if (it == reader_->info().zd_tables.end()) return false;
        table = it->second;
        return true;
    }

private:
    std::unique_ptr<RecordingReader> reader_;
    bool reported_ = false; // a read failure is reported once, not at every frame
};

} // namespace

std::unique_ptr<SceneSource> make_recording_source(const std::string& path, std::string& error) {
    // "recording:" with nothing after it gets this message rather than an open error.
    if (path.empty()) {
        error = "recording: expected the path of a recording after 'recording:'";
        return nullptr;
    }
    auto reader = RecordingReader::open(path, error);
    if (!reader) return nullptr;
    return std::make_unique<RecordingSource>(std::move(reader));
}

} // namespace zyta::sim
