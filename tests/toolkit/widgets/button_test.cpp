/*
 * Tests the widgets that react to presses, keys and drags, by sending input through a headless App
 * and reading back the messages it handled. The helpers at the top build one widget whose effects
 * or callbacks report themselves as text, so the order and the number of messages can be compared
 * as strings. A test sends its input, runs a frame and then reads the messages or the widget's
 * value. The harness moves a clock of its own with pointer events and frames, and the gap between
 * two clicks decides whether they make a double tap.
 */
#include "toolkit/widgets/button.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harness.h"
#include "toolkit/widgets/choice_group.h"
#include "toolkit/widgets/value_field.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

// The text stands for the effect, so a list of messages shows which effects ran and in what order.
Effects says(std::string text) { return Effects::message(text_message(std::move(text))); }

// One widget of 100 x 30 px at the window's origin.
std::unique_ptr<Harness> single(std::function<std::unique_ptr<Widget>()> make) {
    // The builder is copied into the lambda because the harness outlives this call; a reference to
    // the parameter would dangle at the next build. Calling it inside makes a new widget for a new
    // build.
    return std::make_unique<Harness>([make] {
        Element e(make());
        e.preferred_size = Size{px(100), px(30)};
        // The vector is filled by moving; an initializer list would have to copy the element.
        std::vector<Element> out;
        out.push_back(std::move(e));
        return out;
    });
}

// All five effects are set, so an effect that runs out of turn shows up in the message list.
std::unique_ptr<Widget> full_button() {
    auto b = std::make_unique<ButtonBehavior>();
    b->on_press = says("press");
    b->on_release = says("release");
    b->on_click = says("click");
    b->on_tap = says("tap");
    b->on_double_tap = says("double tap");
    return b;
}

// The second press comes about 0.037 s after the first, 0.01 s for each pointer event and 1/60 s
// for the frame, which is close enough for a double tap.
TEST(Button, PressThenReleaseThenClickThenTaps) {
    auto h = single(full_button);
    h->click(10, 10);
    h->frame();
    EXPECT_EQ(h->messages(), (std::vector<std::string>{"press", "release", "click", "tap"}));
    h->click(10, 10);
    h->frame();
    // The last message alone is compared, as the second click may send others before it.
    EXPECT_EQ(h->messages().back(), "double tap");
}

// Timed effects are made from when the pointer went down and up, which the
// toolkit carries from the platform's input to the widget.
TEST(Button, TimedPressAndReleaseAreMadeWithThePointersOwnTime) {
    Harness h([] {
        auto b = std::make_unique<ButtonBehavior>();
        // Both kinds of press effect are set. The expected list lacks this one, so the timed
        // effect takes its place and does not run beside it.
        b->on_press = says("untimed press");
        b->timed_press = [](double at) { return says(fmt::format("press at {}", at)); };
        b->timed_release = [](double at) { return says(fmt::format("release at {}", at)); };
        b->on_click = says("click");
        Element e(std::move(b));
        e.preferred_size = Size{px(100), px(30)};
        std::vector<Element> out;
        out.push_back(std::move(e));
        return out;
    });
    // The input is sent directly because the harness's own pointer helper sets no time. 41.5 is
    // far from the harness clock, which has barely started, so a message made from the App's time
    // would read differently.
    h.app.handle_input(PointerInput{.x = 10, .y = 10, .phase = PointerPhase::Down, .time = 41.5}, h.now);
    h.app.handle_input(PointerInput{.x = 10, .y = 10, .phase = PointerPhase::Up, .time = 41.75}, h.now);
    h.frame();
    EXPECT_EQ(h.messages(), (std::vector<std::string>{"press at 41.5", "release at 41.75", "click"}));
}

// A button inside another (an action on a card that is itself a button):
// the innermost button under the pointer takes the click alone; a click
// beside it belongs to the outer one.
TEST(Button, TheInnermostButtonTakesTheClick) {
    Harness h([] {
        auto outer = std::make_unique<ButtonBehavior>();
        outer->on_click = says("outer");
        auto inner = std::make_unique<ButtonBehavior>();
        inner->on_click = says("inner");
        Element inner_element(std::move(inner));
        inner_element.preferred_size = Size{px(20), px(20)};
        Element outer_element(std::move(outer));
        outer_element.preferred_size = Size{px(100), px(30)};
        outer_element.children.push_back(std::move(inner_element));
        std::vector<Element> out;
        out.push_back(std::move(outer_element));
        return out;
    });
    // The place of the inner button is read from the finished layout, so the test does not depend
    // on padding or alignment. Dividing by kPixel turns lengths into the pixels that pointer input
    // uses, and 5 px more lands inside its 20 px.
    const Rect inner = h.element({0, 0}).rect();
    h.click(static_cast<float>(inner.x) / kPixel + 5, static_cast<float>(inner.y) / kPixel + 5);
    h.frame();
    // The whole list is compared, so a click passed on to the outer button as well would fail.
    EXPECT_EQ(h.messages(), (std::vector<std::string>{"inner"}));
    // A second of pause keeps the next click apart from the one before.
    h.now += 1.0;
    h.click(95, 28);
    h.frame();
    EXPECT_EQ(h.messages().back(), "outer");
}

