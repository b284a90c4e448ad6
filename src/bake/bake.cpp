// The bake driver: from a texture set's objects to a ready-to-run task.
// Per object: corner normals, vertex records, triangles, MikkTSpace
// tangents, cage positions (moved along the corner normal by the cage
// offset), triangles grouped by tile, and both spatial indices of every
// target piece. Then the union of all objects' tiles becomes the output
// slots, and one job per enabled domain is made.

#include "bake/bake.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "bake/internal/bake_task_state.h"
#include "base/placeholders.h"
#include "editmesh/octahedral.h"
#include "editmesh/tangents.h"

namespace tv::bake {

namespace {

// Works on the input's own mesh copy, whose corner normals are written in place. The result holds
// its data through shared pointers to const.
BakeObject prepare_object(BakeObjectInput& input) {
    editmesh::Mesh& mesh = input.mesh;
    mesh.compute_corner_normals();
    std::vector<EditMeshVertex> records = corner_records(mesh);
    const std::vector<std::uint32_t> triangles = triangle_corners(mesh);
    // Tangents are computed from the surface positions, so this must run before the loop below
    // moves the records out to the cage.
    editmesh::generate_tangents(mesh.halfedge_count(), records, triangles);
    for (EditMeshVertex& r : records) {
        // With normal (0, 0, 1) and offset 0.1, z grows by 0.1; an offset of 0 leaves the record
        // on the surface. Only the records move, not the mesh.
        r.position = r.position + editmesh::decode_octahedral_normal(r.normal) * r.cage_offset;
    }
    BakeObject object;
    // Grouping reads the records, so it has to come before the next line moves them away.
    object.tiles = std::make_shared<const std::vector<TileTriangles>>(group_by_tile(records, triangles));
    object.vertices = std::make_shared<const std::vector<EditMeshVertex>>(std::move(records));
    std::vector<BakeTarget> targets;
    targets.reserve(input.targets.size());
    for (const target::TargetGeometry& piece : input.targets) targets.push_back(make_bake_target(piece));
    object.targets = std::make_shared<const std::vector<BakeTarget>>(std::move(targets));
    return object;
}

// A tile's index in the result becomes its output slot. Objects using (0,0), (1,0) and (1,0),
// (0,1) give (0,0), (1,0), (0,1): sorting puts v first and brings duplicates together, which
// unique needs to drop them.
std::vector<Tile> output_tiles(std::span<const BakeObject> objects) {
    std::vector<Tile> tiles;
    for (const BakeObject& object : objects) {
        for (const TileTriangles& t : *object.tiles) tiles.push_back(t.tile);
    }
    std::sort(tiles.begin(), tiles.end(), tile_less);
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    return tiles;
}

}  // namespace

std::string message(BakeError error, const base::TranslateKey& translate) {
    constexpr base::TranslatableText kResolution{
        "bake.refused.resolution", "Cannot bake: the texture resolution must be between 1 and %{max} texels."};
    constexpr base::TranslatableText kTiles{"bake.refused.tiles",
                                            "Cannot bake: the UVs spread over more than %{max} UDIM tiles."};
    const auto with_max = [&](base::TranslatableText text, std::int64_t max) {
        const std::pair<std::string_view, std::string> values[] = {{"max", std::to_string(max)}};
        return base::fill_placeholders(base::translated_or_english(translate, text), values);
    };
    switch (error) {
        case BakeError::ResolutionOutOfRange: return with_max(kResolution, kMaxBakeResolution);
        case BakeError::TooManyTiles: return with_max(kTiles, kMaxUdimGridCells);
    }
    // Both enumerators return above; this serves a value outside them.
    return "Cannot bake.";
}

std::expected<std::unique_ptr<BakeTask>, BakeError> bake_texture_set(std::vector<BakeObjectInput> objects,
                                                                     const document::TextureSet& texture_set,
                                                                     std::size_t texture_set_index) {
    const std::int32_t resolution = texture_set.resolution[0];
    if (resolution < 1 || resolution > kMaxBakeResolution) return std::unexpected(BakeError::ResolutionOutOfRange);

    auto state = std::make_unique<BakeTask::State>();
    state->objects.reserve(objects.size());
    // The tiles are known only once the objects are prepared, so the tile limit can be checked
    // only after this work.
    for (BakeObjectInput& input : objects) state->objects.push_back(prepare_object(input));

    const std::vector<Tile> tiles = output_tiles(state->objects);
    // Without tiles, front() and back() would be undefined. The task is still built, with no
    // output slots.
    if (!tiles.empty()) {
        std::int32_t min_u = tiles[0].u, max_u = tiles[0].u;
        for (const Tile t : tiles) {
            min_u = std::min(min_u, t.u);
            max_u = std::max(max_u, t.u);
        }
        // Sorted by v first: the ends hold the smallest and largest v.
        const std::int64_t rows = std::int64_t{tiles.back().v} - tiles.front().v + 1;
        // Counts the bounding rectangle, not the tiles used: (0,0) and (9,2) span 10 * 3 = 30
        // cells. Tile coordinates lie between 0 and 2147483520, so the 64-bit product cannot
        // overflow. The check must precede from_coords, which allocates an entry for each cell.
        const std::int64_t cells = (std::int64_t{max_u} - min_u + 1) * rows;
        if (cells > kMaxUdimGridCells) return std::unexpected(BakeError::TooManyTiles);
    }
    // Slots are added in the order of tiles, so that the indices from_coords stores below are also
    // indices into udims.
    for (const Tile t : tiles) {
        document::CpuUdim udim;
        udim.tile = {t.u, t.v};
        state->context.udims.push_back(std::move(udim));
    }
    state->context.udim_map = UdimMap::from_coords(tiles);
    state->context.resolution = static_cast<std::uint32_t>(resolution);
    state->context.padding = std::min(texture_set.padding, document::kMaxTexturePadding);
    fmt::print("Output UDIMS used: {}\n", tiles.size());
    std::fflush(stdout);

    // Jobs are queued as colour, normal, occlusion; with all three switched off the list stays
    // empty.
    const document::BakeSettings& settings = texture_set.bake_settings;
    if (settings.bake_color.value) state->jobs.push_back(make_color_job());
    if (settings.bake_normal.value) state->jobs.push_back(make_normal_job());
    if (settings.bake_occlusion.value) {
        state->jobs.push_back(make_occlusion_job(settings.occlusion_samples.value, settings.occlusion_denoise.value));
    }
    state->name = texture_set.name;
    // The id and the resolution kept here are what finish() needs to tell whether the document's
    // texture set is still the one baked.
    state->texture_set_id = texture_set.id.value();
    state->texture_set_index = texture_set_index;
    state->resolution = texture_set.resolution;
    return std::make_unique<BakeTask>(std::move(state));
}

}  // namespace tv::bake
