#pragma once

// The Poly Fill preview's document actions: regenerating it with another
// fill mode, applying it to the active object's edit mesh as the undoable
// step "Poly Fill", and dropping it.

#include "actions/document_message.h"
#include "actions/internal/action_context.h"

namespace tv::actions::internal {

// 0 to 5 (and any other value) set the fill mode and regenerate the
// preview; 6 applies it; 7 drops it.
void handle_action(ActionContext& ctx, const PolyFill& m);

// Closes the open tool interaction and drops the preview.
void clear_poly_fill_preview(appstate::AppState& state);

inline constexpr std::uint8_t kPolyFillApply = 6;
inline constexpr std::uint8_t kPolyFillClear = 7;

}  // namespace tv::actions::internal
