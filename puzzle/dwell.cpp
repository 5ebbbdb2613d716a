/*
 * Decides when a cursor resting on a target should fire it. update restarts the rest whenever the
 * cursor leaves the target or its tolerance circle, fires once after dwell_ms, and then stays
 * Spent until the cursor moves away. consume marks a rest as spent without firing it, and
 * ring_progress reports how full the delay ring is.
 */
#include "puzzle/dwell.h"

#include <algorithm>

namespace puzzle {

DwellRule DwellRule::for_height(int height_px) {
    DwellRule rule;
    // Example: a 400 px window gives 400/40 = 10, so the 12 px floor applies.
    rule.tolerance_px = std::max(12, height_px / 40);
    return rule;
}

bool DwellTracker::still_resting(DwellPoint cursor, int target) const {
    const long dx = cursor.x - anchor_.x;
    const long dy = cursor.y - anchor_.y;
    const long r = rule_.tolerance_px;
    // The comparison uses squared distance, so a point exactly on the circle still counts as
    // resting.
    return target == target_ && dx * dx + dy * dy <= r * r;
}

void DwellTracker::start_rest(std::int64_t now_ms, DwellPoint cursor, int target) {
    // A rest over no target goes Idle, so it can neither fire nor show a ring.
    state_ = target == kNoTarget ? State::Idle : State::Resting;
    target_ = target;
    anchor_ = cursor;
    since_ms_ = now_ms;
}

std::optional<int> DwellTracker::update(std::int64_t now_ms, DwellPoint cursor, int target) {
    // A Spent rest that stays in place passes this check and returns nothing below, so it cannot
    // fire twice.
    if (state_ == State::Idle || !still_resting(cursor, target)) {
        start_rest(now_ms, cursor, target);
        return std::nullopt;
    }
    if (state_ == State::Resting && now_ms - since_ms_ >= rule_.dwell_ms) {
        state_ = State::Spent;
        return target_;
    }
    return std::nullopt;
}

void DwellTracker::consume(std::int64_t now_ms, DwellPoint cursor, int target) {
    start_rest(now_ms, cursor, target);
    // An Idle rest stays Idle, since there is no target for it to spend.
    if (state_ == State::Resting) state_ = State::Spent;
}

std::optional<double> DwellTracker::ring_progress(std::int64_t now_ms) const {
    const std::int64_t rested = now_ms - since_ms_;
    if (state_ != State::Resting || rested < rule_.ring_delay_ms) return std::nullopt;
    // Example: with a 200 ms delay and an 800 ms dwell, resting for 500 ms fills the ring to
    // 300/600 = 0.5. A zero or negative span shows a full ring.
    const double span = static_cast<double>(rule_.dwell_ms - rule_.ring_delay_ms);
    if (span <= 0) return 1.0;
    return std::clamp(static_cast<double>(rested - rule_.ring_delay_ms) / span, 0.0, 1.0);
}

} // namespace puzzle
