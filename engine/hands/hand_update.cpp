// The end of a pass: candidates become hands, the motion model follows them, and the pass's
// history entry is committed.
#include <cmath>
#include <cstdlib>
#include <zyta/engine/detection_pass.h>
#include <zyta/engine/measures.h>

namespace zyta::engine {

namespace {

constexpr int kCandidatesLooked = 8;
constexpr int32_t kCarriedHitsCap = 800;
constexpr float kDirectionSpeed = 0.06f; // pixels per millisecond
constexpr float kJumpPixels = 8.0f;

float centre_distance(const HandObject& a, const HandCandidate& c) {
    return std::hypot(float(c.centre_x - a.centre_x), float(c.centre_y - a.centre_y));
}

HandCandidate* first_unused(std::span<HandCandidate> candidates, int slot) {
    const std::size_t n = std::min<std::size_t>(candidates.size(), kCandidatesLooked);
    for (std::size_t i = 0; i < n; ++i)
        if (candidates[i].slot == slot && !candidates[i].used) return &candidates[i];
    return nullptr;
}

// Moves the motion model of `slot` to the candidate's centre and sets the entry's movement
// flags from the new velocity.
void update_motion(TrackState& state, int slot, const HandCandidate& c, HandObject& entry,
                   uint32_t end) {
    MotionModel& m = state.motion[std::size_t(slot)];
    const std::array<float, 3> now{float(c.centre_x), float(c.centre_y), float(c.depth)};
    // The flags describe this pass's movement only.
    entry.flags = 0;
    if (!m.initialised) {
        m.initialised = true;
        for (MotionModel& each : state.motion) {
            each.velocity = {};
            each.acceleration = {};
        }
        m.last_move_tick = end;
    } else {
        std::array<float, 3> e{};
        for (std::size_t i = 0; i < 3; ++i) {
            const float d = now[i] - m.last[i];
            e[i] = d + m.previous_displacement[i];
            m.previous_displacement[i] = d;
        }
        if (e[0] > kJumpPixels || e[1] > kJumpPixels) entry.flags = kJump;
        // Two passes within the same millisecond would divide by zero.
        const float dt = float(std::max<uint32_t>(end - m.last_move_tick, 1));
        for (std::size_t i = 0; i < 3; ++i) {
            m.velocity[i] = e[i] / dt;
            m.acceleration[i] = e[i] / (dt * dt);
        }
        if (e[0] != 0 || e[1] != 0) m.last_move_tick = end;
    }
    m.last = now;
    if (m.velocity[0] > kDirectionSpeed) entry.flags |= kMovingRight;
    if (m.velocity[0] < -kDirectionSpeed) entry.flags |= kMovingLeft;
    if (m.velocity[1] > kDirectionSpeed) entry.flags |= kMovingDown;
    if (m.velocity[1] < -kDirectionSpeed) entry.flags |= kMovingUp;
}

// A closed hand right after an open one is believed only when it is where the open hand was,
// about as big, at about its depth, and the hand was not moving fast. Without depth (always
// 0) the depth cannot tell, and only the picture decides.
bool closing_hand_fits(const HandObject& previous, const HandObject& hand, const HandCandidate& c,
                       float distance, bool with_depth) {
    const int pw = width_of(previous.rect);
    const int ph = height_of(previous.rect);
    const int cw = width_of(c.rect);
    const int ch = height_of(c.rect);
    const bool depth_fits =
        !with_depth || (std::abs(c.depth - previous.depth) < 146 && previous.depth >= 300);
    return cw - pw <= pw / 4 && distance <= float(cw) / 2 && !(hand.flags & kJump) && depth_fits &&
           std::abs(c.rect.bottom - previous.rect.bottom) <= ph / 2 && ch - ph <= ph / 4 &&
           width_of(hand.extent) <= 2 * cw && height_of(hand.extent) <= 2 * ch;
}

int32_t detected_hits(const DetectionProfile& profile, int32_t previous) {
    if (previous >= 401) return 100;
    if (previous <= 0) return profile.face_hits ? previous : 1;
    return previous + 1;
}

int32_t carried_hits(const DetectionProfile& profile, int32_t previous) {
    const int32_t hits = previous + 1;
    if (hits <= kCarriedHitsCap) return hits;
    return profile.face_hits ? 100 : kCarriedHitsCap;
}

HandObject new_hand(const HandCandidate& c, uint32_t end) {
    HandObject h{};
    h.valid = 1;
    h.last_seen = end;
    h.first_seen = end;
    h.mode = kModeDetected;
    h.hits = 1;
    h.rect = c.rect;
    h.region = c.region;
    h.centre_x = c.centre_x;
    h.centre_y = c.centre_y;
    h.depth = c.depth;
    h.type = c.type;
    h.variant = c.variant;
    return h;
}

enum class SlotResult { kNext, kAssigned, kStop };

SlotResult update_slot(const DetectionProfile& profile, TrackState& state, const DetectionJob& job,
                       std::span<HandCandidate> candidates, const UpdateInputs& in, int slot) {
    HandPair& current = state.history.current();
    HandObject& entry = current[std::size_t(slot)];
    const HandObject& previous = state.history.previous()[std::size_t(slot)];
    HandObject& hand = state.hands[std::size_t(slot)];

    entry = previous;
    entry.mode = kModeNone;
    HandCandidate* found = first_unused(candidates, slot);
    if (found == nullptr) {
        const bool nothing =
            job.slot_count == 1 && candidates.empty() && previous.mode == kModeNone;
        return nothing ? SlotResult::kStop : SlotResult::kNext;
    }
    HandCandidate& c = *found;
    if (std::abs((c.rect.left - hand.rect.left) + (c.rect.right - hand.rect.right)) < 4 &&
        std::abs((c.rect.top - hand.rect.top) + (c.rect.bottom - hand.rect.bottom)) < 4) {
        c.rect = hand.rect;
        c.centre_x = hand.centre_x;
        c.centre_y = hand.centre_y;
        c.depth = hand.depth;
    }
    if (slot == 1) {
        const HandObject& first = current[0];
        const int dy = std::abs(c.centre_y - first.centre_y);
        const int half_height = height_of(c.rect) / 2;
        if (!state.hands[1].valid) {
            if (state.consecutive > 10 || dy > half_height ||
                std::abs(c.centre_x - first.centre_x) < width_of(first.rect))
                return SlotResult::kNext;
        } else if (state.consecutive < 20 && dy > half_height) {
            return SlotResult::kNext;
        }
    }

    c.used = 1;
    entry.valid = 1;
    entry.region = c.region;
    entry.variant = c.variant;
    if (c.kind == kCarried) {
        state.last_detection = in.end;
        entry.last_seen = in.end;
        entry.mode = kModeCarried;
        entry.hits = carried_hits(profile, previous.hits);
        entry.flags = 0;
        hand = entry;
        return job.slot_count == 1 && previous.mode == kModeCarried ? SlotResult::kStop
                                                                    : SlotResult::kNext;
    }

    const bool was_closed = is_closed_type(previous.type);
    const bool closed = is_closed_type(c.type);
    const float d = centre_distance(previous, c);
    if (d > 1.0f) entry.moves = previous.moves + 1;
    if (was_closed == closed) {
        entry.hits = detected_hits(profile, previous.hits);
        if (in.samples != nullptr) in.samples->confirmed(job.type[0], c.rect);
    } else {
        entry.hits = 1;
    }
    if (closed && was_closed && in.hand_mode == 10 && hand.hits > 8) {
        c.kind = kRejected;
        entry.hits = 0;
    } else if (closed && !was_closed &&
               !closing_hand_fits(previous, hand, c, d, profile.depth != DepthRule::kNone)) {
        c.kind = kRejected;
        entry.hits = previous.hits;
    }
    if (c.kind != kRejected) {
        state.last_detection = in.end;
        entry.last_seen = in.end;
        entry.mode = c.kind;
        entry.rect = c.rect;
        entry.centre_x = c.centre_x;
        entry.centre_y = c.centre_y;
        entry.depth = c.depth;
        entry.dx = c.centre_x - previous.centre_x;
        entry.dy = c.centre_y - previous.centre_y;
        entry.type = c.type;
        update_motion(state, slot, c, entry, in.end);
    }
    return SlotResult::kAssigned;
}

// No hand was tracked: the first detected candidates start hands 0 and (in two-hand mode) 1.
int start_new_hands(TrackState& state, std::span<HandCandidate> candidates,
                    const UpdateInputs& in) {
    int assigned = 0;
    HandPair& current = state.history.current();
    for (std::size_t i = 0; i < std::min<std::size_t>(candidates.size(), 2); ++i) {
        HandCandidate& c = candidates[i];
        c.used = 1;
        if (c.kind != kFound) continue;
        if (assigned == 1 && in.two_hand_mode == 0) continue;
        state.last_detection = in.end;
        current[std::size_t(assigned)] = new_hand(c, in.end);
        ++assigned;
    }
    return assigned;
}

// Two-hand mode: an unplanned slot takes a candidate nobody took.
void extra_hands(TrackState& state, const DetectionJob& job, std::span<HandCandidate> candidates,
                 const UpdateInputs& in) {
    HandPair& current = state.history.current();
    for (int s = 0; s < kSlotCount; ++s) {
        if (job.active[std::size_t(s)]) continue;
        for (HandCandidate& c : candidates) {
            if (c.used) continue;
            c.used = 1;
            HandObject h = new_hand(c, in.end);
            h.mode = c.kind;
            if (c.kind == kFound) state.last_detection = in.end;
            current[std::size_t(s)] = h;
            break;
        }
    }
}

} // namespace

bool update_hands(const DetectionProfile& profile, TrackState& state, const DetectionJob& job,
                  std::span<HandCandidate> candidates, const UpdateInputs& in) {
    HandPair& current = state.history.current();
    for (HandObject& entry : current) entry.valid = 0;
    int assigned = 0;
    if (state.last_detection == 0) {
        assigned = start_new_hands(state, candidates, in);
        if (assigned == 0) return false;
    } else {
        for (int s = 0; s < kSlotCount; ++s) {
            if (!job.active[std::size_t(s)]) continue;
            const SlotResult r = update_slot(profile, state, job, candidates, in, s);
            if (r == SlotResult::kStop) return false;
            if (r == SlotResult::kAssigned) ++assigned;
        }
    }
    if (in.two_hand_mode != 0 && assigned < 2 && state.consecutive < 10)
        extra_hands(state, job, candidates, in);
    return true;
}

PassEnd commit_pass(TrackState& state, const DetectionJob& job, WorkImages& images,
                    DebugTrail* trail) {
    const HandPair& current = state.history.current();
    for (int s = 0; s < kSlotCount; ++s) {
        HandObject& hand = state.hands[std::size_t(s)];
        hand = current[std::size_t(s)];
        if (hand.valid && hand.mode == kModeDetected && !images.previous_gray.empty())
            update_previous_gray(hand.rect, images.gray.data(), images.previous_gray.data(),
                                 job.width, job.height);
    }
    const HandObject& hand0 = state.hands[0];
    if (trail != nullptr && hand0.last_seen != 0 && hand0.mode != kModeNone)
        trail->add({hand0.centre_x, hand0.centre_y});
    const HandPair& previous = state.history.previous();
    const bool all_carried = current[0].mode == kModeCarried && current[1].mode == kModeCarried &&
                             previous[0].mode == kModeCarried && previous[1].mode == kModeCarried;
    if (job.slot_count == 2 && all_carried) {
        // The ring stays where it is, so that a long stretch of carried passes does not push
        // the detected entries out of it, but the entry before the current one takes this pass's
        // state: the next pass starts from it, and a hand that finds no candidate there must
        // not fall back to how it was before the stretch (seen long ago, at once dropped as
        // unseen although it was carried on every pass).
        state.history.previous() = current;
        return PassEnd::kHeld;
    }
    state.history.advance();
    return PassEnd::kCommitted;
}

} // namespace zyta::engine
