/*
 * Translates a panel text with whatever translator the update context yields.
 */
#include "panels/keymap/internal/keymap_texts.h"

namespace tv::panels::keymap_texts {

std::string text(const toolkit::UpdateContext& ctx, PanelText text) { return translated(translate_of(ctx), text); }

}  // namespace tv::panels::keymap_texts
