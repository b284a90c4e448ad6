/*
 * Feeds pointer events with chosen times and positions to an App and checks which gestures reach a
 * widget. The Gestures fixture covers the window with one probe that logs each gesture; its
 * helpers send a press and release and return the logged lines, emptying the journal so that each
 * check sees only what is new. Long presses have no event of their own and are triggered by
 * calling update_frame with a later time. The last tests check slot numbers and pointer velocity
 * directly, without an App.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "toolkit/app.h"

namespace tv::toolkit {
namespace {

using namespace testing;

// Takes the phase first for readability at the call and puts the values in the order PointerInput
// expects.
PointerInput at(PointerPhase phase, float x, float y, PointerDevice device = PointerDevice::Mouse,
                std::uint8_t id = 0) {
    return {x, y, id, phase, device};
}

// One full-window target that logs the gestures it receives. The target
// lies at the origin, so the positions it logs are window positions.
struct Gestures : ::testing::Test {
    Host host;
    App app{host};
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

    void SetUp() override {
        app.set_window_size(Size{px(800), px(600)});
        app.open_layer(layer_of([this] {
            std::vector<Element> out;
            out.push_back(probe("pad", journal, {px(800), px(600)}));
            return out;
        }));
        app.update_frame(0.0);
    }

    std::vector<std::string> tap(double t0, float x0, float y0, double t1, float x1, float y1,
                                 PointerDevice device = PointerDevice::Mouse, std::uint8_t id = 0) {
        app.handle_input(at(PointerPhase::Down, x0, y0, device, id), t0);
        // A move is sent only if the pointer ends elsewhere, at the same time as the release, so a
        // still tap consists of just a press and a release.
        if (x1 != x0 || y1 != y0) app.handle_input(at(PointerPhase::MovePressed, x1, y1, device, id), t1);
        app.handle_input(at(PointerPhase::Up, x1, y1, device, id), t1);
        return taps();
    }

    std::vector<std::string> taps() {
        std::vector<std::string> out;
        for (const std::string& line : journal->lines) {
            // Keeps gesture lines and skips the raw pointer lines in the same journal. Dropping
            // five characters removes "pad: ", which leaves for example "tap 1 n0 at 105,100".
            if (line.starts_with("pad: tap")) out.push_back(line.substr(5));
        }
        journal->lines.clear();
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(Gestures, TapAndClickFollowDurationAndDistance) {
    struct Case {
        const char* name;
        double duration;
        float dx;
        Lines expected;
    };
    // Kind 1 needs a short and near press, with 0.2 s and 30 px still accepted. Kind 0 comes even
    // after a full second, but a move of 40 px prevents both.
    const Case cases[] = {
        {"quick and still", 0.15, 5, {"tap 1 n0 at 105,100", "tap 0 n0 at 105,100"}},
        {"at the limits", 0.2, 30, {"tap 1 n0 at 130,100", "tap 0 n0 at 130,100"}},
        {"too far", 0.15, 40, {}},
        {"held long", 1.0, 0, {"tap 0 n0 at 100,100"}},
    };
    double t = 10.0;
    for (const Case& c : cases) {
        EXPECT_EQ(tap(t, 100, 100, t + c.duration, 100 + c.dx, 100), c.expected) << c.name;
        t += 10.0;  // far from the previous tap
    }
}

TEST_F(Gestures, DoubleTapKeepsTheFirstTapAsTheLastTap) {
    // This tap ends at 1.1 s, the time from which both later presses are measured.
    EXPECT_EQ(tap(1.0, 100, 100, 1.1, 100, 100), (Lines{"tap 1 n0 at 100,100", "tap 0 n0 at 100,100"}));
    // 0.5 s after the first tap ended, 20 px away.
    app.handle_input(at(PointerPhase::Down, 120, 100), 1.6);
    // The second press is reported at once as kind 2; its release then gives kind 3 where a single
    // tap would give kind 1.
    EXPECT_EQ(taps(), (Lines{"tap 2 n0 at 120,100"}));
    app.handle_input(at(PointerPhase::Up, 120, 100), 1.7);
    EXPECT_EQ(taps(), (Lines{"tap 3 n0 at 120,100", "tap 0 n0 at 120,100"}));
    // 0.5 s after the second: more than 0.6 s after the first tap.
    EXPECT_EQ(tap(2.2, 120, 100, 2.3, 120, 100), (Lines{"tap 1 n0 at 120,100", "tap 0 n0 at 120,100"}));
}

TEST_F(Gestures, LongPressAndStillHoldComeFromTheFrameUpdate) {
    app.handle_input(at(PointerPhase::Down, 100, 100), 1.0);
    app.update_frame(1.5);
    // Half a second is not yet long enough; by 1.8 s, 0.8 s after the press, the long press has
    // fired.
    EXPECT_EQ(taps(), Lines{});
    app.update_frame(1.8);
    EXPECT_EQ(taps(), (Lines{"tap 4 n0 at 100,100"}));
    app.update_frame(2.4);  // still hold: 0.8 s after its anchor at 1.5
    EXPECT_EQ(taps(), (Lines{"tap 5 n0 at 100,100"}));
    app.update_frame(5.0);  // each fires once per press
    EXPECT_EQ(taps(), Lines{});
}

TEST_F(Gestures, LongPressNeedsThePointerToStayNear) {
    app.handle_input(at(PointerPhase::Down, 100, 100), 1.0);
    // A move of 11 px would still pass as a tap, which allows 30 px, but it is already too far for
    // a long press.
    app.handle_input(at(PointerPhase::MovePressed, 111, 100), 1.2);
    app.update_frame(1.9);
    EXPECT_EQ(taps(), Lines{});
}

TEST_F(Gestures, TwoFingerTapYieldsOneMultiTouchTapAtTheCentroid) {
    // The two fingers need different ids, or they would share one slot. Their centroid is at (100
    // + 200) / 2 = 150 and (100 + 300) / 2 = 200.
    app.handle_input(at(PointerPhase::Down, 100, 100, PointerDevice::Touch, 0), 1.0);
    app.handle_input(at(PointerPhase::Down, 200, 300, PointerDevice::Touch, 1), 1.02);
    app.handle_input(at(PointerPhase::Up, 100, 100, PointerDevice::Touch, 0), 1.1);
    Lines first = taps();
    // Counts one exact line because the fingers may log other gestures too. Lifting the first
    // finger must not yield the multi-touch tap yet.
    EXPECT_EQ(std::count(first.begin(), first.end(), "tap 6 n2 at 150,200"), 0);
    app.handle_input(at(PointerPhase::Up, 200, 300, PointerDevice::Touch, 1), 1.15);
    const Lines second = taps();
    EXPECT_EQ(std::count(second.begin(), second.end(), "tap 6 n2 at 150,200"), 1);
}

TEST(PointerSlots, DevicesAndButtonsMapToSlots) {
    struct Case {
        PointerDevice device;
        std::uint8_t id;
        std::size_t slot;
    };
    // Mouse ids from 2 up share slot 2 and pen ids from 1 up share slot 4, as ids 4 and 7 show.
    // Touch ids are added to 5, so finger 9 gets slot 14.
    const Case cases[] = {
        {PointerDevice::Mouse, 0, 0}, {PointerDevice::Mouse, 1, 1}, {PointerDevice::Mouse, 2, 2},
        {PointerDevice::Mouse, 4, 2}, {PointerDevice::Pen, 0, 3},   {PointerDevice::Pen, 1, 4},
        {PointerDevice::Pen, 7, 4},   {PointerDevice::Touch, 0, 5}, {PointerDevice::Touch, 9, 14},
    };
    for (const Case& c : cases) EXPECT_EQ(pointer_slot(c.device, c.id), c.slot) << int(c.device) << " " << int(c.id);
}

TEST_F(Gestures, PenEraserHoverChangesNeitherHoverNorCursor) {
    // Nothing has hovered since SetUp, so an empty hover and no cursor change mean that this event
    // was ignored for both.
    app.handle_input(at(PointerPhase::Hover, 100, 100, PointerDevice::Pen, 1), 1.0);
    EXPECT_FALSE(app.input().hover.has_value());
    EXPECT_TRUE(host.cursors.empty());
}

PointerTrack track_with(std::initializer_list<std::pair<double, float>> samples) {
    PointerTrack t;
    std::size_t i = 0;
    // Fills the slots in the order given, not sorted by time, which lets a case put the newest
    // sample first. The list must not be longer than the track's sample array.
    for (auto [time, x] : samples) t.samples[i++] = {{x, 0}, time, true};
    t.sample_count = i;
    return t;
}

TEST(PointerVelocity, UsesTheLastHundredMilliseconds) {
    struct Case {
        const char* name;
        PointerTrack track;
        float vx;
    };
    // Velocity is asked for at time 1.0, so samples before 0.9 do not count: in the first case
    // only one is left, giving 0. From 0.95 to 0.99 the pointer moves 8 in 0.04 s, so 200 per
    // second, and the rotated case must give the same because times decide, not slots. Equal times
    // must give 0 and not divide by zero.
    const Case cases[] = {
        {"one sample too old", track_with({{0.88, 0}, {0.98, 10}}), 0},
        {"equal times", track_with({{0.95, 0}, {0.95, 10}}), 0},
        {"in order", track_with({{0.95, 0}, {0.97, 4}, {0.99, 8}}), 200},
        {"rotated slots", track_with({{0.99, 8}, {0.95, 0}, {0.97, 4}}), 200},
        {"single sample", track_with({{0.99, 8}}), 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.track.recent_velocity(1.0).x, c.vx, 1e-3) << c.name;
}

}  // namespace
}  // namespace tv::toolkit
