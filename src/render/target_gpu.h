#pragma once

// The GPU data of one target piece, drawn with GPU frustum culling and
// indirect draws: positions, per-vertex colours, per-triangle region ids,
// indices, the cluster table, the indirect command and culling-statistics
// buffers, and their bind groups.
//
// Everything but the region ids is uploaded once, spread over frames for a
// big piece (at most a budget of bytes a frame, shared by every piece), and
// the piece is drawn only once all of it is written; region ids follow the
// piece's regions_dirty flag. A piece whose index or cluster ranges point
// outside its arrays is not drawn at all (the culling pass would turn them
// into out-of-range indirect draws); the user is told once.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/vec.h"
#include "render/gpu_buffers.h"
#include "render/gpu_upload.h"
#include "target/target_lod.h"
#include "target/target.h"

namespace tv::render {

// The culling pass draws a cluster at its finest level or, when the
// cluster's triangles are small on the screen, at the coarsest of its
// levels (target/target_lod.h) whose grid cell is at most
// kCoarseCellPixels (render/viewport_frame.h) at the box's nearest point,
// or kFacingCellPixels when the whole cluster faces the eye. A closed
// piece's cluster that faces away from the eye is not drawn, while the
// piece's box lies wholly beyond the near plane (so the eye is outside the
// surface and no cut opens it).
struct ClusterData {
    base::Vec3 aabb_min;   // @0
    std::uint32_t offset;  // @12 first triangle
    base::Vec3 aabb_max;   // @16
    std::uint32_t size;    // @28 visible triangle count (the first ones of the cluster)
    std::array<target::TriangleRange, target::kCoarseLevels> levels;  // @32 coarse triangles, after the piece's own
    float mean_edge = 0.0f;                           // @56 0: no coarse level
    float cone_cos = -1.0f;                           // @60 of the normal cone; -1: none
    base::Vec3 cone_axis{};                           // @64
    std::uint32_t closed = 0;                         // @76 1: the piece is closed
    base::Vec3 piece_min{};                           // @80 the piece's box
    std::uint32_t padding0 = 0;                       // @92
    base::Vec3 piece_max{};                           // @96
    std::uint32_t padding1 = 0;                       // @108
};
static_assert(sizeof(ClusterData) == 112 && std::is_trivially_copyable_v<ClusterData>);

// Whether the piece's colours can be drawn: present, one per vertex.
bool has_drawable_colors(const target::TargetGeometry& piece);

// Indices inside the vertex array, a whole number of triangles, and every
// cluster inside the triangle range; else the reason.
std::expected<void, std::string> check_target_ranges(const target::TargetGeometry& piece);

// Region ids two per u32 (triangle 2k low, 2k + 1 high), zero-padded.
std::vector<std::uint32_t> pack_region_ids(std::span<const target::RegionID> regions);

struct TargetGpu {
    GpuByteArray vertices;
    std::optional<GpuByteArray> colors;
    std::optional<GpuByteArray> regions;
    gpu::BindGroupLayout vertex_data_layout;
    gpu::BindGroup vertex_data_bind_group;
    // The piece's indices, then its clusters' coarse levels.
    GpuByteArray indices;
    // The piece's triangle of each coarse one, whose region it shows.
    std::vector<std::uint32_t> coarse_sources;
    gpu::Buffer clusters;
    gpu::Buffer indirect;
    std::uint64_t indirect_capacity = 0;  // commands
    gpu::Buffer stats;
    gpu::BindGroup culling_bind_group;
    std::uint64_t triangle_count = 0;
    std::uint64_t cluster_count = 0;
    // Set anew, unique over the run, whenever the data is made or written:
    // a viewport's kept picture of the target names the serials it drew.
    std::uint64_t serial = 0;
};

// The layout the culling pass binds: clusters (read-only), indirect
// commands and statistics (read-write), compute stage.
gpu::BindGroupLayout create_culling_layout(const gpu::Device& device);

// Capacity rule of the indirect and statistics buffers:
// max(n, min(next power of two of n, limit ÷ element size)).
std::uint64_t grown_capacity(std::uint64_t n, std::uint64_t limit, std::uint64_t element_size);

// The arrays a piece's GPU copy was made from. Holding them keeps them from
// being changed in place (SharedArray::make_mutable copies shared arrays),
// so a piece mirrors them exactly while it still shares every one: a
// replaced target or an edited array is a different source.
struct TargetGpuSource {
    target::SharedArray<base::Vec3> positions;
    target::SharedArray<std::uint32_t> indices;
    std::optional<target::SharedArray<target::Rgb8>> colors;
    target::SharedArray<target::TargetCluster> clusters;

    static TargetGpuSource of(const target::TargetGeometry& piece);
    bool mirrors(const target::TargetGeometry& piece) const;
};

// A first upload under way: the buffers are made, `stream` of the piece's
// arrays are written and `written` bytes of the next one.
struct TargetGpuUpload {
    TargetGpu gpu;
    std::shared_ptr<const target::PieceLevels> levels;
    std::vector<ClusterData> clusters;
    std::size_t stream = 0;
    std::uint64_t written = 0;
};

// The bytes of first uploads one frame writes: a frame stays short however
// big the imported target is.
inline constexpr std::uint64_t kTargetUploadBytesPerFrame = std::uint64_t{8} << 20;

// What first uploads may still write this frame, shared by every piece.
struct TargetUploadBudget {
    std::uint64_t bytes_left = kTargetUploadBytesPerFrame;
    bool pending = false;  // a piece is not wholly uploaded yet: draw another frame
};

// Per-piece GPU state with the piece's refusal remembered, for one source.
// `gpu` is set once the piece is wholly uploaded.
struct TargetGpuSlot {
    std::optional<TargetGpu> gpu;
    std::optional<TargetGpuUpload> upload;
    bool refused = false;
    std::optional<TargetGpuSource> source;
};

// Builds the piece's GPU data on first sight of its arrays (dropping a copy
// of other arrays) and goes on writing it within `budget`, else re-uploads
// its region ids when regions_dirty was set.
void sync_target_gpu(TargetGpuSlot& slot, target::TargetGeometry& piece, const gpu::BindGroupLayout& culling_layout,
                     const GpuUpload& upload, TargetUploadBudget& budget);

}  // namespace tv::render
