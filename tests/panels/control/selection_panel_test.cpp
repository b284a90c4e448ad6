/*
 * Checks the selection panel on a panel device: the tests tap its labels and read back the pop-up
 * list, the tool settings or the posted messages. SelectionScreen adds one object and then opens a
 * layer whose builder calls selection_panel with a fixed kind, so a later change to the state
 * reaches the panel through a rebuild. The last test needs no kind and puts action_button and
 * actions_bar into a layer directly.
 */
#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "control_screen.h"
#include "panels/control/internal/selection_panel.h"

namespace tv::panels::control {
namespace selection_panel_test {

using testing::ControlScreen;

// The selection panel of `kind` alone in a layer, rebuilt from the state.
struct SelectionScreen : ControlScreen {
    explicit SelectionScreen(ElementKind kind) {
        // Added before the layer opens, so an active object is there when the panel is built;
        // without one the panel leaves its selection buttons out.
        add_object();
        device.open_elements("Selection", [kind](appstate::AppState& app) {
            std::vector<toolkit::Element> out;
            out.push_back(selection_panel(app, kind));
            return out;
        });
    }
};

TEST(SelectionPanel, EachElementKindOffersItsOwnModesInOrder) {
    const struct {
        ElementKind kind;
        const char* labels;
    } rows[] = {
        {ElementKind::Vertices, "Single Vertex|Brush|Vertex Loop|Component|Lasso"},
        {ElementKind::Edges, "Single Edge|Brush|Edge Loop|Component|Lasso|Edge Ring"},
        {ElementKind::Faces, "Single Face|Brush|Face Loop|Component|Lasso"},
        {ElementKind::Islands, "Single Island|Brush|Lasso"},
        {ElementKind::UvVertices, "Single UV Vertex|Lasso"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.labels);
        SelectionScreen screen(row.kind);
        screen.device.tap("Selection Mode");
        // The pop-up list is the top layer; its texts are the options.
        const auto all = screen.device.elements();
        std::string labels;
        for (const auto& e : all) {
            // The last element stands for the top layer, and elements without text are skipped.
            // For islands the join gives "Single Island|Brush|Lasso", so a missing, extra or
            // swapped option changes the string.
            if (e.layer == all.back().layer && !e.text.empty()) labels += (labels.empty() ? "" : "|") + e.text;
        }
        EXPECT_EQ(labels, row.labels);
    }
}

TEST(SelectionPanel, PickingAModeStoresItUnderTheKindsKeyAndBrushShowsTheRadius) {
    const struct {
        ElementKind kind;
        const char* pick;
        // Not always the position in the list: for UV vertices Lasso is the second option, yet it
        // stores 2, the same as for islands.
        std::uint8_t value;
        bool radius;
        // Points to the setting this kind must write, so one loop body can check five different
        // cells.
        base::PropertyCell<std::uint8_t> appstate::ToolSettings::*cell;
    } rows[] = {
        {ElementKind::Vertices, "Brush", 1, true, &appstate::ToolSettings::vertex_selection_mode},
        {ElementKind::Edges, "Edge Ring", 5, false, &appstate::ToolSettings::edge_selection_mode},
        {ElementKind::Faces, "Brush", 1, true, &appstate::ToolSettings::face_selection_mode},
        {ElementKind::Islands, "Lasso", 2, false, &appstate::ToolSettings::island_selection_mode},
        {ElementKind::UvVertices, "Lasso", 2, false, &appstate::ToolSettings::uv_vertex_selection_mode},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pick);
        SelectionScreen screen(row.kind);
        EXPECT_FALSE(screen.device.has("Radius"));
        screen.device.tap("Selection Mode");
        screen.device.tap(row.pick);
        EXPECT_EQ((screen.state().tool_settings.*row.cell).value, row.value);
        EXPECT_EQ(screen.device.has("Radius"), row.radius);
    }
}

// Every button names the kind of the panel that built it, whatever tool is
// current when it is clicked.
TEST(SelectionPanel, TheButtonsCarryTheKindOfThePanelThatBuiltThem) {
    for (const ElementKind kind : {ElementKind::Vertices, ElementKind::Edges, ElementKind::Faces, ElementKind::Islands,
                                   ElementKind::UvVertices}) {
        SCOPED_TRACE(static_cast<int>(kind));
        SelectionScreen screen(kind);
        // Changed after the panel was built. A button that took its kind from the current tool at
        // the tap would send the same kind in all five rounds.
        screen.state().tool_selection.chosen = {11, 6, 9, 0};
        for (const char* button : {"Clear Selection", "Select All", "Invert Selection"}) {
            // Dropped before each tap, so the count of one below belongs to this button alone.
            screen.device.clear_posted();
            screen.device.tap(button);
            const auto posted = screen.device.posted_of<actions::DocumentMessage>();
            ASSERT_EQ(posted.size(), 1u) << button;
            // Accepts any payload type derived from SelectionPayload and gives null for the
            // others. The pointer refers into the posted message, not to a copy.
            const actions::SelectionPayload* payload = std::visit(
                [](const auto& m) -> const actions::SelectionPayload* {
                    if constexpr (std::is_base_of_v<actions::SelectionPayload, std::decay_t<decltype(m)>>) {
                        return &m;
                    }
                    return nullptr;
                },
                posted[0]->payload);
            ASSERT_NE(payload, nullptr) << button;
            EXPECT_EQ(payload->element_kind, static_cast<std::uint8_t>(kind)) << button;
            EXPECT_EQ(payload->object, 0u);
        }
    }
}

TEST(SelectionPanel, WithoutAnActiveObjectThereAreNoSelectionButtons) {
    SelectionScreen screen(ElementKind::Faces);
    ASSERT_TRUE(screen.device.has("Select All"));
    // Only the active index is cleared; the object stays in the model.
    screen.state().model.active_object.reset();
    screen.device.rebuild();
    EXPECT_FALSE(screen.device.has("Select All"));
    EXPECT_TRUE(screen.device.has("Accumulate"));
}

TEST(SelectionPanel, AnActionButtonWithoutEffectsPostsNothing) {
    ControlScreen screen;
    screen.device.open_elements("Buttons", [](appstate::AppState&) {
        std::vector<toolkit::Element> buttons;
        buttons.push_back(action_button("Relax", "action::vertex_relax", std::nullopt));
        std::vector<toolkit::Element> out;
        // Dereferenced without a check because the list holds a button; for an empty list
        // actions_bar returns no value.
        out.push_back(*actions_bar(std::move(buttons)));
        return out;
    });
    EXPECT_EQ(screen.device.get("action::vertex_relax").w(), 80);
    screen.device.tap("action::vertex_relax");
    EXPECT_TRUE(screen.device.posted().empty());
    EXPECT_FALSE(actions_bar({}).has_value());
}

}  // namespace selection_panel_test
}  // namespace tv::panels::control
