/*
 * Turns pointer events into selection changes on the editing objects, for one element kind fixed
 * at construction. The press opens the undoable step, copies the selection bytes as they were,
 * picks the operation and runs it once; later moves run it again at the new pointer position. A
 * lasso just collects points until the release, which selects what lies inside. The release then
 * compares the selection with the copy and hands over the recorder if something changed, or
 * nothing. Drawing reads the same press state to show the operation that is really running.
 */
#include "tools/internal/element_edit_tool.h"

#include "document/update/camera_math.h"
#include "tools/brush_cursor.h"
#include "tools/edit_steps.h"
#include "tools/hover_display.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

// The last return is for a value outside the enumerators; it falls back to vertices, as
// make_selection_kind does.
ToolOptionSlot mode_option_of(ElementKind kind) {
    switch (kind) {
        case ElementKind::Vertex: return ToolOptionSlot::VertexSelectionMode;
        case ElementKind::Edge: return ToolOptionSlot::EdgeSelectionMode;
        case ElementKind::Face: return ToolOptionSlot::FaceSelectionMode;
        case ElementKind::Island: return ToolOptionSlot::IslandSelectionMode;
        case ElementKind::UvVertex: return ToolOptionSlot::UvVertexSelectionMode;
    }
    return ToolOptionSlot::VertexSelectionMode;
}

// Goes through set_selected, so an object with at least one element gets its change marks even if
// nothing in it was selected.
void clear_selection(const SelectionKind& kind, document::Object& object) {
    const std::size_t n = kind.count(object);
    for (Element e = 0; e < n; ++e) kind.set_selected(object, e, false);
}

}  // namespace

// The 0 is the fallback for an option that has no value. A number matching none of the operations
// named in apply_selection_op lands in its default branch, which selects the hovered element.
SelectionOp selection_op_option(const ToolContext& context, ElementKind kind) {
    return static_cast<SelectionOp>(option_or<std::uint8_t>(context, mode_option_of(kind), 0));
}

// The high byte of mode_word is the kind and the low byte the UV flag: 0x0201 gives kind 2 and
// flag 1. The clamp to 4 keeps the index into the five selection_modes in range, so 0x0700 becomes
// kind 4. Members are initialised in the order the class declares them, so kind_ and uv_flag_ must
// be declared before the members that read them.
ElementEditTool::ElementEditTool(std::uint16_t mode_word, const std::array<std::uint8_t, 5>& selection_modes)
    : kind_(static_cast<ElementKind>(std::min<unsigned>(mode_word >> 8, 4))),
      uv_flag_(static_cast<std::uint8_t>(mode_word & 0xFFu)),
      brush_shown_(static_cast<SelectionOp>(selection_modes[static_cast<std::size_t>(kind_)]) == SelectionOp::Brush),
      selection_(make_selection_kind(kind_, uv_flag_)) {}

ToolResponse ElementEditTool::handle_pointer(ToolContext& context, document::Model& model,
                                             const PointerEvent& event) {
    // The order matters here: the lasso needs press_ before it is reset, and the comparison needs
    // before_ before it is cleared. The recorder is moved out in both cases, so an unchanged
    // selection drops its step and the next press starts with none held.
    if (event.phase >= kPhaseReleased) {
        if (press_.op == SelectionOp::Lasso) select_inside_lasso(context, model);
        press_ = {};
        const bool changed = selection_changed(model, context.viewport_kind);
        before_.clear();
        auto recorder = std::move(recorder_);
        return ToolResponse::finish(changed ? std::move(recorder) : nullptr);
    }
    if (event.phase == 2) return ToolResponse::go_on();
    // Idle means that no press has set an operation yet, so this event is treated as the press.
    if (press_.op == SelectionOp::Idle) return press(context, model, event);
    run_step(context, model);
    return ToolResponse::go_on();
}

ToolResponse ElementEditTool::press(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const auto set = editing_object_indices(model, context.viewport_kind);
    if (set.empty()) return ToolResponse::finish();
    // Without a stored "before" copy the change could not be undone: leave
    // the selection alone.
    if (!begin_selection_step(context, model, "Selection Change", recorder_)) return ToolResponse::finish(std::move(recorder_));
    // A copy left from an earlier press without a release is kept: it belongs to the step still
    // held in recorder_, and the comparison must reach back equally far.
    if (before_.empty()) {
        for (const std::uint64_t index : set) before_.push_back(selection_bytes(model.objects[index]));
    }
    // Assigning a whole new press also empties the lasso and the visited lists of the press
    // before.
    press_ = {.op = selection_op_option(context, kind_)};
    const bool extend =
        option_or<bool>(context, ToolOptionSlot::SelectionAccumulate, false) || (event.modifiers & kModifierShift) != 0;
    if (!extend) {
        for (const std::uint64_t index : set) clear_selection(*selection_, model.objects[index]);
    }
    // One visited list per object, in set order, because run_step passes the position in the set
    // as the index.
    if (press_.op == SelectionOp::Connected) {
        for (const std::uint64_t index : set) press_.visited.emplace_back(selection_->count(model.objects[index]), 0);
    }
    // Loop and Ring need an element to start from. A press over empty space becomes a lasso and
    // stays one until the release.
    if (press_.op == SelectionOp::Loop || press_.op == SelectionOp::Ring) {
        bool any = false;
        for (const std::uint64_t index : set) any = any || selection_->hover(model, index, context).has_value();
        if (!any) press_.op = SelectionOp::Lasso;
    }
    run_step(context, model);
    return ToolResponse::go_on();
}

