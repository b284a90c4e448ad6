/*
 * Checks a packing request against the current state, then either hands the islands to the pack
 * task or posts one notification with the reason. The check changes nothing and is separate from
 * the handler, so it can also be asked on its own.
 */
#include "actions/pack_with_settings.h"

#include <string>
#include <string_view>
#include <vector>

#include "actions/internal/uv_messages.h"
#include "base/translatable_text.h"
#include "uv/pack_tasks/pack_task.h"
#include "view/framing.h"

namespace tv::actions {
namespace {

base::TranslatableText refusal_text(PackRefusal refusal) {
    switch (refusal) {
        case PackRefusal::NotPackStage:
            return {"uv.pack.refused_outside_pack_stage",
                    "Nothing was packed: packing with these settings works in the pack stage only."};
        case PackRefusal::ObjectChanged:
            return {"uv.pack.refused_object_changed",
                    "Nothing was packed: the active object changed after the packing panel was opened."};
        // Packs shares this branch only to complete the switch; handle_pack_with_settings never
        // asks for its text.
        case PackRefusal::TextureSetChanged:
        case PackRefusal::Packs: break;
    }
    return {"uv.pack.refused_texture_set_changed",
            "Nothing was packed: the object's texture set changed after the packing panel was opened."};
}

void notify_refusal(appstate::AppState& state, PackRefusal refusal) {
    state.notifications.add_failure(base::translated_or_english(state.controller.translate, refusal_text(refusal)));
}

}  // namespace

// The tests run from stage to object to texture set and the first failure is the one reported.
// With the wrong stage and a changed object, the user reads only about the stage.
PackRefusal pack_refusal(const appstate::AppState& state, const PackIslandsWithSettings& request) {
    if (state.active_viewport >= state.viewports.size() ||
        document::stage_of_byte(state.viewports[state.active_viewport].stage) != document::Stage::Pack) {
        return PackRefusal::NotPackStage;
    }
    const document::Model& model = state.model;
    if (!model.active_object || *model.active_object != request.object || request.object >= model.objects.size()) {
        return PackRefusal::ObjectChanged;
    }
    const auto& set = model.objects[request.object].texture_set_index;
    // An object that no longer has a texture set counts as changed too.
    if (!set || *set != request.texture_set) return PackRefusal::TextureSetChanged;
    return PackRefusal::Packs;
}

void handle_pack_with_settings(appstate::AppState& state, const PackIslandsWithSettings& request,
                               const TaskContext* tasks) {
    if (!tasks) return;
    if (const PackRefusal refusal = pack_refusal(state, request); refusal != PackRefusal::Packs) {
        notify_refusal(state, refusal);
        return;
    }
    // The request's object serves only for the check above; what gets packed comes from the list
    // of editing objects, which is converted to the index type the task takes.
    const std::vector<std::uint64_t> editing = view::editing_object_indices(state.model, true);
    const std::vector<std::size_t> objects(editing.begin(), editing.end());
    auto context = internal::pack_context(state, *tasks);
    uv::pack_tasks::pack_selected_islands(state.model, objects, request.settings, context);
}

}  // namespace tv::actions
