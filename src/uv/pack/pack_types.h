#pragma once

// The records both island packers share: an island with its packing
// options, the request that drives a run, the placement of one chart, the
// packers' errors and stages, and the result of a run.
//
// All packing geometry is in pixels: UVs times the tile resolution. The
// packing rectangle's corner is the origin of the occupancy rasters.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/vec.h"
#include "editmesh/uv_islands.h"

namespace tv::uv::pack {

using base::Vec2;
using editmesh::PackIsland;
using Clock = std::chrono::steady_clock;

// Symmetry bits of an island. MirrorX, MirrorY and Shift each require a copy
// of the island to fit as well (mirrored about the tile's centre line, or one
// tile to the right); Overlap shares the island's space and makes no copy.
inline constexpr std::uint32_t kSymmetryMirrorX = 1;
inline constexpr std::uint32_t kSymmetryMirrorY = 2;
inline constexpr std::uint32_t kSymmetryShift = 4;
inline constexpr std::uint32_t kSymmetryOverlap = 8;
inline constexpr std::uint32_t kSymmetryCopyBits = kSymmetryMirrorX | kSymmetryMirrorY | kSymmetryShift;

enum class RotationMode : std::uint8_t {
    Free = 0,   // the packer may turn the island
    Keep = 1,   // the island keeps its rotation
    Fixed = 2,  // the island keeps place, rotation and size: an obstacle only
};

struct PackInputIsland {
    PackIsland island;
    std::uint32_t symmetry = 0;
    RotationMode rotation_mode = RotationMode::Free;
    bool keep_scale = false;
    bool flips_forbidden = false;
};

// Number of symmetry copies an island with `symmetry` needs beside itself.
constexpr std::uint32_t symmetry_copy_count(std::uint32_t symmetry) {
    const std::uint32_t bits = symmetry & kSymmetryCopyBits;
    return (1u << ((bits & 1u) + ((bits >> 1) & 1u) + ((bits >> 2) & 1u))) - 1u;
}

// An affine placement: p maps to col0 * p.x + col1 * p.y + col2 (x and y
// components; z and w are 0 in col0/col1 and 1 in col2). All zero marks a
// slot that is not placed. 48 bytes, the layout of the GPU buffers.
struct Transform {
    std::array<float, 4> col0{};
    std::array<float, 4> col1{};
    std::array<float, 4> col2{};

    static Transform affine(double a, double b, double c, double d, double tx, double ty);
    Vec2 apply(Vec2 p) const;
    bool placed() const;
    friend bool operator==(const Transform&, const Transform&) = default;
};

struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PackRequest {
    std::vector<PackInputIsland> islands;
    std::optional<Clock::time_point> start;  // absent: when the packer is created
    Clock::duration time_budget = std::chrono::seconds(20);
    PixelRect packing_rect;                      // pixels of the tile
    std::array<std::int32_t, 2> texture_size{};  // one tile, pixels
    float pixel_padding = 0.0f;
    bool outline_margin = true;  // widen chart rasters by half a pixel around the outline
};

// Failures of the packers (the edit mesh's unwrap vocabulary); name() gives
// the variant's name, the text every message embeds.
using editmesh::PackerError;
inline std::string_view name(PackerError error) { return editmesh::message(error); }

enum class PackStage : std::uint8_t { Preprocessing, FindingLayout, ImprovingLayout, Complete };
std::string_view name(PackStage stage);

struct PackResult {
    // The placed islands with their new UVs, ascending by input position;
    // `input_indices[i]` is the input position of `islands[i]`.
    std::vector<PackIsland> islands;
    std::vector<std::size_t> input_indices;
    std::vector<std::uint8_t> placed;  // per input island: 1 = placed
    std::uint32_t failed = 0;          // input islands left unplaced
    float coverage = 0.0f;             // covered share of the packing rectangle
};

// The GPU packer's islands as its search goes, shared with the viewport
// that draws them: one Transform per input island, mapping its UVs to
// where the search has put it (all zero: not placed yet). The packer
// writes only through try_lock, so the packing thread never waits for the
// drawing one.
struct PackPreview {
    std::mutex lock;
    std::vector<Transform> transforms;
    // The packed islands were moved by -uv_offset into the first tile (a
    // pack into another UDIM tile); the transforms map their own UVs.
    Vec2 uv_offset{};
};

// Progress of a run, for the task's display.
struct PackProgress {
    PackStage stage = PackStage::Preprocessing;
    bool has_complete_layout = false;
    float best_coverage = 0.0f;
    float fraction = 0.0f;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

}  // namespace tv::uv::pack
