// Input at window coordinates through the program's layers: what the
// viewport posts for each event, and what the camera does with drags,
// releases, touches and the wheel.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>

#include "actions/document_message.h"
#include "appstate/messages.h"
#include "program_window.h"
#include "settings/settings.h"
#include "toolkit/message_queue.h"
#include "tools/tool_context.h"

namespace tv::panels::background::test {
namespace {

using shell::PointerPhase;

// What is waiting in the queue, by name: the document messages the
// viewport posts and the history steps.
std::vector<std::string> posted_messages(ProgramWindow& window) {
    // Draining the queue means each call reports only what was posted since the call before it, in
    // posting order. Kinds of message not named below leave no entry, so an expected list says
    // nothing about them.
    std::vector<std::string> names;
    for (toolkit::MessagePtr& message : shell::message_queue(window.app()).take_all()) {
        // History steps are a message type of their own, not an alternative of the document
        // message, so they are told apart by a cast before the document cast is tried.
        if (auto* history = dynamic_cast<appstate::HistoryMessage*>(message.get())) {
            names.push_back(history->kind == appstate::HistoryMessage::Kind::Undo ? "undo" : "redo");
            continue;
        }
        auto* document = dynamic_cast<actions::DocumentMessage*>(message.get());
        if (document == nullptr) continue;
        const std::size_t index = document->index();
        // A document message holds one alternative at a time, so at most one of these comparisons
        // adds a name.
        if (index == actions::message_index<actions::ToolPointerInput>()) names.push_back("tool pointer");
        if (index == actions::message_index<actions::ViewportPointerPressed>()) names.push_back("press");
        if (index == actions::message_index<actions::ViewportCameraEvent>()) names.push_back("camera");
        if (index == actions::message_index<actions::ToggleDisplayChoice>()) names.push_back("close inspector");
        if (index == actions::message_index<actions::FocusAtPointer>()) names.push_back("focus");
    }
    return names;
}

// Every event lands on the same point, 150 across and 90 down from the area's origin, so a
// sequence of calls makes a press or tap without movement. Fingers that are down together need
// different ids.
void send_pointer(ProgramWindow& window, PointerPhase phase, shell::PointerDevice device, std::uint8_t id = 0) {
    window.send(shell::PointerInput{.x = kAreaX + 150, .y = kAreaY + 90, .id = id, .phase = phase, .device = device});
}

TEST(ViewportInput, EachEventPostsTheViewportsMessages) {
    using D = shell::PointerDevice;
    struct Case {
        const char* name;
        bool keep_inspectors_open;
        std::function<void(ProgramWindow&)> send;
        std::vector<std::string> posted;
    };
    const std::vector<Case> cases = {
        {"mouse press", false, [](ProgramWindow& w) { send_pointer(w, PointerPhase::Down, D::Mouse); },
         {"close inspector", "tool pointer", "press", "camera"}},
        {"mouse press, inspectors kept open", true,
         [](ProgramWindow& w) { send_pointer(w, PointerPhase::Down, D::Mouse); },
         {"tool pointer", "press", "camera"}},
        {"touch press without a tool", false, [](ProgramWindow& w) { send_pointer(w, PointerPhase::Down, D::Touch); },
         {"close inspector", "press", "camera"}},
        {"hover", false, [](ProgramWindow& w) { send_pointer(w, PointerPhase::Hover, D::Mouse); },
         {"tool pointer", "camera"}},
        {"wheel", false, [](ProgramWindow& w) { w.wheel(1.0f, false); }, {"camera"}},
    };
    // Each case gets a fresh window, so no press, setting or queued message carries over from the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramWindow window;
        {
            // The block ends the mutable borrow before any input is sent; code that borrows the
            // settings while handling the event would otherwise find them taken.
            auto settings = window.state().settings.settings().try_borrow_mut();
            ASSERT_TRUE(settings);
            (**settings).interface.keep_inspectors_open.value = c.keep_inspectors_open;
        }
        // The result is thrown away on purpose: this clears whatever is already queued, so that
        // the comparison below sees the messages of this one event only.
        posted_messages(window);
        c.send(window);
        // The vectors are compared whole, so the order of the messages counts as well as their
        // presence.
        EXPECT_EQ(posted_messages(window), c.posted);
    }
}

// Taps of several fingers that all end: two undo one step, three redo one,
// four do nothing.
TEST(ViewportInput, MultiFingerTapsStepTheHistory) {
    struct Case {
        std::uint8_t fingers;
        std::vector<std::string> history;
    };
    for (const Case& c : {Case{2, {"undo"}}, Case{3, {"redo"}}, Case{4, {}}}) {
        SCOPED_TRACE(int(c.fingers));
        ProgramWindow window;
        // All fingers go down before the first one lifts. For two fingers the order is down 0,
        // down 1, up 0, up 1; lifting each before the next lands would make separate single taps
        // instead.
        for (const PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
            for (std::uint8_t f = 0; f < c.fingers; ++f) send_pointer(window, phase, shell::PointerDevice::Touch, f);
        }
        std::vector<std::string> history;
        // Touches also post press and camera messages, which are dropped here so that only the
        // history steps are compared. For four fingers the list has to stay empty.
        for (const std::string& name : posted_messages(window)) {
            if (name == "undo" || name == "redo") history.push_back(name);
        }
        EXPECT_EQ(history, c.history);
    }
}

// A double tap of one finger focuses on the surface under it, but only
// with touch gesture selection on.
TEST(ViewportInput, TouchDoubleTapFocusesWithGestureSelection) {
    // The same taps run with the setting on and off, so the second pass shows that the focus
    // message depends on the setting and not on the taps alone.
    for (const bool selection : {true, false}) {
        SCOPED_TRACE(selection);
        ProgramWindow window;
        {
            auto settings = window.state().settings.settings().try_borrow_mut();
            ASSERT_TRUE(settings);
            (**settings).interface.use_touch_gesture_selection.value = selection;
        }
        // Both taps use the default finger id and the same point, with no wait in between, so
        // neither distance nor time separates them. Exactly one focus message is expected for the
        // pair, not one for each tap.
        for (int tap = 0; tap < 2; ++tap) {
            send_pointer(window, PointerPhase::Down, shell::PointerDevice::Touch);
            send_pointer(window, PointerPhase::Up, shell::PointerDevice::Touch);
        }
        const std::vector<std::string> posted = posted_messages(window);
        EXPECT_EQ(std::count(posted.begin(), posted.end(), "focus"), selection ? 1 : 0);
    }
}

TEST(ViewportInput, SpaceDragOrbitsAndAFastReleaseCoasts) {
    struct Case {
        const char* name;
        bool inertia;                 // the pointer inertia setting
        double pause_before_release;  // seconds the pointer rests before it is released
        bool coasts;
    };
    for (const Case& c : {Case{"fast release", true, 0.0, true}, Case{"release after a rest", true, 0.3, false},
                          Case{"inertia switched off", false, 0.0, false}}) {
        SCOPED_TRACE(c.name);
        ProgramWindow window;
        // Set before the drag begins, so that the whole gesture runs under the case's setting.
        window.set_pointer_inertia(c.inertia);
        const document::Camera start = window.camera();
        // The second argument tells whether the key is released: false holds it down, true at the
        // end of the gesture lets it go.
        window.key(kSpaceKey, false);
        window.pointer(PointerPhase::Down, 160, 100);
        // Six moves, at x = 170, 180 and so on to 220. The release below is at 220 too, so it adds
        // no movement of its own.
        for (float x = 170; x <= 220; x += 10) window.pointer(PointerPhase::Move, x, 100);
        EXPECT_NE(window.camera().position, start.position) << "the drag orbits";
        EXPECT_TRUE(std::holds_alternative<view::DraggingState>(window.state().camera_controls[0].state));
        // A rest of 0.3 seconds before the release is enough to stop the coasting, although the
        // drag before it was the same.
        window.wait(c.pause_before_release);
        window.pointer(PointerPhase::Up, 220, 100);
        window.key(kSpaceKey, true);
        // Taken after the release, so that a later difference in position can only come from
        // coasting and not from the drag.
        const document::Camera released = window.camera();
        window.frames(5);
        // Comparing two booleans checks both directions: the camera must move on in the coasting
        // case and must stand still in the other two. The control's state is checked the same way.
        EXPECT_EQ(window.camera().position != released.position, c.coasts);
        EXPECT_EQ(std::holds_alternative<view::InertiaState>(window.state().camera_controls[0].state), c.coasts);
    }
}

// A tool that would keep every press for itself.
class GreedyTool final : public tools::Tool {
public:
    // The response is the same for every event, the release included, so this tool never ends its
    // interaction by itself.
    tools::ToolResponse handle_pointer(tools::ToolContext&, document::Model&, const tools::PointerEvent&) override {
        return tools::ToolResponse::go_on();
    }
};

// While the hold key is down a press is navigation's, even where the stage's
// tool would open an interaction that keeps the pointer.
TEST(ViewportInput, TheHoldKeyKeepsTheToolFromThePress) {
    ProgramWindow window;
    // Replaces the factory for every stage and tool index, so whichever tool the window has
    // chosen, a press that reaches the tools gets the greedy one.
    window.state().tool_selection.make_tool = [](tools::ToolStage, std::uint8_t) {
        return std::make_unique<GreedyTool>();
    };
    const document::Camera start = window.camera();
    window.key(kSpaceKey, false);
    window.pointer(PointerPhase::Down, 160, 100);
    window.pointer(PointerPhase::Move, 200, 100);
    EXPECT_FALSE(window.state().active_tool);
    EXPECT_NE(window.camera().position, start.position);
    window.pointer(PointerPhase::Up, 200, 100);
    window.key(kSpaceKey, true);

    // The same press without the key is the control: it shows that the factory above does open an
    // interaction, so the missing tool in the first half is the key's doing.
    window.pointer(PointerPhase::Down, 160, 100);
    EXPECT_TRUE(window.state().active_tool) << "without the key the tool takes the press";
}

// Without the hold key a drag is the tools' and leaves the camera alone.
TEST(ViewportInput, PlainDragLeavesTheCamera) {
    ProgramWindow window;
    const document::Camera start = window.camera();
    // The same path as in the orbit test above, so the hold key is the only difference in the
    // input.
    window.pointer(PointerPhase::Down, 160, 100);
    for (float x = 170; x <= 220; x += 10) window.pointer(PointerPhase::Move, x, 100);
    window.pointer(PointerPhase::Up, 220, 100);
    EXPECT_EQ(window.camera().position, start.position);
    EXPECT_TRUE(window.state().camera_controls[0].is_idle());
}

// One finger orbits across frames without a key, and a quick lift coasts
// (touch inertia is on by default).
TEST(ViewportInput, OneFingerDragOrbitsAndALiftCoasts) {
    ProgramWindow window;
    const document::Camera start = window.camera();
    window.touch(0, PointerPhase::Down, 160, 100);
    // Five moves, at y = 115, 130, 145, 160 and 175. The lift follows at the last point with no
    // wait, which makes it a quick one.
    for (float y = 115; y <= 175; y += 15) window.touch(0, PointerPhase::Move, 160, y);
    EXPECT_NE(window.camera().position, start.position);
    window.touch(0, PointerPhase::Up, 160, 175);
    const document::Camera lifted = window.camera();
    window.frames(3);
    EXPECT_NE(window.camera().position, lifted.position);
    EXPECT_TRUE(std::holds_alternative<view::InertiaState>(window.state().camera_controls[0].state));
}

// A tool that marks the pointer's place in the viewport's draw lists.
class PointerMarkTool final : public tools::Tool {
public:
    tools::ToolResponse handle_pointer(tools::ToolContext&, document::Model&, const tools::PointerEvent&) override {
        return tools::ToolResponse::go_on();
    }
    // The marker is placed from the context's pointer, not from an event, so it can be drawn in
    // frames in which no input arrives.
    bool draw(view::CustomDraw& lists, const tools::ToolContext& context, std::uint8_t, const document::Model&) override {
        lists.push_marker(context.pointer.x, context.pointer.y, 6, 1, 0xFFFFFFFFu);
        return true;
    }
};

// With no interaction open the stage's idle tool draws into the lists of
// the viewport every frame, at the pointer it last saw there.
TEST(ViewportInput, TheIdleToolDrawsItsOverlayEachFrame) {
    ProgramWindow window;
    window.state().tool_selection.make_tool = [](tools::ToolStage, std::uint8_t) {
        return std::make_unique<PointerMarkTool>();
    };
    window.send(shell::PointerInput{.x = kAreaX + 150, .y = kAreaY + 90, .phase = PointerPhase::Hover});
    // Two frames are needed for the count below: if the lists were not emptied in between, they
    // would hold two markers instead of one.
    window.frames(2);
    EXPECT_FALSE(window.state().active_tool) << "drawing opens no interaction";
    const auto& commands = window.state().viewport_widget_state(0)->draw_lists.viewport_commands();
    ASSERT_EQ(commands.size(), 1u) << "the lists are emptied before each frame's overlay";
    const auto& vertices = window.state().viewport_widget_state(0)->draw_lists.viewport_vertices();
    ASSERT_FALSE(vertices.empty());
    // The marker's first vertex is the pointer's place in window coordinates, with the area's
    // origin included, not a place relative to the viewport.
    EXPECT_EQ(vertices[commands[0].base_vertex], (base::Vec2{kAreaX + 150, kAreaY + 90}));
    // Screen shapes are placed with the viewport's size: without it they
    // land far outside the viewport.
    const render::ViewportWidgetState& widget = *window.state().viewport_widget_state(0);
    // Makes sure that the widget has been laid out, so the equalities below compare real sizes.
    EXPECT_GT(widget.rect.width, 1);
    EXPECT_EQ(widget.draw_lists.draw_camera.width, widget.rect.width);
    EXPECT_EQ(widget.draw_lists.draw_camera.height, widget.rect.height);
    EXPECT_EQ(widget.draw_lists.draw_camera.display_scale, widget.display_scale);
}

TEST(ViewportInput, AWindowResizeResizesTheViewportAndDropsItsView) {
    ProgramWindow window;
    view::ViewportState& viewport = window.state().viewports[0];
    EXPECT_EQ(viewport.width, kWindowWidth);
    // An empty cache serves as a marker that is recognised by its address. Holding it here keeps
    // it alive, so a rebuilt cache cannot be given the same address and pass for the old one.
    const auto old_view = std::make_shared<view::ViewCache>();
    viewport.view_cache = old_view;
    window.frames(2);
    EXPECT_EQ(viewport.view_cache, old_view) << "kept while the size stays";
    // The sizes are passed in units of 1/256 pixel: at a scale of 1.0, 400 * 256 gives a viewport
    // 400 wide.
    window.app().set_display_scale(400 * 256, 300 * 256, 1.0f);
    window.frames(2);
    EXPECT_EQ(viewport.width, 400u);
    EXPECT_EQ(viewport.height, 300u);
    EXPECT_NE(viewport.view_cache, old_view);
    // The cache may be absent after the resize; only one that exists has to carry the new width.
    if (viewport.view_cache) {
        EXPECT_EQ(viewport.view_cache->key.width, 400u) << "rebuilt for the new size";
    }
}

// The layout and swap messages rearrange the viewports at the next
// rebuild; each viewport's size follows its half of the window.
TEST(ViewportInput, LayoutMessagesSplitAndSwapTheViewports) {
    ProgramWindow window;
    // Takes any alternative of the document message. The frames after the post let the message be
    // handled and the layout be rebuilt before the rectangles are read.
    const auto post = [&](auto alternative) {
        shell::message_queue(window.app()).post(std::make_unique<actions::DocumentMessage>(alternative));
        window.frames(2);
    };
    const auto rect = [&](std::uint64_t index) { return window.state().viewport_widget_state(index)->rect; };
    post(actions::SetStageLayout{{static_cast<std::uint8_t>(document::ViewportDistributionLayout::HorizontalSplit)}});
    EXPECT_EQ(rect(0).x, 0);
    // Strictly greater, and the next check strictly less than half the window: the two halves do
    // not touch but leave a gap between them.
    EXPECT_GT(rect(1).x, rect(0).width);
    EXPECT_LT(rect(0).width, static_cast<std::int32_t>(kWindowWidth) / 2);
    EXPECT_EQ(window.state().viewports[1].width, static_cast<std::uint32_t>(rect(1).width));
    post(actions::ToggleStageSwap{});
    EXPECT_EQ(rect(1).x, 0) << "the second viewport comes first";
    EXPECT_GT(rect(0).x, rect(1).width);
}

TEST(ViewportInput, WheelZoomsTowardsTheView) {
    ProgramWindow window;
    const document::Camera start = window.camera();
    window.wheel(3.0f);
    // The dot product with the starting forward direction is positive when the camera has moved
    // forwards and negative when it has moved back.
    EXPECT_GT(base::dot(window.camera().position - start.position, start.forward), 0.0f)
        << "a wheel turn away from the user moves the camera in";
    // Two turns back, because the first only makes up for the turn of 3 above; the sum of -3 puts
    // the camera behind its start.
    window.wheel(-3.0f);
    window.wheel(-3.0f);
    EXPECT_LT(base::dot(window.camera().position - start.position, start.forward), 0.0f);
}

}  // namespace
}  // namespace tv::panels::background::test
