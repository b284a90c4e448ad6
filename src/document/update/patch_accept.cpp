// Accepting a predicted fill patch. The whole change is prepared on a copy
// of the edit mesh, so that a face refused half-way through a patch cannot
// leave part of the patch and orphan vertices behind in the document.

#include "document/update/patch_accept.h"

#include <memory>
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

}  // namespace

bool accept_fill_patch(Object& object, std::uint8_t patch) {
    const InferencePreview* preview = ready_preview(object.inference.preview);
    if (preview == nullptr || !preview->points || !preview->faces || !preview->corners) return false;
    const std::vector<PreviewPoint>& points = *preview->points;
    const std::vector<SolutionFace>& faces = *preview->faces;
    const std::vector<std::uint32_t>& corners = *preview->corners;
    const auto ranges = face_corner_ranges(faces, corners.size());
    if (!ranges) return false;

    // --- Accept the patch's faces on a copy -----------------------------------
    editmesh::Mesh working = object.editmesh.source_mesh.clone();
    const ConstraintContext context = constraint_context(object);
    std::vector<VertexId> point_vertex(points.size(), kNone);
    bool added_faces = false;
    base::SmallVector<VertexId, 4> face_vertices;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        if (faces[k].patch != patch) continue;
        const FaceCorners range = (*ranges)[k];
        // Mesh::add_face stops the program on fewer than three corners.
        if (range.count < 3) return false;
        face_vertices.clear();
        for (std::size_t j = 0; j < range.count; ++j) {
            const std::uint32_t p = corners[range.first + j];
            if (p >= points.size()) return false;
            if (point_vertex[p] == kNone) {
                if (points[p].is_new()) {
                    const VertexId v = working.add_vertex(points[p].position);
                    apply_vertex_constraints(working, context, kConstrainVertex, v);
                    point_vertex[p] = v;
                } else {
                    point_vertex[p] = points[p].vertex;
                }
            }
            face_vertices.push_back(point_vertex[p]);
        }
        if (!working.add_face(face_vertices.span())) return false;
        added_faces = true;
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
            if (p >= points.size()) return false;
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
    return true;
}

}  // namespace tv::document
