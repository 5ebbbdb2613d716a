// A detection pass: follow or search each planned slot, build candidates from the cascade
// hits, then update the hands and commit.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <zyta/clock.h>
#include <zyta/engine/detection_pass.h>
#include <zyta/engine/measures.h>
#include <zyta/engine/planning.h>

namespace zyta::engine {

namespace {

using cascade::HitRect;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kCyan = 0x00FFFF;

// Which bit of the prepared-variant mask a variant owns (variant 0 covers the whole frame and
// is prepared once per pass instead).
int variant_bit(int variant) {
    // Each variant maps to its own bit so Pass::detect prepares it at most once per slot; e.g. 6
    // gives 0x01 and 10 gives 0x80.
    switch (variant) {
    case 1:
        return 0x40;
    case 2:
        return 0x10;
    case 3:
        return 0x20;
    case 6:
        return 0x01;
    case 7:
        return 0x02;
    case 8:
        return 0x04;
    case 9:
        return 0x08;
    case 10:
        return 0x80;
    default:
        return 0x100 << variant; // 4 and 5: never asked for by the ladders
    }
}

// One Pass is built per run_detection_pass call and holds references into the context, so its
// frame and variant flags start clear on every pass.
class Pass {
public:
    explicit Pass(PassContext& c) : c_(c), job_(c.job), state_(c.state) {}

    PassEnd run();

private:
    int width() const { return job_.width; }
    int height() const { return job_.height; }
    const uint8_t* gray() const { return c_.images.gray.data(); }
    HandObject& hand(int slot) { return state_.hands[std::size_t(slot)]; }

    bool tracked() const { return state_.last_detection != 0; }
    bool prepare_frame_and_region(int slot);
    bool follow_wanted(int slot, int type);
    bool face_follow_wanted(int slot);
    int motion_threshold(int depth) const;
    int motion(int slot);
    int measure_depth(const RECT& r, bool upper_half) const;
    int measure_depth(const RECT& r) const { return measure_depth(r, c_.settings.hand_mode == 1); }

    // Runs one cascade on one variant of the slot's region; true when it found something.
    bool detect(int slot, int cascade, int variant, int min, int max, int neighbours);
    int open_ladder(int slot, int& type, int min, int max, bool widen);
    int face_ladder(int slot, int min, int max);
    int closed_ladder(int slot, int& type, int min, int max, bool extended);
    void add_candidates(int slot, int type);
    HandCandidate candidate_from(const HitRect& h, int slot, int type) const;
    void carry(int slot, int type, uint32_t start);
    void draw_regions();
    void debug_text(uint32_t start, uint32_t end);

