#pragma once

// A label and a progress bar rebuilt every frame from the global state while
// shown: the progress of a background task.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/element.h"
#include "toolkit/widgets/basic.h"

namespace tv::toolkit::widgets {

// What the view shows: a text and a fraction (clamped to 0..1 when shown),
// or nothing.
using ProgressSource = std::shared_ptr<const std::function<std::optional<std::pair<std::string, float>>(GlobalState*)>>;

// Asks a progress view to rebuild itself from the global state.
struct ProgressRefresh final : Message {
    std::unique_ptr<Message> clone() const override { return std::make_unique<ProgressRefresh>(); }
};

class ProgressView final : public Widget {
public:
    ProgressView(ProgressSource source, Length width) : source_(std::move(source)), width_(width) {}

    SurfaceRole track{3, 0, {}};
    SurfaceRole fill{4, static_cast<std::uint8_t>(OutlineKind::AccentTint), {}};

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ProgressView>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override;
    std::optional<std::vector<Element>> view(const UpdateContext& ctx) override;
    // Sends the element a refresh every frame, which rebuilds the view.
    void tick(EventContext& ctx, double dt) override;

private:
    ProgressSource source_;
    Length width_;
};

}  // namespace tv::toolkit::widgets
