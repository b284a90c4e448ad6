/*
 * Exercises a scrolling container: its range, child placement, dragging, flicks, the wheel, edge
 * fades and scrolling during a drag owned by another widget. Offsets run from 0 down to minus the
 * limit in a normal view, and from 0 up to the limit in a reversed one. Tests often write the
 * scroll state directly, then either raise the layer's flags and run a frame to see the layout
 * follow, or call advance() to let time pass. Lengths count 256 units to the pixel, and advance()
 * takes 256ths of a second.
 */
#include "toolkit/widgets/scroll_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

// A vertical view of 200 x 400 px over a child of 200 x `child_height` px.
struct Scroll : ::testing::Test {
    // This and the next two fields are read when start() builds the view, so a test changes them
    // before that call.
    int child_height = 1000;
    Length fade = px(20);
    bool reversed = false;
    std::unique_ptr<Harness> h;

    void start() {
        h = std::make_unique<Harness>([this] {
            Element view(std::make_unique<ScrollView>(true, fade, reversed));
            view.preferred_size = Size{px(200), px(400)};
            Element child(std::make_unique<EmptyWidget>());
            child.preferred_size = Size{px(200), px(child_height)};
            view.children.push_back(std::move(child));
            std::vector<Element> out;
            out.push_back(std::move(view));
            return out;
        });
    }
    ScrollView& view() { return h->widget<ScrollView>({0}); }
    ScrollState& state() { return view().state(); }
    Length child_y() { return h->element({0, 0}).offset.y; }
    ClipRequest clip() {
        // Asks the view directly, so an offset just written counts without a frame. A failed
        // EXPECT does not stop the helper, and value_or then supplies a default instead of reading
        // an empty optional.
        auto c = view().clip_rect(h->layer().painter);
        EXPECT_TRUE(c);
        return c.value_or(ClipRequest{});
    }
};

TEST_F(Scroll, LimitsAndChildPlacementFollowTheOffset) {
    start();
    // The limit is the hidden length, 1000 - 400 = 600 px. Horizontally the child is exactly as
    // wide as the view, which leaves 0.
    EXPECT_EQ(state().limit[1], px(600));
    EXPECT_EQ(state().limit[0], 0);
    state().offset[1] = -px(100);
    // The state was written behind the layer's back, so all its flags are raised to make the next
    // frame lay out again.
    h->layer().flags.set_all();
    h->frame();
    EXPECT_EQ(child_y(), -px(100));
    state().offset[1] = -px(5000);
    h->layer().flags.set_all();
    h->frame();
    // The stored offset itself is corrected, not only the child's position.
    EXPECT_EQ(state().offset[1], -px(600)) << "clamped to the limit";
}

TEST_F(Scroll, AReversedViewIsAnchoredAtItsEnd) {
    reversed = true;
    start();
    EXPECT_EQ(child_y(), px(400 - 1000)) << "offset 0 shows the child's end";
    // In a reversed view positive offsets go back towards the start of the child, so the full 600
    // px brings its top to 0.
    state().offset[1] = px(600);
    h->layer().flags.set_all();
    h->frame();
    EXPECT_EQ(child_y(), 0);
}

TEST_F(Scroll, DraggingStartsPastTheSlopOfEachPointerKind) {
    struct Case {
        PointerDevice device;
        float moved;
        // The limits are 3 px for a mouse, 6 for touch and 10 for a pen. Moving exactly that far
        // is not yet a drag.
        bool scrolls;
    } cases[] = {
        {PointerDevice::Mouse, 3.0f, false}, {PointerDevice::Mouse, 3.1f, true}, {PointerDevice::Touch, 6.0f, false},
        {PointerDevice::Touch, 6.5f, true},  {PointerDevice::Pen, 10.0f, false}, {PointerDevice::Pen, 10.5f, true},
    };
    for (const Case& c : cases) {
        // Each case gets a new harness, so no drag or offset is left over.
        start();
        h->pointer(PointerPhase::Down, 100, 300, c.device);
        h->pointer(PointerPhase::MovePressed, 100, 300 - c.moved, c.device);
        EXPECT_EQ(state().mode == ScrollState::Mode::Dragging, c.scrolls)
            << static_cast<int>(c.device) << " " << c.moved;
        // Once captured, the view follows the pointer's moves.
        h->pointer(PointerPhase::MovePressed, 100, 300 - c.moved - 20, c.device);
        // The move that crosses the limit only starts the drag, and scrolling counts from there,
        // so the next 20 px give exactly -20. Where the first move was too short, this one merely
        // starts the drag and the offset is not -20.
        EXPECT_EQ(state().offset[1] == -px(20), c.scrolls) << static_cast<int>(c.device) << " " << c.moved;
    }
}

