// The value editors: the absolute value slider, the relative property
// slider and the number fields, driven through the App with a mouse, touch
// and a pen, reading back the property changes they send.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "../blocks/blocks_harness.h"
#include "panels/editors/internal/property_slider.h"
#include "panels/editors/internal/value_slider.h"
#include "panels/editors/internal/value_slots.h"
#include "toolkit/widgets/keypad.h"

namespace tv::panels::sliders_test {
namespace {

using blocks_testing::BlocksHarness;
using toolkit::Element;
using toolkit::PointerDevice;
using toolkit::PointerPhase;
using toolkit::testing::px;

constexpr std::uint64_t kCellId = 77;

// A limit given as nullopt leaves that side unbounded. The cell pairs the start value with the id
// that comes back in each reported change.
PropertyDescriptor<float> float_descriptor(float value, std::optional<float> lo, std::optional<float> hi) {
    PropertyDescriptor<float> d;
    d.minimum = lo;
    d.maximum = hi;
    d.cell = {kCellId, value};
    return d;
}

// One editor of 200 x `height` px; the layer is rebuilt from `make` each
// time it is marked.
struct EditorBench {
    BlocksHarness harness;

    // make is copied into the harness and may run again on a rebuild, so whatever a test's lambda
    // captures by reference has to outlive the bench.
    EditorBench(std::function<std::unique_ptr<toolkit::Widget>()> make, int height = 24)
        : harness([make, height] {
              Element e(make());
              e.preferred_size = toolkit::Size{px(200), px(height)};
              std::vector<Element> out;
              out.push_back(std::move(e));
              return out;
          }) {}

