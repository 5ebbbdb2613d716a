/*
 * Builds enciphered cascade archives in memory and reads them back. build_zip streams entries
 * through an in-memory minizip file into a byte vector. encipher_archive pads that ZIP to whole
 * 8-byte blocks and enciphers it with the key of the password. list_archive and extract_archive
 * both go through with_archive, which deciphers, opens the ZIP and hands it to a visitor. Both
 * sides get their key from archive_key_for, which the engine's loader also uses, so the same
 * password opens the archive there.
 */
#include "../memory_zip_io.h"

#include <zip.h>
#include <zyta/cascade/archive_writer.h>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/cascade/resource_decrypt.h>
#include <zyta/cascade/resource_zip.h>

namespace zyta::cascade {

std::optional<std::vector<uint8_t>> build_zip(std::span<const ArchiveFile> files) {
    std::vector<uint8_t> out;
    detail::MemoryStream stream;
    stream.sink = &out;
    // The callbacks are made from this stream, which points at out. out holds the whole archive
    // only after zipClose below has written the central directory.
    zlib_filefunc64_def functions = detail::memory_file_functions(stream);
    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip == nullptr) return std::nullopt;
    bool ok = true;
    for (const ArchiveFile& f : files) {
        zip_fileinfo info{};
        info.tmz_date = {0, 0, 0, 1, 0, 1980}; // fixed: reproducible archives
        // An empty file is opened and closed with no write call. Any failing step stops the loop,
        // and the archive is still closed below before nothing is returned.
        ok = zipOpenNewFileInZip(zip, f.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, Z_BEST_COMPRESSION) == ZIP_OK &&
             (f.bytes.empty() ||
              zipWriteInFileInZip(zip, f.bytes.data(), unsigned(f.bytes.size())) == ZIP_OK) &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok) break;
    }
    if (zipClose(zip, nullptr) != ZIP_OK || !ok) return std::nullopt;
    return out;
}

std::vector<uint8_t> encipher_archive(std::span<const uint8_t> zip, std::string_view password) {
    std::vector<uint8_t> bytes(zip.begin(), zip.end());
    // Zeros fill up to the next multiple of 8: a 13-byte ZIP becomes 16 bytes, a 16-byte one stays
    // 16, and an empty one stays empty.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    xtea_encipher(bytes, archive_key_for(password));
    return bytes;
}

namespace {

template <typename Visit>
bool with_archive(std::span<const uint8_t> enciphered, std::string_view password, Visit visit) {
    CResourceDecrypt plain;
    if (!plain.decipher(enciphered.data(), enciphered.size(), archive_key_for(password)))
        return false;
    CResourceZip zip;
    if (!zip.open(plain.data(), plain.length())) return false;
    return visit(zip);
}

} // namespace

std::optional<std::vector<ArchiveListing>> list_archive(std::span<const uint8_t> enciphered,
                                                        std::string_view password) {
    std::vector<ArchiveListing> out;
    bool ok = with_archive(enciphered, password, [&](const CResourceZip& zip) {
        // One entry whose directory record cannot be read fails the whole listing. Directories are
        // listed along with files.
        for (int i = 0, n = zip.entry_count(); i < n; ++i) {
            auto info = zip.entry_info(i);
            if (!info) return false;
            out.push_back({info->name, info->size, info->is_directory});
        }
        return true;
    });
    if (!ok) return std::nullopt;
    return out;
}

std::optional<ExtractedArchive> extract_archive(std::span<const uint8_t> enciphered,
                                                std::string_view password) {
    ExtractedArchive out;
    bool ok = with_archive(enciphered, password, [&](const CResourceZip& zip) {
        for (int i = 0, n = zip.entry_count(); i < n; ++i) {
            auto info = zip.entry_info(i);
            if (!info) return false; // the directory itself is damaged: no later entry is known
            if (info->is_directory) continue;
            // One damaged entry costs only itself.
            if (info->size > kMaxEntryBytes) {
                out.damaged.push_back(info->name);
                continue;
            }
            // One byte more than the declared size is offered. If extract fills the buffer as far
            // as the data goes, an entry yielding more than its record states returns a count
            // above info->size and lands in damaged, just as a short one does.
            ArchiveFile f{info->name, std::vector<uint8_t>(std::size_t(info->size) + 1)};
            int64_t got = zip.extract(i, f.bytes.data(), f.bytes.size());
            if (got != int64_t(info->size)) {
                out.damaged.push_back(info->name);
                continue;
            }
            f.bytes.resize(std::size_t(got));
            out.files.push_back(std::move(f));
        }
        return true;
    });
    if (!ok) return std::nullopt;
    return out;
}

} // namespace zyta::cascade
