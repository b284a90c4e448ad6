#pragma once

// The once-per-frame copy of the document into the GPU resources the
// viewport passes draw from: the scene ground (uniforms, ground quad,
// used-UDIM table), the packing preview, and per object its ObjectData
// uniform, target pieces, build points and edit mesh, and per texture set
// its map arrays.
//
// Call flow: scene_ground_state_update() once a frame on the main thread,
// after message handling and before any viewport pass. What is re-uploaded:
// the 32-byte ground uniforms and 96 bytes per object every frame; the
// ground quad only when it moves; target pieces once per set of arrays
// (region ids when dirty); edit meshes when their render data is stale;
// texture sets once per id and maps revision. GPU state follows what it
// mirrors by identity (object token, target arrays, texture-set id), never by
// index, and is dropped when that goes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "document/model.h"
#include "render/editmesh_gpu.h"
#include "render/inference_overlay.h"
#include "render/inference_sync.h"
#include "render/target_gpu.h"
#include "render/texture_set_gpu.h"
#include "view/frame_data.h"
#include "view/framing.h"

namespace tv::render {

struct SceneGroundUniforms {
    std::array<float, 2> uv_pattern_size;   // @0 2^-divisions; +inf from 32 on
    std::array<float, 2> texture_size_inv;  // @8
    float color_value;                      // @16
    float ground_effect;                    // @20
    std::array<std::uint32_t, 2> padding;   // @24
};
static_assert(sizeof(SceneGroundUniforms) == 32 && std::is_trivially_copyable_v<SceneGroundUniforms>);

struct GroundVertex {
    std::array<float, 3> position;
    std::array<float, 2> uv;
};
static_assert(sizeof(GroundVertex) == 20 && std::is_trivially_copyable_v<GroundVertex>);

// 2^-d per axis, +inf for 32 divisions or more.
std::array<float, 2> uv_pattern_size(const std::array<std::uint8_t, 2>& divisions);
// 1 / resolution per axis.
std::array<float, 2> texture_size_inv(const std::array<std::int32_t, 2>& resolution);

// The two triangles of the ground square under `box` (see ground_square).
std::array<GroundVertex, 6> ground_quad(const view::BoundingBox& box);

// The object's modulation colour with its highlight composited over it
// (RGBA8, red lowest).
std::uint32_t modulate_color(std::uint32_t base, std::uint32_t highlight, float amount);

// Run-time display values of one object that the document does not hold.
struct ObjectDisplay {
    std::uint32_t modulate = 0;
    std::uint32_t highlight = 0;
    float highlight_amount = 0.0f;
    float scene_occlusion_tolerance = 0.0f;
    bool is_uv_hover_target = false;
    bool is_uv_selected_target = false;
};

// Whether object `object` exists and has UV island `island`: a hover or
// selection record that names anything else marks no island.
bool has_uv_island(const document::Model& model, std::uint64_t object, std::uint16_t island);

view::ObjectData compute_object_data(const document::Model& model, std::size_t object_index,
                                     const ObjectDisplay& display);

struct PackTransform {
    std::array<std::array<float, 4>, 3> columns;  // x, y of each: a 2 x 3 UV map
};
static_assert(sizeof(PackTransform) == 48);

// One corner of the packing run's island outlines, in the island's own UV.
struct PackPreviewVertex {
    std::array<float, 2> uv;
    std::array<float, 2> expand;  // direction the packer grows the outline in; not drawn
    std::uint32_t slot;           // island slot: its transform and source island
};
static_assert(sizeof(PackPreviewVertex) == 20 && std::is_trivially_copyable_v<PackPreviewVertex>);

struct PackIndexRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// What the packer shows while it runs; the caller holds its read lock.
struct PackingPreviewView {
    std::span<const PackTransform> transforms;  // one per slot
    std::span<const std::uint32_t> slot_sources;
    // The islands' triangles, fixed for one run (`run` tells runs apart).
    std::span<const PackPreviewVertex> vertices;
    std::span<const std::uint32_t> indices;
    std::span<const PackIndexRange> ranges;
    std::uint64_t run = 0;
};

struct PackingPreviewGpu {
    gpu::Buffer transforms;
    gpu::Buffer slot_sources;
    gpu::BindGroup bind_group;
    std::size_t slot_count = 0;
    std::uint64_t run = 0;
    gpu::Buffer vertices;  // none when the run has no triangles
    gpu::Buffer indices;
    std::vector<PackIndexRange> ranges;  // those inside the index buffer
};

// A run and slot count whose transforms the device refused.
struct PackingPreviewRefusal {
    std::uint64_t run = 0;
    std::size_t slot_count = 0;

    friend bool operator==(const PackingPreviewRefusal&, const PackingPreviewRefusal&) = default;
};

// Writes the transforms into buffers of the same run and slot count, else
// creates every buffer (the slot sources too: a table for another slot
// count would be read out of range) and the bind group. Transforms beyond
// the device limits leave no state (the islands show instead), are reported
// once and are not tried again for the same run and slot count.
void sync_packing_preview(std::optional<PackingPreviewGpu>& state, std::optional<PackingPreviewRefusal>& refused,
                          const PackingPreviewView& preview, const gpu::BindGroupLayout& layout,
                          const GpuUpload& upload);

struct SceneGround {
    gpu::Buffer uniforms;
    gpu::Buffer vertices;
    gpu::Buffer used_udims;
    gpu::BindGroupLayout layout;
    gpu::BindGroup bind_group;
    std::array<float, 6> quad{};  // x0, y, z0, x1, y, z1
    std::uint32_t quad_uploads = 0;
};

// One object's GPU state, tied to the object's identity.
struct ObjectGpu {
    std::shared_ptr<const document::ObjectToken> token;
    gpu::Buffer object_data;
    view::ObjectData written{};  // object_data's values
    gpu::BindGroup object_bind_group;
    std::vector<TargetGpuSlot> target_pieces;
    std::optional<GpuByteArray> build_points;
    std::optional<BufferTooLarge> build_points_refused;  // until the points change
    EditMeshGpuSlot editmesh;
    // The learned fill proposal with the guides, and the predicted seams.
    InferenceOverlaySlot inference;
    SeamPredictionGpu seam_prediction;
};

struct SceneGpu {
    std::uint32_t frame_counter = 0;
    std::optional<SceneGround> ground;
    std::optional<PackingPreviewGpu> packing_preview;
    std::optional<PackingPreviewRefusal> packing_preview_refused;
    gpu::BindGroupLayout packing_layout;
    gpu::BindGroupLayout culling_layout;
    gpu::BindGroupLayout object_layout;
    std::vector<ObjectGpu> objects;
    std::vector<std::optional<TextureSetGpu>> texture_sets;
    // Bytes of first target uploads one sync writes (at least 4), and
    // whether the last sync left one unfinished: its piece is not drawn yet,
    // and the caller draws another frame.
    std::uint64_t target_upload_bytes_per_frame = kTargetUploadBytesPerFrame;
    bool target_uploads_pending = false;
};

// What the sync reads besides the model.
struct SceneSyncInputs {
    bool retopology_shown = false;  // a viewport is in the retopology stage
    bool bake_shown = false;        // a viewport is in the bake stage
    float ground_color_value = 0.0f;
    float ground_effect = 0.0f;
    std::span<const ObjectDisplay> displays;  // per object; defaults when short
    std::optional<PackingPreviewView> packing_preview;
};

void scene_ground_state_update(SceneGpu& scene, document::Model& model, const SceneSyncInputs& inputs,
                               const GpuUpload& upload);

}  // namespace tv::render
