#pragma once

// The hover display: what the idle tool found under the pointer that the
// renderer shows itself rather than through the tool's draw lists (the
// hovered predicted patch is drawn brighter by the fill proposal's own
// pass). The application keeps one record for every tool
// (ToolContext::hover_display points to it). Main thread only.

#include <cstdint>
#include <optional>

namespace tv::tools {

struct HoverDisplay {
    // Someone else writes the record for now; tools leave it alone.
    bool in_use = false;
    // The predicted patch under the pointer and the viewport it was seen in.
    std::optional<std::uint16_t> hovered_patch;
    std::uint64_t patch_viewport = 0;

    // Stores what `viewport` sees under the pointer. Each viewport draws its
    // idle tool every frame and only one has the pointer, so a viewport that
    // sees no patch clears only the patch it stored itself.
    void set_hovered_patch(std::uint64_t viewport, std::optional<std::uint16_t> patch) {
        if (in_use) return;
        if (patch) {
            hovered_patch = patch;
            patch_viewport = viewport;
        } else if (patch_viewport == viewport) {
            hovered_patch.reset();
        }
    }
};

}  // namespace tv::tools
