#pragma once

// The hover display: what the idle tool found under the pointer that the
// renderer shows itself rather than through the tool's draw lists (the
// hovered predicted patch is drawn brighter by the fill proposal's own
// pass, the hovered UV island is tinted by the island shaders, the hovered
// symmetry plane's line on the target is drawn wider). The application
// keeps one record for every tool (ToolContext::hover_display points to
// it). Main thread only.
//
// Each viewport draws its idle tool every frame and only one has the
// pointer, so every entry remembers the viewport that stored it, and a
// viewport that sees nothing clears only what it stored itself.

#include <cstdint>
#include <optional>

namespace tv::tools {

// One object's UV island.
struct HoveredIsland {
    std::uint64_t object = 0;
    std::uint16_t island = 0;
    friend bool operator==(const HoveredIsland&, const HoveredIsland&) = default;
};

struct HoverDisplay {
    // Someone else writes the record for now; tools leave it alone.
    bool in_use = false;
    // The predicted patch under the pointer and the viewport it was seen in.
    std::optional<std::uint16_t> hovered_patch;
    std::uint64_t patch_viewport = 0;
    // The UV island under the pointer.
    std::optional<HoveredIsland> hovered_island;
    std::uint64_t island_viewport = 0;
    // The symmetry plane (0 X, 1 Y, 2 Z) near the pointer on the target.
    std::optional<std::uint8_t> hovered_symmetry_plane;
    std::uint64_t plane_viewport = 0;

    // Stores what `viewport` sees under the pointer.
    void set_hovered_patch(std::uint64_t viewport, std::optional<std::uint16_t> patch) {
        set(hovered_patch, patch_viewport, viewport, patch);
    }
    void set_hovered_symmetry_plane(std::uint64_t viewport, std::optional<std::uint8_t> axis) {
        set(hovered_symmetry_plane, plane_viewport, viewport, axis);
    }
    // The tools offer the island of each object they edit in turn: the
    // first one `viewport` found since it was cleared stays.
    void offer_hovered_island(std::uint64_t viewport, HoveredIsland island) {
        if (in_use || (hovered_island && island_viewport == viewport)) return;
        hovered_island = island;
        island_viewport = viewport;
    }
    void clear_hovered_island(std::uint64_t viewport) {
        set(hovered_island, island_viewport, viewport, std::optional<HoveredIsland>());
    }
    // What `viewport` stored is its tool's to find again in this frame.
    void clear(std::uint64_t viewport) {
        set_hovered_patch(viewport, std::nullopt);
        clear_hovered_island(viewport);
        set_hovered_symmetry_plane(viewport, std::nullopt);
    }

private:
    template <class T>
    void set(std::optional<T>& entry, std::uint64_t& owner, std::uint64_t viewport, std::optional<T> value) {
        if (in_use) return;
        if (value) {
            entry = value;
            owner = viewport;
        } else if (owner == viewport) {
            entry.reset();
        }
    }
};

}  // namespace tv::tools