    const Element& editor() { return harness.element({0}); }
    template <class W>
    W& widget() {
        return dynamic_cast<W&>(*harness.element({0}).widget);
    }
    // A pointer event at (x, y) px relative to the editor.
    void at(PointerPhase phase, float x, float y, PointerDevice device = PointerDevice::Mouse) {
        const float ox = static_cast<float>(editor().position.x) / toolkit::kPixel;
        const float oy = static_cast<float>(editor().position.y) / toolkit::kPixel;
        harness.now += 0.01;
        harness.app.handle_input(toolkit::PointerInput{ox + x, oy + y, 0, phase, device}, harness.now);
    }
    // A press at (x, y), a move by (dx, dy) in two steps, optionally a
    // release, then a frame.
    void drag(float x, float y, float dx, float dy, PointerDevice device = PointerDevice::Mouse, bool release = true) {
        // With a mouse the half step should already exceed 3 px, so pass a distance above 6 px:
        // the first move then starts the drag (phase 0), the second updates it (phase 1) and the
        // release ends it (phase 2). Over a shorter distance the drag starts on the second move at
        // best, and no update follows.
        at(PointerPhase::Down, x, y, device);
        at(PointerPhase::MovePressed, x + dx / 2, y + dy / 2, device);
        at(PointerPhase::MovePressed, x + dx, y + dy, device);
        if (release) at(PointerPhase::Up, x + dx, y + dy, device);
        harness.frame();
    }
    void tap(float x, float y) {
        at(PointerPhase::Down, x, y);
        at(PointerPhase::Up, x, y);
        harness.frame();
    }
    // The tests read the phases as 0 for begin, 1 for update and 2 for end, in the order the host
    // received them.
    std::vector<std::uint8_t> phases() const {
        std::vector<std::uint8_t> out;
        for (const auto& c : harness.host.changes) out.push_back(c.phase);
        return out;
    }
    // T must be the exact type that was sent: any_cast does not convert and throws
    // std::bad_any_cast on a mismatch, so reading a value also checks its type. At least one
    // change must have arrived, because back() needs a non-empty list.
    template <class T>
    T last_value() const {
        return std::any_cast<T>(harness.host.changes.back().value);
    }
};

std::unique_ptr<toolkit::Widget> value_slider(float value, std::optional<float> lo, std::optional<float> hi,
                                              bool vertical = false) {
    auto slider = std::make_unique<ValueSlider>(AppBinding<float>{float_descriptor(value, lo, hi)});
    slider->vertical = vertical;
    return slider;
}

// A move along the axis by `dx` from the press, and whether it starts a
// drag: only past 3 px for a mouse, 6 for touch, 10 for a pen.
struct ThresholdCase {
    PointerDevice device;
    float dx;
    bool drags;
};
// Each device has one case exactly at its limit, which must not drag, and one a single pixel
// beyond, which must. This pins the comparison as strictly greater for both kinds of slider.
constexpr ThresholdCase kThresholdCases[] = {
    {PointerDevice::Mouse, 3, false}, {PointerDevice::Mouse, 4, true}, {PointerDevice::Touch, 6, false},
    {PointerDevice::Touch, 7, true},  {PointerDevice::Pen, 10, false}, {PointerDevice::Pen, 11, true},
};

// ---- value slider ----

TEST(ValueSlider, ATapJumpsToThePositionAndSendsBeginThenEnd) {
    // The value comes from the position alone, as 1 + x / 200 * 9: at 150 px that is 1 + 0.75 * 9
    // = 7.75. The starting value 3 has no part in it.
    struct Case {
        float x;
        float want;
        const char* shown;
    } cases[] = {
        {0, 1.0f, "1.00"}, {100, 5.5f, "5.50"}, {200, 10.0f, "10.00"}, {150, 7.75f, "7.75"}, {20, 1.9f, "1.90"},
    };
    for (const Case& c : cases) {
        EditorBench bench([] { return value_slider(3, 1.0f, 10.0f); });
        bench.tap(c.x, 12);
        EXPECT_FLOAT_EQ(bench.widget<ValueSlider>().value(), c.want) << c.x;
        EXPECT_EQ(slider_value_text(bench.widget<ValueSlider>().value()), c.shown);
        EXPECT_EQ(bench.phases(), (std::vector<std::uint8_t>{0, 2})) << c.x;
        ASSERT_FALSE(bench.harness.host.changes.empty());
        EXPECT_EQ(bench.harness.host.changes.back().id, kCellId);
        EXPECT_FLOAT_EQ(bench.last_value<float>(), c.want);
    }
}

// With limits 0 and 20 on 200 px, ten pixels make one unit, so the mouse case of 4 px ends at 104
// / 10 = 10.4.
TEST(ValueSlider, ADragStartsOnlyPastThePointersThresholdAndReportsEachPhase) {
    for (const ThresholdCase& c : kThresholdCases) {
        EditorBench bench([] { return value_slider(3, 0.0f, 20.0f); });
        // Pressed at 100 px (10.0); the move ends at 100 + dx.
        bench.at(PointerPhase::Down, 100, 12, c.device);
        bench.at(PointerPhase::MovePressed, 100 + c.dx, 12, c.device);
        // This move changes only y. In a dragging case it produces the update; in the others it
        // must not help to cross the threshold: (3, 2) is about 3.6 px from the press in a
        // straight line, yet the travel along the axis is still 3.
        bench.at(PointerPhase::MovePressed, 100 + c.dx, 14, c.device);
        bench.harness.frame();
        const int name = static_cast<int>(c.device);
        if (!c.drags) {
            EXPECT_TRUE(bench.harness.host.changes.empty()) << name << " " << c.dx;
            EXPECT_FLOAT_EQ(bench.widget<ValueSlider>().value(), 3.0f) << name;
            // Stops before the release, which could count as a tap here and set the value.
            continue;
        }
        bench.at(PointerPhase::Up, 100 + c.dx, 14, c.device);
        bench.harness.frame();
        // The release also ends a tap (the pointer stayed close); the drag
        // has reported already, so the tap adds nothing.
        EXPECT_EQ(bench.phases(), (std::vector<std::uint8_t>{0, 1, 2})) << name << " " << c.dx;
        EXPECT_FLOAT_EQ(bench.widget<ValueSlider>().value(), (100 + c.dx) / 10.0f) << name;
        EXPECT_FLOAT_EQ(bench.last_value<float>(), (100 + c.dx) / 10.0f) << name;
    }
}

// The pointer may leave the bar during a drag, and the value then stays at the nearer limit: 100 +
// 300 = 400 px gives 10. In the first vertical case y ends at 20, which is 80 px above the bottom,
// so the value is 1 + 0.8 * 9 = 8.2.
TEST(ValueSlider, PositionsOutsideTheBarClampToItsEnds) {
    struct Case {
        bool vertical;
        float x, y, dx, dy;
        float want;
    } cases[] = {
        {false, 100, 12, 300, 0, 10.0f},  // past the right end
        {false, 100, 12, -300, 0, 1.0f},  // past the left end
        {true, 100, 50, 0, -30, 8.2f},    // vertical: 80 px up a 100 px bar
        {true, 100, 50, 0, 200, 1.0f},    // below the bottom
    };
    for (const Case& c : cases) {
        EditorBench bench([&c] { return value_slider(3, 1.0f, 10.0f, c.vertical); }, c.vertical ? 100 : 24);
        bench.drag(c.x, c.y, c.dx, c.dy);
        EXPECT_NEAR(bench.widget<ValueSlider>().value(), c.want, 1e-5) << c.dx << " " << c.dy;
        EXPECT_NEAR(bench.last_value<float>(), c.want, 1e-5);
    }
}

// Without both limits a position cannot be mapped to a value, but the slider still reports: the
// tap sends 2 changes and the drag 3, which makes the 5 expected, each carrying the unchanged 4.
// With NaN as the value they are all held back.
TEST(ValueSlider, WithoutBothLimitsNothingMovesAndBrokenValuesAreNotSent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float value;
        std::optional<float> lo, hi;
        int height;
        std::size_t changes;
    } cases[] = {
        {"no maximum keeps the value", 4, 1.0f, std::nullopt, 24, 5},
        {"a value that is no number is not sent", nan, std::nullopt, std::nullopt, 24, 0},
    };
    for (const Case& c : cases) {
        EditorBench bench([&c] { return value_slider(c.value, c.lo, c.hi); }, c.height);
        bench.tap(150, c.height / 2.0f);
        bench.drag(150, c.height / 2.0f, 30, 0);
        EXPECT_EQ(bench.harness.host.changes.size(), c.changes) << c.what;
        for (const auto& change : bench.harness.host.changes) {
            EXPECT_FLOAT_EQ(std::any_cast<float>(change.value), c.value) << c.what;
        }
    }
}

// The fill is the value's share of the range, cut to 0..1: (5.5 - 1) / 9 is one half, so 100 of
// 200 px. Equal limits would make that a division by zero and a missing limit leaves no range, so
// both give an empty bar. Infinity counts as past the maximum, NaN as empty.
TEST(ValueSlider, FillFollowsTheValueWithinTheBar) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        std::optional<float> lo, hi;
        toolkit::Length want;
    } cases[] = {
        {5.5f, 1.0f, 10.0f, px(100)},   {1.0f, 1.0f, 10.0f, 0},      {10.0f, 1.0f, 10.0f, px(200)},
        {40.0f, 1.0f, 10.0f, px(200)},                          // a value past the maximum fills the bar, no more
        {-3.0f, 1.0f, 10.0f, 0},        {2.0f, 2.0f, 2.0f, 0},  // equal limits: empty
        {2.0f, std::nullopt, 10.0f, 0}, {inf, 1.0f, 10.0f, px(200)}, {std::nanf(""), 1.0f, 10.0f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slider_fill_length(px(200), c.value, c.lo, c.hi), c.want) << c.value;
    }
    EXPECT_EQ(slider_value_text(0.5f), "0.50");
    EXPECT_EQ(slider_value_text(2.0f), "2.00");
}

