/*
 * Runs the main control panel on a simulated screen and checks which block it shows, what its
 * controls store and which messages they post. A typical test adds an object, calls `show` with a
 * stage and a tool number, taps elements by id or label, and then reads the tool settings or the
 * posted messages. State written directly through `screen.state()` is followed by `rebuild` before
 * the element tree is read. Posted messages pile up until `clear_posted`, so a test that taps
 * repeatedly clears them in between. The task and import tests wait for real workers in loops with
 * a fixed number of rounds.
 */
#include <gtest/gtest.h>

#include <array>

#include "actions/document_message.h"
#include "actions/pack_with_settings.h"
#include "actions/task_cancel.h"
#include "appstate/import_outcomes.h"
#include "control_screen.h"
#include "shell/i18n.h"
#include "support/temp_folder.h"

namespace tv::panels::control {
namespace control_panel_test {

using document::Stage;
using testing::ControlScreen;
using testing::Placement;

// The vector does not own the messages it points to, so its pointers should not be used after
// `clear_posted`.
std::vector<const actions::DocumentMessage*> document_messages(ControlScreen& screen) {
    return screen.device.posted_of<actions::DocumentMessage>();
}

// The first document message a tap on `id` posts; null when none.
const actions::DocumentMessage* first_posted_on_tap(ControlScreen& screen, const char* id) {
    // Clearing first ensures that the message returned comes from this tap and not from an earlier
    // step.
    screen.device.clear_posted();
    screen.device.tap(id);
    const auto posted = document_messages(screen);
    return posted.empty() ? nullptr : posted[0];
}

TEST(ControlPanelTask, ARunningTaskShowsOnlyTheTaskFormAndCancelPostsTheCancel) {
    ControlScreen screen(Placement::MainLayout);
    screen.add_object({1, 0});
    screen.show(Stage::Unwrap, 6);  // Island Edit, with an island selected
    ASSERT_TRUE(screen.device.has("actions"));
    ASSERT_TRUE(screen.device.has("Pack Islands"));  // the stage's actions

    // The task stays in progress until it is released or cancelled, so the checks below cannot
    // race with its end.
    screen.run_held_task();
    EXPECT_TRUE(screen.device.has("task_content"));
    // `texts` joins the texts of a subtree with "|": here the title, the button and the status
    // line.
    EXPECT_EQ(screen.device.texts("task_content"), "Bake Objects|Cancel|Baking normals");
    EXPECT_FALSE(screen.device.has("actions"));
    EXPECT_FALSE(screen.device.has("Selection Mode"));
    EXPECT_FALSE(screen.device.has("Pack Islands"));
    EXPECT_GE(screen.device.get("task").w(), 320);
    // Cancel ends the title's row, at the form's edge; the title starts it.
    const auto form = screen.device.get("task_content");
    const auto cancel = screen.device.get("Cancel");
    EXPECT_EQ(cancel.x() + cancel.w(), form.x() + form.w()) << screen.device.dump();
    // Equal right edges alone would also hold for a button stretched over the whole row; starting
    // in the right half rules that out.
    EXPECT_GT(cancel.x(), form.x() + form.w() / 2);

    screen.device.tap("Cancel");
    EXPECT_EQ(screen.device.posted_of<actions::CancelTask>().size(), 1u);
    // The progress is gone before another frame runs, so the cancel is handled during the tap. The
    // panel itself catches up in the frame below.
    EXPECT_FALSE(screen.tasks.current_progress().has_value());
    screen.device.frame();
    EXPECT_FALSE(screen.device.has("task_content"));
    EXPECT_TRUE(screen.device.has("actions"));
    EXPECT_TRUE(screen.device.has("Pack Islands"));
}

// The task ends on its worker; no message says so. The form must still
// give way to the tool's block.
TEST(ControlPanelTask, TheTaskFormLeavesWhenTheTaskEndsByItself) {
    ControlScreen screen(Placement::MainLayout);
    screen.add_object({1, 0});
    screen.show(Stage::Unwrap, 6);
    screen.run_held_task();
    ASSERT_TRUE(screen.device.has("task_content"));
    // Lets the held worker finish. From here on the end of the task depends on another thread,
    // hence the loop.
    screen.release->store(true);
    // Sleeps for at most 200 * 5 ms = 1 s. A finished task keeps its progress until it is
    // collected, so `collect` has to run in each round or the loop would only end by its count.
    for (int i = 0; i < 200 && screen.tasks.current_progress(); ++i) {
        screen.tasks.collect(screen.state().model, screen.state().notifications);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(screen.tasks.current_progress().has_value());
    // There is no rebuild here on purpose: plain frames must notice that the task has gone.
    screen.device.frame();
    screen.device.frame();
    EXPECT_FALSE(screen.device.has("task_content"));
    EXPECT_TRUE(screen.device.has("actions"));
}

// The import's task form reads, while the file is read and while its
// objects are built, in the window's language like every other form.
TEST(ControlPanelTask, TheImportFormIsInTheUiLanguage) {
    const struct {
        const char* locale;
        const char* title;
        const char* reading;
        const char* building;
    } cases[] = {
        {"en", "Import", "Reading plate.obj", "Building plate.obj"},
        {"ja", "インポート", "plate.obj を読み込み中", "plate.obj を構築中"},
        {"zh", "导入", "正在读取 plate.obj", "正在构建 plate.obj"},
    };
    // Lives outside the loop so that the file exists for all three imports.
    test_support::TempFolder folder;
    const std::filesystem::path path = folder.path() / "plate.obj";
    // One object with three vertices and a single triangle, enough for both the read and the build
    // to have work.
    const std::string obj = "o plate\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    test_support::write_file(path, std::vector<std::uint8_t>(obj.begin(), obj.end()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ControlScreen screen(Placement::MainLayout);
        // The locale is copied into the closure as a string, and a key without a translation comes
        // back unchanged.
        screen.state().controller.translate = [locale = std::string(c.locale)](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        };
        // The queue keeps a task's progress until a frame collects it, done
        // or not.
        appstate::start_import_read(screen.state(), path, std::nullopt);
        auto progress = screen.state().import_tasks.current_progress();
        ASSERT_TRUE(progress.has_value());
        EXPECT_EQ(progress->title, c.title);
        EXPECT_EQ(progress->status, c.reading);
        // Frames run between the sleeps so that the finished read is collected; the build started
        // below needs its result.
        for (int i = 0; i < 2000 && screen.state().import_tasks.busy(); ++i) {
            screen.device.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(appstate::start_import_build(screen.state()));
        progress = screen.state().import_tasks.current_progress();
        ASSERT_TRUE(progress.has_value());
        EXPECT_EQ(progress->title, c.title);
        EXPECT_EQ(progress->status, c.building);
    }
}

// Which block the active tool of the current stage shows.
TEST(ControlPanelBlocks, TheStageAndToolChooseTheBlock) {
    // Tool numbers count per stage: 6 is Island Edit in the unwrap stage, UV Distribute in the
    // pack stage and Cage Offset Relax in the bake stage. A row therefore always needs both
    // values.
    const struct {
        const char* name;
        Stage stage;
        std::uint8_t tool;
        const char* shown;  // an element id of the block; null: no panel at all
    } rows[] = {
        {"Pencil in the unwrap stage", Stage::Unwrap, 0, "Cut Density"},
        {"Tweak in the unwrap stage", Stage::Unwrap, 3, "Affect"},
        {"Tweak in the pack stage", Stage::Pack, 3, "Affect"},
        {"Tweak in the retopology stage", Stage::Retopology, 3, nullptr},
        {"Tweak in the bake stage", Stage::Bake, 3, nullptr},
        {"Visibility with nothing hidden", Stage::Retopology, 4, nullptr},
        {"Knife Cut", Stage::Retopology, 9, nullptr},
        {"UV Seam Marker", Stage::Unwrap, 5, nullptr},
        {"Sharp Marker", Stage::Bake, 5, nullptr},
        {"Island Edit in the unwrap stage", Stage::Unwrap, 6, "Selection Mode"},
        {"UV Vertex Edit in the unwrap stage", Stage::Unwrap, 7, "action::vertex_relax"},
        {"Island Edit in the pack stage", Stage::Pack, 9, "Selection Mode"},
        {"UV Vertex Edit in the pack stage", Stage::Pack, 10, "action::vertex_collapse"},
        {"UV Distribute without a preview", Stage::Pack, 6, nullptr},
        {"Poly Build", Stage::Retopology, 5, "Merge on Drop"},
        {"Move brush", Stage::Retopology, 1, "Affect Selected Only"},
        {"Relax brush in the pack stage", Stage::Pack, 2, "brush_strength"},
        {"Cage Offset Relax in the bake stage", Stage::Bake, 6, "brush_radius"},
        {"Move as the bake stage's offset drag", Stage::Bake, 1, "Affect Selected Only"},
        {"Relax as the bake stage's cage relax brush", Stage::Bake, 2, "brush_radius"},
        {"UV Transform", Stage::Pack, 8, "Affect"},
        {"Poly Contour", Stage::Retopology, 7, "Vertex Count"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new screen for each row keeps the tool choice and settings of one row out of the next.
        ControlScreen screen;
        screen.add_object();
        screen.show(row.stage, row.tool);
        // For a tool without a block the panel itself must be missing, not merely empty.
        EXPECT_EQ(screen.device.has("main_control_panel"), row.shown != nullptr);
        if (row.shown) {
            EXPECT_TRUE(screen.device.has(row.shown));
        }
    }
}

TEST(ControlPanelBlocks, TheOverrideCountsOnlyInItsOwnStage) {
    ControlScreen screen;
    screen.add_object();
    // The override holds a stage and a tool. In the unwrap stage it replaces Island Edit (6) with
    // Tweak (3); in the pack stage it does not count, and tool 6 there is UV Distribute, which
    // shows nothing without a preview.
    screen.state().tool_selection.override_stage = static_cast<std::uint8_t>(Stage::Unwrap);
    screen.state().tool_selection.override_tool = 3;  // Tweak
    screen.show(Stage::Unwrap, 6);
    EXPECT_TRUE(screen.device.has("Affect"));
    screen.show(Stage::Pack, 6);
    EXPECT_FALSE(screen.device.has("main_control_panel"));
    // Without an active viewport the retopology stage's tool decides.
    screen.state().tool_selection.override_stage = tools::kNoOverride;
    // Tool 9 of the retopology stage is Knife Cut, which has no block, so no panel is expected.
    screen.state().tool_selection.chosen[document::stage_index(Stage::Retopology)] = 9;
    screen.state().active_viewport = 7;
    screen.device.rebuild();
    EXPECT_FALSE(screen.device.has("main_control_panel"));
}

TEST(ControlPanelBlocks, TweakEditsTheUvTransformElement) {
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Pack, 3);
    // Starting at 1 makes the tap on "Vertex" a real change to 0.
    ASSERT_EQ(screen.state().tool_settings.uv_transform_element.value, 1);
    screen.device.tap("Vertex");
    EXPECT_EQ(screen.state().tool_settings.uv_transform_element.value, 0);
    EXPECT_GE(screen.device.get("Affect").w(), 320);
}

// The brush sliders store into the shared settings and never leave 0 to 1;
// the cage relax brush has no selection switch.
TEST(ControlPanelBlocks, BrushSlidersStoreTheSharedRadiusAndStrength) {
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Retopology, 2);
    auto& settings = screen.state().tool_settings;
    // 2000 px overshoots the slider by far, so the value has to be clamped. The ends are reached
    // exactly, which is why the floats are compared without a tolerance.
    screen.device.drag("brush_strength", 2000, 0);
    EXPECT_EQ(settings.brush_strength.value, 1.0f);
    screen.device.drag("brush_radius", -2000, 0);
    EXPECT_EQ(settings.brush_radius.value, 0.0f);
    screen.device.tap("brush_use_selection");
    EXPECT_TRUE(settings.brush_use_selection.value);

    screen.show(Stage::Bake, 2);  // the same cage relax brush
    EXPECT_FALSE(screen.device.has("Affect Selected Only"));
    screen.show(Stage::Bake, 6);
    EXPECT_FALSE(screen.device.has("Affect Selected Only"));
    // The value follows the pointer's place on the slider and is not added to the old one: the
    // radius is still 0 from the drag above, yet moving a quarter of the width from the middle
    // ends at 0.75, not 0.25.
    const float half = screen.device.get("brush_radius").w() / 2.0f;
    screen.device.drag("brush_radius", half / 2, 0);  // from the middle to three quarters
    EXPECT_NEAR(settings.brush_radius.value, 0.75f, 0.05f);
}

// The topology row shows only in the modes that build polygons of a
// chosen size; the mode list stores each mode's own value.
TEST(ControlPanelBlocks, PolyBuildTopologyFollowsTheMode) {
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Retopology, 5);
    auto& settings = screen.state().tool_settings;
    // Mode 2 is "Drag". The steps leave it at once and come back to it at the end.
    ASSERT_EQ(settings.polybuild_mode.value, 2);
    EXPECT_TRUE(screen.device.has("Topology"));
    EXPECT_GE(screen.device.get("Mode").w(), 320);
    const struct {
        const char* tap;
        std::uint8_t mode;
        bool topology_shown;
    } steps[] = {{"Extrude", 3, false}, {"Build Points", 0, true}, {"Place Points", 1, false}, {"Drag", 2, true}};
    // Modes 0 and 2 have the topology row, 1 and 3 do not. In this order the row changes at each
    // step, so each rebuild has to add or remove it.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tap);
        screen.device.tap(step.tap);
        EXPECT_EQ(settings.polybuild_mode.value, step.mode);
        screen.device.rebuild();
        EXPECT_EQ(screen.device.has("Topology"), step.topology_shown);
    }
    // Works because the steps end in "Drag", one of the modes that show the topology row.
    screen.device.tap("Triangles");
    EXPECT_EQ(settings.polybuild_topology.value, 1);
}

