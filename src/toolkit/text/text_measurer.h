#pragma once

// The application's text styles, indexed by the style byte that widgets
// carry, as the toolkit's text measurer.

#include <vector>

#include "toolkit/text/text_layout.h"
#include "toolkit/widget.h"

namespace tv::toolkit::text {

class StyleTable final : public TextMeasurer {
public:
    explicit StyleTable(std::vector<TextStyle> styles) : styles_(std::move(styles)) {}

    // Nothing for an index beyond the table: such text is not drawn.
    const TextStyle* style(std::uint8_t index) const { return index < styles_.size() ? &styles_[index] : nullptr; }
    std::size_t size() const { return styles_.size(); }

    // Width of the unwrapped line and the style's line height; zero for an
    // unknown style.
    TextMetrics measure(std::string_view text, std::uint8_t style) const override;

private:
    std::vector<TextStyle> styles_;
};

// The UI font at the toolkit's sizes (12, 14, 18 and 24 logical px).
StyleTable default_style_table(float display_scale);

}  // namespace tv::toolkit::text
