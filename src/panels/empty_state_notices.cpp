/*
 * Picks the one notice that tells the user what the current stage is missing, and turns it into a
 * card. empty_state_card takes the stage of the active viewport, empty_state_notice checks the
 * scene first, then the active object, then its texture set, and the first gap found supplies the
 * card. The buttons carry effects built in advance, which post document messages or open a file
 * dialog.
 */
#include "panels/internal/empty_state_notices.h"

#include <memory>
#include <vector>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "panels/import_modal.h"
#include "panels/internal/texture_set_notices.h"
#include "toolkit/dialog_requests.h"

namespace tv::panels {
namespace {

using document::Object;
using document::Stage;

toolkit::Effects post(actions::DocumentMessage message) {
    return toolkit::Effects::message(std::make_unique<actions::DocumentMessage>(std::move(message)));
}

// The first chosen file becomes the target of object `object`.
toolkit::Effects choose_target_for(std::uint64_t object) {
    // The callback captures the index by value, so it holds no reference to the model or the
    // object.
    toolkit::OpenFilesRequest request;
    request.on_result = [object](std::vector<std::filesystem::path> files) {
        std::vector<toolkit::MessagePtr> messages;
        // An empty choice posts nothing; files[0] below relies on this return.
        if (files.empty()) return messages;
        actions::ImportTargetMesh import;
        import.file = std::make_shared<const appstate::PersistentFile>(appstate::PersistentFile::file_system(files[0]));
        import.object = object;
        messages.push_back(std::make_unique<actions::DocumentMessage>(std::move(import)));
        return messages;
    };
    return toolkit::open_file_dialog(std::move(request));
}

toolkit::Effects go_to_retopo() { return post(actions::ShowStage{{.value = document::stage_byte(Stage::Retopology)}}); }

// The inspectors of the inspector bar, by index.
constexpr std::uint8_t kEditMeshInspector = 0;
constexpr std::uint8_t kSceneInspector = 2;

toolkit::Effects toggle_inspector(std::uint8_t inspector) {
    return post(actions::ToggleDisplayChoice{{.value = inspector}});
}

bool has_evaluated_faces(const Object& object) { return object.preview_mesh.face_count() > 0; }

// True only when the object has a valid texture set with normal, color and occlusion baking all
// off. A missing index or one past the end gives false, so the caller goes on to the texture set
// notices instead of pointing at the bake settings.
bool bakes_nothing(const document::Model& model, const Object& object) {
    if (!object.texture_set_index || *object.texture_set_index >= model.texture_sets.size()) return false;
    const document::BakeSettings& bake = model.texture_sets[*object.texture_set_index].bake_settings;
    return !bake.bake_normal.value && !bake.bake_color.value && !bake.bake_occlusion.value;
}

// Checks target mesh, then evaluated faces, then bake domains, and returns the card for the first
// one missing. `index` must name the same object as `object`, as it goes into the import message.
std::optional<NoticeCard> bake_notice(const document::Model& model, const Object& object, std::uint64_t index) {
    if (!object.target) {
        return NoticeCard::make(texts::kNoTargetMeshTitle, texts::kNoTargetMeshBakeText)
            .with_action(choose_target_for(index), texts::kImportTargetMeshButton);
    }
    if (!has_evaluated_faces(object)) {
        return NoticeCard::make(texts::kNothingToBakeTitle, texts::kNoFacesText)
            .with_action(go_to_retopo(), texts::kGoToRetopoButton);
    }
    if (bakes_nothing(model, object)) {
        return NoticeCard::make(texts::kNoBakeDomainsTitle, texts::kNoBakeDomainsText)
            .with_action(toggle_inspector(kEditMeshInspector), texts::kOpenBakeSettingsButton);
    }
    return std::nullopt;
}

std::optional<NoticeCard> retopo_notice(const Object& object, std::uint64_t index) {
    if (object.target) return std::nullopt;
    NoticeCard card = NoticeCard::make(texts::kNoTargetMeshTitle, texts::kNoTargetMeshRetopoText)
                          .with_action(choose_target_for(index), texts::kImportTargetMeshButton);
    // The second button is offered only when the edit mesh has source faces. This counts the
    // source mesh, not the preview mesh that the bake check looks at.
    if (object.editmesh.source_mesh.face_count() > 0) {
        card.actions.push_back({post(actions::SetTargetFromEditMesh{{.object = index}}),
                                std::string(texts::kSetTargetFromEditMeshButton.english),
                                texts::kSetTargetFromEditMeshButton.key});
    }
    return card;
}

}  // namespace

std::optional<NoticeCard> empty_state_notice(const document::Model& model, std::optional<Stage> stage) {
    if (model.objects.empty()) {
        return NoticeCard::make(texts::kEmptySceneTitle, texts::kEmptySceneText)
            .with_action(choose_meshes_to_import(), texts::kImportMeshButton);
    }
    if (!model.active_object) {
        return NoticeCard::make(texts::kNoActiveObjectTitle, texts::kNoActiveObjectText)
            .with_action(toggle_inspector(kSceneInspector), texts::kOpenOutlinerButton);
    }
    const std::uint64_t index = *model.active_object;
    const Object* object = document::active_object(model);
    // Without a known stage the checks run as for retopology, which returns just below and so
    // never reaches the texture set notices.
    const Stage shown = stage.value_or(Stage::Retopology);
    if (shown == Stage::Retopology) return object ? retopo_notice(*object, index) : std::nullopt;

    // A null object skips the per-object checks, and a bake without a card falls through to the
    // texture set checks below.
    if (object && shown == Stage::Bake) {
        if (auto card = bake_notice(model, *object, index)) return card;
    }
    // Retopology has returned above and bake has its own face check, so this covers the remaining
    // stages.
    if (object && shown != Stage::Bake && !has_evaluated_faces(*object)) {
        return NoticeCard::make(texts::kNothingToUnwrapTitle, texts::kNoFacesText)
            .with_action(go_to_retopo(), texts::kGoToRetopoButton);
    }
    if (auto card = no_texture_sets_notice(model.texture_sets.size())) return card;
    return no_texture_set_assigned_notice(model);
}

// An index past the end, such as 0 with no viewports, gives nullopt.
std::optional<Stage> active_stage(const appstate::AppState& state) {
    if (state.active_viewport >= state.viewports.size()) return std::nullopt;
    return document::stage_of_byte(state.viewports[state.active_viewport].stage);
}

std::optional<toolkit::Element> empty_state_card(const appstate::AppState& state, int body_width) {
    std::optional<NoticeCard> card = empty_state_notice(state.model, active_stage(state));
    if (!card) return std::nullopt;
    return build_warning_card(std::move(*card), state.controller.translate, body_width);
}

}  // namespace tv::panels
