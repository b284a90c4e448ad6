/*
 * Sends made-up pointer, touch and wheel messages to the document state and checks when they move
 * a camera. The evidence is either the saved document bytes, which include the camera, compared
 * before and after the events, or the control state of viewport 0. Held keys and buttons live in
 * an input object that the state points to, so a test sets up the preset and the held input first
 * and then sends its events. A settling event goes before a byte comparison, so that a late fit of
 * the clip planes is not taken for a camera move.
 */
#include <cstdint>
#include <variant>

#include "actions/navigation_input.h"
#include "nav_fixture.h"
#include "settings/settings.h"
#include "tools/tool_context.h"

namespace tv::actions::test {
namespace {

class NavigationTest : public NavFixture {
protected:
    // The state gets a pointer and not a copy, so keys and buttons that a test adds later count
    // for the events it sends after that.
    NavigationTest() { state->navigation.input = &input; }

    void use_preset(settings::KeymapPreset preset) {
        // The borrow lasts until the function returns, so it is over before the next event is
        // sent. A failed ASSERT_TRUE leaves only this helper; the calling test carries on with the
        // old preset.
        auto settings = state->settings.settings().try_borrow_mut();
        ASSERT_TRUE(settings);
        (**settings).camera_control.keymap_preset.value = preset;
    }
    void hold_key(std::uint32_t scancode) { input.held_keys.push_back(scancode); }
    void hold_button(std::uint8_t button) {
        // Tracks are looked up by button number, so the list grows to reach it: button 2 on an
        // empty list makes three tracks, of which only the last is pressing.
        if (input.tracks.size() <= button) input.tracks.resize(button + 1);
        input.tracks[button] = toolkit::PointerTrack{.slot = button, .pressing = true};
    }

    // A press, two moves and a release of `button` in viewport 0; answers
    // whether the saved camera moved.
    bool drag(std::uint8_t button) {
        // Settling comes first, or the clip planes could change the bytes on the first event and a
        // drag that did nothing would look like a move.
        settle();
        const auto before = saved_bytes();
        pointer(button, 0, 100.0f, 100.0f);
        pointer(button, 1, 130.0f, 110.0f);
        pointer(button, 1, 160.0f, 120.0f);
        // Taken before the release, so the answer covers the press and the moves only. The release
        // is still sent, because callers run several drags in a row and each must start without an
        // open one.
        const bool moved = saved_bytes() != before;
        pointer(button, 3, 160.0f, 120.0f);
        return moved;
    }
    // An event that moves no camera: the clip planes fit the scene.
    void settle() { send(ViewportCameraEvent{ViewportText{"a", 0, 1}, 0}); }
    void pointer(std::uint8_t button, std::uint8_t phase, float x, float y) {
        send(ViewportCameraEvent{ViewportPointer{x, y, button, phase, 0}, 0});
    }

    void touch(std::uint8_t finger, std::uint8_t phase, float x, float y) {
        // Differs from pointer() only in the last field, 2 instead of 0, which makes the controls
        // track the event as a finger and not as a mouse button.
        send(ViewportCameraEvent{ViewportPointer{x, y, finger, phase, 2}, 0});
    }
    // Null unless viewport 0 is in a drag. The pointer leads into the state variant, so ask again
    // after every event instead of keeping it.
    const view::DraggingState* dragging() { return std::get_if<view::DraggingState>(&state->camera_controls[0].state); }

