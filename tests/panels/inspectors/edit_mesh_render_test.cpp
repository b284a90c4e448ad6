// The EditMesh inspector drawn with the program's text drawer in the frame
// the main window gives it, at the top and scrolled to the end, for the
// retopology stage, the UV view of the unwrap stage and the bake stage, in
// the dark and the light theme, and in Japanese and Chinese; every text of
// the inspector is in the three catalogs.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panels/inspectors/edit_mesh/internal/inspector_texts.h"
#include "panels/inspectors/edit_mesh_fixture.h"
#include "panels/support/program_text.h"
#include "panels/support/window_check.h"
#include "shell/i18n.h"
#include "support/png_image.h"

namespace tv::panels::edit_mesh_render_test {
namespace {

// The open inspector's frame as the main window gives it (380 x 650 px),
// its content scrolling within it.
constexpr std::uint32_t kWidth = 380;
constexpr std::uint32_t kHeight = 650;

struct RenderedInspector {
    testing::ProgramText text;
    edit_mesh_test::InspectorScreen screen{
        {.width = static_cast<int>(kWidth), .height = static_cast<int>(kHeight), .measurer = &text.drawer}, true};

    RenderedInspector(bool dark, document::Stage stage, const char* locale = "en") {
        screen.device.set_dark(dark);
        screen.state().controller.translate = [locale](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        };
        screen.add_object(true);
        screen.texture_set().name = "Body";
        auto& settings = screen.object().editmesh.settings;
        settings.rt_subdiv_enabled = true;
        settings.rt_occlusion_mode = document::RtEditmeshOcclusionMode::Manual;
        screen.texture_set().bake_settings.bake_occlusion = true;
        screen.set_axes(true, false, true);
        screen.show(stage);
        screen.device.wait(1.0);
    }

    test_support::Image frame() { return text.frame(screen.device.app(), kWidth, kHeight); }

    // The frame with its content scrolled to the end.
    test_support::Image frame_at_end() {
        screen.device.drag("EditMesh", 0, -1200, 8);
        screen.device.wait(3.0);
        return frame();
    }
};

std::string reference(const char* stage, bool dark, bool end = false) {
    return std::string(TV_EDITMESH_REFERENCES "/edit_mesh_") + stage + (end ? "_end" : "") +
           (dark ? "_dark.png" : "_light.png");
}

TEST(EditMeshInspectorRender, EachStageInBothThemesLooksLikeItsReference) {
    const struct {
        const char* name;
        document::Stage stage;
    } stages[] = {{"retopology", document::Stage::Retopology},
                  {"uv_view", document::Stage::Pack},
                  {"bake", document::Stage::Bake}};
    for (const auto& s : stages) {
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(reference(s.name, dark));
            RenderedInspector inspector(dark, s.stage);
            test_support::expect_matches_reference(inspector.frame(), reference(s.name, dark));
            test_support::expect_matches_reference(inspector.frame_at_end(), reference(s.name, dark, true));
        }
    }
}

// In every stage and language, at the top and scrolled to the end, no text
// of the inspector is cut, reaches out of its control or comes up to the
// edges of its button (as "Catmull-Clark" did in an even share of its row).
TEST(EditMeshInspectorRender, NoTextIsCutOrTouchesTheEdgesOfItsButton) {
    for (const document::Stage stage : {document::Stage::Retopology, document::Stage::Pack, document::Stage::Bake}) {
        for (const char* locale : {"en", "ja", "zh"}) {
            SCOPED_TRACE(std::string(locale) + " " + std::to_string(static_cast<int>(stage)));
            RenderedInspector inspector(true, stage, locale);
            std::vector<std::string> faults = testing::window_faults(inspector.screen.device, inspector.text.drawer);
            inspector.frame_at_end();
            for (std::string& fault : testing::window_faults(inspector.screen.device, inspector.text.drawer))
                faults.push_back(std::move(fault));
            EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
        }
    }
}

TEST(EditMeshInspectorRender, TranslatedInspectorsLookLikeTheirReferences) {
    const struct {
        const char* locale;
        document::Stage stage;
        const char* file;
    } cases[] = {{"ja", document::Stage::Bake, "edit_mesh_bake_japanese.png"},
                 {"zh", document::Stage::Pack, "edit_mesh_uv_view_chinese.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RenderedInspector inspector(true, c.stage, c.locale);
        test_support::expect_matches_reference(inspector.frame(),
                                               std::string(TV_EDITMESH_REFERENCES "/") + c.file);
    }
}

TEST(EditMeshInspectorTexts, EveryTextIsInTheThreeCatalogsWithItsEnglish) {
    std::set<std::string_view> keys;
    for (const PanelText& text : edit_mesh::inspector_texts()) {
        SCOPED_TRACE(text.key);
        keys.insert(text.key);
        EXPECT_EQ(shell::I18n::translate("en", text.key), text.english);
        for (const char* locale : {"ja", "zh"}) {
            const auto translation = shell::I18n::translate(locale, text.key);
            ASSERT_TRUE(translation) << locale;
            EXPECT_FALSE(translation->empty()) << locale;
        }
    }
    EXPECT_EQ(keys.size(), 83u);
}

}  // namespace
}  // namespace tv::panels::edit_mesh_render_test
