// The modifier keys the application holds reach the active tool with every
// pointer event (the UV Distribute tool snaps its line while Shift is held).

#include <vector>

#include "action_fixture.h"
#include "support/mesh_builders.h"
#include "tools/tool.h"
#include "tools/tool_context.h"

namespace tv::actions::test {
namespace {

// Test double for the active tool: it keeps nothing of an event but the modifier byte and never
// ends the interaction, so a press and the moves after it all land in one log.
class ModifierLog : public tools::Tool {
public:
    explicit ModifierLog(std::vector<std::uint8_t>& seen) : seen_(seen) {}
    tools::ToolResponse handle_pointer(tools::ToolContext&, document::Model&, const tools::PointerEvent& e) override {
        seen_.push_back(e.modifiers);
        return tools::ToolResponse::go_on();
    }

private:
    // Refers to the fixture's vector rather than owning one, so the log can be read without
    // reaching the tool; the vector must outlive each call to handle_pointer.
    std::vector<std::uint8_t>& seen_;
};

class ToolModifiersTest : public ActionFixture {
protected:
    ToolModifiersTest() {
        state->model.texture_sets.emplace_back();
        document::Object object;
        object.editmesh.source_mesh = test_support::grid(1, 1);
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
        // The stage and tool index are ignored, so whichever tool the selection asks for, a
        // ModifierLog is what gets the events.
        state->tool_selection.make_tool = [this](tools::ToolStage, std::uint8_t) {
            return std::make_unique<ModifierLog>(seen);
        };
    }

    // `shift` is the modifier state that goes with the event: pressing Shift passes
    // released=false, shift=true, and letting go passes true, false. Messages queued by the
    // bindings are dropped, since only the state left behind matters here.
    void key(std::uint32_t code, bool released, bool shift) {
        std::vector<toolkit::MessagePtr> queue;
        state->dispatch_bindings(toolkit::KeyInput{.code = code, .released = released, .shift = shift}, queue);
    }
    void pointer(std::uint8_t phase) { send(ToolPointerInput{0, ViewportPointer{.x = 10, .y = 20, .phase = phase}}); }

    std::vector<std::uint8_t> seen;
};

TEST_F(ToolModifiersTest, HeldShiftReachesTheTool) {
    constexpr std::uint32_t kLeftShift = 225;
    pointer(tools::kPhasePressed);
    key(kLeftShift, false, true);
    // The replaced clock runs one second ahead, later two, so the three pointer events lie well
    // apart in time although the test itself takes no such time.
    state->tool_selection.now = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(1); };
    pointer(tools::kPhaseMoved);
    key(kLeftShift, true, false);
    state->tool_selection.now = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(2); };
    pointer(tools::kPhaseMoved);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, tools::kModifierShift, 0}));
}

}  // namespace
}  // namespace tv::actions::test
