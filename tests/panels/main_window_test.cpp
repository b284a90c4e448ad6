/*
 * Drives the toolbar layer and the main layout inside a test panel device and checks which
 * elements appear, where they lie and which messages a press posts. A tap goes through the
 * device's message route into the document handler, so the tests can follow one press from the
 * posted message to the changed state and the rebuilt screen. Stages and handedness are written
 * straight into the state instead, which is why those helpers rebuild the screen themselves.
 * Elements are found by their English ids, and a decoration count of 1 or 0 tells a marked button
 * from an unmarked one.
 */
#include <gtest/gtest.h>

#include "actions/app_hooks.h"
#include "actions/document_message.h"
#include "appstate/messages.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "panels/support/panel_device.h"

namespace tv::panels {
namespace main_window_test {

using testing::ElementInfo;
using testing::PanelDevice;

// The two layers of the main screen over the program's own message routes.
struct MainScreen {
    // The order of these three members matters: the context refers to the task service, and the
    // device's route uses the context. Members are destroyed in reverse, so the device goes before
    // what its route reaches.
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    // The route captures this, so a MainScreen has to stay at the address it was built at: a
    // copied or moved one would keep a route into the old object. The tests build it in place as a
    // local.
    PanelDevice device{{.route = [this](appstate::AppState& state, toolkit::MessagePtr& message) {
        return actions::handle_document_side_message(state, *message, &task_context);
    }}};

    MainScreen() {
        // The toolbar's layer is opened first, so the main layout lies over it. The handedness
        // test relies on this stacking when it asks the toolbar to keep clear of the inspector.
        device.open("Toolbar Layer", std::make_unique<ToolbarLayerWidget>());
        device.open("Main Layout", std::make_unique<MainLayout>());
    }

    appstate::AppState& state() { return device.state(); }

    // Sets the stage in the viewports without posting a message, so stages that have no tab, such
    // as Pack, can be reached too. The rebuild is needed because a direct write to the state goes
    // past the message route.
    void show_stage(document::Stage stage) {
        for (auto& viewport : state().viewports) viewport.stage = document::stage_byte(stage);
        device.rebuild();
    }
    void set_left_handed(bool left) {
        // The borrow can fail, so it is checked before the write. A failed ASSERT leaves this
        // helper only, not the test that called it.
        auto settings = state().settings.settings().try_borrow_mut();
        ASSERT_TRUE(settings);
        (**settings).system.layout_handeness.value =
            left ? settings::LayoutHandedness::Left : settings::LayoutHandedness::Right;
        // Gives the write borrow back before the rebuild, since the widgets are then laid out from
        // the same settings.
        settings.reset();
        device.rebuild();
    }
    // The element ids of the tool buttons in the toolbar, in order.
    std::vector<std::string> tool_ids() {
        std::vector<std::string> out;
        for (const ElementInfo& e : device.subtree("toolbar")) {
            if (e.kind == "ButtonBehavior") out.push_back(e.text);
        }
        return out;
    }
    std::vector<const actions::DocumentMessage*> document_messages() {
        return device.posted_of<actions::DocumentMessage>();
    }
};

// The labels of the buttons under the toolbar: each button's face is its
// label, so the texts list them in order.
std::string toolbar_labels(PanelDevice& device) { return device.texts("toolbar"); }

// The rows run on one screen, each starting from the stage the row before left. Retopo comes last,
// so its tap has to bring the stage back from Bake.
TEST(MainWindowStageTabs, ATabShowsItsStageInBothViewports) {
    const struct {
        const char* tab;
        document::Stage stage;
        const char* stage_tools;
    } rows[] = {
        {"Unwrap", document::Stage::Unwrap, "Seam|Island|Vertex"},
        {"Bake", document::Stage::Bake, "Sharp"},
        {"Retopo", document::Stage::Retopology, "Build|Loop|Knife|Fill|Extend|Tube|Vertex|Edge|Face"},
    };
    MainScreen screen;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tab);
        // Drops what earlier taps posted, so the count of one below belongs to this tap alone.
        screen.device.clear_posted();
        screen.device.tap(row.tab);
        const auto posted = screen.document_messages();
        ASSERT_EQ(posted.size(), 1u);
        // get_if gives null when the payload holds another message type, so the pointer is checked
        // before its value is read.
        const auto* show = std::get_if<actions::ShowStage>(&posted[0]->payload);
        ASSERT_NE(show, nullptr);
        EXPECT_EQ(show->value, document::stage_byte(row.stage));
        // Shows that the message was handled as well as posted.
        EXPECT_EQ(screen.state().viewports[0].stage, document::stage_byte(row.stage));
        // The shared tools stay; the stage's own follow the divider.
        EXPECT_EQ(toolbar_labels(screen.device), std::string("Pencil|Relax|Move|Tweak|Visib|") + row.stage_tools);
    }
}

