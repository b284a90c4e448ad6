// Accepting a predicted fill patch. The whole change is prepared on a copy
// of the edit mesh, so that a face refused half-way through a patch cannot
// leave part of the patch and orphan vertices behind in the document. The
// half-edge mesh accepts a face that meets the rest at one vertex only, so
// the finished copy is checked for such bow-ties at the patch's vertices.

#include "document/update/patch_accept.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/small_vector.h"
#include "document/update/constraints.h"
#include "document/update/fill_preview.h"
#include "document/update/object_edits.h"

namespace tv::document {

using editmesh::kNone;
using editmesh::VertexId;

namespace {

struct FaceCorners {
    std::size_t first = 0;
    std::size_t count = 0;
};

// Where each face's corners start in the shared corner list; nothing when
// the list is too short for the faces.
std::optional<std::vector<FaceCorners>> face_corner_ranges(const std::vector<SolutionFace>& faces,
                                                           std::size_t corner_count) {
    std::vector<FaceCorners> ranges;
    ranges.reserve(faces.size());
    std::size_t first = 0;
    for (const SolutionFace& face : faces) {
        if (face.vertex_count > corner_count - first) return std::nullopt;
        ranges.push_back({first, face.vertex_count});
        first += face.vertex_count;
    }
    return ranges;
}

// The fans at each vertex the patch uses, before it is added; new points
// have none.
std::vector<std::uint32_t> fans_before(const editmesh::Mesh& mesh, std::span<const VertexId> vertices) {
    std::vector<std::uint32_t> fans;
    fans.reserve(vertices.size());
    for (const VertexId v : vertices) fans.push_back(mesh.topology.vertex_fan_count(v).value_or(0));
    return fans;
}

// Whether every vertex the patch uses is one umbrella after it, or at least
// split no further than it was before (a bow-tie the user made stays).
bool joined_along_edges(const editmesh::Mesh& mesh, std::span<const VertexId> vertices,
                        std::span<const std::uint32_t> before) {
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        const auto after = mesh.topology.vertex_fan_count(vertices[k]);
        if (!after || *after > std::max<std::uint32_t>(before[k], 1)) return false;
    }
    return true;
}

}  // namespace

std::expected<void, PatchRefusal> accept_fill_patch(Object& object, std::uint8_t patch) {
    const InferencePreview* preview = ready_preview(object.inference.preview);
    const auto unusable = std::unexpected(PatchRefusal::Unusable);
    if (preview == nullptr || !preview->points || !preview->faces || !preview->corners) return unusable;
    const std::vector<PreviewPoint>& points = *preview->points;
    const std::vector<SolutionFace>& faces = *preview->faces;
    const std::vector<std::uint32_t>& corners = *preview->corners;
    const auto ranges = face_corner_ranges(faces, corners.size());
    if (!ranges) return unusable;

    // --- Accept the patch's faces on a copy -----------------------------------
    editmesh::Mesh working = object.editmesh.source_mesh.clone();
    const ConstraintContext context = constraint_context(object);
    std::vector<VertexId> point_vertex(points.size(), kNone);
    std::vector<VertexId> patch_vertices;
    bool added_faces = false;
    base::SmallVector<VertexId, 4> face_vertices;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        if (faces[k].patch != patch) continue;
        const FaceCorners range = (*ranges)[k];
        // Mesh::add_face stops the program on fewer than three corners.
        if (range.count < 3) return unusable;
        face_vertices.clear();
        for (std::size_t j = 0; j < range.count; ++j) {
            const std::uint32_t p = corners[range.first + j];
            if (p >= points.size()) return unusable;
            if (point_vertex[p] == kNone) {
                if (points[p].is_new()) {
                    const VertexId v = working.add_vertex(points[p].position);
                    apply_vertex_constraints(working, context, kConstrainVertex, v);
                    point_vertex[p] = v;
                } else {
                    point_vertex[p] = points[p].vertex;
                }
                patch_vertices.push_back(point_vertex[p]);
            }
            face_vertices.push_back(point_vertex[p]);
        }
        if (!working.add_face(face_vertices.span())) return unusable;
        added_faces = true;
    }
    if (!joined_along_edges(working, patch_vertices, fans_before(object.editmesh.source_mesh, patch_vertices))) {
        return std::unexpected(PatchRefusal::TouchesAtPoint);
    }

    // --- Keep the other faces, renumbering their points -------------------------
    std::vector<SolutionFace> kept_faces;
    std::vector<std::uint32_t> kept_corners;
    std::vector<std::uint8_t> used(points.size(), 0);
    for (std::size_t k = 0; k < faces.size(); ++k) {
        if (faces[k].patch == patch) continue;
        kept_faces.push_back(faces[k]);
        const FaceCorners range = (*ranges)[k];
        for (std::size_t j = 0; j < range.count; ++j) {
            const std::uint32_t p = corners[range.first + j];
            if (p >= points.size()) return unusable;
            used[p] = 1;
            kept_corners.push_back(p);
        }
    }
    auto new_points = std::make_shared<std::vector<PreviewPoint>>();
    std::vector<std::uint32_t> renumbered(points.size(), kNone);
    for (std::size_t p = 0; p < points.size(); ++p) {
        if (!used[p]) continue;
        renumbered[p] = static_cast<std::uint32_t>(new_points->size());
        new_points->push_back(point_vertex[p] != kNone ? PreviewPoint::existing(point_vertex[p]) : points[p]);
    }
    for (std::uint32_t& p : kept_corners) p = renumbered[p];

    PreviewSolution rest;
    rest.points = std::move(new_points);
    rest.faces = std::make_shared<const std::vector<SolutionFace>>(std::move(kept_faces));
    rest.corners = std::make_shared<const std::vector<std::uint32_t>>(std::move(kept_corners));
    rest.aux_records = preview->aux_records;

    std::shared_ptr<const InferencePreview> rebuilt;
    auto geometry = build_preview_topology(working.vdata.positions, *rest.points, *rest.faces, *rest.corners);
    if (geometry) {
        std::vector<std::uint16_t> tags = continue_loop_tags(*rest.points, geometry->topology, working);
        rebuilt = std::make_shared<const InferencePreview>(
            InferencePreview::build(std::move(rest), std::move(*geometry), std::move(tags), working.face_count(),
                                    working.vertex_count(), preview->producer_flag));
    }

    // --- Commit ----------------------------------------------------------------
    // `preview` dies with the old slot content below; nothing reads it after.
    object.editmesh.source_mesh = std::move(working);
    if (added_faces) mark_topology_changed(object);
    replace_preview(object, std::move(rebuilt));
    object.inference.request_pending = 0;
    object.inference.inputs_changed = 1;
    return {};
}

}  // namespace tv::document
