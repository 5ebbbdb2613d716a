// CResourceDecrypt: a resource deciphered after loading. The length is rounded up to whole
// 8-byte blocks, the last one filled with zeros, and every block deciphered; the result keeps
// the resource's own length.
#pragma once

#include <zyta/cascade/resource_file.h>
#include <zyta/cascade/xtea.h>

namespace zyta::cascade {

class CResourceDecrypt : public CResourceFile {
public:
    // Deciphers `length` bytes at `data` into this object's own buffer (with 16 zero bytes
    // behind the last block). False when there is nothing to decipher.
    bool decipher(const uint8_t* data, std::size_t length, const ArchiveKey& key);
    bool load_and_decipher(ModuleHandle module, int number, const char* type,
                           const ArchiveKey& key);
};

} // namespace zyta::cascade
