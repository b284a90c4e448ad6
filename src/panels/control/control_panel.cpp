/*
 * Chooses and assembles what the main control panel shows for the current state. A running task
 * comes first: task_form asks both lanes for progress and, if either has some, the tool's options
 * are left out. Otherwise the chosen tool is looked up in kBlocks and the first matching entry
 * builds its block, which may still be empty. Blocks are made from state read at build time, while
 * the task form also reads progress each frame and sends TaskEnded to its layer once its lane has
 * none left, so that the layer is built anew.
 */
#include "panels/control/internal/control_panel.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "actions/document_message.h"
#include "actions/task_cancel.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/control/internal/boundary_tool_blocks.h"
#include "panels/control/internal/brush_blocks.h"
#include "panels/control/internal/build_tool_blocks.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/element_edit_blocks.h"
#include "panels/control/internal/option_layout.h"
#include "panels/control/internal/pack_panels.h"
#include "panels/control/internal/retopo_tool_blocks.h"
#include "panels/control/internal/selection_panel.h"
#include "panels/control/internal/suggestions_panel.h"
#include "panels/control/internal/transform_tool_blocks.h"
#include "panels/control/internal/uv_tool_blocks.h"
#include "panels/element_presets.h"
#include "panels/main_window/chrome.h"
#include "toolkit/app.h"
#include "toolkit/widgets/progress_view.h"
#include "toolkit/widgets/value.h"
#include "tools/tool_choice.h"
#include "tools/tool_kinds.h"
#include "view/framing.h"