TEST(ValueSlider, DrawsTrackThenFillAndACloneKeepsItsBinding) {
    toolkit::ThemeRecords records;
    const auto theme = toolkit::themed_accent_style(records, {.variant = toolkit::ThemeVariant::Dark});
    ValueSlider slider(AppBinding<float>{float_descriptor(5.5f, 1.0f, 10.0f)});
    const auto shapes = blocks_testing::painted(slider, *theme, {px(200), px(24)});
    ASSERT_GE(shapes.size(), 2u);
    auto copy = slider.clone_box();
    EditorBench bench([&copy] { return copy->clone_box(); });
    // The slider in the bench is a clone of this copy and must work without it. make reads copy
    // too, so the layer must not be marked for a rebuild after this line.
    copy.reset();
    bench.tap(0, 12);
    EXPECT_EQ(bench.phases(), (std::vector<std::uint8_t>{0, 2}));
    EXPECT_EQ(bench.widget<ValueSlider>().cursor(), 4);
}

// ---- both sliders ----

TEST(ValueSlider, BothSlidersSendTheirChangesToTheOwningElementWhenGivenOne) {
    toolkit::ElementAddress owner_address;
    // The path names child 0 of the layer, which is the Probe built below; the slider itself sits
    // one level deeper, at {0, 0}.
    owner_address.path.push(0);
    const auto absolute = [owner_address] {
        LayerBinding<float> binding{float_descriptor(2, 0.0f, 4.0f), owner_address};
        return std::unique_ptr<toolkit::Widget>(std::make_unique<ValueSlider>(binding));
    };
    const auto relative = [owner_address] {
        PropertySliderSettings s;
        s.descriptor = float_descriptor(2, 0.0f, 4.0f);
        s.target = owner_address;
        return std::unique_ptr<toolkit::Widget>(property_slider(s));
    };
    // The begin reports differ: the absolute slider has already jumped to the pointer, 130 / 200 *
    // 4 = 2.6, while the relative one sends its start value 2 and adds 25 * 0.01 with the next
    // move.
    struct Case {
        std::function<std::unique_ptr<toolkit::Widget>()> make;
        std::vector<std::string> want;
    } cases[] = {
        {absolute, {"77:0=2.6", "77:1=3", "77:2=3"}},      // 130 px, then 150 px of 200
        {relative, {"77:0=2", "77:1=2.25", "77:2=2.25"}},  // 25 px from the press
    };
    for (const Case& c : cases) {
        std::vector<std::string> received;
        BlocksHarness h([&received, &c] {
            auto owner = std::make_unique<toolkit::testing::Probe>();
            owner->on_message = [&received](toolkit::Message& m) {
                if (const auto* change = dynamic_cast<const appstate::PropertyChange*>(&m)) {
                    received.push_back(
                        fmt::format("{}:{}={}", change->id, change->phase, std::any_cast<float>(change->value)));
                }
                return toolkit::Effects{};
            };
            owner->children = [&c] {
                Element slider(c.make());
                slider.preferred_size = toolkit::Size{px(200), px(24)};
                std::vector<Element> out;
                out.push_back(std::move(slider));
                return out;
            };
            std::vector<Element> out;
            out.emplace_back(std::move(owner));
            return out;
        });
        const Element& slider = h.element({0, 0});
        const float x = static_cast<float>(slider.position.x) / toolkit::kPixel;
        const float y = static_cast<float>(slider.position.y) / toolkit::kPixel + 12;
        // From 125 to 130 is 5 px, past the mouse's 3, so the first move already begins the drag
        // and the second updates it.
        for (const auto& [phase, at] : {std::pair{PointerPhase::Down, 125.0f},
                                        {PointerPhase::MovePressed, 130.0f},
                                        {PointerPhase::MovePressed, 150.0f},
                                        {PointerPhase::Up, 150.0f}}) {
            h.now += 0.01;
            h.app.handle_input(toolkit::PointerInput{x + at, y, 0, phase, PointerDevice::Mouse}, h.now);
        }
        h.frame();
        EXPECT_EQ(received, c.want);
        EXPECT_TRUE(h.host.changes.empty()) << "nothing reaches the application";
    }
}

