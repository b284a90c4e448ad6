// The boundary run a Poly Extend press picks, and the drag made from it.

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "base/normalize.h"
#include "tools/internal/poly_extend_shapes.h"
#include "tools/internal/poly_extend_tool.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec3;
using editmesh::HalfEdgeId;
using editmesh::Topology;
using editmesh::VertexId;

// A vertex of a manifold mesh has far fewer edges; a rotation longer than
// this does not close.
constexpr std::uint32_t kMaxRotation = 1000;


// The whole boundary loop through h by next links, h first; none (reported)
// for a link out of range or a walk that does not close.
std::optional<std::vector<HalfEdgeId>> boundary_loop(const Topology& t, HalfEdgeId h) {
    std::vector<HalfEdgeId> loop;
    HalfEdgeId at = h;
    do {
        // Both handles are checked before the link is read. The size limit stops a walk caught in
        // a cycle that does not contain h: with 12 half-edges, a thirteenth step is refused.
        if (!t.is_halfedge(at) || !t.is_halfedge(editmesh::twin(at)) || loop.size() >= t.halfedge_count()) {
            poly_extend::report("failed to traverse boundary", true);
            return std::nullopt;
        }
        loop.push_back(at);
        at = t.hcon[at].next;
    } while (at != h);
    return loop;
}

bool on_symmetry_plane(const editmesh::Mesh& mesh, const editmesh::Symmetry& symmetry, VertexId v) {
    if (v >= mesh.vdata.positions.size()) return false;
    // The test is made in the symmetry's local space, where its planes are the coordinate planes.
    // With just X enabled and a threshold of 0.01, a local point (0.004, 5, 5) is on the plane and
    // (0.01, 0, 0) is not, as the comparison is strict.
    const Vec3 p = base::transform_point(symmetry.local_space_inv, mesh.vdata.positions[v]);
    const float coordinates[3] = {p.x, p.y, p.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (symmetry.axis_enabled[axis] && std::fabs(coordinates[axis]) < symmetry.snap_threshold) return true;
    }
    return false;
}

// Whether v has exactly two outgoing half-edges: a corner of a grid's
// border.
bool is_boundary_corner(const Topology& t, VertexId v) {
    if (!t.is_vertex(v)) return false;
    const HalfEdgeId first = t.vcon[v];
    HalfEdgeId h = first;
    std::uint32_t count = 0;
    do {
        if (!t.is_halfedge(h) || ++count > kMaxRotation) return false;
        const HalfEdgeId back = editmesh::twin(h);
        if (!t.is_halfedge(back)) return false;
        // The twin of an outgoing half-edge arrives at v, and its next leaves v again, so each
        // step turns to the neighbouring edge. In a grid the count is 2 at a corner, 3 along the
        // border and 4 inside.
        h = t.hcon[back].next;
    } while (h != first);
    return count == 2;
}

// The run between the stop vertices on either side of loop[0], or the whole
// loop when no stop vertex is met.
std::vector<HalfEdgeId> run_between_stops(const Topology& t, const std::vector<HalfEdgeId>& loop,
                                          const std::function<bool(VertexId)>& stop) {
    const HalfEdgeId h = loop.front();
    bool met = stop(t.hcon[h].vertex) || stop(t.halfedge_tail(h));
    std::vector<HalfEdgeId> forward, backward;
    // If the head of h is itself a stop, the run ends with h and nothing is collected forwards.
    if (!stop(t.hcon[h].vertex)) {
        for (std::size_t k = 1; k < loop.size(); ++k) {
            // The tail of loop[k] is the head of the edge before it, so a stop there ends the run
            // before this edge is added.
            if (stop(t.halfedge_tail(loop[k]))) {
                met = true;
                break;
            }
            forward.push_back(loop[k]);
        }
    }
    if (!stop(t.halfedge_tail(h))) {
        // Going back, the edge is added before its tail is tested, because an edge that starts at
        // a stop still belongs to the run. Stopping at k = 1 keeps h from being added twice and
        // the unsigned index from wrapping.
        for (std::size_t k = loop.size() - 1; k >= 1; --k) {
            backward.push_back(loop[k]);
            if (stop(t.halfedge_tail(loop[k]))) {
                met = true;
                break;
            }
        }
    }
    // With no stop, both walks have gathered the rest of the loop, and joining them would repeat
    // edges.
    if (!met) return loop;
    // The backward part was collected from h outwards and is reversed to restore loop order. In a
    // loop of 8 with stops at the tails of loop[3] and loop[6], backward holds 7, 6 and forward 1,
    // 2, so the run is 6, 7, 0, 1, 2.
    std::vector<HalfEdgeId> run(backward.rbegin(), backward.rend());
    run.push_back(h);
    run.insert(run.end(), forward.begin(), forward.end());
    return run;
}

}  // namespace