namespace tv::panels::control {
namespace {

using appstate::AppState;
using document::Stage;
using toolkit::Element;
using namespace texts;

template <class Alternative>
toolkit::Effects post(Alternative alternative) {
    return toolkit::Effects::message(chrome::document_message(std::move(alternative)));
}

// Where a task form reads its task: the document's task service or the
// import queue.
enum class TaskLane { Document, Import };

std::optional<document::TaskProgress> lane_progress(const AppState& app, TaskLane lane) {
    // The import queue is a member of the state and can be asked at once, but the task service
    // sits behind a pointer that may be null; no service counts as no task. An empty result is
    // what both the form and its watch take to mean that the lane is idle.
    if (lane == TaskLane::Import) return app.import_tasks.current_progress();
    if (!app.tasks) return std::nullopt;
    return app.tasks->current_progress();
}

// The running task's label and fraction, read again every frame.
toolkit::widgets::ProgressSource task_progress_source(TaskLane lane) {
    // The function captures only the lane and looks the state up through its argument on each
    // call, so it holds no pointer to an AppState that could go stale. A state of another type, or
    // a lane without a task, gives nothing.
    return std::make_shared<const std::function<std::optional<std::pair<std::string, float>>(toolkit::GlobalState*)>>(
        [lane](toolkit::GlobalState* state) -> std::optional<std::pair<std::string, float>> {
            const auto* app = dynamic_cast<const AppState*>(state);
            if (!app) return std::nullopt;
            const std::optional<document::TaskProgress> progress = lane_progress(*app, lane);
            if (!progress) return std::nullopt;
            return std::pair{progress->status, progress->fraction};
        });
}

// Sent to the root of the task form's layer when the task has ended: its
// delivery rebuilds the whole layer, so the tool's block comes back.
struct TaskEnded final : toolkit::Message {
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<TaskEnded>(); }
};

// Watches the task service every frame while the task form is shown. A
// task ends on the worker's side without any message, so nothing else
// would rebuild the layer.
class TaskEndWatch final : public toolkit::Widget {
public:
    explicit TaskEndWatch(TaskLane lane) : lane_(lane) {}
    // Copying also copies reported_, so a clone of a watch that has already reported stays silent
    // instead of sending a second message.
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<TaskEndWatch>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override {
        toolkit::ElementSettings s;
        s.tick.kind = toolkit::TickSchedule::Kind::EveryFrame;
        s.feedback = false;
        return s;
    }
    void tick(toolkit::EventContext& ctx, double) override {
        const auto* app = dynamic_cast<const AppState*>(&ctx.state());
        // Nothing happens while the lane still shows progress. Once it has none, the flag is set
        // before the message goes out, so later ticks return here and the rebuild is asked for
        // once, not on each frame until this widget is replaced.
        if (reported_ || !app || lane_progress(*app, lane_)) return;
        reported_ = true;
        // The layer key with an empty path addresses the root; this widget's own address would
        // name only the watch, not the layer that has to be rebuilt.
        const toolkit::ElementAddress layer_root{ctx.address().layer_key, {}};
        ctx.apply_effects(toolkit::widgets::emit_message(layer_root, std::make_unique<TaskEnded>()));
    }

private:
    TaskLane lane_;
    bool reported_ = false;
};

// Looks for at least one hidden triangle and stops at the first piece that has some. An object
// without a target, or a target without pieces, counts as having none.
bool target_has_hidden_triangles(const document::Object& object) {
    if (!object.target) return false;
    const auto* pieces = object.target->pieces();
    if (!pieces) return false;
    for (const auto& piece : *pieces) {
        if (piece.triangle_hidden_count != 0) return true;
    }
    return false;
}

// The layers the pack stage's Island Edit buttons open.
toolkit::Effects open_layer(toolkit::LayerDesc layer) { return toolkit::Effects::push_layer(layer); }

// The stage decides what packing means. In Unwrap the button posts the action at once and the list
// ends with it; in the other stages it opens a layer with the texture set's pack settings, and the
// arranging actions follow.
std::vector<Element> island_actions(const AppState& app, Stage stage) {
    const auto label = [&app](PanelText text) { return translated(app, text); };
    std::vector<Element> buttons;
    buttons.push_back(action_button(label(kUnwrap), "action::unwrap", post(actions::UnwrapSelectedIslands{})));
    if (stage == Stage::Unwrap) {
        buttons.push_back(action_button(label(kPack), "action::pack", post(actions::PackSelectedIslands{})));
        return buttons;
    }
    const document::Object* object = active_object(app);
    // A texture set index can be absent or lie past the list, for example 2 with 2 sets. The Pack
    // button is then left out, and the later buttons still appear. A non-null object also means
    // that active_object holds a value, which the call below dereferences.
    if (object && object->texture_set_index && *object->texture_set_index < app.model.texture_sets.size()) {
        const std::uint64_t set = *object->texture_set_index;
        buttons.push_back(action_button(label(kPack), "action::pack",
                                        open_layer(pack_islands_layer(*app.model.active_object, set,
                                                                      app.model.texture_sets[set].pack_settings))));
    }
    buttons.push_back(action_button(label(kAutoAlign), "action::align", open_layer(align_islands_layer())));
    buttons.push_back(action_button(label(kDistribute), "action::distribute", post(actions::StartUvDistribute{})));
    buttons.push_back(action_button(label(kMakeGrid), "action::makegrid", post(actions::MakeGrid{})));
    buttons.push_back(action_button(label(kOverlap), "action::overlap", post(actions::OverlapUvIslands{})));
    return buttons;
}

// The actions bar (when there are buttons) above the selection panel.
Element actions_above_selection(const AppState& app, std::vector<Element> buttons, ElementKind kind) {
    Element column = unit_column();
    if (std::optional<Element> bar = actions_bar(std::move(buttons))) column.children.push_back(std::move(*bar));
    column.children.push_back(selection_panel(app, kind));
    return column;
}

// ---- The block table --------------------------------------------------------

using BlockBuilder = std::optional<Element> (*)(const AppState&);

// Blocks are keyed by the tool the stage's factory builds for the chosen
// kind; an entry without a stage matches every stage, one with a mode
// matches only that element edit mode. Kind 2 of the bake set builds the
// cage relax brush that kind 6 builds, so both show its block.
struct BlockEntry {
    std::optional<Stage> stage;
    tools::ToolImpl tool = tools::ToolImpl::Pencil;
    std::optional<std::uint16_t> mode;
    BlockBuilder build = nullptr;
};

std::optional<Element> suggestions_block(const AppState&) { return Element(std::make_unique<SuggestionsPanel>()); }

// The tools whose blocks this build has. Brushes and the remaining
// retopology build tools join with their tools.
std::optional<Element> vertex_edit(const AppState& app) { return vertex_edit_block(app); }
std::optional<Element> edge_edit(const AppState& app) { return edge_edit_block(app); }
std::optional<Element> face_edit(const AppState& app) { return face_edit_block(app); }

// The block functions behind these wrappers return a plain Element, and a pointer to such a
// function does not convert to BlockBuilder. Each wrapper changes only the return type, so the
// table can hold it beside builders that may return nothing.
std::optional<Element> brush_options(const AppState& app) { return brush_options_block(app); }
std::optional<Element> cage_relax_brush(const AppState& app) { return cage_relax_brush_block(app); }

using tools::ToolImpl;
// The table is searched from the top and the first match wins, so a general row placed before a
// narrower one for the same tool would hide it. A new tool shows options once it has a row here.
constexpr auto kBlocks = std::to_array<BlockEntry>({
    {std::nullopt, ToolImpl::Pencil, std::nullopt, suggestions_block},
    {std::nullopt, ToolImpl::SeamPencil, std::nullopt, suggestions_block},
    {std::nullopt, ToolImpl::StrokeMarkingPencil, std::nullopt, suggestions_block},
    {Stage::Retopology, ToolImpl::PolyFill, std::nullopt, poly_fill_block},
    {std::nullopt, ToolImpl::Tweak, std::nullopt, tweak_block},
    {std::nullopt, ToolImpl::VisibilityLasso, std::nullopt, visibility_block},
    {std::nullopt, ToolImpl::ElementEdit, tools::kEditIsland, island_edit_block},
    {Stage::Unwrap, ToolImpl::ElementEdit, tools::kEditUvVertex, uv_vertex_edit_block},
    {Stage::Pack, ToolImpl::ElementEdit, tools::kEditUvVertexInUvSpace, uv_vertex_edit_block},
    {Stage::Pack, ToolImpl::IslandDistribution, std::nullopt, uv_distribute_block},
    {Stage::Retopology, ToolImpl::PolyBuild, std::nullopt, poly_build_block},
    {Stage::Retopology, ToolImpl::ElementEdit, tools::kEditVertex, vertex_edit},
    {Stage::Retopology, ToolImpl::ElementEdit, tools::kEditEdge, edge_edit},
    {Stage::Retopology, ToolImpl::ElementEdit, tools::kEditFace, face_edit},
    {Stage::Retopology, ToolImpl::SymmetryOrigin, std::nullopt, symmetry_origin_block},
    {Stage::Retopology, ToolImpl::ClonePlacement, std::nullopt, mesh_clone_block},
    {Stage::Pack, ToolImpl::PackingAreaTransform, std::nullopt, packing_area_block},
    {Stage::Pack, ToolImpl::UvTransform, std::nullopt, uv_transform_block},
    {std::nullopt, ToolImpl::MoveBrush, std::nullopt, brush_options},
    {std::nullopt, ToolImpl::RelaxBrush, std::nullopt, brush_options},
    {Stage::Bake, ToolImpl::BakeOffsetDrag, std::nullopt, brush_options},
    {Stage::Bake, ToolImpl::CageRelax, std::nullopt, cage_relax_brush},
    {Stage::Retopology, ToolImpl::PolyContour, std::nullopt, poly_contour_block},
    {Stage::Retopology, ToolImpl::PolyExtend, std::nullopt, poly_extend_block},
    {Stage::Retopology, ToolImpl::PolyLoop, std::nullopt, poly_loop_block},
});

std::optional<Element> active_tool_block(const AppState& app) {
    // The tool is resolved in two steps: the saved selection and the active stage give a choice,
    // and the choice gives the implementation and mode that rows are matched on. A row's stage is
    // compared with the active stage, not with choice.stage.
    const tools::ToolChoice choice = tools::choose_tool(app.tool_selection, chrome::active_stage_byte(app), false);
    const Stage stage = chrome::active_stage(app);
    const tools::ToolEntry tool = tools::tool_entry(choice.stage, choice.tool);
    for (const BlockEntry& entry : kBlocks) {
        if (entry.tool != tool.impl || (entry.mode && *entry.mode != tool.mode)) continue;
        // A stage mismatch only moves on to the next row: in Pack, a row bound to Retopology is
        // passed over and the search continues. After a match the builder's answer is final, even
        // when it is empty.
        if (!entry.stage || *entry.stage == stage) return entry.build(app);
    }
    return std::nullopt;
}

}  // namespace

