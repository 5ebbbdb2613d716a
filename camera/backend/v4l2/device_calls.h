// The system calls the V4L2 backend makes: on camera nodes (open, ioctl, poll, mmap, munmap,
// flock, close) and on the events that stop its capture threads (eventfd, write). Each
// behaves as the system call of its name: -1 (MAP_FAILED for mmap) with errno set on
// failure. The backend reaches the kernel only through this interface, so that the tests can
// put a fake kernel behind it and run the real backend code.
#pragma once

#include <cstddef>
#include <poll.h>
#include <sys/types.h>

namespace kovadi::v4l2 {

class DeviceCalls {
public:
    virtual ~DeviceCalls() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeout_ms) = 0;
    virtual void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
                       off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    virtual int flock(int fd, int operation) = 0;
    virtual int eventfd(unsigned int initial, int flags) = 0;
    virtual ssize_t write(int fd, const void* data, std::size_t bytes) = 0;
};

// The kernel's own calls.
DeviceCalls& system_device_calls();

// ioctl, tried again while it is interrupted by a signal: 0 or the errno value.
int xioctl(DeviceCalls& calls, int fd, unsigned long request, void* argument);

} // namespace kovadi::v4l2
