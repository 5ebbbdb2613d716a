#include <zyta/sim/disparity.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zyta::sim {

namespace {
constexpr uint16_t kNoDistance = 10000;
}

ZdTable zd_table_shape(int index) {
    const double k = index == 0 ? 52584.0 : 23610.0;
    const int placeholders = index == 0 ? 6 : 3;
    ZdTable t{};
    t[0] = 250;
    for (int d = 1; d < 256; ++d)
        t[d] = d <= placeholders ? kNoDistance : uint16_t(std::lround(std::min(65535.0, k / (d - 1))));
    return t;
}

DisparityLookup::DisparityLookup(const ZdTable& table) : lut_(65536, 0) {
    // Candidates sorted by distance; each owns the distances nearer to it than to its
    // neighbours in 1 / distance, and half a step beyond at the two ends.
    std::vector<std::pair<double, int>> c;  // (1 / distance, disparity)
    for (int d = 1; d < 256; ++d)
        if (table[d] > 0 && table[d] < kNoDistance) c.emplace_back(1.0 / table[d], d);
    if (c.empty()) return;
    std::sort(c.begin(), c.end());  // far to near
    for (std::size_t i = 0; i < c.size(); ++i) {
        double lo_step = i > 0 ? c[i].first - c[i - 1].first : (c.size() > 1 ? c[1].first - c[0].first : c[0].first * 0.1);
        double hi_step = i + 1 < c.size() ? c[i + 1].first - c[i].first : lo_step;
        double inv_far = c[i].first - lo_step / 2, inv_near = c[i].first + hi_step / 2;
        // Distances z with inv_far <= 1/z < inv_near.
        int z_near = int(std::floor(1.0 / inv_near)) + 1;
        int z_far = inv_far > 0 ? int(std::floor(1.0 / inv_far)) : 65535;
        for (int z = std::max(1, z_near); z <= std::min(65535, z_far); ++z) lut_[std::size_t(z)] = uint8_t(c[i].second);
    }
}

void DisparityLookup::convert(const uint16_t* depth_mm, std::size_t count, uint8_t* disparity) const {
    for (std::size_t i = 0; i < count; ++i) disparity[i] = lut_[depth_mm[i]];
}

}  // namespace zyta::sim