// Where the program places the panel, switching modes moves none of the
// mode buttons nor the Merge on Drop switch: the topology row's room stays
// while the row is away.
TEST(ControlPanelBlocks, PolyBuildKeepsItsButtonsInPlaceAcrossModes) {
    ControlScreen screen(Placement::MainLayout);
    screen.add_object();
    screen.show(Stage::Retopology, 5);
    const char* const ids[] = {"Drag", "Extrude", "Build Points", "Place Points", "Merge on Drop"};
    // Position and size are both recorded, so a button that grows fails the comparison just like
    // one that moves.
    const auto places = [&] {
        std::vector<std::array<int, 4>> out;
        for (const char* id : ids) {
            const auto e = screen.device.get(id);
            out.push_back({e.x(), e.y(), e.w(), e.h()});
        }
        return out;
    };
    // Taken while the topology row is present. "Extrude" and "Place Points" lack the row, so these
    // are the modes in which the rest could shift.
    const auto in_drag = places();
    for (const char* mode : {"Extrude", "Build Points", "Place Points", "Drag"}) {
        SCOPED_TRACE(mode);
        screen.device.tap(mode);
        screen.device.rebuild();
        screen.device.frame();
        EXPECT_EQ(places(), in_drag);
    }
}

// "Delete Build Points" shows only while the active object has build
// points; it posts the deletion for that object, one undoable step.
TEST(ControlPanelBlocks, PolyBuildDeletesTheActiveObjectsBuildPoints) {
    ControlScreen screen;
    screen.add_object();
    // The object added last becomes the active one, here index 1.
    screen.add_object();
    screen.show(Stage::Retopology, 5);
    EXPECT_FALSE(screen.device.has("Delete Build Points")) << "no build points yet";
    const std::vector<base::Vec3> points = {{0.1f, 0.2f, 0.0f}, {0.5f, 0.5f, 0.0f}};
    auto& objects = screen.state().model.objects;
    objects[0].editmesh.build_points = points;
    screen.device.rebuild();
    EXPECT_FALSE(screen.device.has("Delete Build Points")) << "the points are not the active object's";
    objects[1].editmesh.build_points = points;
    // Neither value names an object: the list has two entries, so 7 lies past its end and must not
    // be used as an index.
    for (const std::optional<std::uint64_t> active : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{7}}) {
        screen.state().model.active_object = active;
        screen.device.rebuild();
        EXPECT_FALSE(screen.device.has("Delete Build Points")) << "no active object, or one past the list";
    }
    screen.state().model.active_object = 1;
    screen.device.rebuild();
    ASSERT_TRUE(screen.device.has("Delete Build Points"));

    const actions::DocumentMessage* posted = first_posted_on_tap(screen, "Delete Build Points");
    ASSERT_NE(posted, nullptr);
    const auto* deletion = std::get_if<actions::DeleteBuildPoints>(&posted->payload);
    ASSERT_NE(deletion, nullptr);
    EXPECT_EQ(deletion->object, 1u);
    // The message is already handled when the tap returns, so the model can be checked without
    // another frame.
    EXPECT_TRUE(objects[1].editmesh.build_points.empty());
    EXPECT_EQ(objects[0].editmesh.build_points, points);
    screen.device.rebuild();
    EXPECT_FALSE(screen.device.has("Delete Build Points"));

    // Both points go in one step, so a single undo has to bring them back.
    ASSERT_EQ(screen.state().history.undo_steps().size(), 1u);
    EXPECT_EQ(screen.state().history.undo_steps().back()->description(), "Delete Build Points");
    ASSERT_TRUE(screen.state().history.undo(screen.state().model).has_value());
    EXPECT_EQ(objects[1].editmesh.build_points, points);
}

