/*
 * Derives a 128-bit key from a password's MD5 digest and runs XTEA with 32 rounds over byte
 * buffers in place, each 8-byte block on its own as two little-endian 32-bit words. xtea_decipher
 * undoes xtea_encipher with the same key; any tail of fewer than 8 bytes is left as it is.
 */
#include <openssl/evp.h>
#include <zyta/cascade/xtea.h>

namespace zyta::cascade {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kRounds = 32;

uint32_t load_le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store_le(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

template <typename Cipher>
void over_blocks(std::span<uint8_t> bytes, const ArchiveKey& key, Cipher cipher) {
    // The i + 8 test stops before a partial block, so a 13-byte buffer changes only its first 8
    // bytes.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint32_t v[2] = {load_le(&bytes[i]), load_le(&bytes[i + 4])};
        cipher(v, key);
        store_le(&bytes[i], v[0]);
        store_le(&bytes[i + 4], v[1]);
    }
}

} // namespace

ArchiveKey archive_key(std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    EVP_Digest(password.data(), password.size(), digest, &length, EVP_md5(), nullptr);
    ArchiveKey key{};
    // The MD5 digest is 16 bytes, read as four little-endian words.
    for (int i = 0; i < 4; ++i) key[std::size_t(i)] = load_le(digest + 4 * i);
    return key;
}

void xtea_encipher_block(uint32_t v[2], const ArchiveKey& key) {
    uint32_t v0 = v[0], v1 = v[1], sum = 0;
    for (int i = 0; i < kRounds; ++i) {
        // The first half keys on sum before it advances, the second on bits 11 and 12 of the
        // advanced sum.
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        sum += kDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

void xtea_decipher_block(uint32_t v[2], const ArchiveKey& key) {
    // Starts from the sum the last encipher round reached, wrapping modulo 2^32, and steps back,
    // undoing the two halves in reverse order.
    uint32_t v0 = v[0], v1 = v[1], sum = kDelta * kRounds;
    for (int i = 0; i < kRounds; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= kDelta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

void xtea_encipher(std::span<uint8_t> bytes, const ArchiveKey& key) {
    over_blocks(bytes, key, xtea_encipher_block);
}

void xtea_decipher(std::span<uint8_t> bytes, const ArchiveKey& key) {
    over_blocks(bytes, key, xtea_decipher_block);
}

} // namespace zyta::cascade