TEST_F(Scroll, AFlickCoastsAtMostAtThreeThousandPixelsPerSecond) {
    start();
    h->pointer(PointerPhase::Down, 100, 390);
    h->pointer(PointerPhase::MovePressed, 100, 380);
    h->pointer(PointerPhase::MovePressed, 100, 280);  // 10000 px/s
    h->pointer(PointerPhase::Up, 100, 180);
    EXPECT_EQ(state().mode, ScrollState::Mode::Coasting);
    // Velocity is in Length units per second, negative towards the child's end. The pointer's
    // 10000 px/s is cut to 3000.
    EXPECT_EQ(state().velocity, -3000 * 256);
}

TEST_F(Scroll, CoastingDeceleratesAndStops) {
    start();
    state().offset[1] = -px(300);
    state().mode = ScrollState::Mode::Coasting;
    state().velocity = 5120;  // 20 px/s
    EXPECT_TRUE(view().advance(4));
    // The step uses the speed from before braking: 5120 * 4 / 256 = 80 units. Braking over 4/256 s
    // takes off about 156 px/s, more than the 20 there were, so the speed ends at 0 and does not
    // reverse.
    EXPECT_EQ(state().offset[1], -px(300) + 80);
    EXPECT_EQ(state().velocity, 0) << "10000 px/s^2 stops it in one frame";
    // The stop is noticed one call later: this one returns false and sets the mode to Idle.
    EXPECT_FALSE(view().advance(4));
    EXPECT_EQ(state().mode, ScrollState::Mode::Idle);

    // Coasting into the end stops at the limit.
    state().mode = ScrollState::Mode::Coasting;
    state().velocity = -3000 * 256;
    // Braking from 3000 px/s at 10000 px/s^2 takes 450 px, more than the 300 left, so the view is
    // sure to reach its end.
    for (int i = 0; i < 100; ++i) view().advance(4);
    EXPECT_EQ(state().offset[1], -px(600));
}

TEST_F(Scroll, WheelMovesFortyPixelsPerUnitAndStopsAtTheLimits) {
    start();
    // The wheel acts at once, without a frame: -1.5 units * 40 px = -60 px. The 10 units after it
    // would go 400 px back, but stop at 0.
    h->app.handle_input(WheelInput{0, -1.5f, 100, 100}, h->now);
    EXPECT_EQ(state().offset[1], -px(60));
    h->app.handle_input(WheelInput{0, 10.0f, 100, 100}, h->now);
    EXPECT_EQ(state().offset[1], 0);
    h->app.handle_input(WheelInput{0, 1.0f, 100, 100}, h->now);
    EXPECT_EQ(state().offset[1], 0);
}

TEST_F(Scroll, ASmallChildNeitherScrollsNorClips) {
    child_height = 300;
    start();
    // The child is 100 px shorter than the view, and the limit is 0, not negative. With nothing
    // hidden, no clip is requested.
    EXPECT_EQ(state().limit[1], 0);
    h->app.handle_input(WheelInput{0, -1.0f, 100, 100}, h->now);
    EXPECT_EQ(state().offset[1], 0);
    EXPECT_FALSE(view().clip_rect(h->layer().painter));
}