// The contour vertex count typed on the field's keypad is stored within 3
// to 64.
TEST(ControlPanelBlocks, PolyContourKeepsTheTypedVertexCountWithinItsRange) {
    constexpr std::uint32_t kReturn = 40, kDelete = 76;
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Retopology, 7);
    std::optional<panels::testing::ElementInfo> field;
    for (const panels::testing::ElementInfo& e : screen.device.subtree("main_control_panel")) {
        // Takes the first number field in the panel; a second one placed before it would be picked
        // up instead.
        if (e.kind == "NumberField" && !field) field = e;
    }
    ASSERT_TRUE(field) << screen.device.dump();
    // A point 4 px inside the right edge at half height. It is computed once and used for each
    // row, so the field must not move while its value changes.
    const float x = static_cast<float>(field->x() + field->w() - 4);
    const float y = static_cast<float>(field->y() + field->h() / 2);
    const struct {
        std::vector<std::uint32_t> digits;  // key codes: 30 is 1, 38 is 9, 39 is 0
        std::uint32_t stored;
    } rows[] = {{{38, 38}, 64}, {{30}, 3}, {{30, 39}, 10}};
    // 99 is above the range and is stored as 64, 1 is below it and becomes 3, and 10 passes
    // through unchanged.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        for (int i = 0; i < 2; ++i) {
            screen.device.pointer(toolkit::PointerPhase::Down, x, y);
            screen.device.pointer(toolkit::PointerPhase::Up, x, y);
            screen.device.frame();
        }
        // Two deletions are enough for the old value, because the range ends at 64 and so has at
        // most two digits.
        screen.device.key(kDelete);
        screen.device.key(kDelete);
        for (const std::uint32_t digit : row.digits) screen.device.key(digit);
        screen.device.key(kReturn);
        screen.device.wait(1.0);
        EXPECT_EQ(screen.state().tool_settings.polycontour_vertex_count.value, row.stored);
    }
}