// The key's fields run code, released, shift, command, and the last one stays false here. A
// shortcut names code, shift and command, and a modifier held beyond those it names stops it:
// shift with command does not fire a shortcut that asks for shift.
TEST(Button, ShortcutsMatchModifiersExactly) {
    struct Case {
        std::optional<Shortcut> shortcut;
        KeyInput key;
        bool fires;
    } cases[] = {
        {Shortcut{20, true}, {20, false, true, false, false}, true},
        {Shortcut{20, true}, {20, false, false, false, false}, false},
        {Shortcut{20, true}, {20, false, true, true, false}, false},
        {Shortcut{20, true}, {20, true, true, false, false}, false},  // the release
        {Shortcut{20, false, true}, {20, false, false, true, false}, true},
        {Shortcut{20}, {21, false, false, false, false}, false},
        {std::nullopt, {20, false, false, false, false}, false},
    };
    for (const Case& c : cases) {
        // Capturing by reference works here because the table outlives the harness, which ends
        // with each turn of the loop.
        auto h = single([&c] {
            auto b = std::make_unique<ButtonBehavior>();
            b->on_click = says("click");
            b->shortcut = c.shortcut;
            return b;
        });
        h->app.handle_input(c.key, h->now);
        h->frame();
        EXPECT_EQ(h->messages().size(), c.fires ? 1u : 0u) << c.key.code << " shift " << c.key.shift;
        // A fired shortcut is taken from the key bindings.
        EXPECT_EQ(h->host.bindings.size(), c.fires ? 0u : 1u);
    }
}

TEST(Switch, EachReleaseFlipsAndReports) {
    auto h = single([] {
        ValueSettings s;
        // Slot 2 is the callback for the end of a change, so one click gives one report. The value
        // goes out as a number, 1 for on and 0 for off.
        s.callbacks[2] = reporting("on");
        return std::make_unique<Switch>(s, false);
    });
    h->click(10, 10);
    h->now += 1.0;
    h->click(10, 10);
    h->frame();
    EXPECT_EQ(h->messages(), (std::vector<std::string>{"on:1", "on:0"}));
}

// A toggle in a column without a size of its own is as tall as a line of
// text plus the inset above and below, in every theme spacing; a switch is
// two spacing steps wide and one high.
TEST(Toggle, TakesItsHeightFromTheTextAndTheInset) {
    // The text height stays at 16 px throughout, so a difference between the spacings comes from
    // the theme alone.
    for (ThemeSpacing spacing : {ThemeSpacing::Compact, ThemeSpacing::Default, ThemeSpacing::Spacious}) {
        Harness h([] {
            Element column = Element::container(ContainerKind::Column);
            column.children.emplace_back(std::make_unique<Toggle>(ValueSettings{}, true, SurfaceRole{3, 0, {}},
                                                                  SurfaceRole{}, LengthPair{0, 256}));
            column.children.emplace_back(std::make_unique<Toggle>(ValueSettings{}, false, SurfaceRole{3, 0, {}},
                                                                  SurfaceRole{}, LengthPair{px(1), 512}));
            column.children.emplace_back(std::make_unique<Switch>(ValueSettings{}, true));
            std::vector<Element> out;
            out.push_back(std::move(column));
            return out;
        });
        // The harness has already built its first frame with the default spacing. The new spacing
        // needs the layer's flags set and another frame before the sizes can be read.
        h.host.theme_inputs.spacing = spacing;
        h.layer().flags.set_all();
        h.frame();
        const Theme& theme = *h.app.theme();
        EXPECT_EQ(h.element({0, 0}).size.h, FakeMeasurer::kLine + 2 * theme.inset({{0, 256}}));
        EXPECT_EQ(h.element({0, 1}).size.h, FakeMeasurer::kLine + 2 * theme.inset({{px(1), 512}}));
        // This also rules out that both insets come out as zero, which the two equalities above
        // would let pass.
        EXPECT_GT(h.element({0, 1}).size.h, h.element({0, 0}).size.h);
        EXPECT_EQ(h.element({0, 2}).size, (Size{2 * theme.spacing(3), theme.spacing(3)}));
    }
}

