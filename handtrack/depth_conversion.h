// The per-frame depth conversion: walks the 320 x 240 grid over the view area, cleans the
// camera's disparity (hole filling, a three-frame average, static-background suppression,
// the minimum disparity and the depth window) and writes the disparity map, the luma map,
// the view image, the tracker's run list and the near count.
#pragma once

#include "depth_sample.h"
#include "grid.h"
#include "zd_table.h"

#include <cstdint>
#include <vector>

namespace zyta::handtrack {

// Temporal smoothing of the depth frame: the mean of the last three valid samples of each
// depth byte. One cell per depth-frame byte, its three history entries, their count and sum
// side by side so that a pixel touches one cache line.
struct DepthLog {
    struct Cell {
        uint8_t history[3]; // 0 = no valid sample in that frame
        uint8_t count;
        uint16_t sum; // at most 3 x 250
    };
    std::vector<Cell> cells;
    int index = 0; // which history entry the next frame writes

    void allocate(std::size_t size);
    void reset();
    bool allocated() const { return !cells.empty(); }
};

struct DepthConversionInput {
    int width = 320; // colour mode width: 320 selects the 320-wide variant
    int height = 240;
    RECT view_area{0, 0, kGridWidth, kGridHeight};
    RECT zoom_area{0, 0, kGridWidth, kGridHeight};
    float zoom = 1.0f;
    const PixelTables* tables = nullptr;
    const ZdTable* zd = nullptr;
    int far_limit = 3000; // millimetres
    int roi_filter_mode = 0;
    bool near_object = false;
    bool low_texture = false;
    bool grayscale = false;
    bool depth_log = false;
    bool collect_runs = false;   // slot 0: runs for the tracker and the near count
    bool blackout_check = false; // slot 0's flag: count dark samples on the run grid
    int near_range = 500;        // millimetres: runs nearer than this add to the near count
};

struct DepthConversionOutput {
    uint8_t* color_frame = nullptr;   // bottom-up BGR frame; written in grayscale mode
    uint8_t* depth_frame = nullptr;   // one disparity byte per colour pixel; depth log writes back
    uint8_t* disparity_map = nullptr; // 320 x 240 grid
    uint8_t* luma_map = nullptr;      // 320 x 240 grid
    uint8_t* view_image = nullptr;    // bottom-up 24-bit 320 x 240
    std::vector<DepthSample>* runs = nullptr;
    int dark_samples = 0;
    int total_samples = 0;
};

// Converts one frame; returns the near count (grid pixels of runs nearer than the near range).
int convert_depth(const DepthConversionInput& in, DepthLog& log, BackgroundState& background,
                  DepthConversionOutput& out);

} // namespace zyta::handtrack
