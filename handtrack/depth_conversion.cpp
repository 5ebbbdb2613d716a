/*
 * Converts one camera frame onto the tracker's 320 x 240 grid. convert_depth picks the 320-wide or
 * the halving variant by colour width, convert_variant picks the low-texture and depth-log
 * specialisations, and convert_rows walks the view area. For each grid pixel it reads colour and
 * disparity through the pixel tables and derives luma. It then optionally fills holes from the
 * left, averages three frames in the DepthLog, suppresses static background and applies the range
 * table, before writing the disparity, luma and view maps. Every 4th row and column feeds a
 * RunCollector that builds the run list and the near count, and DepthLog and BackgroundState
 * persist across frames.
 */
#include "depth_conversion.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace zyta::handtrack {

// Zero-fills one cell per depth-frame byte; allocated() is then true only for a nonzero size, and
// convert_variant uses the log only when it is.
void DepthLog::allocate(std::size_t size) {
    cells.assign(size, Cell{});
    index = 0;
}

// Clears every history entry, sum and count in place, so later frames average from scratch without
// a reallocation.
void DepthLog::reset() {
    std::fill(cells.begin(), cells.end(), Cell{});
    index = 0;
}

namespace {

// The log accepts samples 2..250, while the range table in convert_rows rejects 250 and above.
constexpr int kMaxDisparity = 250;
constexpr int kNearestMm = 200;
constexpr int kBackgroundStatic = 400; // unchanged checks after which the block is background

// sum / count for the depth log's 0..3 samples of at most 250, without a division: the
// 16-bit reciprocals are exact for sums up to 750.
constexpr int32_t kReciprocal[4] = {0, 65536, 32768, 21846};
inline int mean_of(int sum, int count) {
    // Example: a sum of 450 over 3 samples gives (450 x 21846) >> 16 = 150. A count of 0 picks
    // reciprocal 0, so an empty cell yields 0, and the & 3 keeps the index inside the table.
    return (sum * kReciprocal[count & 3]) >> 16;
}

// The tracker's runs: equal disparity along a row, sampled every 4th row and column.
class RunCollector {
public:
    RunCollector(std::vector<DepthSample>* runs, int near_range)
        : runs_(runs), near_range_(near_range) {}

    // Pushes the open run, if any. Only a close with count set adds the run's length to the near
    // count, and only when its distance is below near_range. A run ended by an invalid sample is
    // therefore listed but not counted.
    void close(bool count) {
        if (!open_) return;
        if (runs_ != nullptr) runs_->push_back(run_);
        if (count && run_.distance < near_range_) near_count_ += run_.length;
        open_ = false;
    }

    // Extends the open run by 4 grid pixels (the sampling step) while the disparity repeats and
    // the sample is not in column 0. Otherwise it closes the run and opens a new one of length 4.
    // Example: samples 40, 40, 52 at columns 0, 4, 8 give a run of disparity 40 and length 8 from
    // column 0, then a new run at column 8.
    void sample(int v, bool valid, int column, int row, int luma, int distance, int o) {
        if (!valid) {
            close(false);
            return;
        }
        if (open_ && run_.disparity == v && column != 0) {
            run_.length += 4;
            return;
        }
        close(true);
        run_ = DepthSample{v, column, row, 4, 0, luma, distance, 0, 0, 0, o, 0};
        open_ = true;
    }

    int near_count() const { return near_count_; }

private:
    std::vector<DepthSample>* runs_;
    int near_range_;
    DepthSample run_{};
    bool open_ = false;
    int near_count_ = 0;
};

} // namespace

