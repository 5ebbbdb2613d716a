#include <cmath>
#include <zyta/cascade/cascade_reader.h>
#include <zyta/cascade/haar_like.h>

namespace zyta::cascade {
namespace {

// Prepared scales kept per cascade; a detect call uses at most 12, and the factors of one
// scale factor repeat from call to call.
constexpr std::size_t kScaledCacheLimit = 26;

} // namespace

int CHaarLike::read(std::string_view text) {
    loaded_ = true;
    auto cascade = read_cascade_text(text);
    if (!cascade) return -1;
    cascades_.push_back(std::move(*cascade));
    scaled_.resize(cascades_.size());
    return int(cascades_.size()) - 1;
}

void CHaarLike::clear() {
    cascades_.clear();
    scaled_.clear();
}

bool CHaarLike::prepare_frame(const uint8_t* gray, int width, int height) {
    if (!integrals_fit(width, height)) {
        width_ = height_ = 0; // no frame: nothing is found until one is prepared
        for (auto& set : integrals_) set = IntegralSet{};
        return false;
    }
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        for (auto& set : integrals_) set = IntegralSet{};
        for (auto& per_cascade : scaled_) per_cascade.clear(); // offsets depend on the width
        variants_.resize(width, height);
        variant_pixels_.assign(std::size_t(width) * std::size_t(height), 0);
    }
    IntegralSet& set = integrals_[0];
    if (!set.allocated()) set.allocate(width, height);
    build_integrals(gray, {0, 0, width - 1, height - 1}, set);
    return true;
}

void CHaarLike::prepare_variant(int variant, const uint8_t* gray, const Region& region) {
    if (variant < 0 || variant >= kVariantCount || width_ == 0) return;
    PixelSpan span{std::max(region.left, 0), std::max(region.top, 0),
                   std::min(region.right, width_ - 1), std::min(region.bottom, height_ - 1)};
    IntegralSet& set = integrals_[std::size_t(variant)];
    if (!set.allocated()) set.allocate(width_, height_);
    if (span.left > span.right || span.top > span.bottom) return;
    const uint8_t* pixels = gray;
    if (variant != 0) {
        SourcePixel centre{(region.left + region.right) / 2, (region.top + region.bottom) / 2};
        variants_.render(variant, gray, span, centre, variant_pixels_.data());
        pixels = variant_pixels_.data();
    }
    build_integrals(pixels, span, set);
}

void CHaarLike::prepare_for(int width, int height, float scale) {
    if (width <= 0 || height <= 0) return;
    const std::vector<uint8_t> blank(std::size_t(width) * std::size_t(height), 128);
    prepare_frame(blank.data(), width, height);
    const Region whole{0, 0, width, height};
    for (int variant = 1; variant < kVariantCount; ++variant)
        prepare_variant(variant, blank.data(), whole);
    // Scans on the finest grid read the column-parity images of whichever variant they search.
    for (IntegralSet& set : integrals_) build_parity_columns(set);
    // Every factor plan_scales can choose, whatever the window limits: the powers of the scale
    // below 10, computed the same way.
    const double s = scale;
    for (int index = 0; index < cascade_count() && s > 1.0; ++index)
        for (double power = 1.0; power < 10.0; power *= s)
            scaled(index, std::floor(power * 10000.0) / 10000.0);
    // One scan of every cascade over the whole (blank) frame at every size sizes the scan's
    // work lists for the largest grid of windows; a blank frame lets few windows past a stage,
    // so the lists of the later stages get room for every window of the finest grid (windows
    // lie at least 2 pixels apart).
    std::vector<HitRect> hits;
    for (int index = 0; index < cascade_count(); ++index) detect(hits, index, 0, {}, {}, 1, scale);
    const std::size_t columns = std::size_t(width / 2 + 1);
    scan_work_.reserve(columns * std::size_t(height / 2 + 1), columns);
    raw_hits_.reserve(4096);
    grouping_.taken.reserve(4096);
    grouping_.groups.reserve(4096);
    grouping_.members.reserve(4096);
}

bool CHaarLike::set_search_region(const Region* region) {
    if (region == nullptr) {
        search_enabled_ = false;
        return true;
    }
    if (region->left < 0 || region->top < 0 || region->right > width_ || region->bottom > height_)
        return false;
    search_ = *region;
    search_enabled_ = true;
    return true;
}

const ScaledCascade* CHaarLike::scaled(int index, double factor) {
    auto& cache = scaled_[std::size_t(index)];
    const int stride = width_ + 1;
    for (const ScaledCascade& s : cache)
        if (s.factor() == factor && s.stride() == stride) return &s;
    if (cache.size() >= kScaledCacheLimit) cache.erase(cache.begin());
    cache.emplace_back();
    cache.back().build(cascades_[std::size_t(index)], factor, stride);
    return &cache.back();
}

// Variant 1 is the frame magnified by 1.3 about its centre; hits on it are shrunk back.
void CHaarLike::map_back_from_variant1(std::size_t first) {
    const double cx = width_ / 2;
    const double cy = height_ / 2;
    for (std::size_t i = first; i < raw_hits_.size(); ++i) {
        HitRect& h = raw_hits_[i];
        h = {int32_t((h.x - cx) / kRemapScale + cx), int32_t((h.y - cy) / kRemapScale + cy),
             int32_t(std::lround(h.width / kRemapScale)),
             int32_t(std::lround(h.height / kRemapScale))};
    }
}

int CHaarLike::detect(std::vector<HitRect>& out, int index, int variant, WindowSize min_size,
                      WindowSize max_size, int min_neighbours, float scale) {
    raw_hits_.clear();
    if (index < 0 || index >= cascade_count() || variant < 0 || variant >= kVariantCount ||
        !integrals_[std::size_t(variant)].allocated())
        return int(out.size());
    const HaarCascade& c = cascades_[std::size_t(index)];
    const Region region = search_enabled_ ? search_ : Region{0, 0, width_, height_};
    const ScalePlan plan =
        plan_scales({c.window_width, c.window_height}, min_size, max_size, scale);
    for (int k = 0; k < plan.count; ++k) {
        const ScaledCascade* s = scaled(index, plan.factors[std::size_t(k)]);
        const std::size_t first = raw_hits_.size();
        s->scan(integrals_[std::size_t(variant)], region, raw_hits_, scan_work_);
        if (variant == 1) map_back_from_variant1(first);
        if (has_confirmed_hit(raw_hits_, min_neighbours)) break;
    }
    if (min_neighbours < 1)
        out.insert(out.end(), raw_hits_.begin(), raw_hits_.end());
    else
        group_hits(raw_hits_, min_neighbours, out, grouping_);
    return int(out.size());
}

} // namespace zyta::cascade
