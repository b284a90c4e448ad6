/*
 * Turns a text and a TextLook into one label element, with the look's colour level selecting
 * within content role 3.
 */
#include "panels/blocks/internal/text_labels.h"

#include "toolkit/widgets/basic.h"

namespace tv::panels {

using toolkit::widgets::Align;
using toolkit::widgets::Label;

toolkit::Element text_label(std::string_view text, TextLook look) {
    auto label = std::make_unique<Label>(text, look.font_style, toolkit::ContentRole{3, look.color_level, 0});
    // `align_h` is cast as it is, so callers must keep it to 0, 1 or 2.
    label->align(static_cast<Align>(look.align_h), Align::Centre);
    return toolkit::Element(std::move(label));
}

}  // namespace tv::panels
