#pragma once

// Documents with UV islands for the pack request and task tests.

#include <chrono>
#include <cstdint>
#include <vector>

#include "document/model.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"
#include "uv/pack_tasks/pack_request.h"

namespace tv::uv::pack_tasks::test {

// A strip of `count` unit quads cut by seams into one island per quad, its
// UVs the quads' positions shrunk to fit the tile.
inline editmesh::Mesh strip_of_islands(std::uint32_t count) {
    editmesh::Mesh mesh = tv::test_support::grid(count, 1);
    for (std::uint32_t x = 1; x < count; ++x) {
        mesh.edata.flags[tv::test_support::edge(mesh, x, x + count + 1)] |= editmesh::kEdgeSeam;
    }
    tv::test_support::project_uvs_xy(mesh);
    for (base::Vec2& uv : mesh.hdata.uvs) uv = {uv.x * 0.2f, uv.y * 0.2f};
    mesh.fdata.islands.assign(count, 0);
    return mesh;
}

inline document::Object object_with(editmesh::Mesh mesh, std::optional<std::uint64_t> texture_set) {
    document::Object object;
    object.editmesh.source_mesh = std::move(mesh);
    object.texture_set_index = texture_set;
    return object;
}

// Two texture sets (256 px, padding 2, effort Fast) and objects of
// `islands[i]` islands each in set `sets[i]`.
inline document::Model model_with(const std::vector<std::uint32_t>& islands,
                                  const std::vector<std::optional<std::uint64_t>>& sets) {
    document::Model model;
    for (int k = 0; k < 2; ++k) {
        document::TextureSet set;
        set.resolution = {256, 256};
        set.padding = 2;
        set.pack_settings.effort = document::SearchEffort::Fast;
        model.texture_sets.push_back(std::move(set));
    }
    for (std::size_t i = 0; i < islands.size(); ++i)
        model.objects.push_back(object_with(strip_of_islands(islands[i]), sets[i]));
    return model;
}

}  // namespace tv::uv::pack_tasks::test
