// The cascade archive's cipher: XTEA (32 rounds, delta 0x9E3779B9) over independent 8-byte
// blocks, each two little-endian 32-bit words, keyed by the MD5 digest of a password taken as
// four little-endian words.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zyta::cascade {

using ArchiveKey = std::array<uint32_t, 4>;

// MD5 of the password's bytes (no terminator), as four little-endian words.
ArchiveKey archive_key(std::string_view password);

void xtea_encipher_block(uint32_t v[2], const ArchiveKey& key);
void xtea_decipher_block(uint32_t v[2], const ArchiveKey& key);

// In place over whole 8-byte blocks; `bytes.size()` must be a multiple of 8.
void xtea_encipher(std::span<uint8_t> bytes, const ArchiveKey& key);
void xtea_decipher(std::span<uint8_t> bytes, const ArchiveKey& key);

} // namespace zyta::cascade