TEST(MainWindowStageTabs, TheSelectedTabFollowsTheActiveViewportsStage) {
    const struct {
        const char* name;
        std::optional<document::Stage> stage;  // none: no active viewport
        const char* selected;                  // null: no tab
    } rows[] = {
        {"retopology", document::Stage::Retopology, "Retopo"},
        {"unwrap", document::Stage::Unwrap, "Unwrap"},
        {"pack: the unwrap tab is not the pack stage's", document::Stage::Pack, nullptr},
        {"bake", document::Stage::Bake, "Bake"},
        {"no active viewport", std::nullopt, "Retopo"},
    };
    MainScreen screen;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Index 2 stands for no active viewport; 0 makes the first one active.
        screen.state().active_viewport = row.stage ? 0 : 2;
        // Without an active viewport the viewports are put on Bake on purpose: a tab that still
        // followed one of them would select Bake, while the row expects Retopo.
        screen.show_stage(row.stage.value_or(document::Stage::Bake));
        for (const char* tab : {"Retopo", "Unwrap", "Bake"}) {
            EXPECT_GE(screen.device.get(tab).w(), 100) << tab;
            // The null test comes first because a string_view must not be built from a null
            // pointer. In the Pack row it makes the result false for all three tabs.
            const bool selected = row.selected && std::string_view(tab) == row.selected;
            EXPECT_EQ(screen.device.get(tab).decorations, selected ? 1u : 0u) << tab;
        }
    }
}

TEST(MainWindowToolbar, UndoAndRedoAppearWithTheirStepsAndPostOneStep) {
    MainScreen screen;
    EXPECT_FALSE(screen.device.has("undo_redo_container"));
    EXPECT_FALSE(screen.device.has("Undo"));

    // Creating a texture set is used here as a document change that leaves exactly one step to
    // undo.
    screen.device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
    // The posted message is handled during the frame, so the history and the buttons are looked at
    // after it.
    screen.device.frame();
    ASSERT_EQ(screen.state().history.undo_steps().size(), 1u);
    EXPECT_EQ(screen.device.texts("undo_redo_container"), "Undo");

    screen.device.clear_posted();
    screen.device.tap("Undo");
    const auto history = screen.device.posted_of<appstate::HistoryMessage>();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->kind, appstate::HistoryMessage::Kind::Undo);
    EXPECT_EQ(history[0]->steps, 1u);
    // The single step has moved from undo to redo, so the container now holds Redo alone.
    EXPECT_TRUE(screen.state().history.undo_steps().empty());
    EXPECT_EQ(screen.device.texts("undo_redo_container"), "Redo");

    screen.device.tap("Redo");
    EXPECT_EQ(screen.state().history.undo_steps().size(), 1u);
    EXPECT_EQ(screen.device.texts("undo_redo_container"), "Undo");
}

// The limit itself counts as a long press: 0.299 s chooses tool 9, the Knife Cut, while 0.300 s
// leaves the choice at 0, the Pencil.
TEST(MainWindowToolbar, AToolButtonChoosesOnlyOnAPressShorterThan300ms) {
    const struct {
        double held;
        std::uint8_t chosen;
    } rows[] = {{0.299, 9}, {0.300, 0}, {0.05, 9}, {1.0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.held);
        // A new screen for each row, so that a Knife chosen by one press cannot pass for the
        // result of the next.
        MainScreen screen;
        screen.device.hold("Knife Cut", row.held);
        EXPECT_EQ(screen.state().tool_selection.chosen[0], row.chosen);
        // The pending press is gone after the release whether or not it chose the tool.
        EXPECT_FALSE(screen.state().tool_selection.press.has_value());
        // The chosen tool's button carries the highlight after the rebuild.
        const char* highlighted = row.chosen == 9 ? "Knife Cut" : "Pencil";
        EXPECT_EQ(screen.device.get(highlighted).decorations, 1u);
        EXPECT_EQ(screen.device.get(row.chosen == 9 ? "Pencil" : "Knife Cut").decorations, 0u);
    }
}

