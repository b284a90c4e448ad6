// The sections of the bake stage: the bake buttons, the bake domains and
// their occlusion quality, the texture set, the bake cage and the sharp
// edges.

#include <numeric>

#include "actions/cage_offset_drag.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/editors/internal/keypad_editors.h"
#include "panels/editors/internal/value_slider.h"
#include "panels/inspectors/edit_mesh/internal/sections.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels::edit_mesh {

namespace {

namespace w = toolkit::widgets;

// The cage offsets the slider moves between.
constexpr float kCageOffsetLimit = 10.0f;

// An object with no cage offsets shows 0 here, because dividing by a size of zero would give NaN.
// The float seed 0.0f keeps the running sum in float; an integer zero would truncate after each
// addition. Offsets 0.5, 1.0 and 1.5 sum to 3.0 and give 1.0.
float mean_of(const std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

// `value` labelled `label`, a separator and the row of `buttons`.
Element value_and_actions(const appstate::AppState& app, PanelText label, Element value, std::vector<Element> buttons,
                          std::string_view id) {
    std::vector<Element> rows;
    rows.push_back(labelled(app, label, std::move(value)));
    rows.push_back(separator());
    rows.push_back(button_row(std::move(buttons)));
    return rows_column(std::move(rows), id);
}

// The buttons widen in scope from the object to its texture set to all sets. The last message
// needs no index, so it stays the same whichever object is active.
Element bake_actions(const appstate::AppState& app, const ActiveObject& active, std::uint64_t texture_set) {
    std::vector<Element> buttons;
    buttons.push_back(
        icon_button(app, texts::kBakeObject, "glyph::bake_object", post(actions::BakeObject{{active.index}})));
    buttons.push_back(
        icon_button(app, texts::kBakeTextureSet, "glyph::bake_texture", post(actions::BakeTextureSet{{texture_set}})));
    buttons.push_back(icon_button(app, texts::kBakeScene, "glyph::bake_scene", post(actions::BakeAllTextureSets{})));
    return button_row(std::move(buttons), "bake_actions");
}

Element occlusion_domain(const appstate::AppState& app, const document::BakeSettings& bake) {
    using Denoise = document::OcclusionDenoise;
    Element toggle = property_switch(bake.bake_occlusion, "bake_settings.bake_occlusion");
    // The switch stays in the section while occlusion is off, so it can be turned on again; only
    // the quality rows go. Returning here also means `toggle` is moved from on one path only.
    if (!bake.bake_occlusion.value) return section(app, texts::kOcclusion, std::move(toggle), std::nullopt);
    std::vector<Element> rows;
    rows.push_back(labelled(app, texts::kSamples,
                            count_field(bake.occlusion_samples, "bake_settings.occlusion_samples", 1, 1024)));
    rows.push_back(labelled(app, texts::kDenoise,
                            property_options<Denoise>(app, bake.occlusion_denoise, "bake_settings.occlusion_denoise",
                                                      {{texts::kOff, Denoise::Off},
                                                       {texts::kFast, Denoise::Fast},
                                                       {texts::kQuality, Denoise::Quality}})));
    return section(app, texts::kOcclusion, std::move(toggle), rows_column(std::move(rows)));
}

// "Offset" shows the mean of the object's cage offsets. A drag moves every
// offset by how far the slider moved from where the drag began: while a
// drag runs the offsets in the document already carry its change, so the
// slider is measured from the mean of the offsets from before the drag.
Element cage(const appstate::AppState& app, const ActiveObject& active) {
    // Read from the live document, so during a drag this already contains the drag's change.
    const float shown = mean_of(active.object->editmesh.source_mesh.vdata.cage_offsets);
    // With no start mean to hand, the slider is measured from the shown value itself. For offsets
    // 1 and 3 the start is 2; after a drag to 2.5 they are 1.5 and 3.5 and the shown mean is 2.5.
    // Measuring from 2.5 instead of 2 would count that half unit twice.
    const float start = actions::cage_offset_drag_start_mean(app, active.index).value_or(shown);
    w::ValueSettings settings = cage_offset_settings(active.index, shown, start);
    // The limits apply to the mean the slider shows, not to each offset: 8 and 12 average to 10.
    // They must be set before `settings` is moved into the slider.
    settings.record.minimum.fixed = -kCageOffsetLimit;
    settings.record.maximum.fixed = kCageOffsetLimit;
    Element slider(std::make_unique<w::NumericSlider>(std::move(settings)));
    slider.with_id("cage_offset");

    std::vector<Element> buttons;
    // Sends one value for all offsets, so the differences between them are lost, whereas a drag
    // moves them together and keeps the differences.
    buttons.push_back(
        icon_button(app, texts::kReset, "glyph::cage_reset", post(actions::SetAllCageOffsets{{active.index, 0.0f}})));
    buttons.push_back(
        icon_button(app, texts::kSmooth, "glyph::cage_smooth", post(actions::SmoothCageOffsets{{active.index}})));
    return section(app, texts::kCage, std::nullopt,
                   value_and_actions(app, texts::kOffset, std::move(slider), std::move(buttons), "bake_cage"));
}

// Mixes two owners: the threshold is a setting of the texture set, while the three buttons act on
// the edges of the object. That is why it takes both `active` and `bake`.
Element sharp_edges(const appstate::AppState& app, const ActiveObject& active, const document::BakeSettings& bake) {
    PropertyDescriptor<float> descriptor;
    descriptor.key = "bake_settings.sharp_edge_theshold";
    descriptor.minimum = 0.0f;
    descriptor.maximum = 1.0f;
    // The id says which cell an edit goes to; the value is the one read at this build.
    descriptor.cell = {bake.sharp_edge_threshold.id(), bake.sharp_edge_threshold.value};
    Element slider(std::make_unique<ValueSlider>(AppBinding<float>{std::move(descriptor)}));
    slider.with_id("bake_settings.sharp_edge_theshold");

    const std::uint64_t object = active.index;
    std::vector<Element> buttons;
    buttons.push_back(
        icon_button(app, texts::kSetAllSharp, "glyph::edge_sharp", post(actions::SetAllSharpEdges{{object, 1}})));
    buttons.push_back(
        icon_button(app, texts::kSetAllSmooth, "glyph::edge_smooth", post(actions::SetAllSharpEdges{{object, 0}})));
    // The message names just the object and carries no threshold, so the number on the slider is
    // not part of the click.
    buttons.push_back(icon_button(app, texts::kSetByThreshold, "glyph::edge_threshold",
                                  post(actions::SetSharpByThreshold{{object}})));
    return section(app, texts::kSharpEdges, std::nullopt,
                   value_and_actions(app, texts::kThreshold, std::move(slider), std::move(buttons), "bake_sharp"));
}

}  // namespace

// An empty list means no active object. Past that check `*active` can be dereferenced freely, and
// a present `set` implies a present `active`, since the set is looked up through the active
// object.
std::vector<Section> bake_sections(const appstate::AppState& app) {
    std::vector<Section> out;
    const std::optional<ActiveObject> active = active_object(app);
    if (!active) return out;
    const std::optional<ActiveTextureSet> set = active_texture_set(app);
    // The bake buttons need just the index the object stores, while the domains below need the set
    // itself for its settings.
    if (const auto& index = active->object->texture_set_index) out.push_back(bake_actions(app, *active, *index));
    if (set) {
        const document::BakeSettings& bake = set->set->bake_settings;
        out.push_back(
            section(app, texts::kColor, property_switch(bake.bake_color, "bake_settings.bake_color"), std::nullopt));
        out.push_back(
            section(app, texts::kNormal, property_switch(bake.bake_normal, "bake_settings.bake_normal"), std::nullopt));
        out.push_back(occlusion_domain(app, bake));
    }
    // Added whether or not `set` was found; the builder does its own lookup and may give an empty
    // Section, which still takes a place in the list.
    out.push_back(build_texture_set_section(app));
    out.push_back(cage(app, *active));
    if (set) out.push_back(sharp_edges(app, *active, set->set->bake_settings));
    return out;
}

}  // namespace tv::panels::edit_mesh
