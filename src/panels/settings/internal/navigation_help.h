#pragma once

// The navigation help: the main layout's "View Navigation" button (present
// while the setting is on) and the popover it opens, which tells how to
// turn, pan and zoom the camera with the current keymap preset and offers
// the Navigation settings, the Keymap settings and switching the help off.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "appstate/app_state.h"
#include "panels/settings/internal/settings_page.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widget.h"

namespace tv::panels {

// A small framed panel whose content a shared closure builds from the
// application state at every rebuild; `width` and `height` in whole pixels
// (0: the content decides). A press anywhere outside it closes its layer.
class Popover final : public toolkit::Widget {
public:
    using Content = std::function<toolkit::Element(const appstate::AppState&)>;

    Popover(std::shared_ptr<const Content> content, int width, int height)
        : content_(std::move(content)), width_(width), height_(height) {}

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<Popover>(*this); }
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;

private:
    std::shared_ptr<const Content> content_;
    int width_ = 0;
    int height_ = 0;
};

// The settings pages the popover's two buttons open.
struct NavigationHelpPages {
    std::uint64_t navigation = kNavigationSettingsPage;
    std::uint64_t keymap = kKeymapSettingsPage;
};

// The popover's content: the title, the preset's three summary lines and
// the three buttons, in the UI language.
toolkit::Element navigation_help_view(NavigationHelpPages pages, const appstate::AppState& app);

// The layer "popover" holding the navigation help, 300 px wide.
toolkit::LayerDesc navigation_help_layer(NavigationHelpPages pages = {});

// The "View Navigation : <hint>" button at the bottom of the start side of
// the main screen; nothing while the help is switched off.
std::optional<toolkit::Element> navigation_help_button(const appstate::AppState& app);

}  // namespace tv::panels
