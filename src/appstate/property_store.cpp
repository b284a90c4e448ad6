/*
 * Writes an edited value, which arrives as an identity and a std::any, into the cell that carries
 * that identity. The public functions each cover one group of settings and pass the pair to an
 * overload of store, or to the settings record through its variant. A value of the wrong type or
 * an unknown identity changes nothing and gives false, so a caller can try one group after
 * another.
 */
#include "appstate/internal/property_store.h"

#include <variant>

namespace tv::appstate::internal {
namespace {

template <class T>
bool store(document::Property<T>& property, std::uint64_t id, const std::any& value) {
    // any_cast on a pointer gives null unless the held type is exactly T. Nothing is converted: an
    // int 5 does not reach a std::uint32_t cell.
    const T* typed = std::any_cast<T>(&value);
    return typed != nullptr && property.set_if_id(id, *typed);
}

template <class T>
bool store(base::PropertyCell<T>& cell, std::uint64_t id, const std::any& value) {
    const T* typed = std::any_cast<T>(&value);
    // An equal value counts as no change: storing 0.5 in a cell that holds 0.5 gives false, the
    // same result as an unknown id.
    if (typed == nullptr || cell.id != id || cell.value == *typed) return false;
    cell.value = *typed;
    return true;
}

template <class... Cells>
bool store_any(std::uint64_t id, const std::any& value, Cells&... cells) {
    // The fold stops at the first cell that takes the value. Cells may differ in type, as overload
    // resolution picks a store for each.
    return (store(cells, id, value) || ...);
}

// A settings value arrives as the cell's own type; the settings record
// takes it as its typed variant.
template <std::size_t I = 0>
std::optional<settings::SettingValue> setting_value(const std::any& value) {
    // Ends the recursion: the index is past the last alternative, so the value has none of the
    // variant's types.
    if constexpr (I == std::variant_size_v<settings::SettingValue>) {
        return std::nullopt;
    } else {
        using T = std::variant_alternative_t<I, settings::SettingValue>;
        if (const T* typed = std::any_cast<T>(&value)) return settings::SettingValue(*typed);
        return setting_value<I + 1>(value);
    }
}

}  // namespace

bool store_settings(settings::Settings& settings, std::uint64_t id, const std::any& value) {
    std::optional<settings::SettingValue> typed = setting_value(value);
    return typed && settings::apply_setting(settings, id, *typed);
}

bool store_tool_settings(ToolSettings& tools, std::uint64_t id, const std::any& value) {
    bool changed = false;
    // The visitor cannot stop early, so the test of changed skips store for the fields after the
    // one that took the value.
    for_each_field(tools, [&](auto& cell) { changed = changed || store(cell, id, value); });
    return changed;
}

bool store_model(document::Model& model, std::uint64_t id, const std::any& value) {
    document::ViewportSettings& v = model.viewport_layout.settings;
    document::ExportConfiguration& e = model.export_configuration;
    // Only the fields listed here can be reached by id; a new one needs an entry.
    return store_any(id, value, v.rt_editmesh_geometry_opacity, v.rt_editmesh_wire_thickness,
                     v.rt_target_show_vertex_colors, v.uv_island_id_color_pattern, v.uv_island_orientation_triangles,
                     v.uv3d_editmesh_lighting, v.target_surface_contrast, v.bake_display_mode,
                     v.bake_mesh_target_display_mode, v.bake_wireframe_opacity, e.export_source, e.object_grouping,
                     e.apply_symmetry, e.topology_processing, e.texture_set_output, e.file_output, e.scene_format,
                     e.texture_format);
}

bool store_editmesh_settings(document::EditmeshSettings& s, std::uint64_t id, const std::any& value) {
    return store_any(id, value, s.rt_occlusion_mode, s.rt_depth_threshold, s.rt_subdiv_enabled, s.rt_subdiv_count,
                     s.rt_subdiv_scheme, s.rt_subdiv_target_snap, s.uv_rectangular_grids);
}

bool store_snap_settings(document::SnapSettings& s, std::uint64_t id, const std::any& value) {
    return store_any(id, value, s.rt_target, s.rt_symmetry, s.rt_target_geometry, s.uv2d_grid, s.uv2d_pixel,
                     s.uv2d_pixel_mode);
}

bool store_bake_settings(document::BakeSettings& s, std::uint64_t id, const std::any& value) {
    return store_any(id, value, s.bake_normal, s.bake_color, s.bake_occlusion, s.occlusion_samples, s.occlusion_denoise,
                     s.sharp_edge_threshold);
}

bool store_import_options(formatio::ImportOptions& o, std::uint64_t id, const std::any& value) {
    // The toggles all hold a bool, so one cast before the loop serves them all.
    const bool* typed = std::any_cast<bool>(&value);
    if (typed == nullptr) return false;
    for (formatio::ImportToggle* toggle :
         {&o.as_edit_mesh, &o.new_document, &o.merge, &o.strip_uvs, &o.normalize_scale}) {
        if (toggle->id == id && toggle->value != *typed) {
            toggle->value = *typed;
            return true;
        }
    }
    return false;
}

}  // namespace tv::appstate::internal
