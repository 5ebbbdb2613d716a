/*
 * Binds the DeviceCalls interface to the kernel's own system calls, each forwarded with its
 * arguments and result unchanged. It also wraps ioctl so that calls cut short by a signal are sent
 * again, and failures come back as an errno value instead of -1.
 */
#include "backend/v4l2/device_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kovadi::v4l2 {
namespace {

class SystemDeviceCalls final : public DeviceCalls {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        return ::ioctl(fd, request, argument);
    }
    int poll(pollfd* fds, nfds_t count, int timeout_ms) override {
        return ::poll(fds, count, timeout_ms);
    }
    void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
               off_t offset) override {
        return ::mmap(address, length, protection, flags, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
    int flock(int fd, int operation) override { return ::flock(fd, operation); }
    int eventfd(unsigned int initial, int flags) override { return ::eventfd(initial, flags); }
    ssize_t write(int fd, const void* data, std::size_t bytes) override {
        return ::write(fd, data, bytes);
    }
};

} // namespace

DeviceCalls& system_device_calls() {
    // A function-local static, built once on first use and then shared by every caller; the class
    // has no fields, so sharing it carries no state between callers.
    static SystemDeviceCalls calls;
    return calls;
}

int xioctl(DeviceCalls& calls, int fd, unsigned long request, void* argument) {
    int r = 0;
    // EINTR means a signal arrived before the request finished, so the same request is sent again
    // with the same argument.
    do {
        r = calls.ioctl(fd, request, argument);
    } while (r < 0 && errno == EINTR);
    // errno is read straight after the last failing call, before anything else can change it: a
    // failing call that set EINVAL returns EINVAL, and success returns 0.
    return r < 0 ? errno : 0;
}

} // namespace kovadi::v4l2
