// The import modal over a queued file, with notification cards above it,
// laid out with the real text styles and drawn by the toolkit renderer
// through the program's text drawer, in the dark and the light theme.

#include <gtest/gtest.h>

#include <cstring>

#include "../platform/gpu/gpu_test_support.h"
#include "panels/import_modal.h"
#include "panels/notification_list.h"
#include "support/png_image.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/draw/renderer.h"
#include "toolkit/fixtures.h"

namespace tv::panels {
namespace {

constexpr std::uint32_t kImportUiWidth = 760;
constexpr std::uint32_t kImportUiHeight = 560;

formatio::PendingImport import_ui_pending() {
    formatio::MeshArrays mesh;
    mesh.positions.resize(48'213);
    mesh.face_sizes.assign(96'004, 3);
    formatio::PendingImport pending{"dragon_scan.obj", {}, formatio::ImportOptions::defaults()};
    pending.meshes.push_back(std::move(mesh));
    pending.meshes.emplace_back();
    pending.options.as_edit_mesh.value = true;
    return pending;
}

base::Notifications import_ui_notifications() {
    base::Notifications store;
    store.add_info("Document saved successfully");
    base::Notification failure;
    failure.text = "Could not import 'broken.fbx'";
    failure.detail = "Unexpected end of file";
    failure.kind = base::NotificationKind::Failure;
    failure.actions.push_back({.label = "Show Log", .effects = std::make_shared<const toolkit::Effects>()});
    store.add(std::move(failure));
    return store;
}

class ImportUiHost final : public toolkit::testing::Host {
public:
    explicit ImportUiHost(const toolkit::TextMeasurer& measurer) : measurer_(measurer) {}
    const toolkit::TextMeasurer* text_measurer() const override { return &measurer_; }

private:
    const toolkit::TextMeasurer& measurer_;
};

struct ImportUiScene {
    toolkit::draw::ToolkitResources resources{1.0f};
    toolkit::draw::AtlasTextDrawer drawer{toolkit::text::default_style_table(1.0f), resources};
    ImportUiHost host{drawer};
    toolkit::App app{host};
    base::Notifications store = import_ui_notifications();

    explicit ImportUiScene(bool dark) {
        host.theme_inputs.variant = dark ? toolkit::ThemeVariant::Dark : toolkit::ThemeVariant::Light;
        app.set_window_size(toolkit::Size{kImportUiWidth * toolkit::kPixel, kImportUiHeight * toolkit::kPixel});
        app.open_layer(toolkit::testing::layer_of([] {
            std::vector<toolkit::Element> out;
            out.push_back(import_modal_element(import_ui_pending()));
            return out;
        }));
        app.open_layer(toolkit::testing::layer_of([this] {
            toolkit::Element list = notification_list_element(store);
            list.align[0] = 2;
            list.min_size = toolkit::Size{300 * toolkit::kPixel, 0};
            std::vector<toolkit::Element> out;
            out.push_back(std::move(list));
            return out;
        }));
        double now = 0.0;
        for (int i = 0; i < 60; ++i) {
            now += 1.0 / 30.0;
            app.update_frame(now);
        }
    }
};

test_support::Image render_import_ui(bool dark) {
    const gpu::Device device = gpu::test_support::headless_device();
    EXPECT_TRUE(device);
    if (!device) return {};
    const gpu::Texture target =
        device.create_texture({.label = "import ui",
                               .size = {kImportUiWidth, kImportUiHeight, 1},
                               .format = gpu::TextureFormat::Rgba8Unorm,
                               .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const float w = kImportUiWidth, h = kImportUiHeight;
    const std::array<float, 12> values = {w, h, 1 / w, 1 / h, w, h, 1 / w, 1 / h, 0, 0, 0, 0};
    const gpu::Buffer viewport =
        device.create_buffer_init("viewport definition", gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
                                  std::as_bytes(std::span(values)));
    ImportUiScene scene(dark);
    toolkit::draw::ToolkitRenderer renderer;
    toolkit::GlobalState state;
    device.push_error_scope(gpu::ErrorFilter::Validation);
    renderer.draw(device, viewport, target, scene.app.layers(), scene.resources, *scene.app.theme(), state);
    const auto error = device.pop_error_scope();
    EXPECT_FALSE(error) << error->message;
    const std::vector<std::uint32_t> texels = gpu::test_support::read_texels(device, target);
    test_support::Image image{kImportUiWidth, kImportUiHeight, 4, std::vector<std::uint8_t>(texels.size() * 4)};
    std::memcpy(image.data.data(), texels.data(), image.data.size());
    renderer.release(scene.app.layers(), scene.resources);
    return image;
}

TEST(ImportUiRender, TheImportModalAndNotificationCardsInTheDarkThemeLookLikeTheReference) {
    test_support::expect_matches_reference(render_import_ui(true), TV_IMPORT_UI_REFERENCES "/import_ui_dark.png");
}

TEST(ImportUiRender, TheImportModalAndNotificationCardsInTheLightThemeLookLikeTheReference) {
    test_support::expect_matches_reference(render_import_ui(false), TV_IMPORT_UI_REFERENCES "/import_ui_light.png");
}

}  // namespace
}  // namespace tv::panels
