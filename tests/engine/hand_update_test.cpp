// The end of a pass: candidates become hands, the motion model follows them, and the pass is
// committed into the history.
#include "engine_fixture.h"

#include <gtest/gtest.h>
#include <vector>
#include <zyta/engine/detection_pass.h>
#include <zyta/engine/planning.h>

namespace zyta::engine {
namespace {

using testing::hand_at;
using testing::job_320;
using testing::tracked;

// Pass time for every update below; tracked() dates the previous pass 30 ms earlier.
constexpr uint32_t kNow = 50000;

// A fresh find covering r, searched over the whole image. The y centre is at the middle for closed
// types and two thirds down otherwise; for a 60 x 80 open box at top 40, that is 40 + 53 = 93.
HandCandidate found(const RECT& r, int slot = 0, int type = 0, int depth = 700) {
    HandCandidate c{};
    c.rect = r;
    c.region = {0, 0, 320, 240};
    c.slot = slot;
    c.type = type;
    c.kind = kFound;
    c.centre_x = r.left + width_of(r) / 2;
    c.centre_y = is_closed_type(type) ? r.top + height_of(r) / 2 : r.top + 2 * height_of(r) / 3;
    c.depth = depth;
    return c;
}

// One slot, with slot 0 active and slot 1 not.
DetectionJob one_slot() {
    DetectionJob job = job_320();
    job.slot_count = 1;
    job.active = {1, 0};
    return job;
}

// From an empty state, the first candidate becomes hand 0 with one hit and first_seen at the pass
// time. The second candidate becomes hand 1 only when the third option, the two-hand mode, is 1.
// Either way the pass sets last_detection.
TEST(HandUpdate, NewHandsTakeTheFirstCandidatesInOrder) {
    for (int two_hand_mode : {1, 0}) {
        TrackState s;
        std::vector<HandCandidate> c{found({20, 40, 80, 120}), found({200, 40, 260, 120})};
        DetectionJob job = one_slot();
        ASSERT_TRUE(update_hands(kDepthHandProfile, s, job, c, {kNow, 0, two_hand_mode}));
        const HandPair& e = s.history.current();
        EXPECT_EQ(e[0].valid, 1);
        EXPECT_EQ(e[0].rect.left, 20);
        EXPECT_EQ(e[0].hits, 1);
        EXPECT_EQ(e[0].first_seen, kNow);
        EXPECT_EQ(e[1].valid, two_hand_mode) << "a second hand only in two-hand mode";
        EXPECT_EQ(s.last_detection, kNow);
    }
    TrackState s;
    std::vector<HandCandidate> none;
    DetectionJob job = one_slot();
    EXPECT_FALSE(update_hands(kDepthHandProfile, s, job, none, {kNow}))
        << "nothing found while no hand was tracked: nothing to commit";
}

// Hand 0 is tracked at 20..80. A second candidate is taken only when it is level with it (not 50
// pixels lower) and clear of it (not at 60..120). The track's consecutive count must also be low:
// 5 passes, 11 does not.
TEST(HandUpdate, ASecondHandMustStandBesideTheFirst) {
    struct Case {
        const char* what;
        RECT second;
        int consecutive;
        bool taken;
    } cases[] = {
        {"beside, early in the track", {200, 40, 260, 120}, 5, true},
        {"too low", {200, 90, 260, 170}, 5, false},
        {"too close", {60, 40, 120, 120}, 5, false},
        {"too late in the track", {200, 40, 260, 120}, 11, false},
    };
    for (const Case& c : cases) {
        TrackState s = tracked(hand_at({20, 40, 80, 120}), kNow - 30);
        // Overrides the 30 that tracked() sets.
        s.consecutive = c.consecutive;
        DetectionJob job = job_320();
        job.slot_count = 2;
        job.active = {1, 1};
        std::vector<HandCandidate> cands{found({20, 40, 80, 120}), found(c.second, 1)};
        ASSERT_TRUE(update_hands(kDepthHandProfile, s, job, cands, {kNow})) << c.what;
        EXPECT_EQ(s.history.current()[1].valid != 0, c.taken) << c.what;
    }
}

// A found pass adds one hit (5 to 6, 400 to 401), and from 401 a found pass restarts the count at
// 100. A carried pass adds one up to 800 and then stays there.
TEST(HandUpdate, HitsCountPassesAndRestartAfter401) {
    struct Case {
        int previous, kind, expected;
    } cases[] = {{5, kFound, 6},     {0, kFound, 1},       {401, kFound, 100},
                 {400, kFound, 401}, {799, kCarried, 800}, {800, kCarried, 800}};
    for (const Case& c : cases) {
        HandObject h = hand_at({100, 60, 160, 140});
        h.hits = c.previous;
        TrackState s = tracked(h, kNow - 30);
        std::vector<HandCandidate> cands{found({130, 60, 190, 140})};
        cands[0].kind = c.kind;
        DetectionJob job = one_slot();
        update_hands(kDepthHandProfile, s, job, cands, {kNow});
        EXPECT_EQ(s.history.current()[0].hits, c.expected) << c.previous << " kind " << c.kind;
    }
}

// A candidate a pixel or two off keeps the old rectangle, the centre 130 and 10 moves. A shift of
// 4 on both sides replaces the rectangle and counts one more move.
TEST(HandUpdate, ASmallShiftKeepsThePreviousRectangle) {
    TrackState s = tracked(hand_at({100, 60, 160, 140}), kNow - 30);
    std::vector<HandCandidate> cands{found({102, 61, 161, 140})}; // edges moved 3 and 1
    DetectionJob job = one_slot();
    update_hands(kDepthHandProfile, s, job, cands, {kNow});
    const HandObject& e = s.history.current()[0];
    EXPECT_EQ(e.rect.left, 100);
    EXPECT_EQ(e.centre_x, 130);
    EXPECT_EQ(e.moves, 10) << "not moved";
    cands = {found({104, 60, 164, 140})}; // 8 pixels: taken
    s = tracked(hand_at({100, 60, 160, 140}), kNow - 30);
    update_hands(kDepthHandProfile, s, job, cands, {kNow});
    EXPECT_EQ(s.history.current()[0].rect.left, 104);
    EXPECT_EQ(s.history.current()[0].moves, 11);
}

// The open hand at 100..160 x 60..140 is 700 mm away. A type 1 fist at 105..160 x 70..140 and 720
// mm replaces it. One 80 wide, 55 pixels to the right, at 860 mm, with its bottom raised to 95, or
// after a jump flag, does not.
TEST(HandUpdate, AClosingHandIsBelievedOnlyWhereTheOpenHandWas) {
    // Open hand 60 x 80 at 700 mm; fists of the same place and size pass, others not. The
    // webcam measures no depth (0): there the picture alone decides.
    struct Case {
        const char* what;
        RECT fist;
        int depth;
        int hand_flags;
        bool accepted;
        const DetectionProfile& profile = kDepthHandProfile;
    } cases[] = {
        {"same place", {105, 70, 160, 140}, 720, 0, true},
        {"much wider", {100, 60, 180, 140}, 720, 0, false},
        {"far off", {160, 70, 215, 140}, 720, 0, false},
        {"after a jump", {105, 70, 160, 140}, 720, kJump, false},
        {"another depth", {105, 70, 160, 140}, 860, 0, false},
        {"bottom moved up", {105, 40, 160, 95}, 720, 0, false},
        {"webcam: same place", {105, 70, 160, 140}, 0, 0, true, kWebcamHandProfile},
        {"webcam: far off", {160, 70, 215, 140}, 0, 0, false, kWebcamHandProfile},
    };
    for (const Case& c : cases) {
        // The webcam profile measures no depth, so its hand is built at 0 mm to match the
        // candidates' 0.
        const bool depth = c.profile.depth != DepthRule::kNone;
        HandObject h = hand_at({100, 60, 160, 140}, depth ? 700 : 0);
        h.flags = c.hand_flags;
        // The same 10 x 10 extent for every case.
        h.extent = {125, 95, 135, 105};
        TrackState s = tracked(h, kNow - 30);
        std::vector<HandCandidate> cands{found(c.fist, 0, 1, c.depth)};
        DetectionJob job = one_slot();
        update_hands(c.profile, s, job, cands, {kNow});
        const HandObject& e = s.history.current()[0];
        // A refused fist leaves a type other than 1 and a mode other than kModeDetected.
        EXPECT_EQ(e.type == 1, c.accepted) << c.what;
        EXPECT_EQ(e.mode == kModeDetected, c.accepted) << c.what;
        EXPECT_EQ(e.rect.left == 100, !c.accepted) << c.what << ": the hand stays where it was";
    }
    // Hand mode 10 refuses a closed hand that was seen often enough.
    HandObject fist = hand_at({100, 60, 160, 140});
    fist.type = 1;
    TrackState s = tracked(fist, kNow - 30);
    std::vector<HandCandidate> cands{found({110, 60, 170, 140}, 0, 1)};
    DetectionJob job = one_slot();
    // Second option 10: a tracked closed hand with 10 hits, meeting a closed candidate, ends with
    // 0 hits and kModeNone.
    update_hands(kDepthHandProfile, s, job, cands, {kNow, 10});
    EXPECT_EQ(s.history.current()[0].hits, 0);
    EXPECT_EQ(s.history.current()[0].mode, kModeNone);
}

// The first 20-pixel shift sets no motion flags and only initialises slot 0's model. The next two
// passes are measured against it.
TEST(HandUpdate, TheFirstMovementOnlyStartsTheMotionModel) {
    TrackState s = tracked(hand_at({100, 60, 160, 140}), kNow - 30);
    DetectionJob job = one_slot();
    std::vector<HandCandidate> cands{found({120, 60, 180, 140})};
    update_hands(kDepthHandProfile, s, job, cands, {kNow});
    EXPECT_EQ(s.history.current()[0].flags, 0);
    EXPECT_TRUE(s.motion[0].initialised);
    // Does by hand what a commit does: the pass becomes the record and the ring advances, so the
    // next update compares against it.
    s.hands = s.history.current();
    s.history.advance();
    cands = {found({125, 50, 185, 130})}; // 5 right, 10 up in 30 ms
    update_hands(kDepthHandProfile, s, job, cands, {kNow + 30});
    const HandObject& e = s.history.current()[0];
    EXPECT_EQ(e.flags, kMovingRight | kMovingUp) << "from the speed over the last two passes";
    EXPECT_EQ(e.dx, 5);
    EXPECT_EQ(e.dy, -10);
    s.hands = s.history.current();
    s.history.advance();
    cands = {found({140, 50, 200, 130})}; // 15 more to the right: more than 8 in two passes
    update_hands(kDepthHandProfile, s, job, cands, {kNow + 60});
    EXPECT_EQ(s.history.current()[0].flags & kJump, kJump);
}

// Both slots are carried in the current and the previous entry. A two-slot commit then returns
// kHeld, keeps the index and takes the carried hands into the record. With one slot, the same
// state commits and the index advances by one.
TEST(Commit, TwoSlotsCarriedTwiceDoNotAdvanceTheHistory) {
    TrackState s;
    HandObject h = hand_at({100, 60, 160, 140}, 700, kModeCarried);
    s.history.current() = {h, h};
    s.history.advance();
    s.history.current() = {h, h};
    DetectionJob job = job_320();
    job.slot_count = 2;
    WorkImages images;
    const int index = s.history.index;
    EXPECT_EQ(commit_pass(s, job, images, nullptr), PassEnd::kHeld);
    EXPECT_EQ(s.history.index, index);
    EXPECT_EQ(s.hands[0].mode, kModeCarried);
    job.slot_count = 1;
    EXPECT_EQ(commit_pass(s, job, images, nullptr), PassEnd::kCommitted);
    EXPECT_EQ(s.history.index, index + 1);
}

// Both hands carried over for a long stretch hold the ring; when the second then finds no
// candidate, it goes on from the last carried pass (seen just now), not from the entry of
// before the stretch, and housekeeping keeps it.
TEST(Commit, AHandMissedAfterALongHoldGoesOnFromTheLastCarriedPass) {
    const DetectionProfile& profile = kDepthHandProfile;
    TrackState s;
    // Two hands 100 pixels apart at the same height, each with 20 hits, in a track of 50
    // consecutive passes.
    const RECT r0{40, 60, 100, 140}, r1{200, 60, 260, 140};
    uint32_t now = kNow;
    HandObject h0 = hand_at(r0, 700, kModeDetected), h1 = hand_at(r1, 700, kModeDetected);
    h0.last_seen = h1.last_seen = now;
    h0.hits = h1.hits = 20;
    s.history.current() = {h0, h1};
    s.history.advance();
    s.hands = {h0, h1};
    s.last_detection = now;
    s.consecutive = 50;
    DetectionJob job = job_320();
    job.slot_count = 2;
    job.active = {1, 1};
    WorkImages images;
    // A carried candidate in the given slot that repeats the hand's own rectangle, centre and
    // depth.
    auto carried = [](const HandObject& h, int slot) {
        HandCandidate c{};
        c.rect = h.rect;
        c.slot = slot;
        c.kind = kCarried;
        c.centre_x = h.centre_x;
        c.centre_y = h.centre_y;
        c.depth = h.depth;
        return c;
    };
    // Each of the 40 passes runs housekeeping, the update and the commit in that order, 33 ms
    // apart.
    for (int pass = 0; pass < 40; ++pass) { // 1.3 s at 30 passes a second
        now += 33;
        housekeeping(profile, s, now);
        std::vector<HandCandidate> c{carried(s.hands[0], 0), carried(s.hands[1], 1)};
        ASSERT_TRUE(update_hands(profile, s, job, c, {now, 0, 1, nullptr}));
        commit_pass(s, job, images, nullptr);
    }
    now += 33;
    housekeeping(profile, s, now);
    // Only slot 0 gets a candidate this pass.
    std::vector<HandCandidate> only_first{carried(s.hands[0], 0)};
    ASSERT_TRUE(update_hands(profile, s, job, only_first, {now, 0, 1, nullptr}));
    commit_pass(s, job, images, nullptr);
    EXPECT_EQ(s.hands[1].valid, 1);
    EXPECT_EQ(s.hands[1].mode, kModeNone);
    // last_seen is the previous pass, the final carried one, 33 ms back.
    EXPECT_EQ(s.hands[1].last_seen, now - 33);
    EXPECT_EQ(s.hands[1].centre_x, h1.centre_x);
    // One more pass of housekeeping must keep hand 1.
    housekeeping(profile, s, now + 33);
    EXPECT_EQ(s.hands[1].valid, 1) << "the second hand was dropped as unseen";
}

} // namespace
} // namespace zyta::engine