TEST(MainWindowToolbar, EachStageShowsItsOwnToolsAfterTheSharedOnes) {
    const struct {
        document::Stage stage;
        std::vector<std::string> own;
    } rows[] = {
        {document::Stage::Unwrap, {"UV Seam Marker Tool", "Island Edit", "UV Vertex Edit"}},
        {document::Stage::Pack, {"UV Seam Marker Tool", "Island Edit", "UV Vertex Edit", "UV Transform"}},
        {document::Stage::Bake, {"Sharp Marker"}},
    };
    MainScreen screen;
    for (const auto& row : rows) {
        screen.show_stage(row.stage);
        std::vector<std::string> ids;
        // These are element ids, not labels: the button found as "Visibility" shows the shorter
        // "Visib".
        for (const char* id : {"Pencil", "Relax", "Move", "Tweak", "Visibility"}) ids.emplace_back(id);
        ids.insert(ids.end(), row.own.begin(), row.own.end());
        for (const std::string& id : ids) EXPECT_TRUE(screen.device.has(id)) << id;
        // Nothing else: one button per tool.
        std::size_t buttons = 0;
        // The comparison adds 1 for each button and 0 for other elements. With all the ids
        // present, an equal count rules out extra buttons: Bake gives 5 shared tools and 1 of its
        // own, so 6.
        for (const ElementInfo& e : screen.device.subtree("toolbar")) buttons += e.kind == "ButtonBehavior";
        EXPECT_EQ(buttons, ids.size());
    }
}

TEST(MainWindowLayout, TheInspectorBarOpensAndClosesInspectors) {
    MainScreen screen;
    EXPECT_FALSE(screen.device.has("insp_panel"));
    EXPECT_TRUE(screen.device.has("frame_scene"));

    // The steps build on each other. Document replaces the open Scene inspector, a second press on
    // Document closes it, EditMesh opens from the closed state and Viewport replaces that.
    const struct {
        const char* button;
        const char* content;  // null: no inspector open afterwards
    } steps[] = {
        {"Scene", "Scene Outliner"},
        {"Document", "Document"},
        {"Document", nullptr},
        {"EditMesh", "EditMesh"},
        {"Viewport", "Viewport"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        screen.device.tap(step.button);
        EXPECT_EQ(screen.device.has("insp_panel"), step.content != nullptr);
        if (step.content) {
            EXPECT_TRUE(screen.device.has(step.content));
        }
        // The open inspector's button is marked; the framing buttons give
        // way to the panel.
        EXPECT_EQ(screen.device.get(step.button).decorations, step.content ? 1u : 0u);
        EXPECT_EQ(screen.device.has("frame_scene"), step.content == nullptr);
    }
    // The last step leaves the Viewport inspector open, so the panel is there to be measured.
    const ElementInfo panel = screen.device.get("insp_panel");
    EXPECT_EQ(panel.w(), 380);
}

TEST(MainWindowLayout, StageActionsFollowTheStageAndPostTheirRequest) {
    const struct {
        document::Stage stage;
        const char* buttons;  // "" none
    } rows[] = {
        {document::Stage::Retopology, ""},
        {document::Stage::Unwrap, "Unwrap|Pack Islands"},
        {document::Stage::Pack, "Unwrap|Pack Islands"},
        {document::Stage::Bake, "Bake"},
    };
    MainScreen screen;
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.stage));
        screen.show_stage(row.stage);
        // The tabs share the names "Unwrap" and "Bake": the actions are the
        // elements of those names below the top bar.
        const ElementInfo top_bar = screen.device.get("topbar");
        std::string present;
        for (const ElementInfo& e : screen.device.elements()) {
            for (const char* id : {"Unwrap", "Pack Islands", "Bake"}) {
                // An element that starts above the lower edge of the top bar is passed over, which
                // keeps the stage tabs out of the list.
                if (e.id != toolkit::element_id(id) || e.y() < top_bar.y() + top_bar.h()) continue;
                // Names are joined in the order the device lists the elements: "Unwrap" first,
                // then "|Pack Islands".
                present += (present.empty() ? "" : "|") + std::string(id);
            }
        }
        EXPECT_EQ(present, row.buttons);
    }
    // The loop ended on Bake, which has no Pack Islands button, so the stage is set back before
    // the tap.
    screen.show_stage(document::Stage::Unwrap);
    screen.device.clear_posted();
    screen.device.tap("Pack Islands");
    const auto posted = screen.document_messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<actions::PackIslands>(posted[0]->payload));
    // The actions sit at the bottom of the side column.
    EXPECT_GT(screen.device.get("Pack Islands").y(), 600) << screen.device.dump();
}

