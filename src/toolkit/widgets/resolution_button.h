#pragma once

// A button showing a texture resolution ("1024 x 1024") whose tap opens the
// resolution selector. The selector lives with the panels, which hand the
// button the function that opens it.

#include <cstdint>
#include <functional>
#include <memory>

#include "toolkit/element.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

// The Effects that open the selector at a width and height with the
// caller's value settings and callbacks.
using ResolutionOpener =
    std::shared_ptr<const std::function<Effects(std::uint32_t width, std::uint32_t height, const ValueSettings&)>>;

class ResolutionButton final : public Widget {
public:
    ResolutionButton(ValueSettings settings, std::uint32_t width, std::uint32_t height, ResolutionOpener opener)
        : settings_(std::move(settings)), width_(width), height_(height), opener_(std::move(opener)) {}

    SurfaceRole surface{3, 0, {}};
    LengthPair padding{0, 256};
    std::uint8_t style = 0;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::string text() const;

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ResolutionButton>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return interactive_settings();
    }
    // The text plus the inset on every side.
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    // A tap opens the selector; other gestures are not handled.
    bool tap(EventContext& ctx, const GestureEvent& g) override;
    std::uint8_t cursor() const override { return 1; }
    void draw(Painter& p, DrawState state) override;

private:
    ValueSettings settings_;
    std::uint32_t width_;
    std::uint32_t height_;
    ResolutionOpener opener_;
};

}  // namespace tv::toolkit::widgets
