/*
 * Runs the flash-file protocol over the device's extension unit. flash_transfer turns one command
 * in a FlashRequestBlock into header and data transfers on selectors 10 to 12. read_flash_file
 * drives a whole read through it: lock, length lookup, 64-byte chunks, unlock. Every read uses one
 * shared block behind a mutex and holds the device's exchange lock throughout, so no other
 * exchange interleaves. Two helpers parse files once read: one walks the descriptor file's
 * length-prefixed records, the other converts UTF-16LE to UTF-8 under a size cap.
 */
#include "flash_files.h"

#include "session_log.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kovadi {
namespace {

constexpr uint8_t kSelLock = 10, kSelHeader = 11, kSelData = 12;
constexpr std::size_t kFirstRecord = 59;

// The offset is stored high byte first: 0x0140 gives h[6] = 0x01 and h[7] = 0x40. Unset bytes stay
// zero.
FlashHeader chunk_header(uint8_t token, uint8_t direction, uint8_t file_id, uint16_t offset,
                         uint8_t length) {
    FlashHeader h{};
    h[0] = token;
    h[1] = direction;
    h[2] = 5;
    h[5] = file_id;
    h[6] = static_cast<uint8_t>(offset >> 8);
    h[7] = static_cast<uint8_t>(offset);
    h[9] = length;
    return h;
}

// Any nonzero result from xu_set or xu_get counts as a failure.
bool send_header(CaptureDevice& device, const FlashHeader& header) {
    return device.xu_set(kSelHeader, header.data(), header.size()) == 0;
}

bool get_data(CaptureDevice& device, uint8_t* data, std::size_t length) {
    return device.xu_get(kSelData, data, length) == 0;
}

bool file_length(FlashRequestBlock& block, CaptureDevice& device) {
    uint8_t reply[64] = {};
    // The directory's entry count, then its file ids, then the wanted file's length.
    if (!send_header(device, file_length_header(block.token, 0, 0, 1)) ||
        !get_data(device, reply, 16))
        return false;
    // Capped at 64, the reply's size, so a larger count cannot overrun it. An empty directory
    // fails.
    const uint8_t count = std::min<uint8_t>(reply[0], 64);
    if (count == 0) return false;
    if (!send_header(device, file_length_header(block.token, 1, 0, count)) ||
        !get_data(device, reply, count))
        return false;
    // The file must be listed in the directory; otherwise its length is never requested.
    if (std::find(reply, reply + count, block.file_id) == reply + count) return false;
    if (!send_header(device, file_length_header(block.token, 2, block.file_id, 2)) ||
        !get_data(device, reply, 2))
        return false;
    // The two length bytes are copied as received. read_flash_file uses only this lookup's success
    // and reads as many bytes as its caller asked.
    block.data[0] = reply[0];
    block.data[1] = reply[1];
    return true;
}

// The block is the library's; reads of all sessions take turns on it.
std::mutex block_mutex;
FlashRequestBlock shared_block;

// Holds the device's exchange lock for a scope, so every return from read_flash_file releases it.
class ExchangeGuard {
public:
    explicit ExchangeGuard(CaptureDevice& device) : device_(device) { device_.lock_exchange(); }
    ~ExchangeGuard() { device_.unlock_exchange(); }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

private:
    CaptureDevice& device_;
};

}  // namespace

FlashHeader read_chunk_header(uint8_t token, uint8_t file_id, uint16_t offset, uint8_t length) {
    return chunk_header(token, 0x41, file_id, offset, length);
}

FlashHeader write_chunk_header(uint8_t token, uint8_t file_id, uint16_t offset, uint8_t length) {
    return chunk_header(token, 0x81, file_id, offset, length);
}

FlashHeader file_length_header(uint8_t token, int step, uint8_t file_id, uint8_t count) {
    FlashHeader h{};
    h[0] = token;
    h[1] = 0x41;
    h[2] = 5;
    h[3] = 0x10;  // the directory area
    // The step sets bytes 6, 7 and 9. Step 0 gives h[7] = 1 and h[9] = 1. Step 2 for file 1 gives
    // h[6] = 1, h[7] = 3 and h[9] = 2.
    h[6] = step == 2 ? file_id : 0;
    h[7] = static_cast<uint8_t>(step + 1);
    h[9] = step == 0 ? 1 : step == 1 ? count : 2;
    return h;
}

