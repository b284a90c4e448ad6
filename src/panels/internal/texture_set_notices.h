#pragma once

// The empty-state cards of the stages that need a texture set (unwrap, pack
// and bake): the scene has none, or the active object has none assigned.

#include <cstdint>
#include <optional>

#include "document/model.h"
#include "panels/internal/warning_card.h"

namespace tv::panels {

// "No Texture Sets" with "Create Texture Set" (a 1024 x 1024 set named
// "Default") when `texture_set_count` is 0; nothing otherwise.
std::optional<NoticeCard> no_texture_sets_notice(std::uint64_t texture_set_count);

// "No Texture Set Assigned" when the active object (inside the object list)
// has no texture set; its action assigns the first texture set, and is
// offered only when the document has one.
std::optional<NoticeCard> no_texture_set_assigned_notice(const document::Model& model);

}  // namespace tv::panels
