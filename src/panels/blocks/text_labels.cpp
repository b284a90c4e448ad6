#include "panels/blocks/text_labels.h"

#include "toolkit/draw/icon_table.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

namespace tv::panels {

using toolkit::widgets::Align;
using toolkit::widgets::Label;

toolkit::Element text_label(std::string_view text, TextLook look) {
    auto label = std::make_unique<Label>(text, look.font_style, toolkit::ContentRole{3, look.color_level, 0});
    label->align(static_cast<Align>(look.align_h), Align::Centre);
    return toolkit::Element(std::move(label));
}

toolkit::Element icon_label(std::string_view name, toolkit::ContentRole color) {
    const auto table = toolkit::draw::icon_table();
    std::size_t index = table.size();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].name == name) index = i;
    }
    auto glyph = std::make_unique<Label>(toolkit::widgets::Button::icon_text(index), 1, color);
    glyph->align(Align::Centre, Align::Centre);
    return toolkit::Element(std::move(glyph));
}

}  // namespace tv::panels