TEST(MainWindowLayout, LeftHandednessMirrorsTheWholeScreen) {
    MainScreen screen;
    screen.device.tap("Scene");  // an open inspector, on the hand's side
    // The device's width when none is given, as in MainScreen.
    const int width = 1280;
    // The main layout is drawn over the toolbar's layer: the toolbar and the
    // notices keep clear of the open inspector (380 px and a 10 px gap).
    const int clearance = 390;
    for (bool left : {false, true}) {
        SCOPED_TRACE(left ? "left-handed" : "right-handed");
        screen.set_left_handed(left);
        const ElementInfo toolbar = screen.device.get("toolbar");
        const ElementInfo inspector = screen.device.get("insp_panel");
        const ElementInfo notices = screen.device.get("warnings_container");
        const ElementInfo tabs = screen.device.get("stagesel");
        const ElementInfo bar = screen.device.get("inspectorbar");
        if (left) {
            // The inspector covers x 10 to 390, so the toolbar starts at 400, one 10 px gap
            // further on.
            EXPECT_EQ(toolbar.x(), 10 + clearance) << screen.device.dump();
            EXPECT_EQ(inspector.x(), 10);
            EXPECT_GE(toolbar.x(), inspector.x() + inspector.w());
            // Beside the toolbar, below the main layout's status line.
            EXPECT_EQ(notices.x(), toolbar.x() + toolbar.w() + 10);
            EXPECT_GE(notices.y(), screen.device.get("stats_panel").y() + screen.device.get("stats_panel").h());
            EXPECT_EQ(bar.x(), 10);
            // Touching is allowed: for whole pixels, greater than the bar's right edge minus 1
            // means at or beyond that edge.
            EXPECT_GT(tabs.x(), bar.x() + bar.w() - 1);
        } else {
            // In numbers 1280 - 10 - 390 = 880. The inspector's left edge is at 1270 - 380 = 890,
            // which leaves the same 10 px gap.
            EXPECT_EQ(toolbar.x() + toolbar.w(), width - 10 - clearance) << screen.device.dump();
            EXPECT_EQ(inspector.x() + inspector.w(), width - 10);
            EXPECT_LE(toolbar.x() + toolbar.w(), inspector.x());
            EXPECT_EQ(notices.x() + notices.w(), toolbar.x() - 10);
            EXPECT_GE(notices.y(), screen.device.get("stats_panel").y() + screen.device.get("stats_panel").h());
            EXPECT_EQ(bar.x() + bar.w(), width - 10);
            EXPECT_LT(tabs.x() + tabs.w(), bar.x() + 1);
        }
    }
    // Closed, the toolbar goes back to the edge.
    screen.device.tap("Scene");
    // The loop ended left-handed, so the right hand is restored before the right edge is measured:
    // 1270 now, against 880 with the inspector open.
    screen.set_left_handed(false);
    const ElementInfo toolbar = screen.device.get("toolbar");
    EXPECT_EQ(toolbar.x() + toolbar.w(), width - 10) << screen.device.dump();
    // With no inspector open the camera buttons sit between the statistics
    // strip and the toolbar, in either hand.
    for (bool left : {false, true}) {
        SCOPED_TRACE(left ? "left-handed, closed" : "right-handed, closed");
        screen.set_left_handed(left);
        const ElementInfo bar = screen.device.get("toolbar");
        const ElementInfo strip = screen.device.get("stats_panel");
        // These buttons exist only while no inspector is open, so this check has to follow the
        // closing tap on Scene.
        const ElementInfo camera = screen.device.get("frame_scene");
        if (left) {
            // From left to right the order is toolbar, camera buttons, strip; the right-handed
            // branch expects the reverse.
            EXPECT_GE(camera.x(), bar.x() + bar.w()) << screen.device.dump();
            EXPECT_GE(strip.x(), camera.x() + camera.w());
        } else {
            EXPECT_LE(camera.x() + camera.w(), bar.x()) << screen.device.dump();
            EXPECT_LE(strip.x() + strip.w(), camera.x());
        }
    }
}

