/*
 * Supplies the starting values of the tool settings, each wrapped in a cell with its own new
 * identity. Those identities are how store_tool_settings later finds the cell to change.
 */
#include "appstate/tool_settings.h"

namespace tv::appstate {

// Each call makes new identities, so an id taken from an earlier ToolSettings does not address the
// cells of a later one. The cell type written at each field is also the exact type an edit must
// carry: the 5 of polyextend_custom_count is stored as std::uint32_t, and an edit holding an int
// is refused. A new field needs a line here and one in for_each_field, or edits by id will not
// reach it.
ToolSettings ToolSettings::defaults() {
    // Designated initialisers keep the draw order of the identities the
    // order of the fields.
    return ToolSettings{
        .brush_radius = PropertyCell<float>::fresh(0.2F),
        .brush_strength = PropertyCell<float>::fresh(0.5F),
        .seam_inference_threshold = PropertyCell<float>::fresh(0.8F),
        .polyextend_custom_count = PropertyCell<std::uint32_t>::fresh(5),
        .polycontour_vertex_count = PropertyCell<std::uint32_t>::fresh(12),
        .choice_6 = PropertyCell<std::uint8_t>::fresh(0),
        .face_selection_mode = PropertyCell<std::uint8_t>::fresh(0),
        .edge_selection_mode = PropertyCell<std::uint8_t>::fresh(0),
        .vertex_selection_mode = PropertyCell<std::uint8_t>::fresh(0),
        .island_selection_mode = PropertyCell<std::uint8_t>::fresh(0),
        .uv_vertex_selection_mode = PropertyCell<std::uint8_t>::fresh(0),
        .polybuild_mode = PropertyCell<std::uint8_t>::fresh(2),
        .polyloop_mode = PropertyCell<std::uint8_t>::fresh(0),
        .uv_seam_cut_count = PropertyCell<std::uint8_t>::fresh(1),
        .polyextend_boundary_scope = PropertyCell<std::uint8_t>::fresh(1),
        .choice_16 = PropertyCell<std::uint8_t>::fresh(0),
        .brush_use_selection = PropertyCell<bool>::fresh(false),
        .choice_18 = PropertyCell<std::uint8_t>::fresh(0),
        .polybuild_topology = PropertyCell<std::uint8_t>::fresh(0),
        .polyextend_auto_subdiv = PropertyCell<bool>::fresh(true),
        .choice_21 = PropertyCell<std::uint8_t>::fresh(0),
        .selection_accumulate = PropertyCell<bool>::fresh(false),
        .uv_transform_element = PropertyCell<std::uint8_t>::fresh(1),
        .symm_transform_gizmo_mode = PropertyCell<std::uint8_t>::fresh(0),
        .symm_transform_use_precise = PropertyCell<bool>::fresh(false),
        .polybuild_merge_on_drop = PropertyCell<bool>::fresh(true),
    };
}

}  // namespace tv::appstate