// ---- property slider ----

std::unique_ptr<toolkit::Widget> rotation_speed(float value, bool vertical = false, bool keypad = true) {
    PropertySliderSettings s;
    s.descriptor = float_descriptor(value, 0.01f, 1.0f);
    // A drag therefore sends a single change, phase 2, with the final value.
    s.reports = {.begin = false, .updates = false, .end = true};
    s.vertical = vertical;
    s.opens_keypad = keypad;
    return property_slider(s);
}

// The new value is the start plus 0.01 for each pixel, then clamped: 0.5 + 0.6 = 1.1 becomes 1.0,
// and 0.5 - 0.6 = -0.1 becomes 0.01. In the first vertical case the pointer ends at y = 12 - 30 =
// -18, outside the editor, and the drag still counts.
TEST(PropertySlider, DragMovesAHundredthAPixelFromTheStartWithinTheLimits) {
    struct Case {
        bool vertical;
        float dx, dy;
        float want;
    } cases[] = {
        {false, 30, 0, 0.8f},   {false, 60, 0, 1.0f},
        {false, -60, 0, 0.01f}, {true, 0, -30, 0.8f},  // moving up raises a vertical slider
        {true, 0, 20, 0.3f},
    };
    for (const Case& c : cases) {
        EditorBench bench([&c] { return rotation_speed(0.5f, c.vertical); });
        bench.drag(100, 12, c.dx, c.dy);
        EXPECT_FLOAT_EQ(bench.widget<toolkit::widgets::NumericSlider>().value(), c.want) << c.dx << " " << c.dy;
        // Only the end is reported, with the last shown value.
        EXPECT_EQ(bench.phases(), (std::vector<std::uint8_t>{2})) << c.dx << " " << c.dy;
        EXPECT_FLOAT_EQ(bench.last_value<float>(), c.want);
    }
}

