#pragma once

// The GPU packer's occupancy image and its pyramid: level 0 marks every
// occupied pixel FULL; each coarser level halves the size and marks a cell
// EMPTY or FULL only when every level-0 pixel under it is, MIXED otherwise.
// The odd tail of a row or column goes to the last cell of the next level,
// so every pixel lies under exactly one cell of each level and the coarse
// levels stay conservative: a test may accept a region whose cell is EMPTY
// and reject one whose cell is FULL without looking further.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "uv/pack/internal/bitmap.h"
#include "uv/pack/internal/outline_band.h"

namespace tv::uv::pack::internal {

inline constexpr std::uint32_t kMipEmpty = 0;
inline constexpr std::uint32_t kMipMixed = 1;
inline constexpr std::uint32_t kMipFull = 2;

// floor(log2(max(width, height))) + 1.
std::uint32_t occupancy_level_count(std::uint32_t width, std::uint32_t height);

// One vertex of the charts drawn into level 0: a chart point (no expand
// direction) or a band vertex (its outline point and its offset), with the
// slot whose transform places it. 20 bytes, the GPU vertex layout.
struct RasterVertex {
    float uv[2];
    float expand[2];
    std::uint32_t slot;
};

// The triangles of charts and their bands, slot by slot.
struct RasterGeometry {
    std::vector<RasterVertex> vertices;
    std::vector<std::uint32_t> indices;

    // Appends the chart (points in pixels, its triangles and band) for
    // `slot`; answers its index range [first, end).
    std::pair<std::uint32_t, std::uint32_t> append(const std::vector<Vec2>& points,
                                                   const std::vector<Triangle>& triangles, const OutlineBand& band,
                                                   std::uint32_t slot);
};

// Pixels [x0, x1) x [y0, y1) of level 0.
struct PixelBox {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class OccupancyPyramid {
public:
    // An R32Uint texture of width x height with all its levels, and the
    // reduction pipeline; the text of the first error otherwise.
    static std::expected<OccupancyPyramid, std::string> create(const gpu::Device& device, std::uint32_t width,
                                                               std::uint32_t height);

    std::uint32_t level_count() const { return levels_; }
    const gpu::Texture& texture() const { return texture_; }
    const gpu::TextureView& level_view(std::uint32_t level) const { return views_[level]; }

    // Level 0 from `occupancy` (a set bit is FULL; pixels outside it are
    // EMPTY), then every coarser level.
    void upload(const Bitmap& occupancy) const;
    // Records the reduction of level 0 into the coarser levels: all of it,
    // or only the cells above `changed`.
    void encode_reduction(gpu::CommandEncoder& encoder, std::optional<PixelBox> changed = {}) const;

    // Uploads the geometry that draw() rasterises.
    void set_geometry(const RasterGeometry& geometry);
    // Draws every slot with its transform (transform i places slot i; an all
    // zero transform draws nothing) into level 0, FULL where a pixel centre
    // is covered, the band kept as wide in pixels whatever the scale. Clears
    // level 0 first unless `keep` (an attempt adding its latest chart), then
    // rebuilds the coarser levels. Non-empty `only` draws just those index
    // ranges [first, end) of the geometry (the slots that changed).
    // `changed`, when given, bounds every pixel the drawn ranges can cover,
    // and only the cells above it are reduced again.
    void draw(std::span<const Transform> transforms, bool keep,
              std::span<const std::pair<std::uint32_t, std::uint32_t>> only = {}, std::optional<PixelBox> changed = {});

private:
    void create_raster_pipeline();

    gpu::Device device_;
    std::uint32_t width_ = 0, height_ = 0, levels_ = 0;
    gpu::Texture texture_;
    std::vector<gpu::TextureView> views_;
    gpu::ComputePipeline pipeline_;
    std::vector<gpu::BindGroup> groups_;  // group L reads level L, writes level L + 1
    std::vector<gpu::Buffer> regions_;    // per group: the first destination cell it writes

    gpu::RenderPipeline raster_pipeline_;
    gpu::BindGroupLayout raster_layout_;
    gpu::Buffer uniforms_, transforms_, vertices_, indices_;
    gpu::BindGroup raster_group_;
    std::uint32_t index_count_ = 0;
    std::uint64_t transforms_size_ = 0;
};

}  // namespace tv::uv::pack::internal
