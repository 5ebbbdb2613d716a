// The window sizes one detect call tries: powers of the scale factor, truncated to four
// decimals, below 10 and at most 12 of them, without windows below the minimum size and up
// to the first window above the maximum size; the largest window is scanned first.
#pragma once

#include <array>
#include <cstdint>

namespace zyta::cascade {

struct WindowSize {
    int32_t width = 0;
    int32_t height = 0;
};

struct ScalePlan {
    static constexpr int kMaxScales = 12;
    std::array<double, kMaxScales> factors{}; // largest first
    int count = 0;
};

// A maximum of 0 (or less) in a dimension means no limit there. Scale factors that do not
// grow (1 or less) give no scales.
ScalePlan plan_scales(WindowSize base, WindowSize min_size, WindowSize max_size, float scale);

// The window of factor f: (round(W f), round(H f)).
WindowSize scaled_window(WindowSize base, double f);

} // namespace zyta::cascade
