/*
 * Paints one style over the child at index_, or nothing when that child is missing.
 */
#include "toolkit/internal/decorations.h"

#include "toolkit/painter.h"

namespace tv::toolkit {

void ChildHighlight::paint_with_children(Painter& p, std::span<const Rect> children) {
    if (index_ < children.size()) p.push_rect(children[index_], style_);
}

}  // namespace tv::toolkit