const document::Object* active_object(const AppState& app) { return document::active_object(app.model); }

bool task_running(const AppState& app) {
    return app.import_tasks.busy() || (app.tasks && app.tasks->current_progress().has_value());
}

std::uint64_t selected_island_count(const AppState& app) {
    std::uint64_t count = 0;
    // Sums over the editing objects, so the count can span several of them. Flags {1, 0, 1} on one
    // object and {0, 1} on another give 3; an index past the object list is skipped.
    for (const std::uint64_t index : view::editing_object_indices(app.model, true)) {
        if (index >= app.model.objects.size()) continue;
        for (const std::uint8_t flag : app.model.objects[index].editmesh.source_mesh.fdata.islands) {
            if (flag != 0) ++count;
        }
    }
    return count;
}

// The title is read from the given progress once, at build time, while status and fraction come
// live through task_progress_source. The ids differ by lane because both forms can stand in one
// column at the same time.
Element lane_form(const AppState& app, TaskLane lane, const document::TaskProgress& progress) {
    // The row spans the form, so that Cancel sits at its end.
    Element title_row = unit_row();
    title_row.expand[0] = true;
    Element title = text_label(progress.title);
    title.expand[0] = true;
    title.expand[1] = true;
    title_row.children.push_back(std::move(title));
    toolkit::MessagePtr cancel_message;
    if (lane == TaskLane::Import) {
        cancel_message = std::make_unique<actions::CancelImportTask>();
    } else {
        cancel_message = std::make_unique<actions::CancelTask>();
    }
    Element cancel = Button::make(translated(app, kCancel), toolkit::Effects::message(std::move(cancel_message)));
    cancel.expand[0] = false;
    title_row.children.push_back(std::move(cancel).with_id(lane == TaskLane::Import ? "import_cancel" : kCancel.english));

    constexpr toolkit::Length kProgressWidth = 320 * toolkit::kPixel;
    Element live(std::make_unique<toolkit::widgets::ProgressView>(task_progress_source(lane), kProgressWidth));
    live.with_id(lane == TaskLane::Import ? "import_task" : "task");
    at_least(live, 320, 0);

    Element content = unit_column();
    content.with_id(lane == TaskLane::Import ? "import_task_content" : "task_content");
    content.children.push_back(std::move(title_row));
    content.children.push_back(separator());
    content.children.push_back(std::move(live));
    content.children.push_back(Element(std::make_unique<TaskEndWatch>(lane)));
    Element frame = main_control_panel_frame(std::move(content));
    add_panel_outline(frame);
    return frame;
}

