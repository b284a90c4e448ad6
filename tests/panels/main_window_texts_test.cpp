// The main screen, its statistics layer and the import modal in a UI
// language: every text they show comes through the translate function,
// while the elements keep their English ids.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/app_hooks.h"
#include "actions/document_message.h"
#include "panels/import_modal.h"
#include "panels/internal/stats_panel.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "panels/panel_texts.h"
#include "panels/support/panel_device.h"

namespace tv::panels {
namespace main_window_texts_test {

using testing::ElementInfo;
using testing::PanelDevice;

// A catalog that knows every key: the shown text is the key in brackets.
std::string bracketed_key(std::string_view key) { return "[" + std::string(key) + "]"; }

struct TranslatedScreen {
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    PanelDevice device{{.route = [this](appstate::AppState& state, toolkit::MessagePtr& message) {
        return actions::handle_document_side_message(state, *message, &task_context);
    }}};

    TranslatedScreen() {
        device.state().controller.translate = bracketed_key;
        device.open("Toolbar Layer", std::make_unique<ToolbarLayerWidget>());
        device.open("Main Layout", std::make_unique<MainLayout>());
        // One step to undo, so that the history button shows.
        device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
        device.frame();
    }

    void show_stage(document::Stage stage) {
        for (auto& viewport : device.state().viewports) viewport.stage = document::stage_byte(stage);
        device.rebuild();
        device.frame();
    }
};

// A text that no catalog translates: counts, ratios, sizes, file names and
// the names of file formats.
bool is_data(std::string_view text) {
    for (std::string_view name : {"dragon.obj", "Wavefront OBJ", "glTF", "PNG", "JPG", "TIFF", "EXR"}) {
        if (text == name) return true;
    }
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '/' || c == 'x'; });
}

// Every shown text that is neither translated nor data.
std::vector<std::string> untranslated_texts(const PanelDevice& device) {
    std::vector<std::string> out;
    for (const ElementInfo& e : device.elements()) {
        if (e.text.empty() || e.text.starts_with('[') || is_data(e.text)) continue;
        if (e.kind == "Icon") continue;
        out.push_back(e.kind + " '" + e.text + "'");
    }
    return out;
}

TEST(MainWindowTexts, EveryStageShowsOnlyTranslatedTextsAndKeepsEnglishIds) {
    TranslatedScreen screen;
    // Every statistic in the strip.
    screen.device.state().document_side.panels.statistics_mask = 0xFFF;
    struct Case {
        document::Stage stage;
        const char* ids;  // elements found by their English ids
    };
    const Case kCases[] = {
        {document::Stage::Retopology, "Retopo,Unwrap,Bake,EditMesh,Scene,Undo,Knife Cut,Polygonal Build,Verts"},
        {document::Stage::Unwrap, "Unwrap,Pack Islands,UV Seam Marker Tool,Island Edit,TexSets"},
        {document::Stage::Pack, "Pack Islands,UV Transform,UV Vertex Edit"},
        {document::Stage::Bake, "Bake,Sharp Marker,Objects"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(document::stage_byte(c.stage));
        screen.show_stage(c.stage);
        EXPECT_EQ(untranslated_texts(screen.device), std::vector<std::string>{});
        std::string_view ids = c.ids;
        while (!ids.empty()) {
            const std::string_view id = ids.substr(0, ids.find(','));
            EXPECT_TRUE(screen.device.has(id)) << id;
            ids.remove_prefix(std::min(ids.size(), id.size() + 1));
        }
    }
    screen.show_stage(document::Stage::Retopology);
    EXPECT_NE(screen.device.texts("Retopo").find("[main_window.stages.retopo]"), std::string::npos);
    EXPECT_NE(screen.device.texts("Empty Scene").find("[main_window.notices.empty_scene.text]"), std::string::npos);
    EXPECT_NE(screen.device.texts("Knife Cut").find("[tools.names.knife]"), std::string::npos);
}

TEST(MainWindowTexts, TheStatsLayerAndTheImportModalShowOnlyTranslatedTexts) {
    TranslatedScreen screen;
    screen.device.open("Stats", std::make_unique<StatsLayerWidget>());
    formatio::PendingImport pending{"dragon.obj", {}, formatio::ImportOptions::defaults()};
    pending.meshes.emplace_back();
    (**screen.device.state().pending_imports->write()).push_back(std::move(pending));
    screen.device.open_layer(import_modal_layer());
    EXPECT_EQ(untranslated_texts(screen.device), std::vector<std::string>{});
    const std::string modal = screen.device.texts("import_mesh_modal");
    for (const char* key : {"[import_modal.title]", "[import_modal.summary]", "[import_modal.options.usage]",
                            "[import_modal.options.new_document]", "[import_modal.buttons.import]"}) {
        EXPECT_NE(modal.find(key), std::string::npos) << key << " in " << modal;
    }
    EXPECT_NE(screen.device.texts("stat_VertexCount").find("[main_window.stats.full.vertex_count]"), std::string::npos);
}

// Each inspector, the Scene inspector on both of its tabs with an object
// and a texture set in them.
TEST(MainWindowTexts, EveryInspectorShowsOnlyTranslatedTexts) {
    TranslatedScreen screen;
    document::Object object;
    object.name = "dragon.obj";
    screen.device.state().model.objects.push_back(std::move(object));
    document::TextureSet set;
    set.name = "dragon.obj";
    screen.device.state().model.texture_sets.push_back(std::move(set));
    const struct {
        std::uint8_t inspector;
        std::uint8_t scene_tab;
        const char* shows;  // a key the inspector's texts hold
    } cases[] = {
        {kInspectorEditMesh, 0, "["},
        {kInspectorViewport, 0, "["},
        {kInspectorScene, 0, "[outliner.tabs.objects]"},
        {kInspectorScene, 1, "[outliner.tabs.texture_sets]"},
        {kInspectorDocument, 0, "["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "inspector " << int(c.inspector) << " tab " << int(c.scene_tab));
        screen.device.state().document_side.panels.panel_choice = c.inspector;
        screen.device.state().document_side.panels.texture_set_panel_mode = c.scene_tab;
        screen.show_stage(document::Stage::Retopology);
        EXPECT_EQ(untranslated_texts(screen.device), std::vector<std::string>{});
        std::string all;
        for (const ElementInfo& e : screen.device.elements()) all += e.text + "\n";
        EXPECT_NE(all.find(c.shows), std::string::npos);
    }
}

// A view is shown in one language: translated when the catalog has each of
// its texts, English whole when it has only some.
TEST(MainWindowTexts, AViewIsTranslatedWholeOrShownInEnglish) {
    const PanelText both[] = {{"a.one", "One"}, {"a.two", "Two"}};
    const auto catalog = [](std::vector<std::string> known) {
        return appstate::Translate([known](std::string_view key) {
            return std::ranges::find(known, key) != known.end() ? "[" + std::string(key) + "]" : std::string(key);
        });
    };
    const struct {
        const char* name;
        std::vector<std::string> known;
        const char* first;
        const char* second;
    } cases[] = {
        {"every text translated", {"a.one", "a.two"}, "[a.one]", "[a.two]"},
        {"none translated", {}, "One", "Two"},
        {"only one translated", {"a.two"}, "One", "Two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const appstate::Translate shown = one_language(catalog(c.known), both);
        EXPECT_EQ(translated(shown, both[0]), c.first);
        EXPECT_EQ(translated(shown, both[1]), c.second);
    }
}

}  // namespace main_window_texts_test
}  // namespace tv::panels
