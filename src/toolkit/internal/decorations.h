#pragma once

// Decorations that the toolkit offers to every widget: marks painted between
// an element's own drawing and its children.

#include <cstddef>
#include <memory>

#include "toolkit/element.h"
#include "toolkit/theme.h"

namespace tv::toolkit {

// Paints a surface over the rectangle of the child at `index` (nothing when
// the element has no such child): the mark of the selected entry of a list,
// beneath the entry itself.
class ChildHighlight final : public ElementHook {
public:
    ChildHighlight(SurfaceStyle style, std::size_t index) : style_(style), index_(index) {}
    std::shared_ptr<ElementHook> clone() const override { return std::make_shared<ChildHighlight>(*this); }
    void paint_with_children(Painter& p, std::span<const Rect> children) override;

private:
    SurfaceStyle style_;
    std::size_t index_;
};

}  // namespace tv::toolkit