// One form per running lane, the import's first.
std::optional<Element> task_form(const AppState& app) {
    std::vector<Element> forms;
    for (const TaskLane lane : {TaskLane::Import, TaskLane::Document}) {
        if (auto progress = lane_progress(app, lane)) forms.push_back(lane_form(app, lane, *progress));
    }
    if (forms.empty()) return std::nullopt;
    if (forms.size() == 1) return std::move(forms.front());
    Element column = unit_column();
    for (Element& form : forms) column.children.push_back(std::move(form));
    return column;
}

std::optional<Element> tweak_block(const AppState& app) {
    const Stage stage = chrome::active_stage(app);
    // The table's Tweak row names no stage, so the limit to Unwrap and Pack is made here;
    // elsewhere the tool has no block.
    if (stage != Stage::Unwrap && stage != Stage::Pack) return std::nullopt;
    constexpr PanelText kElements[] = {kVertex, kIsland};
    const SettingChoice setting{app.tool_settings.uv_transform_element, "tool_settings.uv_transform_element", 1};
    Element affect = captioned_control(translated(app, kAffect), setting_option_list(app, setting, kElements));
    affect.with_id(kAffect.english);
    at_least(affect, 320, 0);
    return centred_row(main_control_panel_frame(std::move(affect)));
}

