// Tile grouping and the UDIM lookup grid of the bake.

#include "bake/bake_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tv::bake {

// A triangle goes whole to the tile that holds its UV centroid, even if it crosses an edge.
// Corners with u of 0.9, 1.2 and 1.2 average 1.1, so u tile 1 gets it. Ids stay in input order
// within a tile, and a trailing incomplete triple is ignored.
std::vector<TileTriangles> group_by_tile(std::span<const EditMeshVertex> records,
                                         std::span<const std::uint32_t> triangles) {
    // Few tiles per object: a sorted list of (tile, ids) beats a hash map.
    std::vector<std::pair<Tile, std::vector<std::uint32_t>>> groups;
    constexpr float kLimit = 2147483520.0f;  // largest f32 below 2^31
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        const Vec2 a = records[triangles[i]].uv, b = records[triangles[i + 1]].uv, c = records[triangles[i + 2]].uv;
        const float cu = (a.x + b.x + c.x) / 3.0f;
        const float cv = (a.y + b.y + c.y) / 3.0f;
        const float fu = std::floor(cu), fv = std::floor(cv);
        // Written as a negated conjunction so that NaN fails too. Triangles dropped here are those
        // whose float-to-integer cast would be undefined, and those left of or below tile (0,0).
        if (!(fu >= 0.0f && fv >= 0.0f && fu <= kLimit && fv <= kLimit)) continue;
        const Tile tile{static_cast<std::int32_t>(fu), static_cast<std::int32_t>(fv)};
        auto it = std::lower_bound(groups.begin(), groups.end(), tile,
                                   [](const auto& g, Tile t) { return tile_less(g.first, t); });
        // Inserting at the lower bound keeps groups sorted, which the next binary search relies
        // on.
        if (it == groups.end() || it->first != tile) it = groups.insert(it, {tile, {}});
        it->second.insert(it->second.end(), {triangles[i], triangles[i + 1], triangles[i + 2]});
    }
    std::vector<TileTriangles> out;
    out.reserve(groups.size());
    for (auto& [tile, ids] : groups) {
        out.push_back({std::make_shared<const std::vector<std::uint32_t>>(std::move(ids)), tile});
    }
    return out;
}

// Builds a flat array: min u, min v, width, height, then one slot per cell, row by row, with -1
// for unused cells. Tiles (1,0) and (2,1) give 1, 0, 2, 2, then 0, -1, -1, 1. For a repeated tile
// the last index wins.
UdimMap UdimMap::from_coords(std::span<const Tile> tiles) {
    UdimMap map;
    if (tiles.empty()) return map;
    std::int32_t min_u = tiles[0].u, max_u = tiles[0].u, min_v = tiles[0].v, max_v = tiles[0].v;
    for (const Tile t : tiles) {
        min_u = std::min(min_u, t.u);
        max_u = std::max(max_u, t.u);
        min_v = std::min(min_v, t.v);
        max_v = std::max(max_v, t.v);
    }
    const std::int64_t width = std::int64_t{max_u} - min_u + 1;
    const std::int64_t height = std::int64_t{max_v} - min_v + 1;
    map.values_.assign(4 + static_cast<std::size_t>(width * height), -1);
    map.values_[0] = min_u;
    map.values_[1] = min_v;
    map.values_[2] = static_cast<std::int32_t>(width);
    map.values_[3] = static_cast<std::int32_t>(height);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const std::int64_t cell = (std::int64_t{tiles[i].v} - min_v) * width + (std::int64_t{tiles[i].u} - min_u);
        map.values_[4 + static_cast<std::size_t>(cell)] = static_cast<std::int32_t>(i);
    }
    return map;
}

UdimMap UdimMap::from_udims(std::span<const document::CpuUdim> udims) {
    std::vector<Tile> tiles;
    tiles.reserve(udims.size());
    for (const document::CpuUdim& udim : udims) tiles.push_back({udim.tile[0], udim.tile[1]});
    return from_coords(tiles);
}

// Two kinds of miss: outside the grid gives nullopt, while an unused cell inside it gives -1. In
// the grid above, (3,0) gives nullopt and (2,0) gives -1.
std::optional<std::int32_t> UdimMap::slot_of(Tile tile) const {
    if (values_.size() < 4 || values_[2] <= 0 || values_[3] <= 0) return std::nullopt;
    const std::int64_t x = std::int64_t{tile.u} - values_[0];
    const std::int64_t y = std::int64_t{tile.v} - values_[1];
    if (x < 0 || y < 0 || x >= values_[2] || y >= values_[3]) return std::nullopt;
    return values_[4 + static_cast<std::size_t>(y * values_[2] + x)];
}

}  // namespace tv::bake