// Slots 0, 1 and 2 report the begin, the changes and the end of a drag under those names. An empty
// bound sets no limit.
std::unique_ptr<Harness> number_field(double value, bool exponential = false, Bound lo = {}, Bound hi = {}) {
    return single([=] {
        ValueSettings s;
        s.record.value = value;
        s.record.minimum = lo;
        s.record.maximum = hi;
        s.callbacks[0] = reporting("begin");
        s.callbacks[1] = reporting("change");
        s.callbacks[2] = reporting("end");
        auto f = std::make_unique<NumberField>(s);
        f->exponential = exponential;
        return f;
    });
}

// The linear cases fit one step per 10 px with the rest dropped: 25 px takes 7 to 9 and 40 px
// takes it to 11. The exponential ones double per 100 px: 4 becomes 16 after 200 px and 0.5 after
// -300 px. Bounds apply to the result, so 11 is raised to a minimum of 30.
TEST(NumberField, DraggingRightRaisesTheValue) {
    struct Case {
        double start;
        bool exponential;
        float dx;
        std::int32_t want;
        Bound lo, hi;
    } cases[] = {
        {7, false, 25, 9},
        {7, false, -200, 0},  // stops at 0
        {0, true, 100, 2},    // the start counts as 1
        {4, true, 200, 16},   //
        {4, true, -300, 1},   // 0.5 rounds to 1 (halves away from 0)
        {7, false, 200, 20, {}, {20.0}},
        {7, false, 40, 30, {30.0}, {}},
        {7, false, 40, 11, {std::nan("")}, {}},  // a NaN bound is no bound
    };
    for (const Case& c : cases) {
        auto h = number_field(c.start, c.exponential, c.lo, c.hi);
        // The distance is reached in two moves, and the value must follow the distance from the
        // press, not the sum of the moves. For -200 the pointer ends at x = -150, outside the
        // field, and the drag still counts.
        h->drag(50, 10, {50 + c.dx / 2, 50 + c.dx});
        h->frame();
        EXPECT_EQ(h->widget<NumberField>({0}).value(), c.want) << c.start << " " << c.dx;
        // An empty list has to end the test here, since front() and back() are undefined on one.
        ASSERT_FALSE(h->messages().empty());
        // The begin message carries the stored start, 0 in the exponential case too, although the
        // drag then reckons from 1.
        EXPECT_EQ(h->messages().front(), fmt::format("begin:{}", c.start));
        EXPECT_EQ(h->messages().back(), fmt::format("end:{}", c.want));
    }
}

// A move of 3 px stays below the distance that starts a drag, so not even a begin message is sent.
TEST(NumberField, ASmallMoveIsNoDrag) {
    auto h = number_field(7);
    h->drag(50, 10, {53});
    h->frame();
    EXPECT_EQ(h->widget<NumberField>({0}).value(), 7);
    EXPECT_TRUE(h->messages().empty());
}

// Converting a double outside the range of std::int32_t, or a NaN, is undefined in C++, so the
// field has to settle these before the cast. NaN becomes 0, large values stop at the nearest
// limit, and -2.9 loses its fraction towards zero.
TEST(NumberField, ValuesThatAreNoNumbersBecomeDefinedOnes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::int32_t want;
    } cases[] = {{std::nan(""), 0}, {inf, INT32_MAX}, {-inf, INT32_MIN}, {1e12, INT32_MAX}, {-2.9, -2}};
    for (const Case& c : cases) {
        auto h = number_field(c.value, true);
        EXPECT_EQ(h->widget<NumberField>({0}).value(), c.want) << c.value;
        h->drag(50, 10, {100, 150});
        h->frame();
        EXPECT_GE(h->widget<NumberField>({0}).value(), 0) << c.value;  // a drag stays within 0 .. 2^31
    }
}

// Both clicks arrive before a frame runs, so the double tap is told from the times of the input,
// not from frames. The keypad opens as a second layer above the field's own.
TEST(NumberField, DoubleTapOpensTheKeypad) {
    auto h = number_field(7);
    h->click(10, 10);
    h->click(10, 10);
    h->frame();
    ASSERT_EQ(h->app.layers().size(), 2u);
    EXPECT_EQ(h->layer(1).desc.name, "keypad");
}