    PassContext& c_;
    DetectionJob& job_;
    TrackState& state_;
    // Set once the model has the frame; slots that are only carried never cause it.
    bool frame_prepared_ = false;
    // Variants prepared on the current slot's region; cleared at the start of each slot.
    int prepared_variants_ = 0;
    int slot_min_ = 0;
    int slot_max_ = 0;
};

bool Pass::prepare_frame_and_region(int slot) {
    if (!frame_prepared_) {
        // The frame goes to the model lazily, only when some slot actually searches.
        c_.model.prepare_frame(gray(), width(), height());
        frame_prepared_ = true;
    }
    const RECT& region = job_.search_region[std::size_t(slot)];
    // A false return makes run abort the whole pass.
    return c_.model.set_search_region(&region);
}

int Pass::motion_threshold(int depth) const {
    const int sensitivity = c_.settings.sensitivity;
    // Sensitivity 2 asks more change of near hands: below 900 the threshold is 50; otherwise depth
    // over zoom decides, e.g. 1200 at zoom 1.5 is 800, giving 40, while 1500 gives 1000 and 30.
    // Other settings use 30, or 40 at sensitivity 0.
    if (sensitivity == 2) {
        if (depth < 900) return 50;
        return float(depth) / job_.zoom <= 900 ? 40 : 30;
    }
    return sensitivity != 0 ? 30 : 40;
}

int Pass::measure_depth(const RECT& r, bool upper_half) const {
    switch (c_.profile.depth) {
    case DepthRule::kSquare:
        return depth_of_rect(r, upper_half, c_.images.depth.data(), width(), height(),
                             job_.depth_table);
    case DepthRule::kFaceHistogram:
        return face_depth_of_rect(r, c_.images.depth.data(), job_.plane_width, job_.plane_height,
                                  view_mapping(job_), job_.depth_table);
    case DepthRule::kNone:
        break;
    }
    return 0;
}

// Share of the slot's last hand rectangle that changed since the hand was last found.
int Pass::motion(int slot) {
    const int m =
        motion_check(job_.previous_rect[std::size_t(slot)], job_.centre[std::size_t(slot)].depth,
                     gray(), c_.images.previous_gray.data(), width(), height(),
                     {c_.settings.sensitivity, job_.zoom, c_.profile.motion});
    // Kept for the debug text.
    state_.last_motion = m;
    return m;
}

// A tracked hand is followed without a cascade unless something says it may have changed.
bool Pass::follow_wanted(int slot, int type) {
    if (c_.profile.ladder == LadderRule::kFace) return face_follow_wanted(slot);
    HandObject& h = hand(slot);
    // Slot 1's hit count is capped at 9 here, in the pass's state.
    if (slot == 1 && h.hits >= 9) h.hits = 9;
    if (h.hits < 9) return false;
    // A widened region or a jump always forces a search.
    if (job_.flags[std::size_t(slot)] & (kRegionWidened | kJump)) return false;
    const int m = motion(slot);
    const uint32_t counter = state_.pass_counter;
    // Full motion forces a search; motion above the depth threshold does so only every 10th pass.
    // Then the forced period, every 40th pass for a closed hand and every 400th pass each force
    // one; e.g. counter 400 always searches.
    if (m == 100 ||
        (m > motion_threshold(job_.centre[std::size_t(slot)].depth) && counter % 10 == 0))
        return false;
    const uint32_t forced = c_.profile.forced_search_period;
    if (forced != 0 && counter % forced == 0) return false;
    if (is_closed_type(type) && counter % 40 == 0) return false;
    if (counter % 400 == 0) return false;
    // Otherwise follow only if the region's depth is within 100 of the hand's.
    return std::abs(measure_depth(job_.search_region[std::size_t(slot)], false) - h.depth) <= 100;
}

// A face is followed while it was seen lately, holds still and keeps its distance.
bool Pass::face_follow_wanted(int slot) {
    const HandObject& face = hand(slot);
    // Unsigned tick difference; a face unseen for over 1200 ms is searched.
    if (face.hits < 9 || platform::tick_count() - face.last_seen > 1200) return false;
    // Any flag at all forces a search for a face.
    if (job_.flags[std::size_t(slot)] != 0) return false;
    const int m = motion(slot);
    if (m == 100 || (m > 40 && state_.pass_counter % 15 == 0)) return false;
    return std::abs(measure_depth(job_.search_region[std::size_t(slot)], false) - face.depth) <= 20;
}

bool Pass::detect(int slot, int cascade, int variant, int min, int max, int neighbours) {
    if (variant != 0) {
        const int bit = variant_bit(variant);
        // A second cascade on the same variant and slot reuses the preparation.
        if (!(prepared_variants_ & bit)) {
            c_.model.prepare_variant(variant, gray(), job_.search_region[std::size_t(slot)]);
            prepared_variants_ |= bit;
        }
    }
    auto& hits = c_.work.hits[std::size_t(slot)];
    const std::size_t before = hits.size();
    // Hits are appended, so the slot's list gathers every hit of the pass and the size before
    // tells whether this call added any.
    c_.model.detect(hits, cascade, variant, {min, min}, {max, max}, neighbours, kCascadeScale);
    return hits.size() > before;
}

int Pass::open_ladder(int slot, int& type, int min, int max, bool widen) {
    // A widened search accepts 3 neighbours instead of 4.
    const int neighbours = widen ? 3 : 4;
    // Type 4 starts from cascade 0; its own cascade is tried later.
    int t = type == 4 ? 0 : type;
    int32_t& variant = job_.variant[std::size_t(slot)];
    auto found = [&](int v, int new_type) {
        variant = v;
        type = new_type;
        return int(c_.work.hits[std::size_t(slot)].size());
    };
    // A hit on the plain frame keeps the slot's stored variant and type.
    if (detect(slot, t, 0, min, max, neighbours))
        return int(c_.work.hits[std::size_t(slot)].size());
    // Untracked slots get only the first attempt.
    if (!tracked()) return 0;
    // For a non-zero type cascade 0 is tried on variant 8 after more than 50 passes in a row; a
    // hand in kModeNone stops there, others go on to 6, 10 and, on long tracks, 7.
    if (t != 0) {
        const bool long_track = state_.consecutive > 50;
        if (long_track && detect(slot, 0, 8, min, max, neighbours)) return found(8, 0);
        if (hand(slot).mode == kModeNone) return 0;
        if (detect(slot, 0, 6, min, max, neighbours)) return found(6, 0);
        if (detect(slot, 0, 10, min, max, neighbours)) return found(10, 0);
        if (long_track && detect(slot, 0, 7, min, max, neighbours)) return found(7, 0);
    }
    // Without widening stop here. Otherwise type is set before each try, so on failure it holds
    // the last cascade tried; e.g. t = 2 skips cascade 2 on the frame, tries 4, then 2 on variant
    // 9, and returns 0 with type 2.
    if (!widen) return 0;
    if (t != 2) {
        type = 2;
        if (detect(slot, 2, 0, min, max, neighbours)) return found(0, 2);
    }
    type = 4;
    if (detect(slot, 4, 0, min, max, neighbours)) return found(0, 4);
    if (t == 2) {
        type = 2;
        if (detect(slot, 2, 9, min, max, neighbours)) return found(9, 2);
    }
    return 0;
}

// The face cascade, then on variants that help with light and a tilted head.
int Pass::face_ladder(int slot, int min, int max) {
    constexpr int kNeighbours = 3;
    auto count = [&] { return int(c_.work.hits[std::size_t(slot)].size()); };
    // Untracked faces get only the plain frame; otherwise the first of variants 10, 3 and 2 to
    // find anything ends the search.
    if (detect(slot, 0, 0, min, max, kNeighbours) || !tracked()) return count();
    for (int variant : {10, 3, 2})
        if (detect(slot, 0, variant, min, max, kNeighbours)) break;
    return count();
}

int Pass::closed_ladder(int slot, int& type, int min, int max, bool extended) {
    constexpr int kNeighbours = 3;
    const int t = type;
    int32_t& variant = job_.variant[std::size_t(slot)];
    const int v = variant;
    auto count = [&] { return int(c_.work.hits[std::size_t(slot)].size()); };
    auto found = [&](int at, int new_type) {
        variant = at;
        type = new_type;
        return count();
    };
    // The slot's stored variant is tried first; on a miss with a non-zero variant the plain frame
    // is tried and the stored variant falls back to 0 whatever that finds.
    bool hit = detect(slot, t, v, min, max, kNeighbours);
    if (!hit && v != 0) {
        hit = detect(slot, t, 0, min, max, kNeighbours);
        variant = 0;
    }
    // An untracked slot goes no further.
    if (hit || !tracked()) return count();
    // For a type other than 1, cascade 1 runs on the plain frame, with the stored variant set to 0
    // first.
    if (t != 1) {
        variant = 0;
        if (detect(slot, 1, 0, min, max, kNeighbours)) {
            type = 1;
            return count();
        }
    }
    // Cascade 1 on variants 1, 2, 3 and 6, skipping the one already tried; the first hit stores
    // its variant.
    for (int other : {1, 2, 3, 6})
        if (other != v && detect(slot, 1, other, min, max, kNeighbours)) return found(other, 1);
    // Only the extended ladder goes on, to variant 9 after more than 50 passes in a row and to
    // cascade 3 on the frame and variant 10; a miss there leaves type at 3.
    if (!extended) return 0;
    if (v != 9 && state_.consecutive > 50 && detect(slot, 1, 9, min, max, kNeighbours))
        return found(9, 1);
    if (t != 3) {
        type = 3;
        if (detect(slot, 3, 0, min, max, kNeighbours)) return found(0, 3);
        if (detect(slot, 3, 10, min, max, kNeighbours)) return found(10, 3);
    }
    return 0;
}

HandCandidate Pass::candidate_from(const HitRect& h, int slot, int type) const {
    HandCandidate c{};
    c.rect = {h.x, h.y, h.x + h.width, h.y + h.height};
    c.region = job_.search_region[std::size_t(slot)];
    c.slot = slot;
    c.type = type;
    c.kind = kFound;
    c.variant = job_.variant[std::size_t(slot)];
    c.centre_x = h.x + h.width / 2;
    const bool low_centre = c_.profile.open_centre_two_thirds && !is_closed_type(type);
    // Open hands in profiles that ask for it are centred two thirds down; e.g. y 100 and height 60
    // give 140 instead of 130.
    c.centre_y = low_centre ? h.y + 2 * h.height / 3 : h.y + h.height / 2;
    c.depth = measure_depth(c.rect);
    return c;
}

// Hits of a slot become at most two candidates.
void Pass::add_candidates(int slot, int type) {
    const auto& hits = c_.work.hits[std::size_t(slot)];
    if (hits.empty()) return;
    auto& list = c_.work.candidates;
    // With one slot only the first slot with hits contributes, and with one candidate.
    if (job_.slot_count == 1) {
        if (!list.empty()) return;
        if (c_.profile.ladder == LadderRule::kFace) {
            const HandCandidate face = candidate_from(hits[0], slot, type);
            // Nothing within the depth camera's range under it: a face-like pattern on the
            // far wall, not a person in front of the camera.
            if (face.depth == 0 && !c_.images.depth.empty()) return;
            list.push_back(face);
            return;
        }
        // Of several rectangles take the one nearest to where the slot expects its hand.
        const CentreDepth& expected = job_.centre[std::size_t(slot)];
        // best_d2 of -1 means none yet, so the first hit always counts and ties keep the earlier
        // hit; e.g. expected (100,100) with centres (130,100) and (90,110) gives 900 and 200, so
        // the second wins.
        std::size_t best = 0;
        long best_d2 = -1;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const long dx = hits[i].x + hits[i].width / 2 - expected.x;
            const long dy = hits[i].y + hits[i].height / 2 - expected.y;
            if (best_d2 < 0 || dx * dx + dy * dy < best_d2) {
                best = i;
                best_d2 = dx * dx + dy * dy;
            }
        }
        list.push_back(candidate_from(hits[best], slot, type));
        return;
    }
    // With two slots the first contributor adds its first hit and holds its second as pending; a
    // later slot only offers its first hit as pending, measured against the list's front, which
    // may be a carried candidate.
    HandCandidate pending{};
    bool has_pending = false;
    if (list.empty()) {
        list.push_back(candidate_from(hits[0], slot, type));
        if (hits.size() > 1) {
            pending = candidate_from(hits[1], slot, type);
            has_pending = true;
        }
    } else {
        pending = candidate_from(hits[0], slot, type);
        has_pending = true;
    }
    if (!has_pending || list.empty()) return;
    const HandCandidate& first = list.front();
    const int w = width_of(pending.rect);
    const int h = height_of(pending.rect);
    const int dx = std::abs(pending.centre_x - first.centre_x);
    const int dy = std::abs(pending.centre_y - first.centre_y);
    const float distance = std::hypot(float(dx), float(dy));
    // The pending candidate must lie at least a quarter of its width from the first; until more
    // than 9 passes in a row it must also sit beside it, dy at most half its height and dx at
    // least its width. E.g. an 80 by 80 pending at dx 90, dy 30 passes early; at dx 40 it waits
    // for a longer track.
    if (distance >= float(w) / 4 && (state_.consecutive > 9 || (dy <= h / 2 && dx >= w)))
        list.push_back(pending);
}

// The tracked hand is taken over from the last pass without a search.
void Pass::carry(int slot, int type, uint32_t start) {
    // Rectangle, centre and depth come from the previous history entry for this slot.
    const HandObject& last = state_.history.previous()[std::size_t(slot)];
    HandCandidate c{};
    c.rect = last.rect;
    c.region = job_.search_region[std::size_t(slot)];
    c.slot = slot;
    c.type = type;
    c.kind = kCarried;
    c.variant = job_.variant[std::size_t(slot)];
    c.centre_x = last.centre_x;
    c.centre_y = last.centre_y;
    c.depth = last.depth;
    // Depth is measured again only every 5th pass.
    if (state_.pass_counter % 5 == 0) c.depth = measure_depth(c.rect);
    c_.work.candidates.push_back(c);
    // The pass's start time becomes the detection time, so a carried hand keeps the slot tracked.
    state_.last_detection = start;
}

void Pass::draw_regions() {
    ZytaDebugWindow* w = c_.host.debug_window();
    if (w == nullptr || w->draw_frame == nullptr) return;
    auto frame2 = [&](RECT r, uint32_t rgb) { // two pixels wide
        w->draw_frame(w, &r, rgb);
        // The second frame is one pixel inside the first.
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        w->draw_frame(w, &r, rgb);
    };
    for (int s = 0; s < kSlotCount; ++s) {
        if (!job_.active[std::size_t(s)]) continue;
        frame2(job_.search_region[std::size_t(s)], kRed);
        frame2(job_.previous_rect[std::size_t(s)], kCyan);
        frame2(job_.peak_box[std::size_t(s)], kBlue);
    }
}

void Pass::debug_text(uint32_t start, uint32_t end) {
    ZytaDebugWindow* w = c_.host.debug_window();
    if (w == nullptr) return;
    char text[1024];
    int used = std::snprintf(
        text, sizeof text,
        "%d Dtype %d, mode %d Best %d %d, detectd %d, Elaspe.%d Diff %d\n"
        " S %d, type %d Min %d (%d), Max %d (%d), M %d ct %d\n"
        "ROI (%d,%d)-(%d,%d)\n",
        job_.slot_count, job_.type[0], c_.settings.hand_mode, int(state_.best_time),
        int(end - start), state_.consecutive, int(end - state_.last_detection), state_.last_motion,
        job_.centre[0].depth, job_.type[0], job_.min_size[0],
        c_.settings.hand_mode > 9 ? std::max(job_.min_size[0] - job_.min_size[0] / 3, 30)
                                  : job_.min_size[0],
        job_.max_size[0], job_.max_size[0], job_.flags[0], state_.consecutive,
        job_.search_region[0].left, job_.search_region[0].top, width_of(job_.search_region[0]),
        height_of(job_.search_region[0]));
    int i = 1;
    for (const HandCandidate& c : c_.work.candidates) {
        // snprintf returns the full length even when it truncates, so once used fails or reaches
        // the buffer size nothing more is appended.
        if (used < 0 || std::size_t(used) >= sizeof text) break;
        used +=
            std::snprintf(text + used, sizeof text - std::size_t(used),
                          "#%d type:%d-%d %d, %d, %d ,%d Dist %d\n", i++, c.type, c.kind,
                          c.rect.left, c.rect.top, width_of(c.rect), height_of(c.rect), c.depth);
    }
    if (w->draw_text != nullptr) {
        const RECT area{8, 240, 400, 400};
        w->draw_text(w, text, 0x000000, &area);
    }
    if (w->draw_frame != nullptr)
        for (const HandCandidate& c : c_.work.candidates)
            w->draw_frame(w, &c.rect, c.kind == kFound ? kRed : kBlue);
}

PassEnd Pass::run() {
    if (ZytaDebugWindow* w = c_.host.debug_window(); w != nullptr && w->draw_gray_image) {
        // An 8-bit gray bitmap header for the debug window, one byte per pixel.
        BITMAPINFOHEADER header{40, width(), height(), 1, 8, 0, uint32_t(width() * height()),
                                0,  0,       0,        0};
        const RECT target{0, 0, width(), height()};
        w->draw_gray_image(w, &header, gray(), &target);
    }
    draw_regions();
    const uint32_t start = platform::tick_count();
    uint32_t& counter = state_.pass_counter;
    // The counter advances before any slot decides, so every modulo test uses this pass's number;
    // past kPassCounterLast it restarts at the profile's value.
    counter = counter >= kPassCounterLast ? c_.profile.pass_counter_restart : counter + 1;
    c_.work.candidates.clear();

    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!job_.active[std::size_t(slot)]) continue;
        // Variants are prepared on the slot's own region, so they are redone per slot.
        prepared_variants_ = 0;
        c_.work.hits[std::size_t(slot)].clear();
        const int min = job_.min_size[std::size_t(slot)];
        const int max = job_.max_size[std::size_t(slot)];
        int reduced_min = min;
        int reduced_max = max;
        // hand_mode above 9 shrinks the sizes used by the closed ladder: min loses a third but
        // stays at least 30, max loses an eighth; e.g. 90 and 160 become 60 and 140, while min 36
        // becomes 30.
        if (c_.settings.hand_mode > 9) {
            reduced_min = std::max(min - min / 3, 30);
            reduced_max = max - max / 8;
        }
        const int slot_type = job_.type[std::size_t(slot)];
        int type = 0;
        bool follow = false;
        // An untracked pass always searches with type 0.
        if (tracked()) {
            type = slot_type;
            follow = follow_wanted(slot, type);
        }
        const HandObject& h = hand(slot);
        if (follow) {
            bool searched = false;
            // A carried closed hand is checked for opening on nine passes in ten; if the open
            // ladder misses, it is carried with its own type.
            if (h.mode == kModeCarried && is_closed_type(type) && counter % 10 != 0) {
                // Returning kAborted skips updating and committing; publish then keeps the old
                // history.
                if (!prepare_frame_and_region(slot)) return PassEnd::kAborted;
                type = 0;
                searched = open_ladder(slot, type, min, max, false) > 0;
                if (!searched) type = slot_type;
            }
            if (!searched) {
                carry(slot, type, start);
                continue;
            }
        } else {
            if (!prepare_frame_and_region(slot)) return PassEnd::kAborted;
            if (c_.profile.ladder == LadderRule::kFace) {
                face_ladder(slot, min, max);
            } else if (!is_closed_type(type)) {
                // When the open ladder misses on a tracked hand with more than 10 hits, the
                // reduced closed ladder is tried, falling back to the slot's type.
                if (open_ladder(slot, type, min, max, h.mode != kModeNone) == 0 && tracked() &&
                    h.hits > 10) {
                    type = 1;
                    if (closed_ladder(slot, type, reduced_min, reduced_max, false) == 0)
                        type = slot_type;
                }
            } else {
                bool opened = false;
                // On odd passes a jumped closed hand is first looked for as open.
                if (counter % 2 == 1 && (job_.flags[std::size_t(slot)] & kJump)) {
                    type = 0;
                    opened = open_ladder(slot, type, min, max, false) > 0;
                    if (!opened) type = slot_type;
                }
                // The closed ladder runs only for a hand with at least one hit.
                if (!opened && h.hits > 0)
                    closed_ladder(slot, type, reduced_min, reduced_max, true);
            }
        }
        add_candidates(slot, type);
    }

    const uint32_t end = platform::tick_count();
    auto& candidates = c_.work.candidates;
    // best_time keeps the fastest pass whose first candidate came from a cascade.
    if (!candidates.empty() && candidates.front().kind == kFound &&
        (state_.best_time == 0 || end - start < state_.best_time))
        state_.best_time = end - start;
    debug_text(start, end);
    const HandObject& hand0 = hand(0);
    // A hand detected last time but with no candidate now is reported to the sample sink.
    if (c_.samples != nullptr && hand0.valid && hand0.mode == kModeDetected && candidates.empty())
        c_.samples->missed(job_.type[0], end, width_of(job_.previous_rect[0]), job_.min_size[0],
                           job_.max_size[0]);
    // Only a candidate starts the count, but once started it goes on through empty passes here.
    if (!candidates.empty() || state_.consecutive > 0) ++state_.consecutive;
    const UpdateInputs update{end, c_.settings.hand_mode, c_.settings.two_hand_mode, c_.samples};
    // A false update ends the pass uncommitted.
    if (!update_hands(c_.profile, state_, job_, candidates, update)) return PassEnd::kNotCommitted;
    return commit_pass(state_, job_, c_.images, c_.trail);
}

} // namespace

PassWork::PassWork() {
    // Capacities are reserved once so ordinary passes do not allocate.
    candidates.reserve(16);
    for (auto& h : hits) h.reserve(64);
}

PassEnd run_detection_pass(PassContext& pass) {
    // A fresh Pass per call resets the frame and variant flags.
    return Pass(pass).run();
}

} // namespace zyta::engine
