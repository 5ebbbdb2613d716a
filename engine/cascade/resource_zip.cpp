/*
 * Reads ZIP archives held in memory through minizip. The bytes come from load or attach, and
 * open_attached points a MemoryStream at them and hands minizip the memory file functions. The
 * function table's opaque pointer is the stream's address, so both live together in State and must
 * stay put while the archive is open. Entries are reached by index through go_to, which tracks the
 * entry minizip stands on; entry_info and extract both move the reader.
 */
#include "memory_zip_io.h"

#include <unzip.h>
#include <zyta/cascade/resource_zip.h>

namespace zyta::cascade {

struct CResourceZip::State {
    detail::MemoryStream stream;
    zlib_filefunc64_def functions{};
    unzFile archive = nullptr;
    int current = -1; // the entry the reader stands on; -1 when unknown
};

CResourceZip::CResourceZip() : state_(std::make_unique<State>()) {}

CResourceZip::~CResourceZip() {
    close();
}

// Closes first because loading replaces the bytes an open reader reads from.
bool CResourceZip::load_zip(ModuleHandle module, int number, const char* type) {
    close();
    return load(module, number, type) && open_attached();
}

bool CResourceZip::open(const uint8_t* data, std::size_t length) {
    close();
    attach(data, length);
    return open_attached();
}

bool CResourceZip::open_attached() {
    if (!has_data() || length() == 0) return false;
    // The stream has no sink, so nothing can be written through it; the omitted bytes_read takes
    // its default of 0, restarting the count.
    state_->stream = {data(), length(), 0, nullptr};
    state_->functions = detail::memory_file_functions(state_->stream);
    // The name only reaches memory_open, which ignores it and returns the stream.
    state_->archive = unzOpen2_64("memory", &state_->functions);
    state_->current = state_->archive != nullptr ? 0 : -1; // an opened reader stands on entry 0
    return state_->archive != nullptr;
}

void CResourceZip::close() {
    // The held bytes stay; only the reader goes.
    if (state_->archive != nullptr) unzClose(state_->archive);
    state_->archive = nullptr;
    state_->current = -1;
}

bool CResourceZip::is_open() const {
    return state_->archive != nullptr;
}

int CResourceZip::entry_count() const {
    if (!is_open()) return -1;
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(state_->archive, &info) != UNZ_OK) return -1;
    // Clamped to 2^30 so the count fits an int.
    return int(std::min<ZPOS64_T>(info.number_entry, 1u << 30));
}

// The reader only steps forward from entry to entry: it goes on from where it stands, so that
// walking the entries in order is linear, and starts again from the first only to go back.
bool CResourceZip::go_to(int index) const {
    if (!is_open() || index < 0) return false;
    int& current = state_->current;
    // Going back, or starting from an unknown place, restarts at entry 0. Standing on 5, index 3
    // rewinds and steps 3 times; index 7 steps twice. current is -1 while rewinding, so a failure
    // leaves it unknown.
    if (current < 0 || current > index) {
        current = -1;
        if (unzGoToFirstFile(state_->archive) != UNZ_OK) return false;
        current = 0;
    }
    while (current < index) {
        if (unzGoToNextFile(state_->archive) != UNZ_OK) {
            current = -1;
            return false;
        }
        ++current;
    }
    return true;
}

std::optional<ZipEntryInfo> CResourceZip::entry_info(int index) const {
    if (!go_to(index)) return std::nullopt;
    unz_file_info64 info{};
    // One byte is kept back, so the name always ends in a zero.
    char name[1024] = {};
    if (unzGetCurrentFileInfo64(state_->archive, &info, name, sizeof name - 1, nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return std::nullopt;
    ZipEntryInfo entry;
    entry.name = name;
    entry.attributes = uint32_t(info.external_fa);
    entry.size = info.uncompressed_size;
    // Folders end in '/'; archives made elsewhere also mark them with the DOS attribute.
    entry.is_directory =
        (!entry.name.empty() && entry.name.back() == '/') || (info.external_fa & 0x10) != 0;
    return entry;
}

int64_t CResourceZip::extract(int index, uint8_t* buffer, std::size_t capacity) const {
    if (!go_to(index) || buffer == nullptr) return -1;
    if (unzOpenCurrentFile(state_->archive) != UNZ_OK) return -1;
    std::size_t total = 0;
    bool failed = false;
    while (total < capacity) {
        // Asks for at most 1 MiB per call, since the count passed on is unsigned.
        unsigned chunk = unsigned(std::min<std::size_t>(capacity - total, 1u << 20));
        int n = unzReadCurrentFile(state_->archive, buffer + total, chunk);
        // 0 ends the entry. A capacity smaller than the entry stops early and returns only what
        // fits.
        if (n < 0) failed = true;
        if (n <= 0) break;
        total += std::size_t(n);
    }
    // The entry is closed even after a read error; a failing close also makes the result -1.
    if (unzCloseCurrentFile(state_->archive) != UNZ_OK) failed = true;
    return failed ? -1 : int64_t(total);
}

// Counts the bytes read since the archive was last opened.
uint64_t CResourceZip::bytes_read() const {
    return state_->stream.bytes_read;
}

} // namespace zyta::cascade
