#pragma once

// The main layout: the permanent chrome around the viewport. The top bar
// (stage tabs and inspector bar) on the side of the user's hand, the open
// inspector's panel, the camera framing buttons and the stage's action
// buttons. It keeps nothing of its own: every rebuild reads the
// application state, and every control posts a message.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "appstate/app_state.h"
#include "panels/panel_texts.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"

namespace tv::panels {

// The two camera framing icon buttons in a column: the whole scene
// ("frame_scene") and the active object ("frame_object").
toolkit::Element camera_frame_buttons();

// The line at the top of the side column: the statistics strip, and the
// camera framing buttons while no inspector is open.
toolkit::Element status_line(const appstate::AppState& app, bool inspector_open);
// Its height as laid out with the context's theme and measurer, for the
// toolbar layer's notices to keep below it.
toolkit::Length status_line_height(const appstate::AppState& app, const toolkit::UpdateContext& ctx);

// In a split layout, the least width of the first viewport's part of the
// window: what the main layout's panels and the toolbar layer's need side
// by side (both layers confine their panels to a part of this width); 0
// in a single layout.
toolkit::Length first_viewport_least_width(const appstate::AppState& app, const toolkit::UpdateContext& ctx);

// A button showing `icon` and `label` translated by `translate`, with the
// English label as id, filling its column, whose click posts `message`.
toolkit::Element stage_action_button(PanelText label, std::string_view icon, toolkit::MessagePtr message,
                                     const appstate::Translate& translate = {});

// The open inspector's frame, id "insp_panel", 380 px wide, holding the
// inspector's content; nothing when no inspector is open.
std::optional<toolkit::Element> inspector_panel_of(const appstate::AppState& app, std::uint8_t open_inspector);

class MainLayout final : public toolkit::Widget {
public:
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<MainLayout>(); }
    // One root element, or nothing when the global state is not the
    // application's.
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
};

}  // namespace tv::panels
