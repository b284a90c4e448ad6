// Building the inference fill preview: topology, continued ring tags,
// triangles for picking; and the pick of a patch by one of its sides.

#include "document/update/fill_preview.h"

#include <algorithm>
#include <utility>

#include "base/small_vector.h"

namespace tv::document {

using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Topology;
using editmesh::twin;

namespace {

// Face loops are given up after this many steps.
constexpr std::uint32_t kFaceLoopLimit = 999;

// Walks the face's `next` cycle and counts the steps until it returns to its start: a triangle
// returns at step 3 and gives false, a quad at step 4. A link that leaves the topology, or a loop
// that does not close within kFaceLoopLimit steps, also counts as not a quad, so callers may pass
// any face id.
bool is_quad(const Topology& t, FaceId f) {
    if (!t.is_face(f)) return false;
    const HalfEdgeId start = t.fcon[f];
    HalfEdgeId h = start;
    for (std::uint32_t steps = 1; steps <= kFaceLoopLimit; ++steps) {
        if (!t.is_halfedge(h)) return false;
        h = t.hcon[h].next;
        if (h == start) return steps == 4;
    }
    return false;
}

// twin(next(next(h))): the side opposite h in h's quad, seen from the next
// face. kNone when a step leaves the topology.
HalfEdgeId across_quad(const Topology& t, HalfEdgeId h) {
    if (!t.is_halfedge(h)) return kNone;
    const HalfEdgeId n = t.hcon[h].next;
    if (!t.is_halfedge(n)) return kNone;
    const HalfEdgeId nn = t.hcon[n].next;
    if (!t.is_halfedge(nn)) return kNone;
    // The result may be a border half-edge or no half-edge of the topology, so callers check it
    // before reading its record.
    return twin(nn);
}

// kNone stands both for a half-edge outside the topology and for one on the border; callers treat
// the two alike.
FaceId face_of(const Topology& t, HalfEdgeId h) { return t.is_halfedge(h) ? t.hcon[h].face : kNone; }

// The tag list may be shorter than the face list; faces past its end count as untagged.
std::uint16_t tag_at(const editmesh::Mesh& edit, FaceId f) {
    return f < edit.fdata.loop_tags.size() ? edit.fdata.loop_tags[f] : 0;
}

// The ring tag that the edit-mesh quad F (tag t1) and the quad G beyond it
// (tag t2) share, preferring F's first ring; 0 when they share none.
std::uint8_t shared_ring_tag(std::uint16_t t1, std::uint16_t t2) {
    // A zero byte means no ring, so neither byte of t1 may match while it is zero, or two
    // half-empty tags would appear to share one. With t1 = 0x0503 and t2 = 0x0305 both rings match
    // and the low byte, 3, wins; with t2 = 0x0005 the result is 5.
    const std::uint8_t low = static_cast<std::uint8_t>(t1 & 0xFF);
    const std::uint8_t high = static_cast<std::uint8_t>(t1 >> 8);
    const auto in_t2 = [&](std::uint8_t byte) { return byte == (t2 & 0xFF) || byte == (t2 >> 8); };
    if (low != 0 && in_t2(low)) return low;
    if (t1 >= 256 && in_t2(high)) return high;
    return 0;
}

// Fills the low byte first, then the high one: 0x0003 with 5 added becomes 0x0503. A third tag is
// dropped, since a face has room for two rings.
void add_tag(std::uint16_t& tags, std::uint8_t t) {
    if ((tags & 0xFF) == 0) {
        tags = static_cast<std::uint16_t>(tags | t);
    } else if ((tags >> 8) == 0) {
        tags = static_cast<std::uint16_t>(tags | (std::uint16_t{t} << 8));
    }
}

}  // namespace

std::expected<PreviewGeometry, PreviewBuildError> build_preview_topology(std::span<const Vec3> edit_positions,
                                                                         std::span<const PreviewPoint> points,
                                                                         std::span<const SolutionFace> faces,
                                                                         std::span<const std::uint32_t> corners) {
    editmesh::Mesh mesh;
    // Vertices are added in point order, one per point, because the corner lists use point indices
    // directly as vertex ids.
    for (const PreviewPoint& point : points) {
        if (point.is_new()) {
            mesh.add_vertex(point.position);
        } else {
            if (point.vertex >= edit_positions.size())
                return std::unexpected(PreviewBuildError::ExistingVertexOutOfRange);
            mesh.add_vertex(edit_positions[point.vertex]);
        }
    }
    std::size_t cursor = 0;
    base::SmallVector<editmesh::VertexId, 8> face;
    for (const SolutionFace& f : faces) {
        const std::size_t n = f.vertex_count;
        // Compares with what is left rather than adding to the cursor; the cursor stays within the
        // list, so the subtraction cannot wrap. Corners left over after the last face are ignored.
        if (n > corners.size() - cursor) return std::unexpected(PreviewBuildError::CornersRunOut);
        // Checked here: the face-adding algorithm treats fewer than three
        // corners as a caller's bug and stops the program.
        if (n < 3) return std::unexpected(PreviewBuildError::FaceTooSmall);
        face.clear();
        // Pushes the corners back to front, so 4 5 6 becomes 6 5 4. The test decrements after
        // comparing, which lets the unsigned index stop at zero.
        for (std::size_t j = n; j-- > 0;) face.push_back(corners[cursor + j]);
        cursor += n;
        if (!mesh.add_face(face.span())) return std::unexpected(PreviewBuildError::FaceRefused);
    }
    return PreviewGeometry{std::move(mesh.topology), std::move(mesh.vdata.positions)};
}

std::vector<std::uint16_t> continue_loop_tags(std::span<const PreviewPoint> points, const Topology& preview,
                                              const editmesh::Mesh& edit) {
    std::vector<std::uint16_t> tags(preview.face_count(), 0);
    std::vector<std::uint8_t> visited(preview.edge_count(), 0);
    const Topology& e = edit.topology;
    const auto existing_vertex = [&](editmesh::VertexId point) -> std::optional<editmesh::VertexId> {
        if (point >= points.size() || points[point].is_new()) return std::nullopt;
        return points[point].vertex;
    };

    for (HalfEdgeId i = 0; i < preview.halfedge_count(); ++i) {
        // Only border half-edges start a walk; `a`, the twin, is the side that faces into the
        // predicted faces.
        if (preview.hcon[i].face != kNone) continue;
        const HalfEdgeId a = twin(i);
        // A walk marks each edge it crosses, including the one where it leaves the preview, so a
        // strip already tagged from one end is not tagged again from the other. An end that fails
        // a condition below marks nothing, which leaves the far end free to try.
        if (visited[editmesh::edge_of(a)]) continue;
        const auto u = existing_vertex(preview.hcon[i].vertex);
        const auto w = existing_vertex(preview.hcon[a].vertex);
        if (!u || !w) continue;
        const auto edge = e.find_edge(*u, *w);
        if (!edge) continue;
        // An edge's two half-edges are 2 * edge and 2 * edge + 1. The even one is taken when it
        // has a face, otherwise the odd one, so that `g` lies in the edit-mesh face next to the
        // hole.
        const HalfEdgeId even = 2 * *edge;
        HalfEdgeId g = even;
        FaceId f = face_of(e, even);
        if (!e.is_face(f)) {
            g = even + 1;
            f = face_of(e, g);
        }
        if (!e.is_face(f) || !is_quad(e, f)) continue;
        const std::uint16_t t1 = tag_at(edit, f);
        if (t1 == 0) continue;
        // The adjoining quad can carry two crossing rings, and its tag alone does not tell which
        // one runs towards this edge. The quad on its opposite side lies on the same strip, so a
        // tag both carry is the one to continue.
        const FaceId beyond = face_of(e, across_quad(e, g));
        if (!e.is_face(beyond) || !is_quad(e, beyond)) continue;
        const std::uint16_t t2 = tag_at(edit, beyond);
        if (t2 == 0) continue;
        const std::uint8_t t = shared_ring_tag(t1, t2);
        if (t == 0) continue;

        HalfEdgeId h = a;
        // Three quads in a row ending at the border tag three faces and mark four edges: the last
        // edge is marked before its missing face ends the walk. The step bound stops a walk that
        // would otherwise circle without returning to `a`.
        for (std::uint32_t steps = 0; steps <= preview.halfedge_count(); ++steps) {
            if (!preview.is_halfedge(h)) break;
            visited[editmesh::edge_of(h)] = 1;
            const FaceId p = preview.hcon[h].face;
            if (!preview.is_face(p)) break;
            // Tagged before the quad test, so the face that ends the strip gets the tag too.
            add_tag(tags[p], t);
            if (!is_quad(preview, p)) break;
            h = across_quad(preview, h);
            if (h == a) break;
        }
    }
    return tags;
}

InferencePreview InferencePreview::build(PreviewSolution solution, PreviewGeometry geometry,
                                         std::vector<std::uint16_t> loop_tags, std::uint32_t face_id_base,
                                         std::uint32_t vertex_id_base, std::uint8_t producer_flag) {
    InferencePreview preview;
    // The triangulation reads a whole mesh; lend it the topology and give it
    // back afterwards instead of copying it.
    editmesh::Mesh mesh;
    mesh.topology = std::move(geometry.topology);
    // Copied, not moved, because the preview takes the original list below. The resize then gives
    // the lent mesh one position per vertex whatever the length of that list.
    mesh.vdata.positions = geometry.positions;
    mesh.vdata.positions.resize(mesh.vertex_count());
    preview.triangles = editmesh::TriangulatedMesh::build(mesh);
    // Must follow the triangulation, which reads the topology from the mesh; after this move the
    // mesh is spent.
    preview.topology = std::move(mesh.topology);
    preview.positions = std::move(geometry.positions);

    preview.points = std::move(solution.points);
    preview.faces = std::move(solution.faces);
    preview.corners = std::move(solution.corners);
    preview.aux_records = std::move(solution.aux_records);
    preview.loop_tags = std::move(loop_tags);
    preview.face_id_base = face_id_base;
    preview.vertex_id_base = vertex_id_base;
    preview.producer_flag = producer_flag;
    return preview;
}

std::optional<PickedPatch> InferencePreview::find_face_with_edge(const InferencePreviewSlot& slot, editmesh::VertexId a,
                                                                 editmesh::VertexId b) {
    const InferencePreview* preview = ready_preview(slot);
    if (preview == nullptr || !preview->points || !preview->faces || !preview->corners) return std::nullopt;
    const std::vector<PreviewPoint>& points = *preview->points;
    const std::vector<std::uint32_t>& corners = *preview->corners;
    const auto existing_vertex = [&](std::uint32_t point) -> std::optional<editmesh::VertexId> {
        if (point >= points.size() || points[point].is_new()) return std::nullopt;
        return points[point].vertex;
    };

    std::size_t first = 0;
    const std::vector<SolutionFace>& faces = *preview->faces;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::size_t n = faces[i].vertex_count;
        if (n > corners.size() - std::min(first, corners.size())) return std::nullopt;
        for (std::size_t j = 0; j < n; ++j) {
            const auto p = existing_vertex(corners[first + j]);
            // The modulo closes the loop: in a quad, corner 3 pairs with corner 0. A face with no
            // corners skips the loop, so there is no division by zero.
            const auto q = existing_vertex(corners[first + (j + 1) % n]);
            if (!p || !q) continue;
            if ((*p == a && *q == b) || (*p == b && *q == a)) {
                // Ends the search instead of trying later faces with the same side. It also keeps
                // the narrowing below exact, as patch 256 would otherwise turn into 0.
                if (faces[i].patch >= kPickablePatchLimit) return std::nullopt;
                // Picking ids continue after the edit mesh's faces: with a base of 100, the third
                // preview face is 102.
                return PickedPatch{preview->face_id_base + static_cast<std::uint32_t>(i),
                                   static_cast<std::uint8_t>(faces[i].patch)};
            }
        }
        first += n;
    }
    return std::nullopt;
}

// The pointer is borrowed and lasts only while the slot or another holder keeps the preview alive.
const InferencePreview* ready_preview(const InferencePreviewSlot& slot) {
    const auto* ready = std::get_if<std::shared_ptr<const InferencePreview>>(&slot);
    return ready != nullptr ? ready->get() : nullptr;
}

void replace_preview(Object& object, std::shared_ptr<const InferencePreview> preview) {
    ObjectInferenceState& state = object.inference;
    // A null pointer is stored as the empty state, so the slot does not hold a ready entry without
    // a preview.
    if (preview) {
        state.preview = std::move(preview);
    } else {
        state.preview = std::monostate{};
    }
    // Raised on emptying as well, so each call gives a new generation. Caches in use keep their
    // data, which may still belong to the previous preview.
    ++state.generation;
    for (PreviewDrawCache& cache : state.preview_draw_caches)
        if (!cache.in_use) cache.data.reset();
}

}  // namespace tv::document