bool flash_transfer(FlashRequestBlock& block, CaptureDevice& device) {
    switch (block.command) {
    // On failure the token is forced to 0, which read_flash_file reads as not granted.
    case kFlashLock: {
        uint8_t token = 0;
        const bool ok = device.xu_get(kSelLock, &token, 1) == 0;
        block.token = ok ? token : 0;
        return ok;
    }
    case kFlashUnlock: {
        // The token is cleared whether or not the write worked.
        const bool ok = device.xu_set(kSelLock, &block.token, 1) == 0;
        block.token = 0;
        return ok;
    }
    case kFlashReadChunk: {
        // Capped at 64 bytes, the size of block.data. A zero length does nothing and succeeds.
        // read_flash_file's offsets never pass 0xFFC0, so the 16-bit cast keeps them.
        const uint8_t length = static_cast<uint8_t>(std::min<uint32_t>(block.chunk_length, 64));
        if (length == 0) return true;
        return send_header(device, read_chunk_header(block.token, block.file_id,
                                                     static_cast<uint16_t>(block.offset), length)) &&
               get_data(device, block.data, length);
    }
    case kFlashWriteChunk: {
        const uint8_t length = static_cast<uint8_t>(std::min<uint32_t>(block.chunk_length, 64));
        if (length == 0) return true;
        return send_header(device, write_chunk_header(block.token, block.file_id,
                                                      static_cast<uint16_t>(block.offset), length)) &&
               device.xu_set(kSelData, block.data, length) == 0;
    }
    case kFlashFileLength:
        return file_length(block, device);
    // Any other command fails without a transfer.
    default:
        return false;
    }
}

bool read_flash_file(CaptureDevice& device, uint8_t* buffer, int file_id, int length,
                     const SessionLog& log) {
    // Checked before locking: length 0 to 0x10000, and file ids that fit one byte.
    if (buffer == nullptr || length < 0 || length > 0x10000 || file_id < 0 || file_id > 255)
        return false;
    // block_mutex is taken before the exchange lock, and both are released in reverse order on
    // every return.
    std::lock_guard lock(block_mutex);
    ExchangeGuard exchange(device);
    FlashRequestBlock& block = shared_block;
    log.line("ReadDataByFID enter.");
    // Zeroing clears the previous read's token, fields and data.
    std::memset(&block, 0, sizeof block);
    block.command = kFlashLock;
    // The return value is ignored and the token alone decides. No unlock is sent when no token was
    // granted.
    flash_transfer(block, device);
    if (block.token == 0) {
        log.line("FWV3ReadData::Get Mutex Error.");
        return false;
    }
    block.command = kFlashFileLength;
    block.file_id = static_cast<uint8_t>(file_id);
    bool last_ok = flash_transfer(block, device);
    if (!last_ok) {
        log.line("Read FileSystem Length Error.");
    } else {
        // Length 150 gives chunks of 64, 64 and 22 at offsets 0, 64 and 128.
        for (int offset = 0; offset < length; offset += 64) {
            const int chunk = std::min(64, length - offset);
            block.command = kFlashReadChunk;
            block.file_id = static_cast<uint8_t>(file_id);
            block.chunk_length = static_cast<uint32_t>(chunk);
            block.offset = static_cast<uint32_t>(offset);
            last_ok = flash_transfer(block, device);
            // The loop goes on after a failed chunk. The result is the last chunk's outcome.
            if (!last_ok) log.line("FWV3ReadData::Read Data Error.");
            // A failed chunk leaves whatever the block's data held.
            std::memcpy(buffer + offset, block.data, static_cast<std::size_t>(chunk));
        }
    }
    // Unlock runs after a failed length lookup too, and its outcome does not change the result.
    block.command = kFlashUnlock;
    flash_transfer(block, device);
    log.line(last_ok ? "FWV3ReadData::Read Data OK." : "FWV3ReadData::Read Data Fail.");
    return last_ok;
}

// Each record's first byte is its length. If record 1 at 59 has length byte 20, record 2 is at 79.
// A zero length byte there, or a record running past size, gives -1.
int descriptor_record_offset(const uint8_t* file, std::size_t size, int k) {
    std::size_t at = kFirstRecord;
    for (int record = 1; record < k; ++record) {
        if (at >= size || file[at] == 0) return -1;
        at += file[at];
    }
    if (at >= size || file[at] == 0 || at + file[at] > size) return -1;
    return static_cast<int>(at);
}

bool utf16le_to_utf8(const uint8_t* chars, std::size_t count, std::size_t max_bytes,
                     std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // Two bytes per character, low byte first; count is in characters, so chars holds 2 *
        // count bytes.
        uint32_t c = chars[2 * i] | chars[2 * i + 1] << 8;
        if (c >= 0xD800 && c <= 0xDBFF) {  // a surrogate pair
            // A high surrogate must be followed by a low one. D83D then DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600.
            if (i + 1 >= count) return false;
            const uint32_t low = chars[2 * i + 2] | chars[2 * i + 3] << 8;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        // Encoded in 1 to 4 bytes by range: 0xE9 becomes C3 A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        // Checked after each character, so a multi-byte character that crosses max_bytes fails,
        // leaving partial text in out.
        if (out.size() > max_bytes) return false;
    }
    return true;
}

}  // namespace kovadi