namespace {

// The conversion walk, specialised on the variant and the optional filters so that the
// per-pixel path carries no tests for what is off.
template <bool kNarrow, bool kLowTexture, bool kDepthLog>
int convert_rows(const DepthConversionInput& in, DepthLog& log, BackgroundState& background,
                 DepthConversionOutput& out) {
    // Both table pointers are dereferenced unconditionally, so the caller must set tables and zd.
    const PixelTables& t = *in.tables;
    const ZdTable& zd = *in.zd;
    const int vw = in.view_area.right - in.view_area.left;
    const int vh = in.view_area.bottom - in.view_area.top;
    const int m = minimum_disparity(zd);
    const int far_limit = in.far_limit;
    // In the wider variant the zoom area is halved onto the grid, so a right edge of 500 becomes
    // 250.
    constexpr int kHalve = kNarrow ? 1 : 2;
    const RECT roi{in.zoom_area.left / kHalve, in.zoom_area.top / kHalve,
                   in.zoom_area.right / kHalve, in.zoom_area.bottom / kHalve};
    // Mode 1 limits rows and columns to the zoom area and is off while a near object is present;
    // mode 2 only clears rows from the zoom area's bottom edge down.
    const bool roi_mode1 = in.roi_filter_mode == 1 && !in.near_object;
    const bool roi_mode2 = in.roi_filter_mode == 2;
    // Background suppression needs low texture and, in the wider variant, a zoom of at most 1.2.
    const bool background_on = kLowTexture && (kNarrow || in.zoom <= 1.2f);
    const bool grayscale = in.grayscale;
    DepthLog::Cell* log_cells = kDepthLog ? log.cells.data() : nullptr;
    const int log_index = log.index;
    uint8_t* const depth = out.depth_frame;
    uint8_t* const colour_frame = out.color_frame;

    // Distances after the range check, per disparity: 1 = rejected, else the disparity itself.
    std::array<uint8_t, 256> checked;
    // One lookup per pixel replaces four tests. Example with minimum disparity 20: v = 10 maps to
    // 1, and v = 30 keeps 30 if its ZD distance lies within 200 mm..far_limit. Zero escapes the
    // minimum test and is rejected only through its own ZD entry, while 1 maps to 1 either way.
    for (int v = 0; v < 256; ++v) {
        const bool reject = v >= kMaxDisparity || (v > 0 && v < m) ||
                            zd[std::size_t(v)] > far_limit || zd[std::size_t(v)] < kNearestMm;
        checked[std::size_t(v)] = reject ? 1 : uint8_t(v);
    }

    if (in.collect_runs && out.runs != nullptr) out.runs->clear();
    RunCollector runs(in.collect_runs ? out.runs : nullptr, in.near_range);
    out.dark_samples = out.total_samples = 0;

    for (int row = 0; row < vh; ++row) {
        uint8_t* disparity_row = out.disparity_map + row * kGridWidth;
        // Rows outside the ROI are cleared and skipped whole, so their luma and view rows are not
        // written this frame.
        if ((roi_mode1 && row < roi.top) || (roi_mode2 && row >= roi.bottom)) {
            std::fill_n(out.disparity_map + row * vw, vw, uint8_t(0));
            continue;
        }
        const int32_t* depth_position = t.depth_position.data() + row * kGridWidth;
        const int32_t* color_source = t.color_source.data() + row * kGridWidth;
        uint8_t* luma_row = out.luma_map + row * kGridWidth;
        uint8_t* view_row = out.view_image + std::size_t(flipped_index(row, 0)) * 3;
        const bool run_row = in.collect_runs && row % 4 == 0;
        // Together with column % 8 == 7, this picks the last pixel of each 8 x 8 block, when the
        // block's other luma values are already in the map.
        const bool corner_row = row % 8 == 7;
        // Columns outside the zoom area are cleared and not converted.
        const int first = roi_mode1 ? std::clamp(roi.left, 0, vw) : 0;
        // Clamping the right edge to at least first keeps both fill counts non-negative.
        const int last = roi_mode1 ? std::clamp(roi.right, first, vw) : vw;
        std::fill_n(disparity_row, first, uint8_t(0));
        std::fill_n(disparity_row + last, vw - last, uint8_t(0));
        for (int column = first; column < last; ++column) {
            // Every grid pixel lies inside the frame of either mode, so these are never -1.
            const int dp = depth_position[column];
            const int src = color_source[column];
            uint8_t* colour = colour_frame + std::size_t(src) * 3;
            // Integer luma from BGR, with weights summing to 1024: white (255, 255, 255) gives
            // (1024 x 255) >> 10 = 255.
            const int luma = (601 * colour[1] + 306 * colour[2] + 117 * colour[0]) >> 10;
            int v = depth[dp];

            // Looks back over up to 7 already finished pixels of this row, never column 0. It
            // stops at the first pixel whose luma differs by more than 4 and takes the first
            // disparity above 1. Example: column 10 is empty, column 9 is similar but empty,
            // column 8 is similar with 45, so v becomes 45.
            if (kLowTexture && v == 0) { // fill holes from the left on even surfaces
                for (int k = 1; k <= 7 && column - k >= 1; ++k) {
                    if (std::abs(luma_row[column - k] - luma) > 4) break;
                    if (disparity_row[column - k] > 1) {
                        v = disparity_row[column - k];
                        break;
                    }
                }
            }
            if constexpr (kDepthLog) {
                DepthLog::Cell& cell = log_cells[dp];
                // This entry holds the byte's sample from three frames ago and is swapped for the
                // new one, keeping sum and count over the last three frames. Example: history 40,
                // 0, 50 (sum 90, count 2) at index 0 with a new 46 gives sum 96, count 2, mean 48,
                // which is also written back into the depth frame.
                uint8_t& h = cell.history[log_index];
                int sum = cell.sum, count = cell.count;
                if (h > 1) {
                    sum -= h;
                    count -= 1;
                }
                const bool valid = v >= 2 && v <= kMaxDisparity;
                sum += valid ? v : 0;
                count += valid ? 1 : 0;
                h = valid ? static_cast<uint8_t>(v) : 0;
                cell.sum = static_cast<uint16_t>(sum);
                cell.count = static_cast<uint8_t>(count);
                v = mean_of(sum, count);
                depth[dp] = static_cast<uint8_t>(v);
            }
            // The 320-wide variant zeroes out-of-range disparities before the range table; the
            // other variant leaves that to the table.
            if (kNarrow && (v < m || v > kMaxDisparity)) v = 0;

            bool background_pixel = false;
            if (background_on) {
                const int o = grid_index(row, column);
                // The current pixel's luma is passed separately because it reaches the luma map
                // only further down.
                if (corner_row && column % 8 == 7)
                    view::check_block(background, o,
                                      view::block_mean(out.luma_map, row, column, luma),
                                      view::kDepthBackgroundRule, row > 0 ? o - vw : -1);
                background_pixel = background.counter[o] > kBackgroundStatic;
            }
            // Background pixels take the reject mark 1; the rest go through the range table.
            v = background_pixel ? 1 : checked[std::size_t(v)];

            uint8_t* view = view_row + std::size_t(column) * 3;
            if (grayscale) {
                view[0] = view[1] = view[2] = static_cast<uint8_t>(luma);
                colour[0] = colour[1] = colour[2] = static_cast<uint8_t>(luma);
            } else {
                view[0] = colour[0];
                view[1] = colour[1];
                view[2] = colour[2];
            }
            disparity_row[column] = static_cast<uint8_t>(v);
            luma_row[column] = static_cast<uint8_t>(luma);

            if (run_row && column % 4 == 0) {
                if (in.blackout_check) {
                    ++out.total_samples;
                    if (luma < view::kDarkLuma) ++out.dark_samples;
                }
                // A sample is valid when its disparity reaches the minimum and its distance is
                // within the far limit. An invalid sample closes the current run without counting
                // it.
                runs.sample(v, v >= m && zd[std::size_t(v)] <= far_limit, column, row, luma,
                            zd[std::size_t(v)], grid_index(row, column));
            }
        }
        // The 320-wide variant ends each run at the row's end; otherwise a row's column-0 sample
        // opens a new run.
        if (kNarrow) runs.close(true);
    }
    runs.close(true);
    // All pixels of a frame write the same history slot, so the index advances once afterwards,
    // cycling 0, 1, 2.
    if (kDepthLog) log.index = (log.index + 1) % 3;
    return runs.near_count();
}

template <bool kNarrow>
int convert_variant(const DepthConversionInput& in, DepthLog& log, BackgroundState& background,
                    DepthConversionOutput& out) {
    // A requested log without cells is ignored rather than indexed.
    const bool depth_log = in.depth_log && log.allocated();
    if (in.low_texture)
        return depth_log ? convert_rows<kNarrow, true, true>(in, log, background, out)
                         : convert_rows<kNarrow, true, false>(in, log, background, out);
    return depth_log ? convert_rows<kNarrow, false, true>(in, log, background, out)
                     : convert_rows<kNarrow, false, false>(in, log, background, out);
}

} // namespace

int convert_depth(const DepthConversionInput& in, DepthLog& log, BackgroundState& background,
                  DepthConversionOutput& out) {
    // Only width 320 selects the 320-wide variant; every other width takes the halving variant.
    return in.width == 320 ? convert_variant<true>(in, log, background, out)
                           : convert_variant<false>(in, log, background, out);
}

} // namespace zyta::handtrack
