#pragma once

// The settings that tools and panels edit, each an editable value with a
// run-unique identity. The panels show a field under "tool_settings.<name>";
// the unnamed fields are used by tools without a label of their own.

#include <cstdint>

#include "base/property_cell.h"

namespace tv::appstate {

using base::PropertyCell;

struct ToolSettings {
    PropertyCell<float> brush_radius;
    PropertyCell<float> brush_strength;
    PropertyCell<float> seam_inference_threshold;  // sent with every seam inference request
    PropertyCell<std::uint32_t> polyextend_custom_count;
    PropertyCell<std::uint32_t> polycontour_vertex_count;
    PropertyCell<std::uint8_t> choice_6;
    PropertyCell<std::uint8_t> face_selection_mode;
    PropertyCell<std::uint8_t> edge_selection_mode;
    PropertyCell<std::uint8_t> vertex_selection_mode;
    PropertyCell<std::uint8_t> island_selection_mode;
    PropertyCell<std::uint8_t> uv_vertex_selection_mode;
    PropertyCell<std::uint8_t> polybuild_mode;
    PropertyCell<std::uint8_t> polyloop_mode;
    PropertyCell<std::uint8_t> uv_seam_cut_count;  // selects a value of every seam inference request
    PropertyCell<std::uint8_t> polyextend_boundary_scope;
    PropertyCell<std::uint8_t> choice_16;
    PropertyCell<bool> brush_use_selection;
    PropertyCell<std::uint8_t> choice_18;
    PropertyCell<std::uint8_t> polybuild_topology;
    PropertyCell<bool> polyextend_auto_subdiv;
    PropertyCell<std::uint8_t> choice_21;
    PropertyCell<bool> selection_accumulate;
    PropertyCell<std::uint8_t> uv_transform_element;
    PropertyCell<std::uint8_t> symm_transform_gizmo_mode;
    PropertyCell<bool> symm_transform_use_precise;
    PropertyCell<bool> polybuild_merge_on_drop;

    // The initial values, with fresh identities.
    static ToolSettings defaults();
};

// Calls f(cell) for every field, in declaration order.
template <class R, class F>
requires std::same_as<std::remove_const_t<R>, ToolSettings>
void for_each_field(R& s, F&& f) {
    f(s.brush_radius), f(s.brush_strength), f(s.seam_inference_threshold), f(s.polyextend_custom_count);
    f(s.polycontour_vertex_count), f(s.choice_6), f(s.face_selection_mode), f(s.edge_selection_mode);
    f(s.vertex_selection_mode), f(s.island_selection_mode), f(s.uv_vertex_selection_mode), f(s.polybuild_mode);
    f(s.polyloop_mode), f(s.uv_seam_cut_count), f(s.polyextend_boundary_scope), f(s.choice_16);
    f(s.brush_use_selection), f(s.choice_18), f(s.polybuild_topology), f(s.polyextend_auto_subdiv);
    f(s.choice_21), f(s.selection_accumulate), f(s.uv_transform_element), f(s.symm_transform_gizmo_mode);
    f(s.symm_transform_use_precise), f(s.polybuild_merge_on_drop);
}

}  // namespace tv::appstate
