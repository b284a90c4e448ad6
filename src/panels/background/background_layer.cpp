/*
 * Fills the bottom layer with viewport elements. background_layer() installs a BackgroundRoot,
 * whose view() reads the application state from the update context and hands it to
 * viewport_arrangement(), which picks one or two viewports. No elements are kept here, so a layout
 * or swap change shows at the next view() call.
 */
#include "panels/background/background_layer.h"

#include "appstate/app_state.h"
#include "panels/main_window/chrome.h"
#include "render/viewport_widget.h"
#include "toolkit/layout.h"

namespace tv::panels::background {
namespace {

// The index goes into the widget's handle and also picks the id; any index but 0 gets "v1".
toolkit::Element viewport_element(std::uint64_t index) {
    toolkit::Element element(std::make_unique<render::ViewportWidget>(render::ViewportHandle{index}));
    element.with_id(index == 0 ? "v0" : "v1");
    element.expand[0] = element.expand[1] = true;
    return element;
}

}  // namespace

toolkit::Element viewport_arrangement(const appstate::AppState& state) {
    if (!chrome::split_layout(state)) {
        return viewport_element(0);
    }
    auto row = std::make_unique<toolkit::LinearContainer>(false);
    // Swapping reverses only the row: "v0" keeps handle 0 wherever it stands.
    row->reverse = state.document_side.panels.stage_swap;
    toolkit::Element element(std::move(row));
    element.settings.feedback = false;
    element.expand[0] = element.expand[1] = true;
    element.children.push_back(viewport_element(0));
    element.children.push_back(viewport_element(1));
    return element;
}

std::optional<std::vector<toolkit::Element>> BackgroundRoot::view(const toolkit::UpdateContext& ctx) {
    const auto* state = dynamic_cast<const appstate::AppState*>(ctx.state);
    // The cast also gives null when the context has no state.
    if (state == nullptr) return std::nullopt;
    std::vector<toolkit::Element> elements;
    elements.push_back(viewport_arrangement(*state));
    return elements;
}

toolkit::LayerDesc background_layer() {
    toolkit::LayerDesc layer;
    layer.name = kBackgroundLayerName;
    layer.root = std::make_unique<BackgroundRoot>();
    return layer;
}

}  // namespace tv::panels::background