std::optional<Element> visibility_block(const AppState& app) {
    const document::Object* object = active_object(app);
    if (!object) return std::nullopt;
    // Hidden faces show as a gap between two counts: 90 visible of 100 shows the block. With all
    // 100 visible, the block still appears if the target has a hidden triangle.
    const bool faces_hidden = object->stats.visible_faces != object->stats.faces;
    if (!faces_hidden && !target_has_hidden_triangles(*object)) return std::nullopt;
    const std::uint64_t index = *app.model.active_object;
    Element show_all = Button::make(translated(app, kShowAll), post(actions::ShowAllPartialVisibility{{index}}));
    Element invert = Button::make(translated(app, kInvertVisibility), post(actions::InvertPartialVisibility{{index}}));
    Element row = unit_row();
    row.children.push_back(std::move(at_least(show_all, 160, 0).with_id(kShowAll.english)));
    row.children.push_back(std::move(at_least(invert, 160, 0).with_id(kInvertVisibility.english)));
    return main_control_panel_frame(std::move(row));
}

std::optional<Element> island_edit_block(const AppState& app) {
    std::vector<Element> buttons;
    // With no island selected there is nothing to act on, so the bar is left out and the selection
    // panel stands alone.
    if (selected_island_count(app) > 0) buttons = island_actions(app, chrome::active_stage(app));
    return actions_above_selection(app, std::move(buttons), ElementKind::Islands);
}

std::optional<Element> uv_vertex_edit_block(const AppState& app) {
    std::vector<Element> buttons;
    // Unlike the island block, this one asks only for an active object and does not look at the
    // selected count. The index is copied into each message when the block is built.
    if (const std::optional<std::uint64_t> index = app.model.active_object) {
        buttons.push_back(
            action_button(translated(app, kRelax), "action::vertex_relax", post(actions::RelaxUvVertices{{*index}})));
        buttons.push_back(
            action_button(translated(app, kSnap), "action::vertex_snap", post(actions::SnapUvVertices{{*index}})));
        buttons.push_back(action_button(translated(app, kCollapse), "action::vertex_collapse",
                                        post(actions::CollapseUvVertices{{*index}})));
    }
    return actions_above_selection(app, std::move(buttons), ElementKind::UvVertices);
}

std::optional<Element> build_main_control_panel(const AppState& app) {
    std::optional<Element> shown = task_form(app);
    // The tool table is consulted only when no task form exists. When the form and the tool both
    // give nothing, the function returns before adding the spacer, so no empty strip is left.
    if (!shown) shown = active_tool_block(app);
    if (!shown) return std::nullopt;
    Element column = unit_column();
    column.children.push_back(std::move(*shown));
    Element below = spacer(false, false);
    column.children.push_back(std::move(at_least(below, 0, 10)));
    return column;
}

}  // namespace tv::panels::control
