#pragma once

// The main layout: the permanent chrome around the viewport. The top bar
// (stage tabs and inspector bar) on the side of the user's hand, the open
// inspector's panel, the camera framing buttons and the stage's action
// buttons. It keeps nothing of its own: every rebuild reads the
// application state, and every control posts a message.

#include <memory>
#include <optional>
#include <vector>

#include "appstate/document_controller.h"
#include "toolkit/element.h"

namespace tv::panels {

// The two camera framing buttons in a column: the whole scene and the
// active object. Labels go through `translate` (keys without one).
toolkit::Element camera_frame_buttons(const appstate::Translate& translate);

// A button with the literal `label` as text and id, filling its row, whose
// click posts `message`.
toolkit::Element stage_action_button(std::string_view label, toolkit::MessagePtr message);

// The open inspector's frame, id "insp_panel", 380 px wide; nothing when no
// inspector is open. The inspectors' contents join later; each frame holds
// the inspector's own (empty) column, by its id.
std::optional<toolkit::Element> inspector_panel_of(std::uint8_t open_inspector);

class MainLayout final : public toolkit::Widget {
public:
    explicit MainLayout(appstate::Translate translate) : translate_(std::move(translate)) {}
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<MainLayout>(*this); }
    // One root element, or nothing when the global state is not the
    // application's.
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;

private:
    appstate::Translate translate_;
};

}  // namespace tv::panels