TEST_F(Scroll, EdgesFadeWhereMoreContentLies) {
    start();
    struct Case {
        Length offset;
        Length top;
        Length bottom;
    } cases[] = {
        {0, 0, px(20)},        {-px(10), px(10), px(20)}, {-px(300), px(20), px(20)}, {-px(595), px(20), px(5)},
        {-px(600), px(20), 0},
    };
    for (const Case& c : cases) {
        // Each fade is as long as the content hidden on that side, up to 20 px. At -595, 595 px
        // are hidden above and 5 below, so the fades are 20 and 5.
        state().offset[1] = c.offset;
        const ClipRequest r = clip();
        EXPECT_EQ(r.max, (Point{px(200), px(400)}));
        EXPECT_EQ(r.fade_top, c.top) << c.offset;
        EXPECT_EQ(r.fade_bottom, c.bottom) << c.offset;
        EXPECT_EQ(r.fade_left, 0);
    }
}

TEST_F(Scroll, AFadeLengthOfZeroClipsWithHardEdges) {
    fade = 0;
    start();
    // Content is hidden on both sides here, so both edges would fade if the length were not 0.
    state().offset[1] = -px(300);
    const ClipRequest r = clip();
    EXPECT_EQ(r.max, (Point{px(200), px(400)}));
    EXPECT_EQ(r.fade_top, 0);
    EXPECT_EQ(r.fade_bottom, 0);
}

TEST_F(Scroll, ADragOwnedElsewhereScrollsNearTheEdgesUntilTheEnd) {
    start();
    view().external_drag[0] = 1;
    state().offset[1] = -px(300);
    // The pointer is 40 px below the top edge, close enough to scroll towards the start while the
    // other drag goes on.
    h->pointer(PointerPhase::Down, 100, 40);
    EXPECT_EQ(state().mode, ScrollState::Mode::EdgeScroll);
    EXPECT_TRUE(view().advance(256));  // one second at 200 px/s
    EXPECT_EQ(state().offset[1], -px(100));
    // Only 100 px remain of the 200 this second would cover, so the offset stops at 0. The call
    // still returns true because it moved; the next one cannot move and ends the mode.
    EXPECT_TRUE(view().advance(256));
    EXPECT_EQ(state().offset[1], 0);
    EXPECT_FALSE(view().advance(256));
    EXPECT_EQ(state().mode, ScrollState::Mode::Idle) << "the end of the range ends it";
    // In the middle of the view nothing scrolls.
    state().offset[1] = -px(300);
    h->pointer(PointerPhase::MovePressed, 100, 200);
    EXPECT_EQ(state().mode, ScrollState::Mode::Idle);
}

// A view that fits its content in a row of the 800 x 600 px window: as tall
// as the content while that fits, as tall as the row and scrolling beyond.
TEST(ScrollFitsContent, IsAsLongAsItsContentUpToTheRoomItIsGiven) {
    // Content shorter than, equal to and taller than the 600 px window. At 1000 the view is 600 px
    // tall and 400 px are left to scroll.
    for (const int content : {300, 600, 1000}) {
        SCOPED_TRACE(content);
        Harness h([content] {
            auto widget = std::make_unique<ScrollView>(true, px(20));
            widget->fits_content = true;
            Element view(std::move(widget));
            Element child(std::make_unique<EmptyWidget>());
            child.preferred_size = Size{px(200), px(content)};
            view.children.push_back(std::move(child));
            Element row = Element::container(ContainerKind::Row);
            // The row fills the window in both directions, which gives the view the full 600 px as
            // its upper bound.
            row.expand[0] = row.expand[1] = true;
            row.children.push_back(std::move(view));
            std::vector<Element> out;
            out.push_back(std::move(row));
            return out;
        });
        EXPECT_EQ(h.element({0, 0}).size.h, px(std::min(content, 600)));
        EXPECT_EQ(h.widget<ScrollView>({0, 0}).state().limit[1], px(std::max(content - 600, 0)));
    }
}

}  // namespace
}  // namespace tv::toolkit::widgets
