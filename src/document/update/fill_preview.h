#pragma once

// The inference fill preview: predicted polygons that would close holes of
// an object's edit mesh, shown in place and picked patch by patch.
//
// The producer (the inference worker, and patch acceptance for the faces
// that remain) builds a preview in three steps:
//
//   build_preview_topology   points and faces -> half-edge topology (each
//                            face's corners reversed) and positions
//   continue_loop_tags       ring tags of the edit mesh carried through the
//                            predicted quads
//   InferencePreview::build  triangles with a BVH for picking, the record
//
// A failure of the first step means there is no preview. The finished record
// is immutable and shared: the object's slot holds it through a shared
// pointer (object.h), and its solution lists are shared with the producer.
//
// Glossary
//   point     a preview vertex: a new point with its own position, or an
//             existing vertex of the edit mesh named by id
//   patch     the faces that carry the same `patch` id; only ids below 256
//             can be picked and accepted

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "document/object.h"
#include "editmesh/mesh.h"
#include "editmesh/topology.h"
#include "editmesh/triangulated_mesh.h"

namespace tv::document {

// One preview vertex. Tag bit 0 set: a new point at `position`. Clear: the
// existing edit-mesh vertex `vertex`.
struct PreviewPoint {
    std::uint32_t tag = 0;
    Vec3 position;                                // new points only
    editmesh::VertexId vertex = editmesh::kNone;  // existing points only

    bool is_new() const { return (tag & 1u) != 0; }
    static PreviewPoint new_point(Vec3 position) { return {1u, position, editmesh::kNone}; }
    static PreviewPoint existing(editmesh::VertexId vertex) { return {0u, {}, vertex}; }

    friend constexpr bool operator==(const PreviewPoint&, const PreviewPoint&) = default;
};

// The face record of a solver solution: its patch and its corner count.
// The corners of all faces lie in one list, face after face.
struct SolutionFace {
    std::uint16_t patch = 0;        // patch id
    std::uint8_t vertex_count = 0;  // corners

    friend constexpr bool operator==(SolutionFace, SolutionFace) = default;
};
static_assert(sizeof(SolutionFace) == 4 && std::is_trivially_copyable_v<SolutionFace>);

// A producer record carried unchanged.
struct AuxRecord {
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    friend constexpr bool operator==(AuxRecord, AuxRecord) = default;
};

// Largest patch id that can be picked or accepted, plus one.
inline constexpr std::uint32_t kPickablePatchLimit = 256;

// The lists of a solution, shared read-only between producer and preview.
struct PreviewSolution {
    std::shared_ptr<const std::vector<PreviewPoint>> points;
    std::shared_ptr<const std::vector<SolutionFace>> faces;
    std::shared_ptr<const std::vector<std::uint32_t>> corners;  // point indices
    std::vector<AuxRecord> aux_records;
};

// The half-edge topology of a preview: one vertex per point, one face per
// solution face.
struct PreviewGeometry {
    editmesh::Topology topology;
    std::vector<Vec3> positions;  // per point
};

enum class PreviewBuildError : std::uint8_t {
    ExistingVertexOutOfRange,  // an existing point names no edit-mesh position
    CornersRunOut,             // a face's corners run past the corner list
    FaceTooSmall,              // a face of fewer than three corners
    FaceRefused,               // the face-adding algorithm refused a face
};

// Points become vertices (existing ones at their edit-mesh position); each
// face's corners are reversed and the face added. Fails at the first
// problem; nothing is kept then.
std::expected<PreviewGeometry, PreviewBuildError> build_preview_topology(std::span<const Vec3> edit_positions,
                                                                         std::span<const PreviewPoint> points,
                                                                         std::span<const SolutionFace> faces,
                                                                         std::span<const std::uint32_t> corners);

// One u16 per preview face (low byte first ring, high byte second ring):
// a tagged quad ring of the edit mesh that runs onto a border edge of the
// preview continues its tag through the predicted quads, up to and
// including the first predicted face that is not a quad. Never fails; an
// unmet condition skips that border edge.
std::vector<std::uint16_t> continue_loop_tags(std::span<const PreviewPoint> points, const editmesh::Topology& preview,
                                              const editmesh::Mesh& edit);

struct PickedPatch {
    std::uint32_t face_id = 0;  // face_id_base + preview face index
    std::uint8_t patch = 0;

    friend constexpr bool operator==(PickedPatch, PickedPatch) = default;
};

struct InferencePreview {
    std::shared_ptr<const std::vector<PreviewPoint>> points;
    std::shared_ptr<const std::vector<SolutionFace>> faces;
    std::shared_ptr<const std::vector<std::uint32_t>> corners;
    std::vector<AuxRecord> aux_records;
    editmesh::Topology topology;
    std::vector<Vec3> positions;
    // Triangles of the topology with their faces and half-edges; a BVH
    // (coarse leaves) when there is at least one triangle.
    editmesh::TriangulatedMesh triangles;
    std::vector<std::uint16_t> loop_tags;  // per preview face
    std::uint32_t face_id_base = 0;        // edit-mesh face count at build time
    std::uint32_t vertex_id_base = 0;      // edit-mesh vertex count at build time
    std::uint8_t producer_flag = 0;

    std::uint32_t face_count() const { return topology.face_count(); }

    static InferencePreview build(PreviewSolution solution, PreviewGeometry geometry,
                                  std::vector<std::uint16_t> loop_tags, std::uint32_t face_id_base,
                                  std::uint32_t vertex_id_base, std::uint8_t producer_flag);

    // The first preview face, in face order, with a side between existing
    // points of vertices a and b (either direction): its picking id and
    // patch, or nothing when that face's patch cannot be picked, no face has
    // such a side, or the slot holds no ready preview.
    static std::optional<PickedPatch> find_face_with_edge(const InferencePreviewSlot& slot, editmesh::VertexId a,
                                                          editmesh::VertexId b);
};

// The ready preview in the slot, or null.
const InferencePreview* ready_preview(const InferencePreviewSlot& slot);

// Replaces the object's preview as a whole (nullptr empties the slot):
// raises the generation and empties the draw caches that are not in use.
void replace_preview(Object& object, std::shared_ptr<const InferencePreview> preview);

}  // namespace tv::document
