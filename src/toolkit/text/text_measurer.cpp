/*
 * Measures text in the style its index selects, and builds the default table of UI font styles.
 */
#include "toolkit/text/text_measurer.h"

namespace tv::toolkit::text {

TextMetrics StyleTable::measure(std::string_view text, std::uint8_t index) const {
    const TextStyle* s = style(index);
    if (!s) return {};
    return {measure_text_width(*s, text), s->line_height};
}

StyleTable default_style_table(float display_scale) {
    std::vector<TextStyle> styles;
    // The order fixes the indexes: 0 is 12 px and 3 is 24 px.
    for (const int px : {12, 14, 18, 24}) styles.push_back(TextStyle::create(ui_font(), px * kPixel, display_scale));
    return StyleTable(std::move(styles));
}

}  // namespace tv::toolkit::text
