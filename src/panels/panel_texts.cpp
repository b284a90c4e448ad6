#include "panels/panel_texts.h"

#include <array>
#include <vector>

#include "appstate/app_state.h"
#include "base/placeholders.h"
#include "panels/internal/stats_panel.h"
#include "panels/outliner/internal/outliner_texts.h"
#include "tools/tool_names.h"

namespace tv::panels {
namespace {

constexpr PanelText kFixedTexts[] = {
    texts::kStageRetopo,
    texts::kStageUnwrap,
    texts::kStageBake,
    texts::kInspectorEditMesh,
    texts::kInspectorViewport,
    texts::kInspectorScene,
    texts::kInspectorDocument,
    texts::kActionUnwrap,
    texts::kActionPackIslands,
    texts::kActionBake,
    texts::kUndo,
    texts::kRedo,
    texts::kNoVisibleStats,
    texts::kEmptySceneTitle,
    texts::kEmptySceneText,
    texts::kNoActiveObjectTitle,
    texts::kNoActiveObjectText,
    texts::kNoTargetMeshTitle,
    texts::kNoTargetMeshBakeText,
    texts::kNoTargetMeshRetopoText,
    texts::kNothingToBakeTitle,
    texts::kNothingToUnwrapTitle,
    texts::kNoFacesText,
    texts::kNoBakeDomainsTitle,
    texts::kNoBakeDomainsText,
    texts::kNoTextureSetsTitle,
    texts::kNoTextureSetsText,
    texts::kNoTextureSetAssignedTitle,
    texts::kNoTextureSetAssignedText,
    texts::kImportMeshButton,
    texts::kOpenOutlinerButton,
    texts::kImportTargetMeshButton,
    texts::kGoToRetopoButton,
    texts::kOpenBakeSettingsButton,
    texts::kSetTargetFromEditMeshButton,
    texts::kCreateTextureSetButton,
    texts::kAssignFirstTextureSetButton,
    texts::kNoOtherObjectToMerge,
    texts::kCloseButton,
    texts::kImportTitle,
    texts::kImportSummary,
    texts::kImportObjectsOne,
    texts::kImportObjectsMany,
    texts::kImportVerticesOne,
    texts::kImportVerticesMany,
    texts::kImportFacesOne,
    texts::kImportFacesMany,
    texts::kImportUsage,
    texts::kImportHighPolyTarget,
    texts::kImportEditMesh,
    texts::kImportTarget,
    texts::kImportCurrentDocument,
    texts::kImportNewDocument,
    texts::kImportNormalizeScale,
    texts::kImportDiscard,
    texts::kImportConfirm,
};

// Kinds past the last one any stage has.
constexpr std::uint8_t kToolKindLimit = 16;

std::vector<PanelText> collect_main_window_texts() {
    std::vector<PanelText> all(std::begin(kFixedTexts), std::end(kFixedTexts));
    all.insert(all.end(), outliner::texts::all().begin(), outliner::texts::all().end());
    for (const StatInfo& info : kStatKinds) {
        all.push_back(info.full_label);
        all.push_back(info.short_label);
    }
    for (tools::ToolStage stage :
         {tools::ToolStage::Retopology, tools::ToolStage::Unwrap, tools::ToolStage::Pack, tools::ToolStage::Bake}) {
        for (std::uint8_t tool = 0; tool < kToolKindLimit; ++tool) {
            if (const auto name = tools::tool_name(stage, tool)) all.push_back({name->label_key, name->label});
        }
    }
    return all;
}

}  // namespace

std::string translated(const appstate::Translate& translate, PanelText text) {
    return base::translated_or_english(translate, text);
}

appstate::Translate one_language(const appstate::Translate& translate, std::span<const PanelText> view_texts) {
    bool some = false, all = true;
    for (const PanelText& text : view_texts) {
        const bool in_catalog = translated(translate, text) != text.english;
        some = some || in_catalog;
        all = all && in_catalog;
    }
    return some && !all ? appstate::Translate{} : translate;
}

const appstate::Translate& translate_of(const toolkit::UpdateContext& ctx) {
    static const appstate::Translate kEnglish;
    const auto* app = ctx.state ? dynamic_cast<const appstate::AppState*>(ctx.state) : nullptr;
    return app ? app->controller.translate : kEnglish;
}

std::string translated(const appstate::AppState& app, PanelText text) {
    return translated(app.controller.translate, text);
}

std::string translated(const appstate::Translate& translate, PanelText text,
                       std::span<const std::pair<std::string_view, std::string>> values) {
    return base::fill_placeholders(translated(translate, text), values);
}

std::span<const PanelText> main_window_texts() {
    static const std::vector<PanelText> all = collect_main_window_texts();
    return all;
}

}  // namespace tv::panels
