// The Viewport and Document inspectors in the main layout, laid out with the
// program's text drawer and drawn by the toolkit renderer, in the dark and
// the light theme: the Viewport inspector on the bake and the unwrap stage,
// the Document inspector of a saved document with textures (OBJ beside its
// maps, and a GLB carrying them).

#include <gtest/gtest.h>

#include <chrono>

#include "formatio/export/document_fixtures.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/support/program_text.h"
#include "support/png_image.h"
#include "viewport_inspector_screen.h"

namespace tv::panels::viewport_document_render_test {
namespace {

namespace fx = formatio::test;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

struct RenderedInspector {
    testing::ProgramText text;
    inspector_testing::InspectorScreen screen;

    RenderedInspector(std::uint8_t inspector, bool dark)
        : screen(inspector, {.width = static_cast<int>(kWidth),
                             .height = static_cast<int>(kHeight),
                             .dark = dark,
                             .measurer = &text.drawer}) {}

    test_support::Image frame() {
        screen.device.rebuild();
        screen.device.wait(1.0);
        return text.frame(screen.device.app(), kWidth, kHeight);
    }
};

test_support::Image viewport_inspector(bool dark, std::uint8_t stage_byte) {
    RenderedInspector rendered(kInspectorViewport, dark);
    rendered.screen.show_stage_byte(stage_byte);
    return rendered.frame();
}

test_support::Image document_inspector(bool dark, document::SceneFormat format) {
    RenderedInspector rendered(kInspectorDocument, dark);
    appstate::AppState& state = rendered.screen.state();
    state.model = fx::model(fx::list(fx::object("Crate", 0)), {fx::texture_set("Body")},
                            {.scene_format = format, .textures = document::TextureSetOuput::SingleBundledTexture});
    state.controller.file = appstate::PersistentFile::file_system("/work/scans/crate.tv3");
    state.controller.last_saved = std::chrono::steady_clock::now() - std::chrono::seconds(150);
    return rendered.frame();
}

TEST(ViewportDocumentRender, TheViewportInspectorOnTheBakeStageInTheDarkTheme) {
    test_support::expect_matches_reference(viewport_inspector(true, 4),
                                           TV_DOCVIEW_REFERENCES "/viewport_inspector_bake_dark.png");
}

TEST(ViewportDocumentRender, TheViewportInspectorOnTheUnwrapStageInTheLightTheme) {
    test_support::expect_matches_reference(viewport_inspector(false, 0),
                                           TV_DOCVIEW_REFERENCES "/viewport_inspector_unwrap_light.png");
}

TEST(ViewportDocumentRender, TheDocumentInspectorExportingObjInTheDarkTheme) {
    test_support::expect_matches_reference(document_inspector(true, document::SceneFormat::WavefrontObj),
                                           TV_DOCVIEW_REFERENCES "/document_inspector_obj_dark.png");
}

TEST(ViewportDocumentRender, TheDocumentInspectorExportingGlbInTheLightTheme) {
    test_support::expect_matches_reference(document_inspector(false, document::SceneFormat::Gltf),
                                           TV_DOCVIEW_REFERENCES "/document_inspector_glb_light.png");
}

}  // namespace
}  // namespace tv::panels::viewport_document_render_test