// UV Distribute's block follows the running preview and its close button
// ends the tool.
TEST(ControlPanelBlocks, UvDistributeShowsThePreviewsOptionsAndItsMessage) {
    ControlScreen screen;
    screen.add_object({1, 1});
    // The chosen tool is Island Edit (9) and UV Distribute (6) comes in as an override, so that
    // the close button has an override to end.
    screen.state().tool_selection.override_stage = static_cast<std::uint8_t>(Stage::Pack);
    screen.state().tool_selection.override_tool = 6;
    screen.show(Stage::Pack, 9);
    // The override is the tool; without a preview it shows nothing.
    EXPECT_FALSE(screen.device.has("main_control_panel"));

    // Filling in the snapshot by hand is enough for the block to appear; the test lays out no
    // islands.
    uv::DistributeSnapshot snapshot;
    snapshot.options.array_mode = true;
    snapshot.options.keep_rotation = true;
    snapshot.last_error = "The islands do not fit\nsecond line";
    screen.state().document_side.distribute.snapshot = std::move(snapshot);
    screen.device.rebuild();
    ASSERT_TRUE(screen.device.has("uv_distribute_modal_apply"));
    const std::string texts = screen.device.texts("main_control_panel");
    EXPECT_NE(texts.find("Distribute UV Islands"), std::string::npos) << texts;
    EXPECT_NE(texts.find("The islands do not fit"), std::string::npos) << texts;
    // Only the first line of the error reaches the panel.
    EXPECT_EQ(texts.find("second line"), std::string::npos) << texts;

    // Why the layout failed reads in the UI language.
    screen.state().controller.translate = [](std::string_view key) {
        return std::string(shell::I18n::translate("ja", key).value_or(key));
    };
    // The error is stored in English, and that text is the key for the translation, so it is
    // translated when the panel is built and not when the error is recorded.
    screen.state().document_side.distribute.snapshot->last_error = std::string(uv::kDistributeGridOverflow.english);
    screen.device.rebuild();
    const std::string japanese = screen.device.texts("main_control_panel");
    EXPECT_NE(japanese.find("選択したアイランドがグリッドの領域に収まりません"), std::string::npos) << japanese;
    // Without the hook the panel is back to untranslated texts for the taps below.
    screen.state().controller.translate = nullptr;
    screen.device.rebuild();

    const struct {
        const char* id;
        // A predicate for each row, because each tap posts another alternative of the payload
        // variant and the layout message also carries a value to compare.
        std::function<bool(const actions::DocumentMessagePayload&)> expected;
    } rows[] = {
        {"Grid",
         [](const auto& p) {
             const auto* m = std::get_if<actions::SetDistributeLayout>(&p);
             return m && m->value == 0;
         }},
        {"Apply", [](const auto& p) { return std::holds_alternative<actions::ApplyUvDistribute>(p); }},
        {"close", [](const auto& p) { return std::holds_alternative<actions::EndToolOverride>(p); }},
    };
    // The order matters: "close" ends the override that brought the block up, so it has to be
    // tapped last.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const actions::DocumentMessage* posted = first_posted_on_tap(screen, row.id);
        ASSERT_NE(posted, nullptr);
        EXPECT_TRUE(row.expected(posted->payload));
    }
}

