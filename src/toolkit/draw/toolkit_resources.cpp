/*
 * Keeps the GPU objects that glyph and colour-chart drawing share between frames. prepare() builds
 * whatever is absent, lets the atlases upload, then ties all atlas textures into one bind group.
 * release() empties the handles and the atlases' GPU side, so a later prepare() starts again from
 * the creation steps.
 */
#include "toolkit/draw/toolkit_resources.h"

namespace tv::toolkit::draw {

ToolkitResources::ToolkitResources(float scale)
    : display_scale(scale),
      icons{IconAtlas(false, 1.0f, scale), IconAtlas(true, 1.0f, scale), IconAtlas(false, 2.0f, scale)} {}

std::expected<void, std::string> ToolkitResources::prepare(const GpuFrame& frame) {
    if (!charts.exists()) {
        charts = ColorChartPipelines::create(frame.device, frame.surface_format);
        chart_viewport_bind_group =
            frame.device.create_bind_group({.label = "toolkit::widget::property::color::viewport_bind_group",
                                            .layout = charts.viewport_layout,
                                            .entries = {{0, gpu::BufferBinding{frame.viewport_buffer}}}});
    }
    // The loop runs to icons.size() inclusive: with three icon atlases it makes bindings 0 to 3,
    // one for text and three for icons.
    if (!glyph_layout) {
        std::vector<gpu::BindGroupLayoutEntry> entries;
        for (std::uint32_t i = 0; i <= icons.size(); ++i) {
            entries.push_back({i, gpu::ShaderStage::Fragment,
                               gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::UnfilterableFloat}});
        }
        glyph_layout = frame.device.create_bind_group_layout(
            {.label = "toolkit::core::resources::glyph_atlas::bind_group_layout", .entries = entries});
    }
    const auto text_changed = text_atlas.prepare(frame);
    if (!text_changed) return std::unexpected(text_changed.error());
    bool changed = *text_changed;
    for (IconAtlas& atlas : icons) {
        // The dirty state has to be read before prepare(), because the result decides whether the
        // bind group is rebuilt.
        const bool was_dirty = atlas.dirty();
        atlas.prepare(frame);
        changed = changed || was_dirty;
    }
    if (changed || !glyph_bind_group) {
        // Views are taken after every atlas is prepared, so they refer to the current textures.
        // Icon i sits at binding i + 1, the inverse of icon_atlas(), which subtracts 1.
        std::vector<gpu::BindGroupEntry> entries{{0, text_atlas.texture().create_view()}};
        for (std::uint32_t i = 0; i < icons.size(); ++i) entries.push_back({i + 1, icons[i].texture().create_view()});
        glyph_bind_group = frame.device.create_bind_group(
            {.label = "toolkit::core::resources::glyph_atlas::bind_group", .layout = glyph_layout, .entries = entries});
    }
    return {};
}

void ToolkitResources::release() {
    glyph_layout = {};
    glyph_bind_group = {};
    charts.release();
    chart_viewport_bind_group = {};
    text_atlas.release_gpu();
    for (IconAtlas& atlas : icons) atlas.release_gpu();
}

}  // namespace tv::toolkit::draw
