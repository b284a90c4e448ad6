#include "editmesh/used_udims.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/small_vector.h"

namespace tv::editmesh {

namespace {

bool tile_before(UdimTile a, UdimTile b) { return a.v < b.v || (a.v == b.v && a.u < b.u); }

// floor(x) as a tile coordinate; nothing for NaN, infinities and values
// beyond the 32-bit range, whose conversion would be undefined.
std::optional<std::int32_t> tile_coordinate(float x) {
    const float f = std::floor(x);
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return std::nullopt;
    return static_cast<std::int32_t>(f);
}

}  // namespace

std::vector<UdimTile> compute_used_udims(std::span<const Mesh* const> meshes) {
    std::vector<UdimTile> used;
    SmallVector<UdimTile, 4> own;
    for (const Mesh* mesh : meshes) {
        if (mesh == nullptr) continue;
        own.clear();
        const Topology& t = mesh->topology;
        const std::size_t count = std::min<std::size_t>(t.halfedge_count(), mesh->hdata.uvs.size());
        for (std::size_t h = 0; h < count; ++h) {
            if (t.hcon[h].face == kNone) continue;
            const Vec2 uv = mesh->hdata.uvs[h];
            const auto u = tile_coordinate(uv.x);
            const auto v = tile_coordinate(uv.y);
            if (!u || !v) continue;
            const UdimTile tile{*u, *v};
            if (std::find(own.begin(), own.end(), tile) == own.end()) own.push_back(tile);
        }
        for (const UdimTile tile : own)
            if (std::find(used.begin(), used.end(), tile) == used.end()) used.push_back(tile);
    }
    // Tiles are distinct, so any sort gives the same order.
    std::sort(used.begin(), used.end(), tile_before);
    return used;
}

}  // namespace tv::editmesh