// Poly Fill's patterns post the mode; its buttons exist only while a
// preview does, and post apply and clear.
TEST(ControlPanelBlocks, PolyFillPostsItsPatternAndOffersApplyAndClearWithAPreview) {
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Retopology, 10);
    ASSERT_TRUE(screen.device.has("main_control_panel"));
    EXPECT_GE(screen.device.get("Topology").w(), 320);
    EXPECT_FALSE(screen.device.has("poly_fill_apply"));

    // Patterns and actions share one message type: 0, 4 and 5 choose a pattern, while 6 applies
    // the preview and 7 clears it.
    const struct {
        const char* id;
        std::uint8_t value;
    } rows[] = {{"Grid", 0}, {"Ngon", 4}, {"Tesselated", 5}, {"poly_fill_apply", 6}, {"poly_fill_clear", 7}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        screen.state().document_side.poly_fill_preview = tools::PolyFillTopologyState{};  // apply and clear end it
        screen.device.rebuild();
        const actions::DocumentMessage* posted = first_posted_on_tap(screen, row.id);
        ASSERT_NE(posted, nullptr);
        const auto* m = std::get_if<actions::PolyFill>(&posted->payload);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->value, row.value);
    }
}

TEST(ControlPanelBlocks, VisibilityOffersItsButtonsOnceAFaceIsHidden) {
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Retopology, 4);
    ASSERT_FALSE(screen.device.has("Show All"));
    // Setting the flag alone is not enough: `stats_dirty` marks the object's statistics as stale,
    // `update_object_meshes` brings them up to date, and only then does the rebuild follow.
    screen.state().model.objects[0].editmesh.source_mesh.fdata.flags[1] |= editmesh::kFaceHidden;
    screen.state().model.objects[0].update_flags.stats_dirty = true;
    screen.state().update_object_meshes();
    screen.device.rebuild();
    ASSERT_TRUE(screen.device.has("Show All"));
    EXPECT_GE(screen.device.get("Invert Visibility").w(), 160);
    screen.device.tap("Invert Visibility");
    // The list also holds whatever was posted before the tap; nothing else was tapped on this
    // screen, so the first entry is the one to check.
    const auto posted = document_messages(screen);
    ASSERT_FALSE(posted.empty());
    const auto* invert = std::get_if<actions::InvertPartialVisibility>(&posted[0]->payload);
    ASSERT_NE(invert, nullptr);
    EXPECT_EQ(invert->object, 0u);
}

