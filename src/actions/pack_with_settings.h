#pragma once

// Packing the selected islands with the settings picked in the packing
// panel. The panel names the object and texture set it was opened for; the
// request packs only while those are still the active object and its
// texture set in the pack stage, and otherwise tells the user why nothing
// was packed.

#include "actions/dispatcher.h"
#include "appstate/app_state.h"
#include "appstate/messages.h"
#include "document/texture_set.h"

namespace tv::actions {

struct PackIslandsWithSettings final : appstate::CopyableMessage<PackIslandsWithSettings> {
    PackIslandsWithSettings(std::uint64_t object, std::uint64_t texture_set, document::PackSettings settings)
        : object(object), texture_set(texture_set), settings(settings) {}
    std::uint64_t object = 0;
    std::uint64_t texture_set = 0;
    document::PackSettings settings;
};

// Why a request packs nothing, or Packs.
enum class PackRefusal : std::uint8_t { Packs, NotPackStage, ObjectChanged, TextureSetChanged };
PackRefusal pack_refusal(const appstate::AppState& state, const PackIslandsWithSettings& request);

// Starts the "Pack Islands" task on the selected islands of the editing
// objects with the request's settings, or adds a notification that says
// why nothing was packed. Nothing without a task context.
void handle_pack_with_settings(appstate::AppState& state, const PackIslandsWithSettings& request,
                               const TaskContext* tasks);

}  // namespace tv::actions