// Whether any object of the editing set holds another selection than at the
// press (a set that changed on the way counts as a change).
bool ElementEditTool::selection_changed(const document::Model& model, std::uint8_t viewport_kind) const {
    // The size test also keeps before_[i] in range below.
    const auto set = editing_object_indices(model, viewport_kind);
    if (set.size() != before_.size()) return true;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (!same_selection(selection_bytes(model.objects[set[i]]), before_[i])) return true;
    }
    return false;
}

void ElementEditTool::run_step(ToolContext& context, document::Model& model) {
    const auto set = editing_object_indices(model, context.viewport_kind);
    for (std::size_t i = 0; i < set.size(); ++i) apply_selection_op(*selection_, press_, model, set[i], i, context);
}

// Every element of the set whose projection lies inside the lasso; what is
// hidden behind the surface or mirrored counts as well.
void ElementEditTool::select_inside_lasso(const ToolContext& context, document::Model& model) {
    // Fewer than three points enclose no area, and without a view there is no camera to project
    // with.
    if (press_.lasso.size() < 3 || !context.view) return;
    const view::ViewKey& key = context.view->key;
    if (key.width < 1 || key.height < 1) return;
    const auto w = static_cast<std::int32_t>(key.width), h = static_cast<std::int32_t>(key.height);
    const document::Mat4 vp = document::view_projection(key.camera, w, h);
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        document::Object& object = model.objects[index];
        const std::size_t n = selection_->count(object);
        for (Element e = 0; e < n; ++e) {
            const auto p = selection_->position(object, e, context.viewport_kind);
            if (!p) continue;
            const document::PixelPoint pixel = document::project_to_pixel_clamped(*p, w, h, vp);
            // Elements outside keep their state, so a lasso with Shift adds to the selection.
            if (point_in_lasso(press_.lasso, {pixel.x, pixel.y})) selection_->set_selected(object, e, true);
        }
    }
}

bool ElementEditTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                           const document::Model& model) {
    // During a drag the operation comes from the press, since a Loop or Ring may have become a
    // lasso; while hovering it comes from the option.
    const bool running = phase == 1;
    if (running && press_.op == SelectionOp::Idle) return false;
    const SelectionOp op = running ? press_.op : selection_op_option(context, kind_);
    // The renderer draws the brush falloff where the cursor record says.
    if (op == SelectionOp::Brush) {
        (void)draw_brush_cursor(context, model);
        return true;
    }
    // No brush in the other operations: a ring left by an earlier brush
    // hover would stay on the surface.
    hide_brush_cursor(context);
    if (op == SelectionOp::Lasso) {
        if (press_.lasso.size() >= 2) {
            draw.push_screen_shape(press_.lasso, 2, 0, context.draw_style().create, true, false);
        }
        return true;
    }
    const std::uint32_t colour = viewport_accent_colour(context.viewport_kind);
    // The renderer tints the hovered island itself, from the hover record.
    HoverDisplay* islands = kind_ == ElementKind::Island ? context.services.hover_display : nullptr;
    // Cleared before the loop, so that a pointer that has left the islands leaves no tint behind.
    if (islands != nullptr) islands->clear_hovered_island(context.viewport);
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        if (const auto e = selection_->hover(model, index, context)) {
            selection_->draw_hover(model.objects[index], *e, draw, colour);
            if (islands != nullptr) {
                islands->offer_hovered_island(context.viewport, {index, static_cast<std::uint16_t>(*e)});
            }
        }
    }
    return true;
}

// Flags are switched on and none is switched off, so what the caller had shown stays shown. The
// brush flag follows the modes given at construction, not the current option.
DisplayFlags ElementEditTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    switch (kind_) {
        case ElementKind::Vertex: flags[9] = true; break;
        case ElementKind::Edge: flags[10] = true; break;
        case ElementKind::Face: flags[11] = true; break;
        case ElementKind::Island: flags[12] = flags[15] = true; break;
        case ElementKind::UvVertex: flags[13] = true; break;
    }
    if (brush_shown_) flags[4] = true;
    return flags;
}

}  // namespace tv::tools
