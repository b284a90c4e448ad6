#pragma once

// One row of the outliner's texture-set list: the name, the resolution
// ("2048x1024"), the contextual menu (Rename, Set Resolution, Duplicate,
// Clear Baked Tiles, Delete) and the baked line ("2 baked tiles · 4
// textures"). Its messages and dialogs name the texture set by its id.

#include <cstdint>
#include <string>
#include <vector>

#include "appstate/app_state.h"
#include "toolkit/element.h"
#include "toolkit/widgets/menu.h"

namespace tv::panels::outliner {

// Texture sizes the resolution selector offers for a texture set.
inline constexpr std::uint32_t kMaxTextureSide = 8192;

std::string baked_line(const appstate::Translate& translate, const document::TextureSet& set);

std::vector<toolkit::widgets::MenuList::Entry> texture_set_menu_entries(const appstate::Translate& translate,
                                                                        const document::TextureSet& set);

// The row of texture set i (i must be inside the list).
toolkit::Element texture_set_row(const appstate::AppState& app, std::uint64_t i);

}  // namespace tv::panels::outliner
