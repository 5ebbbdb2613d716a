/*
 * Copies a resource's bytes into a fresh zero-padded buffer, deciphers it in place, and hands it
 * to own with the input's length, so readers never see the padding.
 */
#include <cstring>
#include <zyta/cascade/resource_decrypt.h>

namespace zyta::cascade {

bool CResourceDecrypt::decipher(const uint8_t* data, std::size_t length, const ArchiveKey& key) {
    if (data == nullptr || length == 0) return false;
    // Rounds up to whole 8-byte blocks, so 13 bytes become 16; the zero tail fills the last block.
    const std::size_t blocks = (length + 7) / 8 * 8;
    auto plain = std::make_unique<uint8_t[]>(blocks + 16); // zero-filled
    std::memcpy(plain.get(), data, length);
    xtea_decipher({plain.get(), blocks}, key);
    own(std::move(plain), length);
    return true;
}

bool CResourceDecrypt::load_and_decipher(ModuleHandle module, int number, const char* type,
                                         const ArchiveKey& key) {
    CResourceFile raw;
    if (!raw.load(module, number, type)) return false;
    return decipher(raw.data(), raw.length(), key);
}

} // namespace zyta::cascade
