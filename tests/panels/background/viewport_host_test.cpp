// The program's layers over an application state holding a mesh, drawn as
// the window's painter draws them: the viewport shows the mesh.

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "platform/gpu/gpu_test_support.h"
#include "program_window.h"
#include "support/png_image.h"
#include "toolkit/message_queue.h"
#include "window_picture.h"

namespace tv::panels::background::test {
namespace {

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
