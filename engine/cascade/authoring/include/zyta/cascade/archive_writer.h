// Making and opening enciphered cascade archives (the tools' side of the archive): a ZIP
// built in memory from named files, padded with zeros to whole cipher blocks and enciphered
// with the key of a password.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <zyta/cascade/xtea.h>

namespace zyta::cascade {

struct ArchiveFile {
    std::string name; // entry name inside the archive
    std::vector<uint8_t> bytes;
};

// A ZIP archive (deflated entries, fixed time stamps so that the same files give the same
// bytes); nothing when an entry cannot be written.
std::optional<std::vector<uint8_t>> build_zip(std::span<const ArchiveFile> files);

// The enciphered archive: the ZIP padded with zeros to a multiple of 8 bytes, enciphered.
std::vector<uint8_t> encipher_archive(std::span<const uint8_t> zip, std::string_view password);

struct ArchiveListing {
    std::string name;
    uint64_t size;
    bool is_directory;
};

// Deciphers an archive and lists its entries; nothing when it does not decipher to a ZIP
// archive (wrong password or not an archive).
std::optional<std::vector<ArchiveListing>> list_archive(std::span<const uint8_t> enciphered,
                                                        std::string_view password);

struct ExtractedArchive {
    std::vector<ArchiveFile> files;   // the file entries that read back whole (folders left out)
    std::vector<std::string> damaged; // names of entries that do not (bad data or checksum)
};

// Deciphers an archive and reads its file entries; nothing when it does not decipher to a ZIP
// archive (wrong password or not an archive) or its directory is damaged.
std::optional<ExtractedArchive> extract_archive(std::span<const uint8_t> enciphered,
                                                std::string_view password);

} // namespace zyta::cascade
