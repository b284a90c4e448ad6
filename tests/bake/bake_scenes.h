#pragma once

// Small bake scenes with known answers: a square cage with UVs over a
// target, and helpers that run a bake task to its end.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "bake/bake.h"
#include "document/texture_set.h"
#include "editmesh/mesh.h"
#include "target/target.h"

namespace tv::bake::test {

// An n x n grid of quads over the square at `origin` (xy, side `size`,
// height origin.z), with UVs mapping it onto the square at `uv_origin` of
// side `uv_size`.
editmesh::Mesh uv_square(std::uint32_t n, base::Vec3 origin, float size, base::Vec2 uv_origin, float uv_size);

// A height field over [-margin, size + margin]² with n x n quads, heights
// from `height`, optional per-vertex colours from `color`.
target::TargetGeometry height_field(std::uint32_t n, float size, float margin,
                                    const std::function<float(float, float)>& height,
                                    const std::function<target::Rgb8(float, float)>& color = {});

// A texture set that bakes the given domains at `resolution`.
document::TextureSet texture_set(std::int32_t resolution, bool color, bool normal, bool occlusion,
                                 std::uint32_t samples = 16,
                                 document::OcclusionDenoise denoise = document::OcclusionDenoise::Off,
                                 std::uint32_t padding = 0);

// One object input over the given target pieces.
BakeObjectInput object(editmesh::Mesh mesh, std::vector<target::TargetGeometry> targets);

// Prepares and steps the bake to its end (no cancel); fails the test when
// it cannot be prepared.
std::unique_ptr<BakeTask> run_bake(std::vector<BakeObjectInput> objects, const document::TextureSet& set);

// The bytes of texel (x, y) of a four-byte texture.
std::array<std::uint8_t, 4> rgba(const document::Texture& texture, std::uint32_t x, std::uint32_t y);

}  // namespace tv::bake::test
