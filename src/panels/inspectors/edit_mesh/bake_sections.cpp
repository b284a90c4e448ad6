// The sections of the bake stage: the bake buttons, the bake domains and
// their occlusion quality, the texture set, the bake cage and the sharp
// edges.

#include <numeric>

#include "actions/cage_offset_drag.h"
#include "panels/blocks/buttons.h"
#include "panels/blocks/rows.h"
#include "panels/editors/keypad_editors.h"
#include "panels/editors/value_slider.h"
#include "panels/inspectors/edit_mesh/sections.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels::edit_mesh {

namespace {

namespace w = toolkit::widgets;

// The cage offsets the slider moves between.
constexpr float kCageOffsetLimit = 10.0f;

float mean_of(const std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

// `value` labelled `label`, a separator and the row of `buttons`.
Element value_and_actions(std::string_view label, Element value, std::vector<Element> buttons, std::string_view id) {
    std::vector<Element> rows;
    rows.push_back(labelled(label, std::move(value)));
    rows.push_back(separator());
    rows.push_back(button_row(std::move(buttons)));
    return rows_column(std::move(rows), id);
}

Element bake_actions(const ActiveObject& active, std::uint64_t texture_set) {
    std::vector<Element> buttons;
    buttons.push_back(icon_button("Bake Object", "glyph::bake_object", post(actions::BakeObject{{active.index}})));
    buttons.push_back(
        icon_button("Bake Texture Set", "glyph::bake_texture", post(actions::BakeTextureSet{{texture_set}})));
    buttons.push_back(icon_button("Bake Scene", "glyph::bake_scene", post(actions::BakeAllTextureSets{})));
    return button_row(std::move(buttons), "bake_actions");
}

Element occlusion_domain(const document::BakeSettings& bake) {
    using Denoise = document::OcclusionDenoise;
    Element toggle = property_switch(bake.bake_occlusion, "bake_settings.bake_occlusion");
    if (!bake.bake_occlusion.value) return section("Occlusion", std::move(toggle), std::nullopt);
    std::vector<Element> rows;
    rows.push_back(
        labelled("Samples", count_field(bake.occlusion_samples, "bake_settings.occlusion_samples", 1, 1024)));
    rows.push_back(labelled(
        "Denoise",
        property_options<Denoise>(bake.occlusion_denoise, "bake_settings.occlusion_denoise",
                                  {{"Off", Denoise::Off}, {"Fast", Denoise::Fast}, {"Quality", Denoise::Quality}})));
    return section("Occlusion", std::move(toggle), rows_column(std::move(rows)));
}

// "Offset" shows the mean of the object's cage offsets. A drag moves every
// offset by how far the slider moved from where the drag began: while a
// drag runs the offsets in the document already carry its change, so the
// slider is measured from the mean of the offsets from before the drag.
Element cage(const ActiveObject& active) {
    const float shown = mean_of(active.object->editmesh.source_mesh.vdata.cage_offsets);
    const float start = actions::cage_offset_drag_start_mean(active.index).value_or(shown);
    w::ValueSettings settings = cage_offset_settings(active.index, shown, start);
    settings.record.minimum.fixed = -kCageOffsetLimit;
    settings.record.maximum.fixed = kCageOffsetLimit;
    Element slider(std::make_unique<w::NumericSlider>(std::move(settings)));
    slider.with_id("cage_offset");

    std::vector<Element> buttons;
    buttons.push_back(
        icon_button("Reset", "glyph::cage_reset", post(actions::SetAllCageOffsets{{active.index, 0.0f}})));
    buttons.push_back(icon_button("Smooth", "glyph::cage_smooth", post(actions::SmoothCageOffsets{{active.index}})));
    return section("Cage", std::nullopt,
                   value_and_actions("Offset", std::move(slider), std::move(buttons), "bake_cage"));
}

Element sharp_edges(const ActiveObject& active, const document::BakeSettings& bake) {
    PropertyDescriptor<float> descriptor;
    descriptor.key = "bake_settings.sharp_edge_theshold";
    descriptor.minimum = 0.0f;
    descriptor.maximum = 1.0f;
    descriptor.cell = {bake.sharp_edge_threshold.id(), bake.sharp_edge_threshold.value};
    Element slider(std::make_unique<ValueSlider>(AppBinding<float>{std::move(descriptor)}));
    slider.with_id("bake_settings.sharp_edge_theshold");

    const std::uint64_t object = active.index;
    std::vector<Element> buttons;
    buttons.push_back(icon_button("Set All Sharp", "glyph::edge_sharp", post(actions::SetAllSharpEdges{{object, 1}})));
    buttons.push_back(
        icon_button("Set All Smooth", "glyph::edge_smooth", post(actions::SetAllSharpEdges{{object, 0}})));
    buttons.push_back(
        icon_button("Set By Threshold", "glyph::edge_threshold", post(actions::SetSharpByThreshold{{object}})));
    return section("Sharp Edges", std::nullopt,
                   value_and_actions("Threshold", std::move(slider), std::move(buttons), "bake_sharp"));
}

}  // namespace

std::vector<Section> bake_sections(const appstate::AppState& app) {
    std::vector<Section> out;
    const std::optional<ActiveObject> active = active_object(app);
    if (!active) return out;
    const std::optional<ActiveTextureSet> set = active_texture_set(app);
    if (const auto& index = active->object->texture_set_index) out.push_back(bake_actions(*active, *index));
    if (set) {
        const document::BakeSettings& bake = set->set->bake_settings;
        out.push_back(section("Color", property_switch(bake.bake_color, "bake_settings.bake_color"), std::nullopt));
        out.push_back(section("Normal", property_switch(bake.bake_normal, "bake_settings.bake_normal"), std::nullopt));
        out.push_back(occlusion_domain(bake));
    }
    out.push_back(build_texture_set_section(app));
    out.push_back(cage(*active));
    if (set) out.push_back(sharp_edges(*active, set->set->bake_settings));
    return out;
}

}  // namespace tv::panels::edit_mesh
