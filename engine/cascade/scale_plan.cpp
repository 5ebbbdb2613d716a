/*
 * Picks a scan's scale factors: powers of scale from 1 up to below 10, each floored to four
 * decimals and kept where the scaled window fits the size limits, largest first.
 */
#include <algorithm>
#include <cmath>
#include <zyta/cascade/scale_plan.h>

namespace zyta::cascade {

WindowSize scaled_window(WindowSize base, double f) {
    return {int32_t(std::lround(base.width * f)), int32_t(std::lround(base.height * f))};
}

ScalePlan plan_scales(WindowSize base, WindowSize min_size, WindowSize max_size, float scale) {
    ScalePlan plan;
    const double s = scale;
    // A scale of 1 or less, or NaN, gives an empty plan.
    if (!(s > 1.0)) return plan;
    double power = 1.0;
    for (int k = 0; power < 10.0 && plan.count < ScalePlan::kMaxScales; ++k, power *= s) {
        double f = std::floor(power * 10000.0) / 10000.0;
        WindowSize w = scaled_window(base, f);
        if (w.width < min_size.width || w.height < min_size.height) continue;
        // Windows only grow with k, so the first too-large one ends the search; a limit of 0 or
        // less means none.
        if ((max_size.width > 0 && w.width > max_size.width) ||
            (max_size.height > 0 && w.height > max_size.height))
            break;
        plan.factors[plan.count++] = f;
    }
    std::reverse(plan.factors.begin(), plan.factors.begin() + plan.count);
    return plan;
}

} // namespace zyta::cascade
