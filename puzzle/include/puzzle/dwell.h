#pragma once
// Hover and hold: an action fires when the cursor rests on one target for a while.
//
// The cursor is usually driven by a tracked hand, not a mouse: it never stands perfectly
// still (the hand's centre wobbles by a few pixels from frame to frame) and it sweeps across
// other targets on its way to the one the player means. The rule:
//   - A rest starts where the cursor is (the anchor) on a target. It lasts while the cursor
//     stays on that target and within `tolerance_px` of the anchor; leaving either starts a
//     new rest at the new point, so the ring empties.
//   - The action fires `dwell_ms` after the rest started.
//   - The progress ring is shown only after `ring_delay_ms` of rest and then fills over the
//     remaining time; a cursor merely passing over a target (moving faster than about
//     tolerance / ring delay) never shows a ring.
//   - After firing, the same rest cannot fire again: the cursor must move away (off the
//     target or out of the tolerance circle) first. A click counts as a fired rest, and so
//     does a rest under which the screen changed (see consume).
// Times are milliseconds on any monotonic clock; points are pixels.

#include <cstdint>
#include <optional>

namespace puzzle {

struct DwellPoint {
    int x = 0;
    int y = 0;
};

struct DwellRule {
    int tolerance_px = 24;
    std::int64_t ring_delay_ms = 200;
    std::int64_t dwell_ms = 800;

    // The rule for a window of the given height (pixels). The hand's range of motion is mapped
    // onto the whole screen, so the same wobble of the hand spans more pixels on a larger
    // screen: the tolerance is 1/40 of the height, never under 12 px. At 1080 lines that is
    // 27 px, several times the frame-to-frame wobble of a hand-driven cursor (a few pixels) and
    // still well inside the smallest tile (about 120 px with 8 x 8 tiles).
    static DwellRule for_height(int height_px);
};

// No target under the cursor.
inline constexpr int kNoTarget = -1;

class DwellTracker {
public:
    explicit DwellTracker(DwellRule rule = {}) : rule_(rule) {}

    const DwellRule& rule() const { return rule_; }
    void set_rule(const DwellRule& rule) { rule_ = rule; }

    // Feeds one cursor sample; returns the target whose dwell completed with this sample.
    std::optional<int> update(std::int64_t now_ms, DwellPoint cursor, int target);
    // The rest at `cursor` counts as fired: a click acted on it, or the screen changed under
    // a resting cursor (which must not act on what newly appeared there).
    void consume(std::int64_t now_ms, DwellPoint cursor, int target);
    // Forgets the current rest (the targets changed, e.g. a new screen).
    void reset() { state_ = State::Idle; }

    // The ring's fill in [0, 1] while it is shown, else nothing.
    std::optional<double> ring_progress(std::int64_t now_ms) const;
    // The target being rested on (shown ring or not), else kNoTarget.
    int resting_target() const { return state_ == State::Resting ? target_ : kNoTarget; }

private:
    enum class State { Idle, Resting, Spent };

    bool still_resting(DwellPoint cursor, int target) const;
    void start_rest(std::int64_t now_ms, DwellPoint cursor, int target);

    DwellRule rule_;
    State state_ = State::Idle;
    int target_ = kNoTarget;
    DwellPoint anchor_;
    std::int64_t since_ms_ = 0;
};

} // namespace puzzle
