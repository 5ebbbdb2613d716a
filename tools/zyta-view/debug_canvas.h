// A debug window for the hand detection that paints into a picture: the detection image, the
// search regions and candidates as frames, the trail of hand centres as squares. The text of
// each pass is kept (and printed with --debug). The library calls it from its detection
// thread; the tool reads it from its own.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <zyta/debug_window.h>

namespace zyta::tools {

class DebugCanvas {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    DebugCanvas();
    ZytaDebugWindow* window() { return &window_.base; }

    // Called with every text the library draws (a pass's report, "Critical", "ROI Error").
    void on_text(std::function<void(const std::string&)> handler);

    // The picture as it stands: BGR, top row first, kWidth x kHeight.
    std::vector<uint8_t> picture() const;
    bool drawn() const;

private:
    struct Window {
        ZytaDebugWindow base;
        DebugCanvas* canvas;
    };
    static DebugCanvas& of(ZytaDebugWindow* w) { return *reinterpret_cast<Window*>(w)->canvas; }
    void pixel(int x, int y, uint32_t rgb);

    Window window_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> bgr_;
    bool drawn_ = false;
    std::function<void(const std::string&)> text_handler_;
};

} // namespace zyta::tools
