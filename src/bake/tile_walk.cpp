// The object and tile walk shared by the bake jobs.

#include <algorithm>

#include "bake/internal/bake_job.h"

namespace tv::bake {

namespace {

// Looks only past `after`, since end_pass asks whether the coverage of the object just baked still
// matters to an object yet to come.
bool later_object_uses(std::span<const BakeObject> objects, std::size_t after, Tile tile) {
    for (std::size_t o = after + 1; o < objects.size(); ++o) {
        const auto& tiles = *objects[o].tiles;
        if (std::any_of(tiles.begin(), tiles.end(), [&](const TileTriangles& t) { return t.tile == tile; })) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns false once no object is left. The loop passes over several empty objects in a row, each
// time restarting at tile 0.
bool TileWalk::settle(std::span<const BakeObject> objects) {
    // An object whose triangles all fell outside the positive tiles has
    // nothing to bake; the objects after it still do.
    while (object < objects.size() && tile >= objects[object].tiles->size()) {
        ++object;
        tile = 0;
    }
    return object < objects.size();
}

// An unmapped tile, a negative slot and one beyond the context's udims all give nothing, so a
// returned value can index udims directly.
std::optional<std::size_t> TileWalk::slot(std::span<const BakeObject> objects, const BakeContext& context) const {
    const auto s = context.udim_map.slot_of(current(objects).tile);
    if (!s || *s < 0 || static_cast<std::size_t>(*s) >= context.udims.size()) return std::nullopt;
    return static_cast<std::size_t>(*s);
}

void TileWalk::begin_pass(std::uint32_t resolution) {
    // Only an empty coverage is filled, so calling this again during a pass keeps the marks
    // already made; end_pass empties it for the next tile.
    if (coverage.empty()) coverage.assign(std::size_t{resolution} * resolution, kTexelFree);
}

void TileWalk::lock_earlier(std::size_t s) {
    if (s >= baked.size() || baked[s].empty()) return;
    const std::vector<std::uint8_t>& earlier = baked[s];
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        // Texels covered in this pass stay covered; the rest that an earlier object baked become
        // locked. Both arrays must have the same length, as one index serves both.
        if (coverage[i] != kTexelCovered && earlier[i] != 0) coverage[i] = kTexelLocked;
    }
}

bool TileWalk::end_pass(std::span<const BakeObject> objects, std::size_t s) {
    // Read before the indices advance below, after which they name another tile.
    const Tile t = current(objects).tile;
    if (baked.size() <= s) baked.resize(s + 1);
    if (later_object_uses(objects, object, t)) {
        if (baked[s].empty()) baked[s].assign(coverage.size(), 0);
        for (std::size_t i = 0; i < coverage.size(); ++i) {
            if (coverage[i] == kTexelCovered) baked[s][i] = 1;
        }
    } else {
        // With no later user the map is freed, and lock_earlier takes an empty map as nothing to
        // lock.
        baked[s] = {};
    }
    coverage = {};
    cursor = {};
    ++tile;
    if (tile >= objects[object].tiles->size()) {
        tile = 0;
        ++object;
    }
    // True means the whole walk is done. After the last of object 0's two tiles, tile 2 wraps to
    // object 1, tile 0, and settle then skips objects without tiles.
    return !settle(objects);
}

document::Texture filled_texture(std::uint32_t resolution, std::span<const std::uint8_t> texel) {
    document::Texture texture;
    texture.width = resolution;
    texture.height = resolution;
    const std::size_t count = std::size_t{resolution} * resolution;
    // The texel's length sets the bytes per pixel: resolution 2 with a 4-byte texel gives 16
    // bytes.
    texture.data.resize(count * texel.size());
    for (std::size_t i = 0; i < count; ++i)
        std::copy(texel.begin(), texel.end(), texture.data.begin() + i * texel.size());
    return texture;
}

}  // namespace tv::bake
