// The program's layers over an application state holding a mesh, drawn as
// the window's painter draws them: the viewport shows the mesh.

#include <gtest/gtest.h>

#include <cstring>

#include "actions/document_message.h"
#include "platform/gpu/gpu_test_support.h"
#include "program_window.h"
#include "support/png_image.h"
#include "toolkit/app.h"
#include "toolkit/draw/renderer.h"
#include "toolkit/message_queue.h"

namespace tv::panels::background::test {
namespace {

// The window's picture: the toolkit's layers with the viewport composited.
test_support::Image render_window(ProgramWindow& window, const gpu::Device& device,
                                  toolkit::draw::ToolkitRenderer& renderer,
                                  toolkit::draw::ToolkitResources& resources) {
    const gpu::Texture target =
        device.create_texture({.label = "window",
                               .size = {kWindowWidth, kWindowHeight, 1},
                               .format = gpu::TextureFormat::Rgba8Unorm,
                               .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const float w = kWindowWidth, h = kWindowHeight;
    const std::array<float, 12> definition = {w, h, 1 / w, 1 / h, w, h, 1 / w, 1 / h, 0, 0, 0, 0};
    const gpu::Buffer viewport = device.create_buffer_init("viewport definition", gpu::BufferUsage::Uniform,
                                                           std::as_bytes(std::span(definition)));
    window.state().set_window_size({w, h});
    toolkit::App& toolkit = shell::toolkit_app(window.app());
    renderer.draw(device, viewport, target, toolkit.layers(), resources, *toolkit.theme(), window.state());
    const auto texels = gpu::test_support::read_texels(device, target);
    test_support::Image image{kWindowWidth, kWindowHeight, 4, std::vector<std::uint8_t>(texels.size() * 4)};
    std::memcpy(image.data.data(), texels.data(), image.data.size());
    return image;
}

std::array<std::uint8_t, 3> rgb_at(const test_support::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.data[at], image.data[at + 1], image.data[at + 2]};
}

TEST(ViewportHost, ProgramLayersShowTheMeshInTheViewport) {
    const gpu::Device device = gpu::test_support::headless_device(
        {.native = gpu::kFeaturePolygonModeLine, .webgpu = gpu::kFeaturePrimitiveIndex});
    ASSERT_TRUE(device);
    ProgramWindow window;
    const render::ViewportWidgetState* widget = window.state().viewport_widget_state(0);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->rect, (render::LogicalRect{0, 0, static_cast<std::int32_t>(kWindowWidth),
                                                 static_cast<std::int32_t>(kWindowHeight)}));
    EXPECT_EQ(window.state().viewports[0].width, kWindowWidth);

    toolkit::draw::ToolkitRenderer renderer;
    toolkit::draw::ToolkitResources& resources = shell::toolkit_resources(window.app());
    // The first frame makes the framebuffer, which the second composites.
    render_window(window, device, renderer, resources);
    const test_support::Image image = render_window(window, device, renderer, resources);
    ASSERT_NE(window.state().gpu(), nullptr);
    EXPECT_TRUE(window.state().gpu()->report.failed_labels.empty());
    // The mesh covers the middle of the window; below it, between the
    // panels, the viewport shows only its background.
    EXPECT_NE(rgb_at(image, kWindowWidth / 2, kWindowHeight / 2), rgb_at(image, kWindowWidth / 2, kWindowHeight - 30));
    test_support::expect_matches_reference(image, TV_BACKGROUND_REFERENCES "/program_viewport.png");

    // The scene is synced once per frame, not once per viewport picture.
    const std::uint32_t frames = window.state().gpu()->frame_index;
    render_window(window, device, renderer, resources);
    EXPECT_EQ(window.state().gpu()->frame_index, frames + 1);

    // When the window's GPU resources go, the viewports' objects go with
    // them (before their device), and the next frames make them again.
    ASSERT_NE(window.app().window_painter(), nullptr);
    window.app().window_painter()->release_gpu_objects();
    EXPECT_EQ(window.state().gpu(), nullptr);
    EXPECT_FALSE(window.state().viewport_widget_state(0)->custom_draw_gpu);
    render_window(window, device, renderer, resources);
    test_support::expect_matches_reference(render_window(window, device, renderer, resources),
                                           TV_BACKGROUND_REFERENCES "/program_viewport.png");
}

// The viewport inspector's display settings reach each frame's uniform:
// the shading bytes, the bake display modes and the UV pattern bits.
TEST(ViewportHost, DisplaySettingsReachTheFrame) {
    const gpu::Device device = gpu::test_support::headless_device(
        {.native = gpu::kFeaturePolygonModeLine, .webgpu = gpu::kFeaturePrimitiveIndex});
    ASSERT_TRUE(device);
    ProgramWindow window;
    toolkit::draw::ToolkitRenderer renderer;
    toolkit::draw::ToolkitResources& resources = shell::toolkit_resources(window.app());
    struct Row {
        const char* name;
        document::BakeDisplayMode mode;
        document::MeshTargetDisplayMode target;
        document::UV3DColorPattern pattern;
        bool triangles;
        std::uint32_t props;   // props_ranges_0: contrast, lighting, mode, target mode
        std::uint32_t config;  // the UV pattern bits of overlay_config_flags
    };
    using enum document::BakeDisplayMode;
    using document::MeshTargetDisplayMode;
    using document::UV3DColorPattern;
    const Row rows[] = {
        {"defaults", Shaded, MeshTargetDisplayMode::Shaded, UV3DColorPattern::IslandID, true, 0x00008000u, 0x18u},
        {"occlusion, target normals, UV colours", Occlusion, MeshTargetDisplayMode::WorldNormal,
         UV3DColorPattern::UVCoordinates, true, 0x02068000u, 0x28u},
        {"flat colours, no pattern, no triangles", FlatColor, MeshTargetDisplayMode::FlatColor,
         UV3DColorPattern::Disabled, false, 0x01018000u, 0x00u},
        {"tangent normal", TangentNormal, MeshTargetDisplayMode::Shaded, UV3DColorPattern::IslandID, false, 0x00048000u,
         0x10u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        document::ViewportSettings& settings = window.state().model.viewport_layout.settings;
        settings.bake_display_mode.value = row.mode;
        settings.bake_mesh_target_display_mode.value = row.target;
        settings.uv_island_id_color_pattern.value = row.pattern;
        settings.uv_island_orientation_triangles.value = row.triangles;
        settings.uv3d_editmesh_lighting.value = 0.5f;
        settings.target_surface_contrast.value = 0.0f;
        render_window(window, device, renderer, resources);
        const std::optional<view::FrameData>& frame = window.state().viewports[0].gpu_frame_data;
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->props_ranges_0, row.props);
        EXPECT_EQ(frame->overlay_config_flags & 0x38u, row.config);
    }
}

// Two viewports side by side: both pictures are made, and the scene is
// still synced once a frame.
TEST(ViewportHost, SplitLayoutRendersBothViewportsAndSyncsOnce) {
    const gpu::Device device = gpu::test_support::headless_device(
        {.native = gpu::kFeaturePolygonModeLine, .webgpu = gpu::kFeaturePrimitiveIndex});
    ASSERT_TRUE(device);
    ProgramWindow window;
    shell::message_queue(window.app())
        .post(std::make_unique<actions::DocumentMessage>(actions::SetStageLayout{
            {static_cast<std::uint8_t>(document::ViewportDistributionLayout::HorizontalSplit)}}));
    window.frames(2);
    toolkit::draw::ToolkitRenderer renderer;
    toolkit::draw::ToolkitResources& resources = shell::toolkit_resources(window.app());
    render_window(window, device, renderer, resources);
    const test_support::Image image = render_window(window, device, renderer, resources);
    EXPECT_NE(window.state().viewport_framebuffer(0), nullptr);
    EXPECT_NE(window.state().viewport_framebuffer(1), nullptr);
    const std::uint32_t frames = window.state().gpu()->frame_index;
    render_window(window, device, renderer, resources);
    EXPECT_EQ(window.state().gpu()->frame_index, frames + 1);
    // Each half shows the mesh in its middle, over its own background.
    const auto half = window.state().viewport_widget_state(1)->rect;
    const auto middle = [](const render::LogicalRect& r) {
        return std::pair<std::uint32_t, std::uint32_t>(r.x + r.width / 2, r.y + r.height / 2);
    };
    for (std::uint64_t index : {0, 1}) {
        const auto [x, y] = middle(window.state().viewport_widget_state(index)->rect);
        EXPECT_NE(rgb_at(image, x, y), rgb_at(image, half.x + 1, 1)) << "viewport " << index;
    }
}

}  // namespace
}  // namespace tv::panels::background::test
