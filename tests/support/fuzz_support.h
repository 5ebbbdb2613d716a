// Helpers for the fuzz targets (the libFuzzer programs and the corpus replay tests share them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace zyta::fuzz {

// Calls `target` with every file of the committed corpus tests/fixtures/fuzz/NAME/; returns
// how many it ran (a missing corpus folder throws, so that a renamed target is noticed).
inline std::size_t replay_corpus(const std::filesystem::path& fixtures, const char* name,
                                 void (*target)(const uint8_t*, std::size_t)) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures / "fuzz" / name)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        target(bytes.data(), bytes.size());
        ++n;
    }
    return n;
}

// A file in memory (memfd) with a path that readers can open ("/proc/self/fd/N"), for
// readers that only take a path: nothing touches the disk.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("zyta-fuzz", MFD_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("memfd_create failed");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the contents; returns the path.
    const std::string& hold(const uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) throw std::runtime_error("ftruncate failed");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t put = ::pwrite(fd_, data + done, size - done, off_t(done));
            if (put <= 0) throw std::runtime_error("pwrite failed");
            done += std::size_t(put);
        }
        return path_;
    }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// A folder of its own, removed with everything in it when the object goes (for readers that
// walk a tree of files). In memory (/dev/shm) where there is such a folder: writers that sync
// their files (the settings store) would otherwise wait for the disk at every input.
class TempDir {
public:
    TempDir() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "zyta-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `file` (replacing it).
inline void write_file(const std::filesystem::path& file, const void* bytes, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
}

// A property every input must keep: when it does not hold, says which and stops the process
// (the fuzzer keeps the input as a crash; a replay test fails).
inline void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz target: %s\n", what);
        std::abort();
    }
}

// Splits the input at `separator` bytes into at most `max_parts` parts (the last part keeps the
// rest), so that one input can carry several small texts.
inline std::vector<std::string> split_input(const uint8_t* data, std::size_t size, char separator,
                                            std::size_t max_parts) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (char(data[i]) == separator && parts.size() < max_parts) {
            parts.emplace_back();
        } else {
            parts.back() += char(data[i]);
        }
    }
    return parts;
}

} // namespace zyta::fuzz
