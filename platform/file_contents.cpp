// Reads through the system's calls rather than a file stream: a stream opened on a folder
// "opens" and then throws from inside its buffer on the first read.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zyta/file_contents.h>

namespace zyta::platform {
namespace {

template <class Bytes> bool read_into(const std::string& path, Bytes& out, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        error = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
        ::close(fd);
        return false;
    }
    out.clear();
    if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!read_into(path, bytes, error)) return std::nullopt;
    return bytes;
}

std::optional<std::string> read_file_text(const std::string& path, std::string& error) {
    std::string text;
    if (!read_into(path, text, error)) return std::nullopt;
    return text;
}

} // namespace zyta::platform
