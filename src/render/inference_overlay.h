#pragma once

// The overlays of the learned inference: a fill preview drawn in waves that
// spread from its seed vertices, its wires split into patch-internal and
// patch-boundary wires, the user's guide polylines, and predicted seams.
// build_* produce the arrays (CPU); create_inference_overlay_gpu uploads
// them. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/vec.h"
#include "editmesh/mesh.h"
#include "render/gpu_upload.h"
#include "document/inference_prediction.h"

namespace tv::render {

// A fill preview as the inference hands it over.
struct FillFace {
    std::uint16_t patch = 0;
    std::uint8_t corner_count = 0;
    std::array<std::uint8_t, 2> loop_tags{};
};
struct FillPreviewInput {
    std::span<const base::Vec3> positions;
    std::span<const std::uint32_t> kinds;  // per vertex; 0 marks a seed of the waves
    std::span<const FillFace> faces;
    std::span<const std::uint32_t> corners;  // vertex indices, face after face
};

struct InferenceFillVertex {
    float position_x, position_y, position_z;
    std::uint32_t wave_patch;  // wave low 16 bits, patch high 16 bits
    std::uint32_t loop_tags;   // first tag low 16 bits, second high 16 bits
};
static_assert(sizeof(InferenceFillVertex) == 20 && std::is_trivially_copyable_v<InferenceFillVertex>);

struct InferenceWireVertex {
    base::Vec3 position;
    std::uint32_t packed_wave;
    std::array<std::uint32_t, 2> patch_ids;  // the two sides; smaller first
    std::array<std::uint32_t, 2> padding;
};
static_assert(sizeof(InferenceWireVertex) == 32 && std::is_trivially_copyable_v<InferenceWireVertex>);

struct GuideVertex {
    base::Vec3 position;
    std::uint32_t flags;  // bit 0: a distinct previous point, bit 1: a distinct next one
    base::Vec3 prev_position;
    float padding0;
    base::Vec3 next_position;
    float padding1;
};
static_assert(sizeof(GuideVertex) == 48 && std::is_trivially_copyable_v<GuideVertex>);

struct SeamVertex {
    base::Vec3 position;
    std::uint32_t loop_id;
};
static_assert(sizeof(SeamVertex) == 16 && std::is_trivially_copyable_v<SeamVertex>);

struct InferenceOverlayArrays {
    std::uint32_t max_wave = 0;
    std::vector<InferenceFillVertex> fill_vertices;  // three per triangle
    std::vector<InferenceWireVertex> wire_vertices;
    std::vector<std::uint32_t> internal_wires;  // pairs into wire_vertices
    std::vector<std::uint32_t> boundary_wires;
    std::vector<GuideVertex> guide_vertices;
    std::vector<std::uint32_t> guide_indices;  // pairs
};

// Breadth-first wave per vertex from the kind-0 seeds over the faces'
// edges; unreached vertices get 0.
std::vector<std::uint16_t> fill_waves(const FillPreviewInput& fill);

using GuidePolyline = std::span<const base::Vec3>;

InferenceOverlayArrays build_inference_overlay(const FillPreviewInput* fill, std::span<const GuidePolyline> guides);

using document::SeamPrediction;

// Two vertices per predicted edge that exists, is not a seam yet and has a
// shown face on one side.
std::vector<SeamVertex> build_seam_vertices(const editmesh::Mesh& mesh, std::span<const SeamPrediction> prediction);

// The bind group layouts of the overlays' draws: fill (render data, fill
// vertices), wire (render data, wire vertices, wire indices), guide (guide
// vertices and indices) and predicted seams (seam vertices).
struct InferenceLayouts {
    gpu::BindGroupLayout fill, wire, guide, seams;
};
InferenceLayouts create_inference_layouts(const gpu::Device& device);

struct InferenceOverlayGpu {
    gpu::Buffer fill_vertices, wire_vertices, internal_wires, boundary_wires, guide_vertices, guide_indices;
    gpu::Buffer render_data;
    gpu::BindGroupLayout layout, wire_layout, guide_layout;
    gpu::BindGroup render_bind_group, internal_wire_bind_group, boundary_wire_bind_group, guide_bind_group;
    std::uint32_t fill_vertex_count = 0;
    std::uint32_t guide_index_count = 0;
    std::uint32_t internal_segments = 0;
    std::uint32_t boundary_segments = 0;
};

// Nothing when there is nothing to draw. Fill data beyond the device's
// storage-binding size is cut to the whole triangles that fit, and the user
// is told.
std::optional<InferenceOverlayGpu> create_inference_overlay_gpu(const InferenceOverlayArrays& arrays,
                                                                const GpuUpload& upload);

// What predicted seams are drawn from: the prediction (the object's
// inference generation) and the mesh they lie on (its revision: marked
// seams leave the drawing, moved vertices move it).
struct SeamPredictionRevision {
    std::uint64_t generation = 0;
    std::uint64_t mesh = 0;
    bool operator==(const SeamPredictionRevision&) const = default;
};

// The predicted seams of one object, rebuilt whenever the object's
// prediction revision changes.
struct SeamPredictionGpu {
    std::optional<SeamPredictionRevision> revision;  // the revision it was built for
    gpu::Buffer vertices;                   // "seam prediction vertices"
    gpu::BindGroupLayout layout;
    gpu::BindGroup bind_group;
    std::uint32_t segments = 0;
};

// Rebuilds `state` when `revision` differs from the one it was built for;
// `prediction` is null when the object's result is not a seam prediction.
void sync_seam_prediction(SeamPredictionGpu& state, SeamPredictionRevision revision, const editmesh::Mesh& mesh,
                          const std::vector<SeamPrediction>* prediction, const GpuUpload& upload);

}  // namespace tv::render
