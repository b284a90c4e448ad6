// Edge-loop slide: the rails of the loop through a picked half-edge, and the
// slide along them that the gesture repeats on every pointer move.
//
// In UV space the same code runs on UV vertices: the rails are found on a
// mesh built in UV space (one vertex per UV vertex), and the slide writes
// each UV vertex's uv into all of its corners, so a loop that reaches a seam
// moves the UV vertices on each side of it separately.
//
// The slide always starts from the saved positions, never from the current
// ones, so repeated calls with a growing drag do not accumulate error.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/vec_length.h"
#include "editmesh/internal/edge_loop.h"
#include "editmesh/internal/loop_walk.h"
#include "editmesh/mesh.h"
#include "editmesh/slide.h"

namespace tv::editmesh {
namespace {

// Below this picked-edge length the slide has no usable direction.
constexpr float kMinEdgeLength = 1.1920929e-7f;


// v scaled to unit length, or zero when its length is zero or not finite.
Vec3 unit_or_zero(Vec3 v) {
    const float l = base::vector_length(v);
    if (!(l > 0.0f) || !std::isfinite(l)) return {};
    return {v.x / l, v.y / l, v.z / l};
}

}  // namespace

// --- Rails -------------------------------------------------------------------------------

TopologyResult<Vec3> Mesh::boundary_rail_direction(HalfEdgeId h) const {
    const Topology& t = topology;
    if (!t.is_halfedge(h) || !t.is_halfedge(twin(h))) return std::unexpected(TopologyError::InvalidHandle);
    if (t.hcon[h].face != kNone) return std::unexpected(TopologyError::InvalidArguments);
    const VertexId target = t.hcon[h].vertex;
    const VertexId origin = t.hcon[twin(h)].vertex;
    if (target >= vdata.positions.size() || origin >= vdata.positions.size()) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    const Vec3 along = vdata.positions[origin] - vdata.positions[target];
    const float l = base::vector_length(along);
    if (!std::isnormal(l)) return std::unexpected(TopologyError::InvalidHandle);
    const Vec3 e{along.x / l, along.y / l, along.z / l};

    const FaceId face = t.hcon[twin(h)].face;
    if (face == kNone) return std::unexpected(TopologyError::InvalidArguments);
    if (!t.is_face(face)) return std::unexpected(TopologyError::InvalidHandle);
    const auto n = face_normal(face);
    if (!n) return std::unexpected(n.error());
    const Vec3 direction = unit_or_zero(cross(e, *n));
    if (direction == Vec3{}) return std::unexpected(TopologyError::InvalidArguments);
    return direction;
}

TopologyResult<EdgeSlideRail> Mesh::halfedge_rails(HalfEdgeId h) const {
    const Topology& t = topology;
    if (!t.is_halfedge(h) || !t.is_halfedge(twin(h))) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId th = twin(h);
    const auto has_position = [this](VertexId v) { return v < vdata.positions.size(); };
    const VertexId o = t.hcon[th].vertex;
    if (!has_position(o)) return std::unexpected(TopologyError::Corruption);

    EdgeSlideRail rail;
    rail.loop_vertex = o;
    // The neighbour of o across the rail edge on one side.
    const auto side = [&](bool has_face, HalfEdgeId rail_edge, HalfEdgeId boundary, std::uint32_t& present,
                          std::uint32_t& vertex, Vec3& direction) -> TopologyStatus {
        if (!has_face) {
            const auto away = boundary_rail_direction(boundary);
            if (!away) return std::unexpected(away.error());
            present = 0;
            vertex = 0;
            direction = *away;
            return {};
        }
        if (!t.is_halfedge(rail_edge)) return std::unexpected(TopologyError::InvalidHandle);
        const VertexId q = t.hcon[rail_edge].vertex;
        if (!has_position(q)) return std::unexpected(TopologyError::Corruption);
        present = 1;
        vertex = q;
        direction = unit_or_zero(vdata.positions[q] - vdata.positions[o]);
        return {};
    };

    // Side A: the origin of prev(h), reached as the target of twin(prev(h)).
    const HalfEdgeId before = t.hcon[h].prev;
    const bool has_face_a = t.hcon[h].face != kNone;
    if (has_face_a && !t.is_halfedge(before)) return std::unexpected(TopologyError::InvalidHandle);
    if (auto a = side(has_face_a, has_face_a ? twin(before) : kNone, h, rail.side_a_present, rail.side_a_vertex,
                      rail.side_a_direction);
        !a) {
        return std::unexpected(a.error());
    }
    // Side B: the target of next(twin(h)).
    const bool has_face_b = t.hcon[th].face != kNone;
    if (auto b = side(has_face_b, t.hcon[th].next, th, rail.side_b_present, rail.side_b_vertex, rail.side_b_direction);
        !b) {
        return std::unexpected(b.error());
    }
    return rail;
}

TopologyResult<std::vector<EdgeSlideRail>> Mesh::edge_loop_rails(HalfEdgeId h) const {
    const Topology& t = topology;
    if (!t.is_halfedge(h) || !t.is_halfedge(twin(h))) return std::unexpected(TopologyError::InvalidHandle);

    // Find the end of the loop behind h. A closed loop comes back to twin(h);
    // the rails then start at h itself.
    const HalfEdgeId start = twin(h);
    const auto end = internal::find_edge_loop_end(t, start);
    if (!end) return std::unexpected(end.error());
    const bool is_closed = end->is_closed;
    const HalfEdgeId last = is_closed ? start : end->last;

    // Walk back over the whole loop, one record per half-edge origin.
    std::vector<EdgeSlideRail> rails;
    const auto walked = internal::walk_edge_loop(t, twin(last), [&](HalfEdgeId x) -> TopologyStatus {
        const auto rail = halfedge_rails(x);
        if (!rail) return std::unexpected(rail.error());
        rails.push_back(*rail);
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    const HalfEdgeId x = walked->last;

    if (!is_closed) {
        // The far end vertex is the origin of twin(x); seen from twin(x) its
        // sides are the other way round.
        auto rail = halfedge_rails(twin(x));
        if (!rail) return std::unexpected(rail.error());
        std::swap(rail->side_a_present, rail->side_b_present);
        std::swap(rail->side_a_vertex, rail->side_b_vertex);
        std::swap(rail->side_a_direction, rail->side_b_direction);
        rails.push_back(*rail);
    }
    return rails;
}

// --- Editor entry points -----------------------------------------------------------------

std::vector<Vec3> Mesh::copy_positions(bool uv_space) const {
    if (!uv_space) return vdata.positions;
    const UvVertices& groups = vdata.uv_vertices;
    std::vector<Vec3> out;
    out.reserve(groups.uv_vertex_count());
    for (const UvVertex& u : groups.uv_vertices) {
        const HalfEdgeId corner = u.first_corner;
        const Vec2 uv = corner < hdata.uvs.size() ? hdata.uvs[corner] : Vec2{};
        out.push_back({uv.x, uv.y, 0.0f});
    }
    return out;
}

std::optional<std::vector<EdgeSlideRail>> Mesh::edge_loop_slide_rails(bool uv_space, HalfEdgeId h) const {
    if (!uv_space) {
        auto rails = edge_loop_rails(h);
        if (!rails) return std::nullopt;
        return std::move(*rails);
    }

    // The mesh as laid out in UV space: seams and UV boundaries become mesh
    // boundaries there, so the loop walk stops at them.
    const Topology& t = topology;
    const UvVertices groups = build_uv_vertices();
    Mesh flat;
    for (const UvVertex& u : groups.uv_vertices) {
        const Vec2 uv = u.first_corner < hdata.uvs.size() ? hdata.uvs[u.first_corner] : Vec2{};
        flat.add_vertex({uv.x, uv.y, 0.0f});
    }
    std::vector<FaceId> flat_face(t.face_count(), kNone);
    FaceHalfedges corners;
    std::vector<VertexId> ids;
    for (FaceId f = 0; f < t.face_count(); ++f) {
        corners.clear();
        if (!internal::collect_face_loop(t, t.fcon[f], corners)) return std::nullopt;
        ids.clear();
        for (const HalfEdgeId c : corners) {
            if (c >= groups.corner_map.size()) return std::nullopt;
            ids.push_back(groups.corner_map[c]);
        }
        if (ids.size() < 3) continue;
        const auto added = flat.add_face(std::span<const VertexId>(ids));
        if (!added) return std::nullopt;
        flat_face[f] = *added;
    }

    if (!t.is_halfedge(h)) return std::nullopt;
    const FaceId face = t.hcon[h].face;
    if (face == kNone || !t.is_face(face) || flat_face[face] == kNone) return std::nullopt;
    const UvVertexId target = groups.corner_map[h];
    HalfEdgeId mapped = kNone;
    for (const HalfEdgeId x : flat.topology.face_halfedges(flat.topology.fcon[flat_face[face]])) {
        if (flat.topology.is_halfedge(x) && flat.topology.hcon[x].vertex == target) {
            mapped = x;
            break;
        }
    }
    if (mapped == kNone) return std::nullopt;
    auto rails = flat.edge_loop_rails(mapped);
    if (!rails) return std::nullopt;
    return std::move(*rails);
}

void Mesh::slide_edge_loop(bool uv_space, Vec3 view_direction, HalfEdgeId h, std::span<const Vec3> saved,
                           std::span<const EdgeSlideRail> rails, Vec3 drag) {
    if (uv_space) note_change();  // 3D slides move positions only
    const Topology& t = topology;
    const UvVertices& groups = vdata.uv_vertices;
    if (!t.is_halfedge(h) || !t.is_halfedge(twin(h))) return;

    // The point (vertex or UV vertex) at the target of a corner.
    const auto point_of = [&](HalfEdgeId corner) -> std::uint32_t {
        if (!t.is_halfedge(corner)) return kNone;
        if (!uv_space) return t.hcon[corner].vertex;
        return corner < groups.corner_map.size() ? groups.corner_map[corner] : kNone;
    };
    const std::uint32_t a = uv_space ? point_of(t.hcon[h].prev) : t.hcon[twin(h)].vertex;
    const std::uint32_t b = point_of(h);
    if (a >= saved.size() || b >= saved.size()) return;
    const Vec3 edge = saved[b] - saved[a];
    const float edge_length = base::vector_length(edge);
    // Also stops on a NaN length.
    if (!(edge_length >= kMinEdgeLength)) return;

    bool faces_away = false;
    const FaceId face = t.hcon[h].face;
    if (face != kNone && t.is_face(face)) {
        const HalfEdgeId c0 = t.fcon[face];
        const HalfEdgeId c1 = t.is_halfedge(c0) ? t.hcon[c0].next : kNone;
        const HalfEdgeId c2 = t.is_halfedge(c1) ? t.hcon[c1].next : kNone;
        const std::uint32_t p0 = point_of(c0);
        const std::uint32_t p1 = point_of(c1);
        const std::uint32_t p2 = point_of(c2);
        if (p0 < saved.size() && p1 < saved.size() && p2 < saved.size()) {
            const Vec3 n = unit_or_zero(cross(saved[p1] - saved[p0], saved[p2] - saved[p0]));
            faces_away = dot(view_direction, n) > 0.0f;
        }
    }

    // Writes one point: a vertex position, or the uv of every corner of a
    // UV vertex.
    const auto write = [&](std::uint32_t point, Vec3 p) {
        if (!uv_space) {
            if (point < vdata.positions.size()) vdata.positions[point] = p;
            return;
        }
        if (point >= groups.uv_vertices.size()) return;
        HalfEdgeId corner = groups.uv_vertices[point].first_corner;
        for (std::uint32_t i = 0; i < groups.uv_vertices[point].corner_count; ++i) {
            if (!t.is_halfedge(corner) || corner >= hdata.uvs.size()) return;
            hdata.uvs[corner] = {p.x, p.y};
            const HalfEdgeId out = t.hcon[corner].next;
            if (!t.is_halfedge(out)) return;
            corner = twin(out);
        }
    };

    if (!uv_space) {
        const std::size_t count = std::min(saved.size(), vdata.positions.size());
        std::copy_n(saved.begin(), count, vdata.positions.begin());
    } else {
        const std::size_t count = std::min<std::size_t>(saved.size(), groups.uv_vertices.size());
        for (std::size_t u = 0; u < count; ++u) write(static_cast<std::uint32_t>(u), saved[u]);
    }
    if (rails.empty()) return;

    const Vec3 d{edge.x / edge_length, edge.y / edge_length, edge.z / edge_length};
    const Vec3 across = unit_or_zero(cross(d, view_direction));
    float s = dot(drag, across) / edge_length;
    if (faces_away) s = -s;
    const bool is_side_a = s > 0.0f;
    const float amount = std::fabs(s);
    const float k = std::min(amount, 1.0f);

    for (const EdgeSlideRail& rail : rails) {
        const std::uint32_t l = rail.loop_vertex;
        if (l >= saved.size()) continue;
        const bool is_present = (is_side_a ? rail.side_a_present : rail.side_b_present) != 0;
        if (is_present) {
            const std::uint32_t q = is_side_a ? rail.side_a_vertex : rail.side_b_vertex;
            if (q >= saved.size()) continue;
            write(l, saved[l] * (1.0f - k) + saved[q] * k);
        } else {
            // Off a boundary there is no neighbour to stop at.
            const Vec3 direction = is_side_a ? rail.side_a_direction : rail.side_b_direction;
            write(l, saved[l] + direction * amount * edge_length);
        }
    }
}

}  // namespace tv::editmesh
