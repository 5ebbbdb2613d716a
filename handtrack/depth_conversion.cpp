#include "depth_conversion.h"

#include <cstdlib>

namespace zyta::handtrack {

void DepthLog::allocate(std::size_t size) {
    for (auto& plane : history) plane.assign(size, 0);
    count.assign(size, 0);
    sum.assign(size, 0);
    index = 0;
}

void DepthLog::reset() {
    for (auto& plane : history) std::fill(plane.begin(), plane.end(), 0);
    std::fill(count.begin(), count.end(), 0);
    std::fill(sum.begin(), sum.end(), 0);
    index = 0;
}

namespace {

constexpr int kMaxDisparity = 250;
constexpr int kNearestMm = 200;
constexpr int kBackgroundChanged = 3;  // block mean change (luma) that restarts the count
constexpr int kBackgroundStatic = 400; // unchanged checks after which the block is background
constexpr int kBackgroundCap = 2000;

// Mean luma of the 8 x 8 block ending at (row, column); the current pixel counts with its new
// luma, the others as the luma map holds them (earlier pixels of this frame already updated).
int block_mean(const uint8_t* luma_map, int row, int column, int o, int luma) {
    int sum = 0;
    for (int r = row - 7; r <= row; ++r) {
        if (r < 0) continue;
        const uint8_t* line = luma_map + r * kGridWidth;
        for (int c = column - 7; c <= column; ++c) {
            if (c < 0) continue;
            sum += (r * kGridWidth + c == o) ? luma : line[c];
        }
    }
    return sum / 64;
}

// The tracker's runs: equal disparity along a row, sampled every 4th row and column.
class RunCollector {
public:
    RunCollector(std::vector<DepthSample>* runs, int near_range)
        : runs_(runs), near_range_(near_range) {}

    void close(bool count) {
        if (!open_) return;
        if (runs_ != nullptr) runs_->push_back(run_);
        if (count && run_.distance < near_range_) near_count_ += run_.length;
        open_ = false;
    }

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

int convert_depth(const DepthConversionInput& in, DepthLog& log, BackgroundState& background,
                  DepthConversionOutput& out) {
    const PixelTables& t = *in.tables;
    const ZdTable& zd = *in.zd;
    const bool narrow = in.width == 320;
    const int vw = in.view_area.right - in.view_area.left;
    const int vh = in.view_area.bottom - in.view_area.top;
    const int m = minimum_disparity(zd);
    const int halve = narrow ? 1 : 2;
    const RECT roi{in.zoom_area.left / halve, in.zoom_area.top / halve, in.zoom_area.right / halve,
                   in.zoom_area.bottom / halve};
    const bool roi_mode1 = in.roi_filter_mode == 1 && !in.near_object;
    const bool background_on = in.low_texture && (narrow || in.zoom <= 1.2f);
    const bool depth_log = in.depth_log && log.allocated();
    uint8_t* history = depth_log ? log.history[log.index].data() : nullptr;

    if (in.collect_runs && out.runs != nullptr) out.runs->clear();
    RunCollector runs(in.collect_runs ? out.runs : nullptr, in.near_range);
    out.dark_samples = out.total_samples = 0;

    for (int row = 0; row < vh; ++row) {
        if ((roi_mode1 && row < roi.top) || (in.roi_filter_mode == 2 && row >= roi.bottom)) {
            std::fill_n(out.disparity_map + row * vw, vw, uint8_t(0));
            continue;
        }
        const bool run_row = in.collect_runs && row % 4 == 0;
        for (int column = 0; column < vw; ++column) {
            const int g = grid_index(row, column);
            const int o = t.output_position[g];
            if (roi_mode1 && (column < roi.left || column >= roi.right)) {
                out.disparity_map[o] = 0;
                continue;
            }
            const int dp = t.depth_position[g];
            const int src = t.color_source[g];
            if (dp < 0 || src < 0) {
                out.disparity_map[o] = 0;
                continue;
            }
            uint8_t* colour = out.color_frame + std::size_t(src) * 3;
            const int luma = (601 * colour[1] + 306 * colour[2] + 117 * colour[0]) >> 10;
            int v = out.depth_frame[dp];

            if (in.low_texture && v == 0) { // fill holes from the left on even surfaces
                for (int k = 1; k <= 7 && column - k >= 1; ++k) {
                    if (std::abs(out.luma_map[o - k] - luma) > 4) break;
                    if (out.disparity_map[o - k] > 1) {
                        v = out.disparity_map[o - k];
                        break;
                    }
                }
            }
            if (depth_log) {
                uint8_t& h = history[dp];
                if (h > 1) {
                    log.sum[dp] -= h;
                    log.count[dp] -= 1;
                }
                if (v >= 2 && v <= kMaxDisparity) {
                    log.sum[dp] += v;
                    log.count[dp] += 1;
                    h = static_cast<uint8_t>(v);
                } else {
                    h = 0;
                }
                v = log.count[dp] != 0 ? log.sum[dp] / log.count[dp] : 0;
                out.depth_frame[dp] = static_cast<uint8_t>(v);
            }
            if (narrow && (v < m || v > kMaxDisparity)) v = 0;

            bool background_pixel = false;
            if (background_on) {
                if (row % 8 == 7 && column % 8 == 7) {
                    const int mean = block_mean(out.luma_map, row, column, o, luma);
                    if (std::abs(mean - background.block_mean[o]) >= kBackgroundChanged) {
                        background.block_mean[o] = static_cast<uint8_t>(mean);
                        background.counter[o] = 0;
                        if (row > 0) background.counter[o - vw] = 0;
                    } else if (background.counter[o] < kBackgroundCap) {
                        ++background.counter[o];
                    }
                }
                background_pixel = background.counter[o] > kBackgroundStatic;
            }
            if (background_pixel) {
                v = 1;
            } else if (v >= kMaxDisparity || (v > 0 && v < m)) {
                v = 1;
            } else if (zd[v] > in.far_limit || zd[v] < kNearestMm) {
                v = 1;
            }

            uint8_t* view = out.view_image + std::size_t(t.color_output[g]) * 3;
            if (in.grayscale) {
                view[0] = view[1] = view[2] = static_cast<uint8_t>(luma);
                colour[0] = colour[1] = colour[2] = static_cast<uint8_t>(luma);
            } else {
                view[0] = colour[0];
                view[1] = colour[1];
                view[2] = colour[2];
            }
            out.disparity_map[o] = static_cast<uint8_t>(v);
            out.luma_map[o] = static_cast<uint8_t>(luma);

            if (run_row && column % 4 == 0) {
                if (in.blackout_check) {
                    ++out.total_samples;
                    if (luma < 40) ++out.dark_samples;
                }
                runs.sample(v, v >= m && zd[v] <= in.far_limit, column, row, luma, zd[v], o);
            }
        }
        if (narrow) runs.close(true);
    }
    runs.close(true);
    if (depth_log) log.index = (log.index + 1) % 3;
    return runs.near_count();
}

int update_blackout(bool check_enabled, int dark, int total, uint32_t now_ms,
                    uint32_t& first_dark_ms) {
    if (!check_enabled) {
        first_dark_ms = 0;
        return 0;
    }
    if (total <= 0 || dark * 100 / total <= 80) return 0;
    if (first_dark_ms == 0) {
        first_dark_ms = now_ms;
        return 0;
    }
    return now_ms - first_dark_ms > 1000 ? 1 : 0;
}

} // namespace zyta::handtrack