    toolkit::InputState input;
};

// A tool that answers only whether it keeps the viewport's events.
class NavigationBlockingTool : public tools::Tool {
public:
    explicit NavigationBlockingTool(bool blocks) : blocks_(blocks) {}
    tools::ToolResponse handle_pointer(tools::ToolContext&, document::Model&, const tools::PointerEvent&) override {
        return tools::ToolResponse::go_on();
    }
    bool blocks_navigation() const override { return blocks_; }

private:
    bool blocks_;
};

TEST_F(NavigationTest, WithoutTheHoldKeyDraggingDoesNotMoveTheCamera) {
    state->viewports[0].width = state->viewports[0].height = 400;
    use_preset(settings::KeymapPreset::Default);
    // The same three buttons are tried without any held key, so the preset's missing key is what
    // stops them.
    for (std::uint8_t button : {0, 1, 2}) EXPECT_FALSE(drag(button)) << int(button);
    EXPECT_TRUE(state->camera_controls[0].is_idle());
}

TEST_F(NavigationTest, HoldingSpaceOrbitsAndTheReleaseEndsTheDrag) {
    state->viewports[0].width = state->viewports[0].height = 400;
    use_preset(settings::KeymapPreset::Default);
    hold_key(44);
    EXPECT_TRUE(drag(0));
    EXPECT_TRUE(state->camera_controls[0].is_idle());
    // The drag changed the saved bytes, yet camera moves are not undoable steps.
    EXPECT_EQ(undo_count(), 0u);
}

TEST_F(NavigationTest, ASecondPressDuringADragIsIgnored) {
    state->viewports[0].width = state->viewports[0].height = 400;
    use_preset(settings::KeymapPreset::Default);
    hold_key(44);
    pointer(0, 0, 100.0f, 100.0f);
    ASSERT_TRUE(std::holds_alternative<view::DraggingState>(state->camera_controls[0].state));
    // Had this press taken over the drag, the release of button 0 below would not end it, as a
    // release by a button that does not own the drag is ignored.
    pointer(1, 0, 50.0f, 50.0f);
    pointer(0, 1, 120.0f, 100.0f);
    pointer(0, 3, 120.0f, 100.0f);
    EXPECT_TRUE(state->camera_controls[0].is_idle());
}

TEST_F(NavigationTest, AnotherButtonsReleaseDoesNotEndTheDrag) {
    state->viewports[0].width = state->viewports[0].height = 400;
    use_preset(settings::KeymapPreset::Default);
    hold_key(44);
    pointer(0, 0, 100.0f, 100.0f);
    for (const std::uint8_t other : {1, 2}) {
        pointer(other, 0, 110.0f, 100.0f);
        pointer(other, 1, 115.0f, 100.0f);
        pointer(other, 3, 115.0f, 100.0f);
        ASSERT_NE(dragging(), nullptr) << "button " << int(other) << " ended the drag";
    }
    // The other buttons' events may have left the clip planes to be fitted; settling here leaves
    // the next move as the only cause of a change.
    settle();
    const auto before = saved_bytes();
    pointer(0, 1, 160.0f, 120.0f);
    EXPECT_NE(saved_bytes(), before) << "the rest of the drag still moves the camera";
    pointer(0, 3, 160.0f, 120.0f);
    EXPECT_TRUE(state->camera_controls[0].is_idle());
}

// The Blender preset listens to the middle button only.
TEST_F(NavigationTest, TheButtonFilterIgnoresOtherButtons) {
    state->viewports[0].width = state->viewports[0].height = 400;
    use_preset(settings::KeymapPreset::Blender);
    // Button 2 counts as held during both drags, so the first one fails because of the button that
    // sends the events and not for lack of a held button.
    hold_button(2);
    EXPECT_FALSE(drag(0));
    EXPECT_TRUE(drag(2));
}

TEST_F(NavigationTest, EventsForOtherViewportsChangeNothing) {
    settle();
    const auto before = saved_bytes();
    send(ViewportCameraEvent{ViewportScroll{0, 0.0f, 3.0f, 10.0f, 10.0f}, 4});
    // The same event that settle() sent, so viewport 0 has nothing left to adjust and any
    // difference would come from the scroll meant for viewport 4.
    send(ViewportCameraEvent{ViewportText{"a", 0, 1}, 0});
    EXPECT_EQ(saved_bytes(), before);
}

TEST_F(NavigationTest, AWheelScrollZoomsTheSceneCamera) {
    state->viewports[0].width = state->viewports[0].height = 400;
    use_preset(settings::KeymapPreset::Default);
    settle();
    auto before = saved_bytes();
    // A scroll by zero on both axes must leave the camera alone, which also keeps `before` valid
    // for the real scroll that follows.
    send(CameraEvent{ViewportScroll{0, 0.0f, 0.0f, 10.0f, 10.0f}});
    EXPECT_EQ(saved_bytes(), before);
    send(CameraEvent{ViewportScroll{0, 0.0f, 3.0f, 10.0f, 10.0f}});
    EXPECT_NE(saved_bytes(), before);
}

// One finger orbits, but only after 12 pixels of travel; lifting it ends
// the drag.
TEST_F(NavigationTest, AOneFingerDragWaitsForTheSlopThenOrbits) {
    state->viewports[0].width = state->viewports[0].height = 400;
    settle();
    const auto before = saved_bytes();
    touch(0, 0, 100.0f, 100.0f);
    ASSERT_NE(dragging(), nullptr);
    EXPECT_EQ(dragging()->touch, view::TouchMode::OneFinger);
    touch(0, 1, 105.0f, 100.0f);
    // Travel adds up along the path: 5 and then 6 pixels make 11, still under 12. The next move
    // adds 2 and makes 13, although the finger is then only about 9.2 pixels from its start in a
    // straight line.
    touch(0, 1, 105.0f, 106.0f);
    EXPECT_EQ(saved_bytes(), before) << "11 pixels of finger travel";
    touch(0, 1, 107.0f, 106.0f);
    EXPECT_NE(saved_bytes(), before);
    touch(0, 3, 107.0f, 106.0f);
    EXPECT_TRUE(state->camera_controls[0].is_idle());
    EXPECT_TRUE(state->camera_controls[0].touch_tracks.empty());
}

// A second finger turns the drag into a two-finger pan and pinch; the touch
// list follows presses and releases per finger.
TEST_F(NavigationTest, ASecondFingerPansAndPinches) {
    state->viewports[0].width = state->viewports[0].height = 400;
    settle();
    touch(0, 0, 150.0f, 200.0f);
    touch(1, 0, 250.0f, 200.0f);
    touch(1, 0, 250.0f, 200.0f);  // a repeated press adds no finger
    ASSERT_NE(dragging(), nullptr);
    EXPECT_EQ(dragging()->touch, view::TouchMode::TwoFingers);
    ASSERT_EQ(state->camera_controls[0].touch_tracks.size(), 2u);
    EXPECT_EQ(state->camera_controls[0].touch_tracks[1].slot, 6);
    const auto before = saved_bytes();
    touch(1, 1, 300.0f, 200.0f);  // fingers apart: a pinch (the trackball's first move sets its twist)
    touch(1, 1, 320.0f, 200.0f);
    EXPECT_NE(saved_bytes(), before);
    EXPECT_EQ(state->camera_controls[0].touch_tracks[1].position.x, 320.0f);
    // Lifting one of two fingers ends the whole drag, even though the other is still down. Its
    // track stays and moves from index 1 to index 0, so a finger is known by its slot, 6, and not
    // by its place in the list.
    touch(0, 3, 150.0f, 200.0f);
    EXPECT_TRUE(state->camera_controls[0].is_idle());
    ASSERT_EQ(state->camera_controls[0].touch_tracks.size(), 1u);
    EXPECT_EQ(state->camera_controls[0].touch_tracks[0].slot, 6);
}

// An open tool interaction keeps the viewport events when its tool says so.
TEST_F(NavigationTest, AnOpenToolThatBlocksNavigationKeepsTheEvents) {
    state->viewports[0].width = state->viewports[0].height = 400;
    use_preset(settings::KeymapPreset::Default);
    // With the key held, the drag would move the camera, so the tool alone decides the result. The
    // round with false shows that an open tool does not block by merely being open.
    hold_key(44);
    for (bool blocks : {true, false}) {
        state->active_tool = std::make_unique<tools::ToolContext>();
        state->active_tool->tool = std::make_unique<NavigationBlockingTool>(blocks);
        EXPECT_EQ(drag(0), !blocks) << blocks;
        state->active_tool.reset();
    }
}

}  // namespace
}  // namespace tv::actions::test
