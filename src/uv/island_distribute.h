#pragma once

// Distribute: laying selected UV islands out again, in a grid inside a
// rectangular UV region or one after another along a straight line, with a
// padding (in UV units) between them. Every layout is computed from the
// islands as they were when Distribute started, never from a previous
// layout, so dragging the region back and forth is lossless.
//
// Options: with `keep_scale` the islands keep their size (the layout only
// moves and turns them); with `keep_rotation` they keep their orientation,
// otherwise each is first turned to its tightest upright bounding box.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base/translatable_text.h"
#include "base/vec.h"
#include "editmesh/uv_islands.h"

namespace tv::uv {

using base::Vec2;
using editmesh::PackIsland;

// 2^-23, the tolerance of every comparison below.
inline constexpr float kDistributeEpsilon = 1.1920929e-7f;
// The smallest cell, line and region size a layout works with.
inline constexpr float kDistributeMinimumSize = 1e-4f;

// The selected islands of one object, each with its island index.
struct DistributeGroup {
    std::uint64_t object_index = 0;
    std::vector<std::pair<PackIsland, std::uint32_t>> islands;
};

struct DistributeOptions {
    std::array<float, 4> region{};      // origin u, origin v, width, height; width and height may be negative
    std::array<float, 4> array_line{};  // start u, start v, end u, end v
    bool array_mode = false;            // false: grid inside the region
    bool keep_scale = false;
    bool keep_rotation = false;
};

// One island prepared for a layout.
struct DistributeIsland {
    const PackIsland* island = nullptr;  // points into the groups it was prepared from
    std::uint64_t object_index = 0;
    std::uint32_t island_index = 0;
    Vec2 box_min;              // axis-aligned box of the UV vertices
    Vec2 box_size;             // never negative
    Vec2 box_center;           //
    Vec2 oriented_size;        // tightest upright box, width <= height
    Vec2 oriented_center;      // in UV space
    float orientation = 0.0f;  // radians turning the island into that box
    float radius = 0.0f;       // largest distance from box_center to a UV vertex
};

struct DistributedIsland {
    PackIsland island;  // with the new UVs
    std::uint64_t object_index = 0;
};

// The padding in UV units: padding texels over the resolution per axis
// (a resolution below 1 counts as 1).
Vec2 distribute_pad(std::uint32_t padding, std::array<std::int32_t, 2> resolution);

// The region with a negative width (height) turned into the same
// rectangle with a positive one: the origin moves by the width.
std::array<float, 4> normalised_region(std::array<float, 4> region);

// Every island of every group, sorted by (object index, island index).
// Candidate orientations are the face edges' directions (edges shorter than
// 1e-5 are ignored) folded into [0, π/2); the bounding boxes are measured
// over the convex hull, which gives the boxes of all points. The result
// points into `groups`, which must outlive it.
std::vector<DistributeIsland> prepare_distribute_islands(std::span<const DistributeGroup> groups);

// Why a layout could not be made: the error texts of the distribution,
// each with its catalog key.
inline constexpr base::TranslatableText kDistributeNoIslands{
    "uv.distribute.layout.no_islands", "Select at least one UV island before using Distribute"};
inline constexpr base::TranslatableText kDistributeTextureSetGone{"uv.distribute.layout.texture_set_gone",
                                                                  "The active texture set is no longer available"};
inline constexpr base::TranslatableText kDistributeZeroSpan{"uv.distribute.layout.zero_span",
                                                            "Array distribution requires a non-zero span"};
inline constexpr base::TranslatableText kDistributeArrayOverflow{
    "uv.distribute.layout.array_overflow",
    "The selected islands do not fit along the array line with keep scale enabled"};
inline constexpr base::TranslatableText kDistributeArrayPadding{
    "uv.distribute.layout.array_padding", "The array span is too small for the required padding"};
inline constexpr base::TranslatableText kDistributeGridPadding{
    "uv.distribute.layout.grid_padding", "The grid region is too small for the required padding"};
inline constexpr base::TranslatableText kDistributeGridOverflow{
    "uv.distribute.layout.grid_overflow", "The selected islands do not fit inside the grid region"};

// The catalog entry of a layout error text; one without a key for a text
// that is none of the above.
base::TranslatableText distribute_error_text(std::string_view error);

// The layout of all islands of `groups`, in prepared order, or the English
// text of one of the errors above.
std::expected<std::vector<DistributedIsland>, std::string> compute_island_distribution(
    std::span<const DistributeGroup> groups, Vec2 pad, const DistributeOptions& options);

// The smallest grid region size that suits a rectangle of the proportions
// width : height (only the padding counts without keep_scale).
// (1e-4, 1e-4) without islands.
Vec2 choose_distribute_grid_shape(std::span<const DistributeGroup> groups, Vec2 pad, const DistributeOptions& options,
                                  float width, float height);

// The shortest array line the islands need along `direction`; 1e-4 for
// fewer than two islands.
float minimum_array_span(std::span<const DistributeGroup> groups, Vec2 pad, const DistributeOptions& options,
                         Vec2 direction);

// The moving endpoint of the array line after snapping its direction to a
// multiple of 45° (with `snap`) and pushing it out to the minimum span.
// Without groups (null) only the snap applies.
Vec2 constrain_array_endpoint(const std::vector<DistributeGroup>* groups, Vec2 pad, const DistributeOptions& options,
                              bool snap, Vec2 moving, Vec2 fixed, Vec2 fallback_direction);

}  // namespace tv::uv
