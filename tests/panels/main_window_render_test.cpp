// The main screen's two layers (toolbar and main layout) laid out by the
// panel device with the program's text drawer and drawn by the toolkit
// renderer: the dark and the light theme, and a Japanese notice.

#include <gtest/gtest.h>

#include <cstring>

#include "../platform/gpu/gpu_test_support.h"
#include "actions/app_hooks.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "panels/support/panel_device.h"
#include "shell/i18n.h"
#include "support/png_image.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/draw/renderer.h"

namespace tv::panels::main_window_render_test {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

struct Screen {
    toolkit::draw::ToolkitResources resources{1.0f};
    toolkit::draw::AtlasTextDrawer drawer{toolkit::text::default_style_table(1.0f), resources};
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    testing::PanelDevice device;

    Screen(bool dark, const char* locale)
        : device({.width = kWidth,
                  .height = kHeight,
                  .dark = dark,
                  .route = [this](appstate::AppState& state, toolkit::MessagePtr& message) {
                      return actions::handle_document_side_message(state, *message, &task_context);
                  },
                  .measurer = &drawer}) {
        device.state().controller.translate = [locale](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        };
        device.open("Toolbar Layer", std::make_unique<ToolbarLayerWidget>());
        device.open("Main Layout", std::make_unique<MainLayout>());
        // One step to undo, and a tool that is not built yet: its notice.
        device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
        device.frame();
        device.tap("Knife Cut");
        // Long enough for the notice list's check and every shape to settle.
        device.wait(4.0);
    }
};

test_support::Image render(bool dark, const char* locale) {
    const gpu::Device gpu_device = gpu::test_support::headless_device();
    EXPECT_TRUE(gpu_device);
    if (!gpu_device) return {};
    const gpu::Texture target =
        gpu_device.create_texture({.label = "main window",
                                   .size = {kWidth, kHeight, 1},
                                   .format = gpu::TextureFormat::Rgba8Unorm,
                                   .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const float w = kWidth, h = kHeight;
    const std::array<float, 12> values = {w, h, 1 / w, 1 / h, w, h, 1 / w, 1 / h, 0, 0, 0, 0};
    const gpu::Buffer viewport =
        gpu_device.create_buffer_init("viewport definition", gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
                                      std::as_bytes(std::span(values)));
    Screen screen(dark, locale);
    toolkit::draw::ToolkitRenderer renderer;
    gpu_device.push_error_scope(gpu::ErrorFilter::Validation);
    renderer.draw(gpu_device, viewport, target, screen.device.app().layers(), screen.resources,
                  *screen.device.app().theme(), screen.device.state());
    const auto error = gpu_device.pop_error_scope();
    EXPECT_FALSE(error) << error->message;
    const std::vector<std::uint32_t> texels = gpu::test_support::read_texels(gpu_device, target);
    test_support::Image image{kWidth, kHeight, 4, std::vector<std::uint8_t>(texels.size() * 4)};
    std::memcpy(image.data.data(), texels.data(), image.data.size());
    renderer.release(screen.device.app().layers(), screen.resources);
    return image;
}

TEST(MainWindowRender, TheDarkThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(true, "en"), TV_PANEL_REFERENCES "/main_window_dark.png");
}

TEST(MainWindowRender, TheLightThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(false, "en"), TV_PANEL_REFERENCES "/main_window_light.png");
}

TEST(MainWindowRender, AJapaneseNoticeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(true, "ja"), TV_PANEL_REFERENCES "/main_window_japanese.png");
}

}  // namespace
}  // namespace tv::panels::main_window_render_test
