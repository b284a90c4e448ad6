#pragma once

// The scene of the seam and sharp marking tests: a flat grid of unit quads
// seen from above, with helpers to find pixels of grid points and to read
// which edges carry a mark.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "document/stage.h"
#include "document/update/camera_math.h"
#include "support/mesh_builders.h"
#include "tools/support/tool_harness.h"

namespace tv::tools::edge_marking_scene {

inline constexpr std::uint32_t kColumns = 10;
inline constexpr std::uint32_t kRows = 3;

// The grid in a viewport of `stage`, the tool `kind` of that stage chosen.
inline void set_up(harness::ToolHarness& h, document::Stage stage, std::uint8_t kind) {
    h.object().update_flags = {};  // every derived mesh is rebuilt for the new mesh
    h.show_flat(test_support::grid(kColumns, kRows), {kColumns * 0.5f, kRows * 0.5f, 9.0f});
    h.viewport().stage = document::stage_byte(stage);
    h.choose(stage, kind);
    h.refresh();
}

inline base::Vec2 pixel_of(harness::ToolHarness& h, float x, float y) {
    if (!h.view_cache() || !h.view_cache()->pick) h.run_frame();  // a finished tool drops the view
    const auto view = h.view_cache();
    EXPECT_TRUE(view && view->pick);
    const auto pixel = document::project_to_pixel({x, y, 0.0f}, harness::ToolHarness::kWidth,
                                                  harness::ToolHarness::kHeight, view->pick->view_projection);
    return {pixel.x, pixel.y};
}

inline std::uint32_t vertex_at(std::uint32_t x, std::uint32_t y) { return y * (kColumns + 1) + x; }

// The edges from (x0, y) to (x1, y), ascending.
inline std::vector<std::uint32_t> row_edges(harness::ToolHarness& h, std::uint32_t y, std::uint32_t x0,
                                            std::uint32_t x1) {
    std::vector<std::uint32_t> edges;
    for (std::uint32_t x = x0; x < x1; ++x) {
        edges.push_back(test_support::edge(h.object().editmesh.source_mesh, vertex_at(x, y), vertex_at(x + 1, y)));
    }
    std::ranges::sort(edges);
    return edges;
}

inline std::vector<std::uint32_t> edges_with(harness::ToolHarness& h, std::uint8_t bit) {
    std::vector<std::uint32_t> edges;
    const auto& flags = h.object().editmesh.source_mesh.edata.flags;
    for (std::uint32_t e = 0; e < flags.size(); ++e) {
        if ((flags[e] & bit) != 0) edges.push_back(e);
    }
    return edges;
}

// Press at `from`, move in steps of about 8 px to `to`, release there.
inline void stroke(harness::ToolHarness& h, base::Vec2 from, base::Vec2 to) {
    h.press(from.x, from.y);
    const float length = std::hypot(to.x - from.x, to.y - from.y);
    const int steps = std::max(1, static_cast<int>(length / 8.0f));
    for (int i = 1; i <= steps; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(steps);
        h.move(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
    }
    h.release(to.x, to.y);
}

inline void click(harness::ToolHarness& h, base::Vec2 at) {
    h.press(at.x, at.y);
    h.release(at.x, at.y);
}

}  // namespace tv::tools::edge_marking_scene
