#pragma once

// Which empty-state card the toolbar shows: the first rule that matches
// the document and the active viewport's stage says why the stage cannot be
// used yet ("Empty Scene", "No Target Mesh", "Nothing to Bake", ...) and
// offers the action that fixes it.

#include <optional>

#include "document/model.h"
#include "document/stage.h"
#include "panels/internal/warning_card.h"
#include "toolkit/element.h"

namespace tv::appstate {
class AppState;
}  // namespace tv::appstate

namespace tv::panels {

// The card for `model` seen in `stage` (none: no active viewport, which
// counts as the retopology stage); nothing when the stage can be used. An
// active object index outside the object list matches none of the rules
// about the active object.
std::optional<NoticeCard> empty_state_notice(const document::Model& model, std::optional<document::Stage> stage);

// The stage of the active viewport; none when no viewport is active.
std::optional<document::Stage> active_stage(const appstate::AppState& state);

// The card of the state's document and active stage as an element, ready
// for the toolbar's notice column, its body wrapping at `body_width` px;
// nothing when no card applies.
std::optional<toolkit::Element> empty_state_card(const appstate::AppState& state,
                                                 int body_width = kNoticeBodyWidth);

}  // namespace tv::panels
