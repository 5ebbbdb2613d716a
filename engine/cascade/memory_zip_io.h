// ZIP archives in memory: minizip reads and writes through a table of file functions, and
// these serve them from a byte buffer, so no archive ever touches the disk.
#pragma once

#include <cstdint>
#include <cstring>
#include <ioapi.h>
#include <vector>

namespace zyta::cascade::detail {

// A byte buffer read (and, with `sink`, written) like a file. Reads past the end return
// what is there; seeks beyond the end fail.
struct MemoryStream {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
    std::vector<uint8_t>* sink = nullptr; // written archives grow here
    uint64_t bytes_read = 0;              // all reads so far, to show how much a walk costs

    const uint8_t* bytes() const { return sink ? sink->data() : data; }
    uint64_t length() const { return sink ? sink->size() : size; }
};

inline voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int) {
    return opaque;
}

inline uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buf, uLong count) {
    auto* s = static_cast<MemoryStream*>(stream);
    uint64_t left = s->position < s->length() ? s->length() - s->position : 0;
    uint64_t n = count < left ? count : left;
    if (n > 0) std::memcpy(buf, s->bytes() + s->position, n);
    s->position += n;
    s->bytes_read += n;
    return uLong(n);
}

inline uLong ZCALLBACK memory_write(voidpf, voidpf stream, const void* buf, uLong count) {
    auto* s = static_cast<MemoryStream*>(stream);
    if (s->sink == nullptr) return 0;
    if (s->position + count > s->sink->size()) s->sink->resize(s->position + count);
    std::memcpy(s->sink->data() + s->position, buf, count);
    s->position += count;
    return count;
}

inline ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) {
    return static_cast<MemoryStream*>(stream)->position;
}

inline long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    // Relative and end seeks may go backwards: the unsigned offset wraps.
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? s->position
                    : origin == ZLIB_FILEFUNC_SEEK_END ? s->length()
                                                       : 0;
    uint64_t target = base + offset;
    if (target > s->length()) return -1;
    s->position = target;
    return 0;
}

inline int ZCALLBACK memory_close(voidpf, voidpf) {
    return 0;
}

inline int ZCALLBACK memory_error(voidpf, voidpf) {
    return 0;
}

inline zlib_filefunc64_def memory_file_functions(MemoryStream& stream) {
    zlib_filefunc64_def f{};
    f.zopen64_file = memory_open;
    f.zread_file = memory_read;
    f.zwrite_file = memory_write;
    f.ztell64_file = memory_tell;
    f.zseek64_file = memory_seek;
    f.zclose_file = memory_close;
    f.zerror_file = memory_error;
    f.opaque = &stream;
    return f;
}

} // namespace zyta::cascade::detail
