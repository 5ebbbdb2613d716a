// The camera's flash files, read through the extension unit with a lock-command-data
// protocol: take the lock (selector 10, the device answers an access token), send 16-byte
// command headers (selector 11), move data (selector 12), give the lock back.
//
// Files: 0 the older serial-number file, 1 the descriptor file, 50 + i the ZD table i.
#pragma once

#include "backend/device_backend.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kovadi {

class SessionLog;

// The request block of a file read; one for the library, zeroed at the start of every read.
struct FlashRequestBlock {
    uint8_t token;         // access token from the lock; 0 = not granted
    uint8_t command;       // FlashCommand
    uint8_t file_id;
    uint8_t reserved0;
    uint32_t chunk_length;  // little-endian, 0..64
    uint32_t offset;        // little-endian, in the file
    uint8_t data[64];       // the chunk; for kFileLength the file length (2 bytes, LE)
    uint8_t reserved1[4];
};
static_assert(sizeof(FlashRequestBlock) == 80, "the flash request block is 80 bytes");
static_assert(offsetof(FlashRequestBlock, command) == 1 && offsetof(FlashRequestBlock, file_id) == 2 &&
                  offsetof(FlashRequestBlock, chunk_length) == 4 &&
                  offsetof(FlashRequestBlock, offset) == 8 && offsetof(FlashRequestBlock, data) == 12 &&
                  offsetof(FlashRequestBlock, reserved1) == 76,
              "flash request block field offsets");

enum FlashCommand : uint8_t {
    kFlashLock = 1,
    kFlashUnlock = 2,
    kFlashWriteChunk = 3,
    kFlashReadChunk = 4,
    kFlashFileLength = 6,
};

using FlashHeader = std::array<uint8_t, 16>;

FlashHeader read_chunk_header(uint8_t token, uint8_t file_id, uint16_t offset, uint8_t length);
FlashHeader write_chunk_header(uint8_t token, uint8_t file_id, uint16_t offset, uint8_t length);
// The three headers of a file-length lookup in the directory area: step 0 the entry count,
// step 1 the list of `count` file ids, step 2 the length of `file_id`.
FlashHeader file_length_header(uint8_t token, int step, uint8_t file_id, uint8_t count);

// Performs one command's transfers and updates the block. False when a transfer fails.
bool flash_transfer(FlashRequestBlock& block, CaptureDevice& device);

// Reads `length` bytes of a file into `buffer` (lock, length lookup, 64-byte chunks, unlock),
// logging as it goes. Reads of all sessions are serialised: they share the request block.
bool read_flash_file(CaptureDevice& device, uint8_t* buffer, int file_id, int length,
                     const SessionLog& log);

// The descriptor file's record chain: record 1 at byte 59, each further one after the
// previous one's length byte. Offset of record `k`, or -1 when the chain ends (a zero length)
// or leaves the file before it.
int descriptor_record_offset(const uint8_t* file, std::size_t size, int k);

// UTF-16LE characters to UTF-8 of at most `max_bytes`; false when they are not valid text or
// do not fit.
bool utf16le_to_utf8(const uint8_t* chars, std::size_t count, std::size_t max_bytes, std::string& out);

}  // namespace kovadi