TEST(ControlPanelIslandEdit, TheActionsFollowTheStageTheSelectionAndTheTextureSet) {
    const struct {
        const char* name;
        Stage stage;
        std::uint8_t tool;
        // One entry per island: {1, 0} makes two islands with the first one selected.
        std::vector<std::uint8_t> selected;
        bool texture_set;
        const char* buttons;
    } rows[] = {
        {"unwrap stage", Stage::Unwrap, 6, {1, 0}, false, "Unwrap|Pack"},
        {"pack stage with a texture set",
         Stage::Pack,
         9,
         {0, 1},
         true,
         "Unwrap|Pack|Auto Align|Distribute|Make Grid|Overlap"},
        {"pack stage without a texture set",
         Stage::Pack,
         9,
         {1, 1},
         false,
         "Unwrap|Auto Align|Distribute|Make Grid|Overlap"},
        {"no island selected", Stage::Pack, 9, {0, 0}, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControlScreen screen;
        screen.add_object(row.selected);
        if (row.texture_set) screen.add_texture_set_to_active();
        screen.show(row.stage, row.tool);
        // A missing element is mapped to "", so the row without a selected island expects no
        // actions.
        EXPECT_EQ(screen.device.has("actions") ? screen.device.texts("actions") : "", row.buttons);
        // Selection Mode stays in each case, since without it nothing could be selected to bring
        // the actions back.
        EXPECT_TRUE(screen.device.has("Selection Mode"));
    }
}

TEST(ControlPanelIslandEdit, PackInTheUnwrapStagePacksTheSelectedIslands) {
    ControlScreen screen;
    screen.add_object({1, 1});
    screen.show(Stage::Unwrap, 6);
    screen.device.tap("action::pack");
    const auto posted = document_messages(screen);
    ASSERT_EQ(posted.size(), 1u);
    // In the unwrap stage the tap packs at once by a message. In the pack stage the same button
    // opens the `pack_islands` panel, which must not appear here.
    EXPECT_TRUE(std::holds_alternative<actions::PackSelectedIslands>(posted[0]->payload));
    EXPECT_FALSE(screen.device.has("pack_islands"));
}

// Island Edit in the pack stage, a texture set whose packing keeps the
// scale, and the packing panel opened from "Pack".
struct PackPanelScreen : ControlScreen {
    // The order matters: the texture set is attached to the active object, so the object comes
    // first, and "Pack" is offered in the pack stage only with a selected island and a texture set
    // in place.
    PackPanelScreen() {
        add_object({1, 0});
        add_texture_set_to_active({.keep_scale = true, .effort = document::SearchEffort::Fast});
        show(Stage::Pack, 9);
        device.tap("action::pack");
    }
    // Returns each request posted since the last `clear_posted`, not just the newest.
    std::vector<const actions::PackIslandsWithSettings*> requests() {
        return device.posted_of<actions::PackIslandsWithSettings>();
    }
};

TEST(ControlPanelPacking, AllowScaleReachesThePackRequest) {
    PackPanelScreen screen;
    ASSERT_TRUE(screen.device.has("pack_islands"));
    screen.device.tap("pack_islands_button");
    ASSERT_EQ(screen.requests().size(), 1u);
    // With nothing changed in the panel, the request carries the texture set's own setting.
    EXPECT_TRUE(screen.requests()[0]->settings.keep_scale);

    // Without this the first request would still be listed and the size below would be 2.
    screen.device.clear_posted();
    // The switch is the inverse of the field: allowing scale sends `keep_scale` as false.
    screen.device.tap("Allow Scale switch");
    screen.device.tap("pack_islands_button");
    ASSERT_EQ(screen.requests().size(), 1u);
    const actions::PackIslandsWithSettings& sent = *screen.requests()[0];
    EXPECT_FALSE(sent.settings.keep_scale);
    EXPECT_EQ(sent.settings.effort, document::SearchEffort::Fast);
    EXPECT_EQ(sent.object, 0u);
    EXPECT_EQ(sent.texture_set, 0u);
    // The working copy is never written back, and the panel stays open.
    EXPECT_TRUE(screen.state().model.texture_sets[0].pack_settings.keep_scale);
    EXPECT_TRUE(screen.device.has("pack_islands"));
}

// The effort list opens in a layer of its own; its pick must still reach
// the packing panel's working copy.
TEST(ControlPanelPacking, ExtraEffortTravelsWithTheUnchangedToggles) {
    PackPanelScreen screen;
    screen.device.tap("Search Effort");
    screen.device.tap("Extra");
    screen.device.tap("pack_islands_button");
    ASSERT_EQ(screen.requests().size(), 1u);
    const document::PackSettings& sent = screen.requests()[0]->settings;
    EXPECT_EQ(sent.effort, document::SearchEffort::Extra);
    // Comparing the whole struct also catches a pick that changes some other setting on its way.
    EXPECT_EQ(sent, (document::PackSettings{.keep_scale = true, .effort = document::SearchEffort::Extra}));
}

TEST(ControlPanelPacking, PackAfterTheActiveObjectChangedSaysWhyNothingWasPacked) {
    PackPanelScreen screen;
    screen.add_object({1, 1});  // becomes the active object
    screen.device.tap("pack_islands_button");
    // The request is posted all the same. It is refused when handled, which leaves no task running
    // and a single notification.
    ASSERT_EQ(screen.requests().size(), 1u);
    EXPECT_FALSE(screen.tasks.current_progress().has_value());
    const auto shown = screen.state().notifications.snapshot();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("the active object changed"), std::string::npos) << shown[0].text;
}

