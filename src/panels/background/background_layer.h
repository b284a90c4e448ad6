#pragma once

// The bottom layer of the window: the viewports that fill it under every
// panel. Its root rebuilds the arrangement from the application state: one
// viewport, or two side by side as the current stage group's viewport
// layout says, the second first while the stage swap is on. The viewports
// are the renderer's viewport widgets; what they show and keep belongs to
// the application state.

#include <memory>
#include <optional>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/layer.h"

namespace tv::appstate {
class AppState;
}  // namespace tv::appstate

namespace tv::panels::background {

inline constexpr const char* kBackgroundLayerName = "background";

// The viewport elements "v0" (and "v1") for the state's layout, inside a
// row when there are two.
toolkit::Element viewport_arrangement(const appstate::AppState& state);

class BackgroundRoot final : public toolkit::Widget {
public:
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<BackgroundRoot>(); }
    // Keeps its elements while the global state is not the application's.
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
};

// The layer the program opens first, below all others.
toolkit::LayerDesc background_layer();

}  // namespace tv::panels::background