namespace poly_extend {

void report(std::string_view text, bool with_error) {
    std::string line = "PolyExtend: ";
    line += text;
    // The suffix marks failures caused by a handle out of range or a broken link, as opposed to
    // plain failures to build a result.
    if (with_error) line += ": InvalidHandle";
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

}  // namespace poly_extend

PolyExtendSettings PolyExtendSettings::of(const ToolContext& context) {
    PolyExtendSettings settings;
    const std::uint8_t scope = option_or<std::uint8_t>(context, ToolOptionSlot::PolyExtendScope, 1);
    // The stored number is checked before the cast, so a value above 2 becomes GridCorners and not
    // an enum value without a name.
    settings.scope = scope <= 2 ? static_cast<BoundaryScope>(scope) : BoundaryScope::GridCorners;
    settings.custom_count = option_or<std::uint32_t>(context, ToolOptionSlot::PolyExtendCount, settings.custom_count);
    settings.auto_subdiv = option_or<bool>(context, ToolOptionSlot::PolyExtendAutoSubdiv, settings.auto_subdiv);
    return settings;
}

std::optional<std::vector<HalfEdgeId>> boundary_run_at(const editmesh::Mesh& mesh, const editmesh::Symmetry& symmetry,
                                                       HalfEdgeId h, BoundaryScope scope, std::uint32_t custom_count) {
    const Topology& t = mesh.topology;
    if (!t.is_halfedge(h)) {
        poly_extend::report("failed to inspect boundary halfedge", true);
        return std::nullopt;
    }
    // An interior half-edge is an ordinary miss and gives none without a report, unlike the
    // invalid handle above.
    if (!t.halfedge_is_boundary(h)) return std::nullopt;
    const auto loop = boundary_loop(t, h);
    if (!loop) return std::nullopt;
    if (scope == BoundaryScope::CustomCount) {
        // A count larger than the loop is cut to its size, so no half-edge appears twice.
        const std::size_t n = std::min<std::size_t>(custom_count, loop->size());
        if (n == 0) return std::nullopt;
        const std::size_t size = loop->size();
        // Centres the run on h, which is loop[0], with the extra edge after it for even counts.
        // For a loop of 10 and n = 4, first is 9 and the run is 9, 0, 1, 2; for n = 5 it is 8, 9,
        // 0, 1, 2. Adding the size first keeps the unsigned subtraction from wrapping.
        const std::size_t first = (size - (n - 1) / 2) % size;
        std::vector<HalfEdgeId> run;
        for (std::size_t k = 0; k < n; ++k) run.push_back((*loop)[(first + k) % size]);
        return run;
    }
    const bool corners = scope == BoundaryScope::GridCorners;
    const auto stop = [&](VertexId v) {
        // A symmetry plane ends the run in both remaining scopes, while grid corners do so just
        // for GridCorners.
        return on_symmetry_plane(mesh, symmetry, v) || (corners && is_boundary_corner(t, v));
    };
    return run_between_stops(t, *loop, stop);
}

std::optional<std::vector<HalfEdgeId>> pick_boundary_run(const view::ViewCache& view, const document::Model& model,
                                                         std::uint64_t object, BoundaryScope scope,
                                                         std::uint32_t custom_count, base::Vec2 pointer) {
    if (object >= model.objects.size()) return std::nullopt;
    const auto h = nearest_boundary_edge(view, model, object, pointer.x, pointer.y, kExtendPickPixels);
    if (!h) return std::nullopt;
    const document::Object& o = model.objects[object];
    // The stops are judged by the object's working symmetry, so changing it can change the run
    // picked at the same place.
    return boundary_run_at(o.editmesh.source_mesh, o.working_symmetry, *h, scope, custom_count);
}

std::optional<std::vector<VertexId>> boundary_run_vertices(const Topology& topology,
                                                           const std::vector<HalfEdgeId>& run, bool closed) {
    // An empty run is valid as a closed loop without vertices, but an open run needs at least one
    // edge to have ends.
    if (run.empty()) return closed ? std::optional(std::vector<VertexId>{}) : std::nullopt;
    std::vector<VertexId> vertices;
    vertices.reserve(run.size() + 1);
    for (const HalfEdgeId h : run) {
        if (!topology.is_halfedge(h) || !topology.is_halfedge(editmesh::twin(h))) return std::nullopt;
        vertices.push_back(topology.halfedge_tail(h));
    }
    // Tails alone miss the far end of an open run: 3 edges have 4 vertices. In a closed run that
    // head is the first tail, and adding it would duplicate the vertex.
    if (!closed) vertices.push_back(topology.hcon[run.back()].vertex);
    return vertices;
}

editmesh::PreviewPatch extrusion_grid_patch(const std::vector<VertexId>& vertices, bool closed, std::uint32_t rows) {
    const std::size_t n = vertices.size();
    std::vector<editmesh::PatchVertex> patch_vertices;
    patch_vertices.reserve(n * (rows + 1));
    for (const VertexId v : vertices) patch_vertices.emplace_back(editmesh::ExistingVertex{v});
    // The rows after the first are new vertices with default contents, so whoever uses the patch
    // must fill in their positions. Vertex k of row r is at index r * n + k.
    for (std::size_t i = 0; i < n * rows; ++i) patch_vertices.emplace_back(editmesh::NewVertex{});
    // A closed run has as many quads per row as vertices, an open one has one fewer, and the test
    // for 0 avoids unsigned wrap.
    const std::size_t q = closed ? n : (n == 0 ? 0 : n - 1);
    std::vector<std::uint32_t> corners;
    std::vector<std::uint8_t> sizes;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < q; ++k) {
            const std::size_t k1 = (k + 1) % n;
            // Each quad first follows the run's own direction, so the first row takes the open
            // side of the border and winds like the faces behind it. With n = 4 and one row the
            // first quad is 0, 1, 5, 4; when closed, the last is 3, 0, 4, 7.
            for (const std::size_t c : {r * n + k, r * n + k1, (r + 1) * n + k1, (r + 1) * n + k}) {
                corners.push_back(static_cast<std::uint32_t>(c));
            }
            sizes.push_back(4);
        }
    }
    return editmesh::PreviewPatch::make(std::move(patch_vertices), std::move(corners), std::move(sizes));
}