TEST(MainWindowLayout, StatisticsCardsAndNotificationsTakeTheirPlaces) {
    MainScreen screen;
    screen.state().model.objects.clear();
    // Reset together with the objects, so that the state does not name an active object that is
    // gone.
    screen.state().model.active_object.reset();
    screen.device.rebuild();
    EXPECT_EQ(screen.device.texts("stats_panel"), "No Visible Stats");
    EXPECT_TRUE(screen.device.texts("warnings_container").starts_with("Empty Scene")) << screen.device.dump();

    // A notice lands above the card; the list looks for new notifications
    // about once a second.
    screen.state().notifications.add({.text = "This tool is not available yet.", .kind = base::NotificationKind::Info});
    // Longer than the list's interval of about a second, so at least one check falls within the
    // wait.
    screen.device.wait(1.5);
    const ElementInfo card = screen.device.get("warnings_container");
    // The notice is looked up by its text. Without this flag a notice that never appeared would
    // pass, since the comparison in the loop would not run.
    bool notice_shown = false;
    for (const ElementInfo& e : screen.device.elements()) {
        if (e.text != "This tool is not available yet.") continue;
        notice_shown = true;
        EXPECT_LT(e.y(), card.y());
    }
    EXPECT_TRUE(notice_shown) << screen.device.dump();
}

// The statistics list opens beside the strip, off the toolbar under it:
// covering the toolbar, it would take the press meant for a tool button.
TEST(MainWindowLayout, TheStatisticsListLeavesTheToolbarFree) {
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "left-handed" : "right-handed");
        // A new screen for each hand starts with the list closed, so the tap on the strip opens
        // it.
        MainScreen screen;
        screen.set_left_handed(left);
        screen.device.tap("stats_panel");
        ASSERT_TRUE(screen.device.has("stat_VertexCount")) << screen.device.dump();
        const std::vector<ElementInfo> rows = screen.device.subtree("stat_VertexCount");
        std::optional<ElementInfo> frame;
        // The list's own frame is found through one of its rows: same layer, depth 1. Should
        // several elements match, the last one is taken.
        for (const ElementInfo& e : screen.device.elements()) {
            if (e.layer == rows.front().layer && e.depth == 1) frame = e;
        }
        ASSERT_TRUE(frame);
        const toolkit::Rect list = frame->rect;
        const toolkit::Rect toolbar = screen.device.get("toolbar").rect;
        // Two rectangles are apart when one lies wholly to the right, left, below or above the
        // other. Shared edges count as apart: a list ending at x 880 does not cover a toolbar
        // starting there.
        const bool apart = list.x >= toolbar.x + toolbar.w || list.x + list.w <= toolbar.x ||
                           list.y >= toolbar.y + toolbar.h || list.y + list.h <= toolbar.y;
        EXPECT_TRUE(apart) << "the list covers the toolbar\n" << screen.device.dump();
    }
}

TEST(MainWindowLayout, AnotherGlobalStateShowsNothing) {
    // A plain GlobalState instead of the program's AppState: both views have to notice the
    // difference and return nothing rather than read fields that are not there.
    toolkit::GlobalState other;
    toolkit::UpdateContext ctx{.state = &other};
    EXPECT_FALSE(MainLayout().view(ctx));
    EXPECT_FALSE(ToolbarLayerWidget().view(ctx));
}

}  // namespace main_window_test
}  // namespace tv::panels
