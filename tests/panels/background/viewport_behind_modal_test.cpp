// The viewport keeps drawing what it shows while a modal layer covers the
// window: the settings modal's backdrop dims the target beside the modal,
// it does not blank it.

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "toolkit/message_queue.h"

#include "panels/settings/settings_modal.h"
#include "platform/gpu/gpu_test_support.h"
#include "program_window.h"
#include "shell/main_app.h"
#include "toolkit/app.h"
#include "window_picture.h"

namespace tv::panels::background::test {
namespace {

TEST(ViewportBehindModal, TheSettingsModalDimsTheMeshBehindItWithoutHidingIt) {
    const gpu::Device device = gpu::test_support::headless_device(
        {.native = gpu::kFeaturePolygonModeLine, .webgpu = gpu::kFeaturePrimitiveIndex});
    ASSERT_TRUE(device);
    ProgramWindow window;
    shell::toolkit_app(window.app()).queue().post(
        std::make_unique<actions::DocumentMessage>(actions::SetTargetFromEditMesh{{0}}));
    window.frames(30);
    ASSERT_TRUE(window.state().model.objects[0].target.has_value());
    toolkit::draw::ToolkitRenderer renderer;
    toolkit::draw::ToolkitResources& resources = shell::toolkit_resources(window.app());
    render_window(window, device, renderer, resources);
    const test_support::Image before = render_window(window, device, renderer, resources);

    shell::toolkit_app(window.app()).open_layer(settings_modal_layer(window.state().settings.shared_settings(), 0));
    window.frames(30);
    render_window(window, device, renderer, resources);
    const test_support::Image after = render_window(window, device, renderer, resources);
    // Left of the 600 x 400 modal: the target there is dimmed by the
    // backdrop's half-opaque black, not cleared to the background.
    const auto mesh_before = rgb_at(before, 250, 150);
    const auto mesh_after = rgb_at(after, 250, 150);
    ASSERT_NE(mesh_before, rgb_at(before, 150, 150)) << "no target left of the modal";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mesh_after[c], mesh_before[c] * 128 / 255, 4) << c;
    ASSERT_TRUE(window.state().gpu()->report.failed_labels.empty());
}

}  // namespace
}  // namespace tv::panels::background::test
