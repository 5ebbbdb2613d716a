/*
 * Stores fixed-size training windows for boosting. add computes each window's integral images into
 * one reused work buffer, then appends its plain and tilted sums to one flat array, its
 * normalisation value to norms_ and its raw pixels to pixels_.
 */
#include <algorithm>
#include <zyta/cascade/training/sample_set.h>

namespace zyta::cascade::training {

SampleSet::SampleSet(int window_width, int window_height)
    : w_(window_width), h_(window_height), area_(std::size_t(w_ + 1) * std::size_t(h_ + 1)) {
    make_window_geometry(w_, h_, 1.0, w_ + 1, geometry_);
    work_.allocate(w_, h_);
}

void SampleSet::add(const uint8_t* window) {
    build_integrals(window, {0, 0, w_ - 1, h_ - 1}, work_);
    const auto area = std::ptrdiff_t(area_);
    data_.insert(data_.end(), work_.sum.begin(), work_.sum.begin() + area);
    data_.insert(data_.end(), work_.tilted.begin(), work_.tilted.begin() + area);
    norms_.push_back(window_norm(work_, 0, geometry_));
    pixels_.insert(pixels_.end(), window, window + std::size_t(w_ * h_));
}

void SampleSet::clear() {
    data_.clear();
    norms_.clear();
    pixels_.clear();
}

void SampleSet::reserve(std::size_t count) {
    data_.reserve(count * 2 * area_);
    norms_.reserve(count);
    pixels_.reserve(count * std::size_t(w_ * h_));
}

} // namespace zyta::cascade::training
