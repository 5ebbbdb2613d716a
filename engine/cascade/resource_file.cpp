/*
 * Holds a resource's bytes and reads them like a file with a position. Loading copies the bytes
 * into an owned buffer with zero slack behind it. Attaching points at a caller's buffer without
 * owning it. Each of own, attach and release resets the position to 0.
 */
#include <cstring>
#include <zyta/cascade/resource_file.h>

namespace zyta::cascade {

namespace {
constexpr std::size_t kSlack = 16; // zero bytes behind a loaded resource
}

bool CResourceFile::load(ModuleHandle module, int number, const char* type) {
    // A null module, number 0, or a null or empty type name fails before the module is called.
    if (module == nullptr || number == 0 || type == nullptr || *type == '\0') return false;
    return load_bytes(module(number, type));
}

bool CResourceFile::load_bytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return false;
    auto buffer = std::make_unique<uint8_t[]>(bytes.size() + kSlack); // zero-filled
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    own(std::move(buffer), bytes.size());
    return true;
}

void CResourceFile::own(std::unique_ptr<uint8_t[]> buffer, std::size_t length) {
    owned_ = std::move(buffer);
    data_ = owned_.get();
    length_ = length;
    position_ = 0;
}

void CResourceFile::attach(const uint8_t* buffer, std::size_t length) {
    owned_.reset();
    data_ = buffer;
    length_ = buffer ? length : 0;
    position_ = 0;
}

void CResourceFile::release() {
    owned_.reset();
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
}

std::size_t CResourceFile::read(void* destination, std::size_t count) {
    if (data_ == nullptr) return 0;
    // Clamps to what is left: with length 10, position 7 and count 5 it gives 3. A null
    // destination only reports that count and leaves the position alone.
    std::size_t n = std::min(count, length_ - position_);
    if (destination == nullptr) return n;
    if (n > 0) std::memcpy(destination, data_ + position_, n);
    position_ += n;
    return n;
}

int64_t CResourceFile::seek(int64_t distance, int mode) {
    if (data_ == nullptr) return -1;
    int64_t target = 0;
    if (mode == kSeekEnd)
        target = int64_t(length_);
    else if (mode == kSeekCurrent)
        target = int64_t(position_) + distance;
    else
        target = distance;
    // Positions 0 through length inclusive are valid; any other target fails with -1 and keeps the
    // old position.
    if (target < 0 || target > int64_t(length_)) return -1;
    position_ = std::size_t(target);
    return target;
}

std::unique_ptr<uint8_t[]> CResourceFile::copy_out() const {
    if (data_ == nullptr) return nullptr;
    // Only the length bytes are copied; the copy's tail stays zero.
    auto copy = std::make_unique<uint8_t[]>(length_ + 2); // the two extra bytes stay zero
    std::memcpy(copy.get(), data_, length_);
    return copy;
}

} // namespace zyta::cascade