namespace {

// One unit direction per run half-edge: in the plane of the face behind
// it, at right angles to the edge, away from the face.
std::optional<std::vector<Vec3>> edge_directions(const editmesh::Mesh& mesh, const std::vector<HalfEdgeId>& run) {
    const Topology& t = mesh.topology;
    const auto& positions = mesh.vdata.positions;
    std::vector<Vec3> directions;
    directions.reserve(run.size());
    for (const HalfEdgeId h : run) {
        const HalfEdgeId back = editmesh::twin(h);
        if (!t.is_halfedge(h) || !t.is_halfedge(back)) return std::nullopt;
        const VertexId head = t.hcon[h].vertex, tail = t.hcon[back].vertex;
        if (head >= positions.size() || tail >= positions.size()) return std::nullopt;
        // The face is read from the twin, because h itself lies on the open side. An edge with no
        // face there either has no plane to extend, and +Z stands in.
        const editmesh::FaceId face = t.hcon[back].face;
        if (face == editmesh::kNone) {
            directions.push_back({0, 0, 1});
            continue;
        }
        const Vec3 e = base::normalize_or_zero(positions[head] - positions[tail]);
        const Vec3 n = mesh.face_normal(face).value_or(Vec3{0, 0, 1});
        // For a face with normal +Z and h running along +X, the face lies towards -Y and the cross
        // product gives +Y, away from it. An edge of no length gives a zero direction.
        directions.push_back(base::normalize_or_zero(base::cross(n, e)));
    }
    return directions;
}

// Per vertex the mean of the directions of the edges at it.
std::vector<Vec3> vertex_directions(const std::vector<Vec3>& edges, std::size_t vertex_count, bool closed) {
    std::vector<Vec3> directions(vertex_count);
    const std::size_t count = edges.size();
    for (std::size_t k = 0; k < vertex_count; ++k) {
        if (k == 0) {
            // The first vertex of a closed run also touches the last edge; at an open end there is
            // one edge and its direction is used as is. The edge list must not be empty, which
            // ExtendDrag::make ensures by refusing empty runs.
            directions[k] = closed ? base::normalize_or_zero(edges[0] + edges[count - 1]) : edges[0];
        } else if (!closed && k == vertex_count - 1) {
            directions[k] = edges[k - 1];
        } else {
            // The sum is scaled back to unit length, so edges facing +X and +Y give about (0.71,
            // 0.71, 0). Directions that cancel out give zero.
            directions[k] = base::normalize_or_zero(edges[k % count] + edges[k - 1]);
        }
    }
    return directions;
}

float mean_edge_length(const std::vector<Vec3>& positions, bool closed) {
    // With fewer than two points there is no segment to measure, and returning 1 avoids a division
    // by zero.
    if (positions.size() < 2) return 1.0f;
    float sum = 0.0f;
    std::size_t segments = 0;
    for (std::size_t k = 1; k < positions.size(); ++k, ++segments) {
        sum += base::vector_length(positions[k] - positions[k - 1]);
    }
    // The closing segment counts as well: a closed 2 by 1 rectangle gives 6 / 4 = 1.5, where its
    // open run of three sides would give 5 / 3.
    if (closed) {
        sum += base::vector_length(positions.front() - positions.back());
        ++segments;
    }
    return sum / static_cast<float>(segments);
}

}  // namespace