// With no limits set, the sent value is the plain sum: the pen's 11 px give 0.5 + 0.11 = 0.61. The
// release is sent in the cases without a drag as well, since a tap on this slider must not change
// the value.
TEST(PropertySlider, ADragUnderThePointersThresholdSendsNothing) {
    for (const ThresholdCase& c : kThresholdCases) {
        PropertySliderSettings s;
        s.descriptor = float_descriptor(0.5f, std::nullopt, std::nullopt);
        EditorBench bench([&s] { return property_slider(s); });
        bench.at(PointerPhase::Down, 100, 12, c.device);
        bench.at(PointerPhase::MovePressed, 100 + c.dx, 12, c.device);
        bench.at(PointerPhase::MovePressed, 100 + c.dx, 13, c.device);
        bench.at(PointerPhase::Up, 100 + c.dx, 13, c.device);
        bench.harness.frame();
        const int name = static_cast<int>(c.device);
        if (!c.drags) {
            EXPECT_TRUE(bench.harness.host.changes.empty()) << name << " " << c.dx;
            continue;
        }
        EXPECT_EQ(bench.phases(), (std::vector<std::uint8_t>{0, 1, 2})) << name << " " << c.dx;
        // The drag counts from the press, not from where it was recognised.
        EXPECT_NEAR(bench.last_value<float>(), 0.5f + c.dx * 0.01f, 1e-5) << name;
        // A short drag ends in a tap too; it opens no keypad.
        EXPECT_EQ(bench.harness.app.layers().size(), 1u) << name;
    }
}