TEST(ControlPanelPacking, ReopeningShowsTheTextureSetsOwnSettingsAndCloseClosesOnlyThePanel) {
    PackPanelScreen screen;
    // The flipped switch lives only in the panel's working copy. Closing drops that copy, and
    // reopening starts from the texture set again, where `keep_scale` is still true.
    screen.device.tap("Allow Scale switch");
    screen.device.tap("close");
    EXPECT_FALSE(screen.device.has("pack_islands"));
    EXPECT_TRUE(screen.device.has("actions"));
    screen.device.tap("action::pack");
    screen.device.tap("pack_islands_button");
    ASSERT_EQ(screen.requests().size(), 1u);
    EXPECT_TRUE(screen.requests()[0]->settings.keep_scale);
}

TEST(ControlPanelPacking, AutoAlignOpensTheAlignmentPanel) {
    PackPanelScreen screen;
    // The constructor left the packing panel open; this closes it before the alignment panel is
    // asked for.
    screen.device.tap("close");
    screen.device.tap("action::align");
    ASSERT_TRUE(screen.device.has("align_islands"));
    // Drops whatever was posted on the way here, so that the count of one below belongs to the
    // alignment tap alone.
    screen.device.clear_posted();
    screen.device.tap("action::align_vertical");
    const auto posted = document_messages(screen);
    ASSERT_EQ(posted.size(), 1u);
    const auto* align = std::get_if<actions::AlignUvIslands>(&posted[0]->payload);
    ASSERT_NE(align, nullptr);
    // Vertical alignment travels as the value 0.
    EXPECT_EQ(align->value, 0);
}

}  // namespace control_panel_test
}  // namespace tv::panels::control