std::optional<ExtendDrag> ExtendDrag::make(const editmesh::Mesh& mesh, std::vector<HalfEdgeId> run) {
    const Topology& t = mesh.topology;
    if (run.empty()) {
        poly_extend::report("failed to resolve boundary vertices");
        return std::nullopt;
    }
    // These two handle checks must come before the closed test, which looks up both ends of the
    // run.
    if (!t.is_halfedge(editmesh::twin(run.front()))) {
        poly_extend::report("boundary has an invalid first halfedge", true);
        return std::nullopt;
    }
    if (!t.is_halfedge(run.back())) {
        poly_extend::report("boundary has an invalid last halfedge", true);
        return std::nullopt;
    }
    ExtendDrag drag;
    drag.closed = t.halfedge_tail(run.front()) == t.hcon[run.back()].vertex;
    auto vertices = boundary_run_vertices(t, run, drag.closed);
    if (!vertices) {
        poly_extend::report("failed to resolve boundary vertices");
        return std::nullopt;
    }
    for (const VertexId v : *vertices) {
        // A vertex can exist in the topology and still have no entry in the positions array, so
        // the index is checked before it is read.
        if (v >= mesh.vdata.positions.size()) {
            poly_extend::report("boundary contains a vertex without a position");
            return std::nullopt;
        }
        drag.positions.push_back(mesh.vdata.positions[v]);
    }
    const auto edges = edge_directions(mesh, run);
    if (!edges) {
        poly_extend::report("failed to compute boundary extrusion directions");
        return std::nullopt;
    }
    // Positions, directions and vertices are parallel arrays, one entry per vertex. An open run
    // has one more vertex than edges, a closed run the same number, and vertex_directions relies
    // on that.
    drag.directions = vertex_directions(*edges, vertices->size(), drag.closed);
    drag.average_edge_length = mean_edge_length(drag.positions, drag.closed);
    drag.patch = extrusion_grid_patch(*vertices, drag.closed, 1);
    // Moved last, since the directions and the patch above still read the vertex list.
    drag.vertices = std::move(*vertices);
    drag.run = std::move(run);
    return drag;
}

}  // namespace tv::tools