// Each drag is 40 px, so an unlimited 0.5 becomes 0.9. With the lower limit 2 above the upper 1
// the result is 1, not 2. NaN and infinity stay non-finite whatever the drag adds, so nothing is
// sent for them, not even a begin.
TEST(PropertySlider, CrossedLimitsLetTheUpperWinAndBrokenValuesAreNotSent) {
    struct Case {
        const char* what;
        float value;
        std::optional<float> lo, hi;
        std::size_t changes;
        float want;
    } cases[] = {
        {"crossed limits", 0.5f, 2.0f, 1.0f, 3, 1.0f},
        {"no limits", 0.5f, std::nullopt, std::nullopt, 3, 0.9f},
        {"a value that is no number", std::nanf(""), std::nullopt, std::nullopt, 0, 0},
        {"an infinite value", std::numeric_limits<float>::infinity(), std::nullopt, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        PropertySliderSettings s;
        s.descriptor = float_descriptor(c.value, c.lo, c.hi);
        EditorBench bench([&s] { return property_slider(s); });
        bench.drag(100, 12, 40, 0);
        EXPECT_EQ(bench.harness.host.changes.size(), c.changes) << c.what;
        if (c.changes > 0) {
            EXPECT_FLOAT_EQ(bench.last_value<float>(), c.want) << c.what;
        }
    }
}

// This slider reports only the end of a drag, so a release that wrongly counted as such an end
// would show up here as a change.
TEST(PropertySlider, ATapOpensTheKeypadOnlyWhenAskedAndAReleaseWithoutDragCommitsNothing) {
    for (const bool keypad : {false, true}) {
        EditorBench bench([keypad] { return rotation_speed(0.5f, false, keypad); });
        bench.tap(100, 12);
        bench.harness.frame();
        EXPECT_TRUE(bench.harness.host.changes.empty()) << keypad;
        ASSERT_EQ(bench.harness.app.layers().size(), keypad ? 2u : 1u) << keypad;
        if (keypad) {
            EXPECT_EQ(bench.harness.app.layers()[1]->desc.name, "keypad");
        }
    }
}

// The rebuild replaces the widget with one made anew at 0.5, yet the last move gives 0.5 + 40 *
// 0.01 = 0.9, counted from the press at 100 px. The press position and the start value therefore
// have to live through the rebuild.
TEST(PropertySlider, ARebuildDuringADragKeepsTheDragGoing) {
    EditorBench bench([] { return rotation_speed(0.5f); });
    bench.drag(100, 12, 20, 0, PointerDevice::Mouse, /*release=*/false);
    bench.harness.app.layers()[0]->flags.set_rebuild();
    bench.harness.frame();
    // The new slider shows the cell's value until the pointer moves again.
    bench.at(PointerPhase::MovePressed, 140, 12);
    bench.at(PointerPhase::Up, 140, 12);
    bench.harness.frame();
    EXPECT_EQ(bench.phases(), (std::vector<std::uint8_t>{2}));
    EXPECT_FLOAT_EQ(bench.last_value<float>(), 0.9f);
}

// One text line plus the padding above and below make the height. A style the measurer does not
// know gives 0 for the whole height, so no bare padding remains.
TEST(PropertySlider, BothSlidersTakeTheirHeightFromTheTextStyleAndNothingForAnUnknownOne) {
    toolkit::ThemeRecords records;
    const auto theme = toolkit::themed_accent_style(records, {.variant = toolkit::ThemeVariant::Light});
    toolkit::widgets::testing::FakeMeasurer measurer;
    const toolkit::LayoutContext ctx{theme.get(), &measurer};
    struct Case {
        std::uint8_t style;
        toolkit::Length height;
    } cases[] = {{0, toolkit::widgets::testing::FakeMeasurer::kLine + 2 * theme->padding({{0, 256}})},
                 {9, 0}};  // the fixed measurer knows styles 0..3
    for (const Case& c : cases) {
        PropertySliderSettings s;
        s.text_style = c.style;
        const auto relative = property_slider(s);
        ValueSlider absolute(AppBinding<float>{});
        absolute.text_style = c.style;
        for (const toolkit::Widget* w :
             {static_cast<const toolkit::Widget*>(relative.get()), static_cast<const toolkit::Widget*>(&absolute)}) {
            EXPECT_EQ(w->min_extent(ctx, 1), c.height) << int(c.style);
            EXPECT_EQ(w->preferred_extent(ctx, 1), c.height) << int(c.style);
            EXPECT_EQ(w->min_extent(ctx, 0), 0);  // the row gives the width
        }
    }
}

// ---- number fields ----

TEST(NumberFieldSlot, DragsRaiseTheValueLinearlyOrExponentiallyWithinTheLimits) {
    // The exponential mode doubles the value every 100 px: 4 over 200 px gives 16, and over 400 px
    // 64, cut to the maximum 50. Doubling 0 would leave it at 0, so the field has to move off it,
    // and 2 is expected after 100 px. Downwards an unsigned property stops at 0 without a minimum
    // being set.
    struct Case {
        std::uint32_t start;
        bool exponential;
        float dx;
        std::optional<std::uint32_t> hi;
        std::uint32_t want;
    } cases[] = {
        {7, false, 25, std::nullopt, 9},  {7, false, -200, std::nullopt, 0}, {7, false, 200, 20u, 20},
        {4, true, 200, std::nullopt, 16}, {0, true, 100, std::nullopt, 2},   {4, true, 400, 50u, 50},
    };
    for (const Case& c : cases) {
        PropertyDescriptor<std::uint32_t> d;
        d.maximum = c.hi;
        d.cell = {kCellId, c.start};
        auto field = property_number_field(d, std::nullopt, c.exponential);
        auto copy = field->clone_box();
        field.reset();  // the copy's callbacks outlive the original
        EditorBench bench([&copy] { return copy->clone_box(); });
        bench.drag(50, 12, c.dx, 0);
        EXPECT_EQ(bench.phases(), (std::vector<std::uint8_t>{0, 1, 2})) << c.start << " " << c.dx;
        // The begin report carries the untouched start value, although the move that starts the
        // drag has already covered half of the distance.
        EXPECT_EQ(std::any_cast<std::uint32_t>(bench.harness.host.changes.front().value), c.start);
        EXPECT_EQ(bench.last_value<std::uint32_t>(), c.want) << c.start << " " << c.dx;
    }
}

// The input is a double, so the conversion has to refuse what the property's type cannot hold: in
// C++, casting an out-of-range or NaN double to an integer is undefined. 5e9 is above the 32-bit
// maximum of 4,294,967,295, while 3.9 just loses its fraction and gives 3.
TEST(NumberFieldSlot, OnlyFiniteValuesOfThePropertysTypeAreSent) {
    struct Case {
        double value;
        std::optional<std::uint32_t> want;
    } cases[] = {{3.0, 3u}, {3.9, 3u}, {-1.0, std::nullopt}, {5e9, std::nullopt}, {std::nan(""), std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(property_value_of<std::uint32_t>(c.value), c.want) << c.value;
    EXPECT_EQ(property_value_of<float>(1e300), std::nullopt);
    EXPECT_EQ(property_value_of<float>(0.25), 0.25f);
}

}  // namespace
}  // namespace tv::panels::sliders_test
