// CResourceFile: a module resource copied into memory and read like a file (read, seek,
// copy out). A module is named by its resource lookup: this_module() gives the lookup of the
// module the calling code is built into (each library has its own resources).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <zyta/resources.h>

namespace zyta::cascade {

using ModuleHandle = std::span<const uint8_t> (*)(int number, std::string_view type);

// The resources of the module this call is compiled into.
[[gnu::visibility("hidden")]] inline ModuleHandle this_module() {
    return &platform::find_module_resource;
}

class CResourceFile {
public:
    static constexpr int kSeekSet = 0;
    static constexpr int kSeekCurrent = 1;
    static constexpr int kSeekEnd = 2;

    CResourceFile() = default;
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;
    virtual ~CResourceFile() = default;

    // Copies resource (number, type) of `module` into a new buffer with 16 zero bytes
    // behind it; false when the number or type is missing or the module has no such
    // resource.
    bool load(ModuleHandle module, int number, const char* type);
    // The same from bytes at hand.
    bool load_bytes(std::span<const uint8_t> bytes);
    // Uses a caller's buffer without owning it.
    void attach(const uint8_t* buffer, std::size_t length);
    // Frees an owned buffer; length and position become 0.
    void release();

    // Copies up to `count` bytes from the position on and advances; with no destination
    // only counts and keeps the position. Returns the number of bytes.
    std::size_t read(void* destination, std::size_t count);
    // Moves the position: kSeekCurrent relative to it, kSeekEnd to the end, otherwise to an
    // absolute place. Returns the new position, or -1 (position unchanged) beyond the end,
    // before the start or without data.
    int64_t seek(int64_t distance, int mode);
    // The data followed by two zero bytes (length + 2 bytes); null without data.
    std::unique_ptr<uint8_t[]> copy_out() const;

    const uint8_t* data() const { return data_; }
    std::size_t length() const { return length_; }
    std::size_t position() const { return position_; }
    bool has_data() const { return data_ != nullptr; }

protected:
    // Takes a buffer of at least `length` bytes as the owned data.
    void own(std::unique_ptr<uint8_t[]> buffer, std::size_t length);

private:
    std::unique_ptr<uint8_t[]> owned_;
    const uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    std::size_t position_ = 0;
};

} // namespace zyta::cascade
