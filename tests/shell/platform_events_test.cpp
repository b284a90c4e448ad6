/*
 * Feeds lists of sdl events through translate_input_event and compares what reaches the sink with
 * expected text lines made by describe_all. One InputState lives through a whole event list, so a
 * later event can depend on a button, finger slot or pen position that an earlier one left behind.
 * The table tests start each scenario from a new state, which may be adjusted before the first
 * event. Event times are checked on the typed events instead, and focus loss is driven through
 * handle_focus_lost, with the state itself inspected afterwards.
 */
#include "shell/platform_events.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sdl/appearance.h"
#include "shell/platform_event_builders.h"

namespace tv::shell {
namespace {

using namespace test_support;
using sdl::EventType;
using sdl::PenAxis;

// Goes through test_key_codes as 1000 + 4, which is the key code 1004 in the expected lines.
constexpr sdl::Scancode kScancodeA = 4;
// The one scancode that test_key_codes answers with kNoKeyCode.
constexpr sdl::Scancode kScancodeWithoutKey = 200;

// Stands in for the toolkit's key table.
std::uint32_t test_key_codes(sdl::Scancode scancode) {
    // sdl::kScancodeUnknown gets no special treatment here, so the silence expected for it has to
    // come from translate_input_event and not from this table.
    return scancode == kScancodeWithoutKey ? kNoKeyCode : 1000 + scancode;
}

// One row of a table test. `expected` is the complete output in order, so an empty list asserts
// that nothing was sent.
struct Scenario {
    const char* name;
    std::vector<sdl::Event> events;
    std::vector<std::string> expected;
    // Optional; runs after the window size is set and before the first event. It puts held buttons
    // or lost focus straight into the state, so no press lines show up in `expected`.
    std::function<void(InputState&)> prepare = nullptr;
};

// Translates every event against the caller's state, which stays changed afterwards, and describes
// the output only once the last event is through. The scenario's `expected` and `prepare` are not
// used here; that is left to the caller.
std::vector<std::string> run(const Scenario& scenario, InputState& state) {
    std::vector<PlatformEvent> sent;
    const EventSink sink = [&sent](const PlatformEvent& event) { sent.push_back(event); };
    for (const sdl::Event& event : scenario.events) translate_input_event(state, event, test_key_codes, sink);
    return describe_all(sent);
}

void run_all(const std::vector<Scenario>& scenarios) {
    for (const Scenario& scenario : scenarios) {
        // All rows share one EXPECT_EQ, so the trace is what tells which scenario failed.
        SCOPED_TRACE(scenario.name);
        InputState state;
        // Width and height differ so that swapped axes would show: a finger at 0.5,0.25 must land
        // on 100,25.
        state.window_width = 200;
        state.window_height = 100;
        if (scenario.prepare) scenario.prepare(state);
        // A failed expectation does not stop the loop, so the remaining scenarios still run.
        EXPECT_EQ(run(scenario, state), scenario.expected);
    }
}

// A first press sends a Button event and then a Key event, a repeat sends the Key event alone, and
// a release sends both again: 2 + 1 + 1 + 2 gives the six lines of the first row. Modifiers are
// read from each event separately, so the release in the second row reports alt and ctrl although
// the press had shift and ctrl.
TEST(PlatformEvents, Keyboard) {
    run_all({
        {"held key repeats Key but presses Button once",
         {key(true, kScancodeA), key(true, kScancodeA, 0, true), key(true, kScancodeA, 0, true),
          key(false, kScancodeA)},
         {"button key 1004 pressed", "key 1004 pressed shift=0 ctrl=0 alt=0", "key 1004 pressed shift=0 ctrl=0 alt=0",
          "key 1004 pressed shift=0 ctrl=0 alt=0", "button key 1004 released",
          "key 1004 released shift=0 ctrl=0 alt=0"}},
        {"either side's modifiers count; command counts as ctrl",
         {key(true, kScancodeA, sdl::kModRightShift | sdl::kModLeftGui),
          key(false, kScancodeA, sdl::kModRightAlt | sdl::kModRightCtrl)},
         {"button key 1004 pressed", "key 1004 pressed shift=1 ctrl=1 alt=0", "button key 1004 released",
          "key 1004 released shift=0 ctrl=1 alt=1"}},
        {"keys without key code and unknown scancodes send nothing",
         {key(true, kScancodeWithoutKey), key(false, kScancodeWithoutKey), key(true, sdl::kScancodeUnknown),
          key(false, sdl::kScancodeUnknown)},
         {}},
        {"composition and committed text",
         {{EventType::TextEditing, sdl::TextEditingEvent{.text = "かな", .start = 1, .length = 2}},
          {EventType::TextInput, sdl::TextInputEvent{.text = "仮名"}}},
         {"composition 'かな' 1 2", "text '仮名'"}},
    });
}

// Nanosecond timestamps come out as seconds, so 2'500'000'000 becomes 2.5. Both events that stem
// from one press must carry the same time.
TEST(PlatformEvents, KeysButtonsAndMovesKeepWhenTheyHappened) {
    sdl::Event down = key(true, kScancodeA);
    std::get<sdl::KeyboardEvent>(down.data).timestamp_ns = 2'500'000'000;
    sdl::Event press = button(true, sdl::kButtonLeft, 5, 6);
    std::get<sdl::MouseButtonEvent>(press.data).timestamp_ns = 3'250'000'000;
    // The left button in the mask makes this a move of pointer 0, which sends a single event.
    sdl::Event drag = motion(7, 8, sdl::button_mask(sdl::kButtonLeft));
    std::get<sdl::MouseMotionEvent>(drag.data).timestamp_ns = 3'500'000'000;
    std::vector<PlatformEvent> sent;
    InputState state;
    const EventSink sink = [&sent](const PlatformEvent& event) { sent.push_back(event); };
    for (const sdl::Event& event : {down, press, drag}) translate_input_event(state, event, test_key_codes, sink);
    // Stops the test on a wrong count, because the indexes below would otherwise read past the
    // end. The key gives events 0 and 1, the button press 2 and 3, the drag 4.
    ASSERT_EQ(sent.size(), 5U);
    EXPECT_DOUBLE_EQ(std::get<ButtonInput>(sent[0]).time, 2.5);
    EXPECT_DOUBLE_EQ(std::get<KeyInput>(sent[1]).time, 2.5);
    EXPECT_DOUBLE_EQ(std::get<ButtonInput>(sent[2]).time, 3.25);
    EXPECT_DOUBLE_EQ(std::get<PointerInput>(sent[3]).time, 3.25);
    EXPECT_DOUBLE_EQ(std::get<PointerInput>(sent[4]).time, 3.5);
}

// A pointer's id is the index of its button: primary 0, secondary 1, middle 2. A motion sends one
// move per held button, taken from the event's own mask since no press precedes it in these rows.
// When none of those three is held, it sends one hover of pointer 0 with pressure 0, and a mask
// with only the X1 button ends there too.
TEST(PlatformEvents, Mouse) {
    // The wheel row gets its position 30,40 from the motion before it. In the last row bit 0 of
    // `pointer.held` marks the primary button as held by the pen, so the mouse's press and release
    // of it send neither Button nor Pointer events.
    run_all({
        {"moving with the right button held moves pointer 1 only",
         {motion(10, 20, sdl::button_mask(sdl::kButtonRight))},
         {"pointer mouse move id=1 at 10,20 tilt 0,0 pressure 1 distance 0"}},
        {"moving without buttons hovers pointer 0",
         {motion(3, 4)},
         {"pointer mouse hover id=0 at 3,4 tilt 0,0 pressure 0 distance 0"}},
        {"held buttons move in the order primary, secondary, middle",
         {motion(1, 2,
                 sdl::button_mask(sdl::kButtonMiddle) | sdl::button_mask(sdl::kButtonLeft) |
                     sdl::button_mask(sdl::kButtonRight))},
         {"pointer mouse move id=0 at 1,2 tilt 0,0 pressure 1 distance 0",
          "pointer mouse move id=1 at 1,2 tilt 0,0 pressure 1 distance 0",
          "pointer mouse move id=2 at 1,2 tilt 0,0 pressure 1 distance 0"}},
        {"back and forward buttons do not move pointers",
         {motion(1, 2, sdl::button_mask(sdl::kButtonX1))},
         {"pointer mouse hover id=0 at 1,2 tilt 0,0 pressure 0 distance 0"}},
        {"press and release",
         {button(true, sdl::kButtonRight, 5, 6), button(false, sdl::kButtonRight, 7, 8)},
         {"button pointer 1 pressed", "pointer mouse down id=1 at 5,6 tilt 0,0 pressure 1 distance 0",
          "button pointer 1 released", "pointer mouse up id=1 at 7,8 tilt 0,0 pressure 0 distance 0"}},
        {"wheel at the last mouse position, direction as reported",
         {motion(30, 40), wheel(0.5f, -2)},
         {"pointer mouse hover id=0 at 30,40 tilt 0,0 pressure 0 distance 0", "wheel 0.5,-2 at 30,40"}},
        {"a button the pen holds is not pressed again by the mouse",
         {button(true, sdl::kButtonLeft, 1, 1), button(false, sdl::kButtonLeft, 1, 1)},
         {},
         [](InputState& state) { state.pointer.held = 1; }},
    });
}

// The middle and right buttons come in a different order on the two sides: the shell counts
// secondary before middle. The rows for 0 and 9 fix the fallback, where a number without a mapping
// counts as the primary button.
TEST(PlatformEvents, ButtonNumbers) {
    const std::pair<std::uint8_t, std::uint8_t> rows[] = {
        {sdl::kButtonLeft, kButtonPrimary},
        {sdl::kButtonMiddle, kButtonMiddle},
        {sdl::kButtonRight, kButtonSecondary},
        {sdl::kButtonX1, kButtonBack},
        {sdl::kButtonX2, kButtonForward},
        {0, kButtonPrimary},
        {9, kButtonPrimary},
    };
    // The unary plus turns the 8-bit value into an int, so a failure prints a number rather than a
    // character.
    for (const auto& [sdl_button, index] : rows) EXPECT_EQ(pointer_button_index(sdl_button), index) << +sdl_button;
}

// Fills the slots 0 to 9 in order, so finger n sits in slot n - 1.
std::vector<sdl::Event> ten_fingers_down() {
    std::vector<sdl::Event> events;
    for (int id = 1; id <= 10; ++id) events.push_back(finger(EventType::FingerDown, id, 0, 0, 1));
    return events;
}

// Finger ids are mapped to ten slots, and the slot number is the pointer id that gets sent. A
// finger that finds no slot is silent until one is free at the time of its next event.
TEST(PlatformEvents, Touch) {
    // The expected list stays empty because this scenario goes through run() directly and only
    // chosen lines are compared.
    Scenario eleventh{"an eleventh finger waits for a free slot", ten_fingers_down(), {}};
    eleventh.events.push_back(finger(EventType::FingerDown, 11, 0.1f, 0.1f, 1));
    eleventh.events.push_back(finger(EventType::FingerMotion, 11, 0.1f, 0.1f, 1));
    // Finger 3 held slot 2, so its release is sent with id=2 and leaves that slot to finger 11.
    eleventh.events.push_back(finger(EventType::FingerUp, 3, 0, 0, 0));
    // Finger 11 takes slot 2 with this motion, which is sent as a move without a down before it.
    // The position is 0.5 * 200 = 100 and 0.5 * 100 = 50.
    eleventh.events.push_back(finger(EventType::FingerMotion, 11, 0.5f, 0.5f, 0.25f));
    InputState state;
    state.window_width = 200;
    state.window_height = 100;
    const std::vector<std::string> lines = run(eleventh, state);
    // Ten downs, one up and one move make 12, which also proves that the first two events of
    // finger 11 sent nothing.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[9], "pointer touch down id=9 at 0,0 tilt 0,0 pressure 1 distance 0");
    EXPECT_EQ(lines[10], "pointer touch up id=2 at 0,0 tilt 0,0 pressure 0 distance 0");
    EXPECT_EQ(lines[11], "pointer touch move id=2 at 100,50 tilt 0,0 pressure 0.25 distance 0");

    // An up is sent with pressure 0 even though the event says 0.75, and a cancel looks just like
    // an up. With both slots free again, finger 79 gets the lowest one, 0.
    run_all({
        {"coordinates scale to the window; up and cancel free the slot",
         {finger(EventType::FingerDown, 77, 0.5f, 0.25f, 0.5f), finger(EventType::FingerMotion, 77, 1, 1, 0.75f),
          finger(EventType::FingerDown, 78, 0, 0, 1), finger(EventType::FingerUp, 77, 1, 1, 0.75f),
          finger(EventType::FingerCanceled, 78, 0, 0, 1), finger(EventType::FingerDown, 79, 0, 0, 1)},
         {"pointer touch down id=0 at 100,25 tilt 0,0 pressure 0.5 distance 0",
          "pointer touch move id=0 at 200,100 tilt 0,0 pressure 0.75 distance 0",
          "pointer touch down id=1 at 0,0 tilt 0,0 pressure 1 distance 0",
          "pointer touch up id=0 at 200,100 tilt 0,0 pressure 0 distance 0",
          "pointer touch up id=1 at 0,0 tilt 0,0 pressure 0 distance 0",
          "pointer touch down id=0 at 0,0 tilt 0,0 pressure 1 distance 0"}},
    });
}

// Axis values are remembered: the pressure 0.4 that arrives before contact sends nothing by itself
// but is used by the down and the move that follow. During contact an axis change sends a move of
// its own. After the lift, motion is a hover with pressure 0.
TEST(PlatformEvents, PenStrokes) {
    // The eraser changes only the pointer id to 1, while the Button events still name pointer 0.
    // In the clamping row, 1.5 becomes 1, -120 becomes -90 and -1 becomes 0. Its six axis events
    // give five moves: just one of the last two sends anything, and it repeats the earlier values.
    run_all({
        {"stroke with a pressure axis",
         {proximity(true, 5), pen_axis(5, PenAxis::Pressure, 0.4f, 1, 1), pen_touch(true, 5, 1, 2), pen_motion(5, 3, 4),
          pen_axis(5, PenAxis::Pressure, 0.7f, 3, 4), pen_touch(false, 5, 5, 6), pen_motion(5, 7, 8)},
         {"button pointer 0 pressed", "pointer pen down id=0 at 1,2 tilt 0,0 pressure 0.4 distance 0",
          "pointer pen move id=0 at 3,4 tilt 0,0 pressure 0.4 distance 0",
          "pointer pen move id=0 at 3,4 tilt 0,0 pressure 0.7 distance 0", "button pointer 0 released",
          "pointer pen up id=0 at 5,6 tilt 0,0 pressure 0 distance 0",
          "pointer pen hover id=0 at 7,8 tilt 0,0 pressure 0 distance 0"}},
        {"a pen without pressure axis presses fully; the eraser is pointer 1",
         {pen_touch(true, 5, 1, 2, true), pen_motion(5, 2, 2)},
         {"button pointer 0 pressed", "pointer pen down id=1 at 1,2 tilt 0,0 pressure 1 distance 0",
          "pointer pen move id=1 at 2,2 tilt 0,0 pressure 1 distance 0"}},
        {"axes are clamped and non-finite values ignored",
         {pen_touch(true, 5, 0, 0), pen_axis(5, PenAxis::Pressure, 1.5f), pen_axis(5, PenAxis::XTilt, -120),
          pen_axis(5, PenAxis::YTilt, 45), pen_axis(5, PenAxis::Distance, -1),
          pen_axis(5, PenAxis::Pressure, std::nanf("")), pen_axis(5, PenAxis::Slider, 0.5f)},
         {"button pointer 0 pressed", "pointer pen down id=0 at 0,0 tilt 0,0 pressure 1 distance 0",
          "pointer pen move id=0 at 0,0 tilt 0,0 pressure 1 distance 0",
          "pointer pen move id=0 at 0,0 tilt -90,0 pressure 1 distance 0",
          "pointer pen move id=0 at 0,0 tilt -90,45 pressure 1 distance 0",
          "pointer pen move id=0 at 0,0 tilt -90,45 pressure 1 distance 0",
          "pointer pen move id=0 at 0,0 tilt -90,45 pressure 1 distance 0"}},
        {"pen down while the mouse holds the primary button sends no press",
         {button(true, sdl::kButtonLeft, 9, 9), pen_touch(true, 5, 1, 2)},
         {"button pointer 0 pressed", "pointer mouse down id=0 at 9,9 tilt 0,0 pressure 1 distance 0",
          "pointer pen down id=0 at 1,2 tilt 0,0 pressure 1 distance 0"}},
        {"a second down while touching is ignored",
         {pen_touch(true, 5, 1, 2), pen_touch(true, 5, 3, 3)},
         {"button pointer 0 pressed", "pointer pen down id=0 at 1,2 tilt 0,0 pressure 1 distance 0"}},
    });
}

// Barrel button 1 drives pointer 1 as a mouse pointer, apart from the pen's own pointer 0. While
// it is held, a pen motion therefore sends two events, first the pen's hover and then the mouse
// move.
TEST(PlatformEvents, PenBarrelButton) {
    // `mouse_held` has one bit per shell button index, so 1 << kButtonMiddle makes a pen motion
    // drag pointer 2 along. If the mouse already holds the secondary button, the barrel's press
    // and release send nothing.
    run_all({
        {"barrel button acts as the secondary mouse button",
         {pen_button(true, 5, 1, 10, 20), pen_motion(5, 11, 21), pen_button(false, 5, 1, 12, 22)},
         {"button pointer 1 pressed", "pointer mouse down id=1 at 10,20 tilt 0,0 pressure 1 distance 0",
          "pointer pen hover id=0 at 11,21 tilt 0,0 pressure 0 distance 0",
          "pointer mouse move id=1 at 11,21 tilt 0,0 pressure 1 distance 0", "button pointer 1 released",
          "pointer mouse up id=1 at 12,22 tilt 0,0 pressure 0 distance 0"}},
        {"other barrel buttons do nothing", {pen_button(true, 5, 2, 1, 1), pen_button(false, 5, 2, 1, 1)}, {}},
        {"pen motion also moves the middle button the mouse holds",
         {pen_motion(5, 1, 1)},
         {"pointer pen hover id=0 at 1,1 tilt 0,0 pressure 0 distance 0",
          "pointer mouse move id=2 at 1,1 tilt 0,0 pressure 1 distance 0"},
         [](InputState& state) { state.mouse_held = 1 << kButtonMiddle; }},
        {"a button the mouse holds changes silently",
         {pen_button(true, 5, 1, 1, 1), pen_button(false, 5, 1, 1, 1)},
         {},
         [](InputState& state) { state.mouse_held = 1 << kButtonSecondary; }},
    });
}

// One pen is tracked at a time, and another can take over only while the tracked one neither
// touches nor holds its barrel button. Pen 6 is ignored until pen 5 lifts, and its next motion is
// then sent as a hover.
TEST(PlatformEvents, PenAdoption) {
    // When the tracked pen leaves proximity, the pen up comes before the release of button 0, the
    // reverse of an ordinary lift. The barrel button is released after that, all at the last known
    // position 2,2. The departure of pen 6 ends nothing, because it is not the tracked pen.
    run_all({
        {"another pen is ignored while the tracked one touches",
         {pen_touch(true, 5, 1, 1), pen_motion(6, 9, 9), pen_touch(true, 6, 9, 9), pen_touch(false, 6, 9, 9),
          pen_touch(false, 5, 2, 2), pen_motion(6, 3, 3)},
         {"button pointer 0 pressed", "pointer pen down id=0 at 1,1 tilt 0,0 pressure 1 distance 0",
          "button pointer 0 released", "pointer pen up id=0 at 2,2 tilt 0,0 pressure 0 distance 0",
          "pointer pen hover id=0 at 3,3 tilt 0,0 pressure 0 distance 0"}},
        {"another pen is ignored while the tracked one holds its barrel button",
         {pen_button(true, 5, 1, 1, 1), proximity(true, 6), pen_motion(6, 2, 2)},
         {"button pointer 1 pressed", "pointer mouse down id=1 at 1,1 tilt 0,0 pressure 1 distance 0"}},
        {"proximity out of the tracked pen ends its contact",
         {pen_touch(true, 5, 1, 1), pen_button(true, 5, 1, 2, 2), proximity(false, 6), proximity(false, 5)},
         {"button pointer 0 pressed", "pointer pen down id=0 at 1,1 tilt 0,0 pressure 1 distance 0",
          "button pointer 1 pressed", "pointer mouse down id=1 at 2,2 tilt 0,0 pressure 1 distance 0",
          "pointer pen up id=0 at 2,2 tilt 0,0 pressure 0 distance 0", "button pointer 0 released",
          "button pointer 1 released", "pointer mouse up id=1 at 2,2 tilt 0,0 pressure 0 distance 0"}},
        {"pen input is ignored while unfocused, except ending contact",
         {proximity(true, 5), pen_touch(true, 5, 1, 1), pen_motion(5, 1, 1), pen_button(true, 5, 1, 1, 1),
          pen_axis(5, PenAxis::Pressure, 0.5f)},
         {},
         [](InputState& state) { state.is_unfocused = true; }},
    });
}

// Losing focus ends the pen's contact with events, then resets the pen and both held masks.
TEST(PlatformEvents, FocusLossEndsPenContact) {
    InputState state;
    std::vector<PlatformEvent> sent;
    const EventSink sink = [&sent](const PlatformEvent& event) { sent.push_back(event); };
    for (const sdl::Event& event :
         {pen_touch(true, 5, 4, 5), pen_axis(5, PenAxis::XTilt, 30, 6, 7), button(true, sdl::kButtonRight, 1, 1)}) {
        translate_input_event(state, event, test_key_codes, sink);
    }
    // Only bit 0, the pen's contact, is published; the right button pressed by the mouse does not
    // appear. The function takes no state, so this value lives outside InputState and has to be
    // brought back to 0 separately.
    EXPECT_EQ(sdl::published_pointer_buttons(), 1);
    sent.clear();

    handle_focus_lost(state, sink);
    // The up still carries tilt 30 and the position 6,7 of the axis event, so it has to be built
    // before the reset sets the tilt to 0.
    const std::vector<std::string> expected = {"pointer pen up id=0 at 6,7 tilt 30,0 pressure 0 distance 0",
                                               "button pointer 0 released"};
    EXPECT_EQ(describe_all(sent), expected);
    EXPECT_TRUE(state.is_unfocused);
    // The mouse's right button is forgotten without a release event: the expected lines above name
    // button 0 only.
    EXPECT_EQ(state.mouse_held, 0);
    EXPECT_EQ(state.pointer.held, 0);
    EXPECT_EQ(sdl::published_pointer_buttons(), 0);
    EXPECT_FALSE(state.pointer.pen.in_proximity);
    EXPECT_FALSE(state.pointer.pen.is_touching);
    EXPECT_EQ(state.pointer.pen.tilt_x, 0);
    // The position survives the reset.
    EXPECT_EQ(state.pointer.pen.x, 6);
    EXPECT_EQ(state.pointer.pen.y, 7);

    sent.clear();
    // Pen 5 was tracked before, yet its motion stays silent as long as `is_unfocused` is set.
    translate_input_event(state, pen_motion(5, 1, 1), test_key_codes, sink);
    EXPECT_TRUE(sent.empty());
}

// The events carry a type and no matching data, so the answer has to depend on the type alone.
// Cancel and proximity-out count as input because they end contacts; focus loss does not, and has
// handle_focus_lost instead.
TEST(PlatformEvents, OnlyInputKindsAreInput) {
    for (const EventType type : {EventType::KeyDown, EventType::TextInput, EventType::MouseWheel,
                                 EventType::FingerCanceled, EventType::PenAxis, EventType::PenProximityOut}) {
        EXPECT_TRUE(is_input_event(sdl::Event{type})) << static_cast<int>(type);
    }
    for (const EventType type : {EventType::Quit, EventType::WindowFocusLost, EventType::DropFile, EventType::Other,
                                 EventType::SystemThemeChanged}) {
        EXPECT_FALSE(is_input_event(sdl::Event{type})) << static_cast<int>(type);
    }
}

}  // namespace
}  // namespace tv::shell
