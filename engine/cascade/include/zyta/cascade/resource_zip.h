// CResourceZip: a resource (or bytes at hand) opened as a ZIP archive in memory: count the
// entries, describe one by index, extract one into a caller's buffer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <zyta/cascade/resource_file.h>

namespace zyta::cascade {

struct ZipEntryInfo {
    std::string name;    // full name inside the archive, folders included
    uint32_t attributes; // external attributes as stored
    uint64_t size;       // uncompressed size in bytes
    bool is_directory;
};

class CResourceZip : public CResourceFile {
public:
    CResourceZip();
    ~CResourceZip() override;

    // Loads the resource and opens it as an archive.
    bool load_zip(ModuleHandle module, int number, const char* type);
    // Opens `length` bytes at `data` (not copied: they must outlive the archive).
    bool open(const uint8_t* data, std::size_t length);
    void close();
    bool is_open() const;

    // Number of entries, or -1 when no archive is open.
    int entry_count() const;
    std::optional<ZipEntryInfo> entry_info(int index) const;
    // Extracts entry `index` into `buffer`; returns the number of bytes written (at most
    // `capacity`), or -1 when the entry cannot be read (including a checksum mismatch once
    // the whole entry was read).
    int64_t extract(int index, uint8_t* buffer, std::size_t capacity) const;
    // Bytes read from the archive since it was opened. Going through the entries in order
    // reads each entry's directory record once.
    uint64_t bytes_read() const;

private:
    bool open_attached();
    bool go_to(int index) const;

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zyta::cascade
