// The hidden preview windows a device keeps ("Color Image", "Depth Image"). Nothing shows them
// on this system; they keep the state the capture object reports to them (the last size
// notice) so that the session's checks and notices behave as specified.
#pragma once

#include <atomic>
#include <string>

namespace kovadi {

class PreviewWindow {
public:
    // Size notice the capture object posts after building its streams.
    static constexpr unsigned kSizeNotice = 1034;

    explicit PreviewWindow(std::string title) : title_(std::move(title)) {}
    const std::string& title() const { return title_; }
    bool has_handle() const { return true; }

    void post(unsigned message, int width, int height) {
        if (message == kSizeNotice) {
            width_.store(width);
            height_.store(height);
        }
    }
    int width() const { return width_.load(); }
    int height() const { return height_.load(); }

private:
    std::string title_;
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
};

}  // namespace kovadi
