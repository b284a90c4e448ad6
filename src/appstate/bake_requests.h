#pragma once

// Making texture sets and starting bakes: bake one object (giving it a
// texture set first when it has none), one texture set, or all of them.
// The inputs are copies, so the user may go on editing while the bake runs;
// the finished bake writes its tiles only into the texture set it was
// started for (same id, same resolution), otherwise it is discarded and the
// user told (bake/bake.h).
//
// Main thread only. None of these opens an undo step.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bake/bake.h"
#include "base/notifications.h"
#include "base/translatable_text.h"
#include "document/model.h"
#include "document/task_service.h"

namespace tv::appstate {

// Largest tile edge of a texture set; the smallest is 1.
inline constexpr std::int32_t kMaxTextureResolution = bake::kMaxBakeResolution;

// Each edge clamped to 1..kMaxTextureResolution.
std::array<std::int32_t, 2> clamp_texture_resolution(std::array<std::int32_t, 2> resolution);

// A new texture set with `name` and a clamped `resolution`.
document::TextureSet new_texture_set(std::string name, std::array<std::int32_t, 2> resolution = {1024, 1024});

// The bake input of object `index`: copies of its target pieces (none for a
// missing or splat target) and of its evaluated mesh (the preview with
// symmetry and subdivision, or the edit mesh before the first update).
// Nothing for an index past the end.
std::optional<bake::BakeObjectInput> bake_object_input(const document::Model& model, std::uint64_t index);

// Where bake requests send their work and their refusals.
struct BakeServices {
    document::TaskService& tasks;
    base::Notifications& notifications;
    base::TranslateKey translate;  // the UI language of the bake's progress and notices
};

// BakeObject: false for an index past the end or a texture set index past
// the end; an object without a texture set gets a new "<name> Texture Set".
bool bake_object(document::Model& model, std::uint64_t object_index, const BakeServices& services);
// BakeTextureSet: nothing when the index is past the end or no object uses
// the set.
void bake_texture_set_objects(document::Model& model, std::uint64_t texture_set_index, const BakeServices& services);
// BakeAllTextureSets: one background job of one bake per used texture set,
// in texture-set order. False when nothing was started.
bool bake_all_texture_sets(document::Model& model, const BakeServices& services);

}  // namespace tv::appstate
