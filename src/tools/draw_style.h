#pragma once

// The colours the tools draw their previews and markers in, one record for
// the whole application so that every tool shows "this will be made" and
// "this will be removed" alike.

#include <cstdint>
#include <memory>

namespace tv::tools {

struct DrawStyle {
    std::uint32_t create = 0;  // previews of what a press makes (RGBA, red lowest)
    std::uint32_t remove = 0;  // markers of what a press removes
    std::uint32_t handle = 0;  // handles a press drags
};

// The application's record; every interaction shares it.
std::shared_ptr<const DrawStyle> shared_draw_style();

// `colour` at half strength in every channel, alpha included: a fill that
// lets the surface under it show through.
std::uint32_t translucent(std::uint32_t colour);

}  // namespace tv::tools
