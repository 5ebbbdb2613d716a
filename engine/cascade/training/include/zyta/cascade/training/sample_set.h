// Training windows of one size, kept as the engine's integral images (upright and tilted
// sums) with each window's variance normalisation, so that a feature is evaluated on a
// sample exactly as the scan evaluates it on a window of a frame at factor 1.
#pragma once

#include <cstdint>
#include <vector>
#include <zyta/cascade/integral_images.h>
#include <zyta/cascade/window_features.h>

namespace zyta::cascade::training {

class SampleSet {
public:
    SampleSet(int window_width, int window_height);

    int window_width() const { return w_; }
    int window_height() const { return h_; }
    // The geometry of the base window in a sample's integral images.
    const WindowGeometry& geometry() const { return geometry_; }

    // Adds a window of window_width x window_height gray pixels, rows top first.
    void add(const uint8_t* window);
    void clear();
    void reserve(std::size_t count);
    std::size_t size() const { return norms_.size(); }

    const int32_t* sum(std::size_t i) const { return data_.data() + i * 2 * area_; }
    const int32_t* tilted(std::size_t i) const { return sum(i) + area_; }
    double norm(std::size_t i) const { return norms_[i]; }
    const uint8_t* pixels(std::size_t i) const { return pixels_.data() + i * std::size_t(w_ * h_); }

    // The node's feature sum on sample i (the scan's arithmetic).
    double feature_sum(std::size_t i, const FeatureTaps& taps, bool tilted) const {
        return zyta::cascade::feature_sum(tilted ? this->tilted(i) : sum(i), taps);
    }

private:
    int w_, h_;
    std::size_t area_; // (w + 1) * (h + 1)
    WindowGeometry geometry_;
    IntegralSet work_;
    std::vector<int32_t> data_;
    std::vector<double> norms_;
    std::vector<uint8_t> pixels_;
};

} // namespace zyta::cascade::training