// From 0.5, a move of 50 px gives 0.5 + 50 * 0.01 = 1.0. A move of -120 px would give -0.7 and
// stops at 0.1. Upright, y grows downwards, so -30 px raises the value to 0.8.
TEST(NumericSlider, DragMovesAHundredthPerPixelWithinTheLimits) {
    struct Case {
        bool vertical;
        float dx, dy;
        float want;
    } cases[] = {
        {false, 50, 0, 1.0f},  {false, -120, 0, 0.1f},  // the lower limit
        {false, 400, 0, 2.0f},                          // the upper limit
        {true, 0, -30, 0.8f},                           // up raises
        {true, 0, 30, 0.2f},
    };
    for (const Case& c : cases) {
        auto h = single([&c] {
            ValueSettings s;
            s.record.value = 0.5;
            s.record.minimum.fixed = 0.1;
            s.record.maximum.fixed = 2.0;
            s.callbacks[2] = reporting("commit");
            auto slider = std::make_unique<NumericSlider>(s);
            slider->vertical = c.vertical;
            return slider;
        });
        // The events are sent one by one because the harness's drag helper keeps y fixed, and the
        // upright slider needs it to change.
        h->pointer(PointerPhase::Down, 50, 10);
        h->pointer(PointerPhase::MovePressed, 50 + c.dx / 2, 10 + c.dy / 2);
        h->pointer(PointerPhase::MovePressed, 50 + c.dx, 10 + c.dy);
        h->pointer(PointerPhase::Up, 50 + c.dx, 10 + c.dy);
        h->frame();
        // The comparison allows for float rounding, as hundredths have no exact binary form.
        EXPECT_FLOAT_EQ(h->widget<NumericSlider>({0}).value(), c.want) << c.dx << " " << c.dy;
        // One message for the gesture: the two moves report nothing, since the end callback is the
        // one that is set.
        EXPECT_EQ(h->messages().size(), 1u);
    }
}

TEST(ProgressBar, FractionIsClamped) {
    EXPECT_EQ(ProgressBar({}, {}, 1.5f).fraction(), 1.0f);
    EXPECT_EQ(ProgressBar({}, {}, -0.2f).fraction(), 0.0f);
    // NaN fails every ordered comparison, so a plain clamp would let it through; the bar shows it
    // as empty.
    EXPECT_EQ(ProgressBar({}, {}, std::nanf("")).fraction(), 0.0f);
}

// Two cells may stand for the same value, and then the first is marked. With no match nothing is.
// An empty cell counts as false, so it wins over "B" when the current value is false.
TEST(ChoiceGroup, MarksTheFirstMatchingCell) {
    using G = ChoiceGroup;
    struct Case {
        std::vector<G::Item> items;
        bool current;
        std::optional<std::size_t> want;
    } cases[] = {
        {{G::TextItem{"Off", false}, G::TextItem{"On", true}}, true, 1},
        {{G::TextItem{"A", false}, G::TextItem{"B", false}}, true, std::nullopt},
        {{G::TextItem{"A", true}, G::TextItem{"B", true}}, true, 0},
        {{G::EmptyItem{}, G::TextItem{"B", false}}, false, 0},
    };
    for (const Case& c : cases) {
        G group(ContainerKind::Row, 0, c.items, G::ToApp{3}, c.current);
        EXPECT_EQ(group.selected(), c.want);
    }
}

TEST(ChoiceGroup, AClickSendsTheCellsValueAndCanCloseTheLayer) {
    // The base layer is empty; it takes index 0, so the popup is found at index 1.
    Harness h([] { return std::vector<Element>{}; });
    LayerDesc desc;
    desc.name = "popup";
    auto group = std::make_unique<ChoiceGroup>(ContainerKind::Row, 0,
                                               std::vector<ChoiceGroup::Item>{ChoiceGroup::EmptyItem{},
                                                                              ChoiceGroup::TextItem{"On", true}},
                                               std::make_shared<const std::function<Effects(bool)>>([](bool v) {
                                                   return Effects::message(text_message(v ? "true" : "false"));
                                               }),
                                               true);
    // Without this the cells would send their value and leave the popup open.
    group->close_on_choice = true;
    desc.root = std::move(group);
    h.app.open_layer(desc);
    h.frame();
    Element& row = h.element({0}, 1);
    ASSERT_EQ(row.children.size(), 2u);
    EXPECT_TRUE(row.children[0].hooks[0].empty());
    EXPECT_FALSE(row.children[1].hooks[0].empty()) << "the selected cell is marked";
    auto& empty_cell = dynamic_cast<ButtonBehavior&>(*row.children[0].widget);
    // The cell's effects are read without a click, and cloned so that the widget keeps its own.
    // The cell has no text, yet its click still sends a value, false.
    Effects click = empty_cell.on_click->clone();
    ASSERT_EQ(click.messages.size(), 1u);
    EXPECT_EQ(dynamic_cast<toolkit::testing::TextMessage&>(*click.messages[0]).text, "false");
    ASSERT_EQ(click.follow_ups.size(), 1u);
    // The closing step comes from the group: the callback returned a message and no follow-up.
    EXPECT_EQ(click.follow_ups[0].kind, FollowUp::Kind::CloseOwnLayer);
}

}  // namespace
}  // namespace tv::toolkit::widgets
