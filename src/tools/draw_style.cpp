/*
 * Builds the shared colour record once, on first use, and halves packed colours channel by
 * channel.
 */
#include "tools/draw_style.h"

#include "view/custom_draw.h"

namespace tv::tools {

std::shared_ptr<const DrawStyle> shared_draw_style() {
    static const auto style = std::make_shared<const DrawStyle>(DrawStyle{
        .create = view::pack_rgba(90, 200, 255, 255),
        .remove = view::pack_rgba(230, 60, 50, 255),
        .handle = view::pack_rgba(255, 180, 80, 255),
    });
    return style;
}

std::uint32_t translucent(std::uint32_t colour) {
    std::uint32_t halved = 0;
    // Rounds halves up, so 255 becomes 128, 1 stays 1 and 0 stays 0.
    for (int shift = 0; shift < 32; shift += 8) halved |= (((colour >> shift) & 0xFFu) + 1u) / 2u << shift;
    return halved;
}

}  // namespace tv::tools