namespace tv::panels::control {
namespace control_panel_test {

// Takes each element tool through three states on one screen: nothing selected, only another kind
// selected, and its own kind selected as well. The actions may show only in the last one. Delete
// then has to post the message type of that kind, aimed at the object that holds the selection.
TEST(ControlPanelElementEdit, TheActionsShowOnlyWhileItsOwnKindIsSelected) {
    const struct {
        const char* name;
        std::uint8_t tool;
        const char* buttons;
    } rows[] = {
        {"Vertex Edit", 11, "Relax|Snap|Delete"},
        {"Edge Edit", 12, "Bridge|Bridge Next|Detach|Dissolve|Delete"},
        {"Face Edit", 13, "Subdivide|Poke|Triangulate|Clone|Delete"},
    };
    // Selects the first element of tool `tool`'s kind, or of the next kind.
    const auto select = [](ControlScreen& screen, std::uint8_t kind) {
        // Flags are added and never cleared, so a later call keeps what an earlier one selected.
        editmesh::Mesh& mesh = screen.state().model.objects[0].editmesh.source_mesh;
        if (kind == 11) mesh.vdata.flags[0] |= editmesh::kVertexSelected;
        if (kind == 12) mesh.edata.flags[0] |= editmesh::kEdgeSelected;
        if (kind == 13) mesh.fdata.flags[0] |= editmesh::kFaceSelected;
        // The flags are written past the normal editing path, so the statistics have to be marked
        // stale and refreshed before the rebuild.
        screen.state().model.objects[0].update_flags.stats_dirty = true;
        screen.state().update_object_meshes();
        screen.device.rebuild();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControlScreen screen;
        screen.add_object();
        screen.show(Stage::Retopology, row.tool);
        EXPECT_FALSE(screen.device.has("actions")) << "nothing selected";
        EXPECT_TRUE(screen.device.has("Selection Mode"));
        // Picks a kind other than the tool's own: 11 takes 12, 12 takes 13, and 13 goes back to
        // 11.
        select(screen, row.tool == 13 ? 11 : static_cast<std::uint8_t>(row.tool + 1));
        EXPECT_FALSE(screen.device.has("actions")) << "only another kind selected";
        // The other kind is still selected at this point, so the actions must show for a mixed
        // selection too.
        select(screen, row.tool);
        ASSERT_TRUE(screen.device.has("actions"));
        EXPECT_EQ(screen.device.texts("actions"), row.buttons);

        screen.device.tap("action::elemdelete");
        const auto posted = document_messages(screen);
        ASSERT_EQ(posted.size(), 1u);
        // Gives the common base of the object messages, or null when the payload is no such
        // message, so the target object is checked once for all three kinds of deletion.
        const auto* payload = std::visit(
            [](const auto& m) -> const actions::ObjectPayload* {
                // `if constexpr` leaves the conversion out for alternatives that do not derive
                // from ObjectPayload, where it would not compile.
                if constexpr (std::is_base_of_v<actions::ObjectPayload, std::decay_t<decltype(m)>>) return &m;
                return nullptr;
            },
            posted[0]->payload);
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->object, 0u);
        // Each tool must post its own type: 11 deletes vertices, 12 edges and 13 faces.
        const bool right_delete = row.tool == 11   ? std::holds_alternative<actions::DeleteVertices>(posted[0]->payload)
                                  : row.tool == 12 ? std::holds_alternative<actions::DeleteEdges>(posted[0]->payload)
                                                   : std::holds_alternative<actions::DeleteFaces>(posted[0]->payload);
        EXPECT_TRUE(right_delete);
    }
}

}  // namespace control_panel_test
}  // namespace tv::panels::control
