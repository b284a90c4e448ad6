/*
 * Builds the inputs of a bake from a few numbers, drives the bake to its end and reads single
 * texels back. A cage mesh and target pieces are joined into an object input, which run_bake hands
 * to bake_texture_set together with a texture set and then steps until no work is left. Meshes,
 * targets and object lists are taken by value and moved along, so a caller that needs them again
 * has to pass copies.
 */
#include "bake/bake_scenes.h"

#include <gtest/gtest.h>

#include "support/mesh_builders.h"

namespace tv::bake::test {

// Grid positions are taken to run from 0 to n, so multiplying by step brings them to 0..1; n must
// not be zero.
editmesh::Mesh uv_square(std::uint32_t n, base::Vec3 origin, float size, base::Vec2 uv_origin, float uv_size) {
    editmesh::Mesh mesh = test_support::grid(n, n);
    const float step = 1.0f / static_cast<float>(n);
    mesh.hdata.uvs.resize(mesh.halfedge_count());
    // UVs have to be filled before the positions are moved, because both are derived from the
    // original grid coordinates. With n = 2, uv_origin.x = 0.1 and uv_size = 0.8, a vertex at g.x
    // = 1 gets u = 0.1 + 1 * 0.5 * 0.8 = 0.5.
    for (std::uint32_t h = 0; h < mesh.halfedge_count(); ++h) {
        const base::Vec3 g = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {uv_origin.x + g.x * step * uv_size, uv_origin.y + g.y * step * uv_size};
    }
    for (auto& p : mesh.vdata.positions) p = {origin.x + p.x * step * size, origin.y + p.y * step * size, origin.z};
    return mesh;
}

target::TargetGeometry height_field(std::uint32_t n, float size, float margin,
                                    const std::function<float(float, float)>& height,
                                    const std::function<target::Rgb8(float, float)>& color) {
    std::vector<base::Vec3> positions;
    std::vector<target::Rgb8> colors;
    // The margin is added on both sides. Size 1, margin 0.25 and n = 4 give an extent of 1.5, so x
    // runs from -0.25 to 1.25 in steps of 0.375.
    const float extent = size + 2.0f * margin;
    for (std::uint32_t j = 0; j <= n; ++j) {
        for (std::uint32_t i = 0; i <= n; ++i) {
            const float x = -margin + extent * static_cast<float>(i) / static_cast<float>(n);
            const float y = -margin + extent * static_cast<float>(j) / static_cast<float>(n);
            positions.push_back({x, y, height(x, y)});
            // An empty function tests false, which leaves the piece without colours. Otherwise one
            // colour is pushed per position, in the same order, so both arrays share the vertex
            // index.
            if (color) colors.push_back(color(x, y));
        }
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // A row holds n + 1 vertices. For n = 2 the first quad is a = 0, b = 1, c = 4, d = 3,
            // split along a-c into (0, 1, 4) and (0, 4, 3), both counter-clockwise seen from +z.
            const std::uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    }
    target::TargetGeometry piece;
    // The count must be taken before indices is moved from; it also sizes the per-triangle arrays
    // below.
    const std::size_t triangles = indices.size() / 3;
    piece.positions = target::SharedArray<base::Vec3>(std::move(positions));
    piece.indices = target::SharedArray<std::uint32_t>(std::move(indices));
    if (color) piece.colors = target::SharedArray<target::Rgb8>(std::move(colors));
    piece.triangle_hidden = target::BitVec(triangles);
    piece.triangle_component = target::SharedArray<std::uint8_t>(std::vector<std::uint8_t>(triangles, 0));
    return piece;
}

document::TextureSet texture_set(std::int32_t resolution, bool color, bool normal, bool occlusion,
                                 std::uint32_t samples, document::OcclusionDenoise denoise, std::uint32_t padding) {
    document::TextureSet set;
    set.name = "Bake Set";
    set.resolution = {resolution, resolution};
    set.padding = padding;
    set.bake_settings.bake_color = color;
    set.bake_settings.bake_normal = normal;
    set.bake_settings.bake_occlusion = occlusion;
    set.bake_settings.occlusion_samples = samples;
    set.bake_settings.occlusion_denoise = denoise;
    return set;
}

BakeObjectInput object(editmesh::Mesh mesh, std::vector<target::TargetGeometry> targets) {
    return BakeObjectInput{std::move(targets), std::move(mesh)};
}

// Returns null after recording a failure, so callers check the pointer before they use it.
std::unique_ptr<BakeTask> run_bake(std::vector<BakeObjectInput> objects, const document::TextureSet& set) {
    auto task = bake_texture_set(std::move(objects), set, 0);
    if (!task) {
        ADD_FAILURE() << message(task.error());
        return nullptr;
    }
    const std::atomic<bool> cancel{false};
    // step returns true while work remains. The cap turns a bake that never ends into a test
    // failure instead of a hang; the task is then still returned, unfinished.
    for (int steps = 0; (*task)->step(cancel); ++steps) {
        if (steps > 1000000) {
            ADD_FAILURE() << "the bake does not end";
            break;
        }
    }
    return std::move(*task);
}

// Texels are stored row by row, four bytes each: in a texture 16 wide, texel (1, 2) starts at byte
// 4 * (2 * 16 + 1) = 132. The caller keeps x and y inside the texture.
std::array<std::uint8_t, 4> rgba(const document::Texture& texture, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = 4 * (std::size_t{y} * texture.width + x);
    return {texture.data[i], texture.data[i + 1], texture.data[i + 2], texture.data[i + 3]};
}

}  // namespace tv::bake::test
