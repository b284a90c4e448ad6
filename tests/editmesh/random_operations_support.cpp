/*
 * Builds and paints the meshes that random operations start from, and compares a mesh with an
 * earlier clone to find what an operation broke. invalidity belongs before the other checks,
 * because they walk faces and look corners up by vertex. corner_map, taken from the old mesh,
 * feeds inherits_corners on the new one; flat_face supplies the normal for twice_signed_area and
 * the size that scales its tolerance. Nothing is remembered between calls: the checks read the
 * meshes they are given, and paint draws from the caller's generator. Positions and data are
 * compared exactly, while the geometric tests work in double with tolerances.
 */
#include "editmesh/random_operations_support.h"

#include <cmath>
#include <cstddef>
#include <numbers>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/mesh_builders.h"

namespace tv::editmesh::test_support {

// --- Starting shapes ------------------------------------------------------------------

namespace {

//   6 --- 7 --- 8
//   |     |  1  |     Face 0 is an L of eight corners, two of them (1, 3)
//   3     4 --- 5     in the middle of straight sides; face 1 is the square
//   |     0     |     in its notch.
//   0 --- 1 --- 2
Mesh notch() {
    Mesh mesh;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) mesh.add_vertex({static_cast<float>(x), static_cast<float>(y), 0.0f});
    }
    // Vertex 3 * y + x sits at (x, y). Both faces run counterclockwise, so the sides they share,
    // 4-5 and 4-7, are passed in opposite directions and each face gets its own half-edge.
    must_add(mesh, {0, 1, 2, 5, 4, 7, 6, 3});
    must_add(mesh, {4, 5, 8, 7});
    return mesh;
}

// One star-shaped face of 2n corners, alternately on two circles.
Mesh star(std::uint32_t n) {
    std::vector<Vec3> points;
    for (std::uint32_t i = 0; i < 2 * n; ++i) {
        // Neighbouring corners are pi / n apart, which takes 2n steps round the circle. For n = 5
        // that is 36 degrees, and the corners at radius 0.4 are the concave ones.
        const double angle = std::numbers::pi * i / n;
        const double radius = i % 2 == 0 ? 1.0 : 0.4;
        points.push_back(
            {static_cast<float>(radius * std::cos(angle)), static_cast<float>(radius * std::sin(angle)), 0.0f});
    }
    return polygon(points);
}

// One comb-shaped face of 4 * teeth + 2 corners: concave, and longer than the
// operations' inline buffers.
Mesh comb(std::uint32_t teeth) {
    std::vector<Vec3> points;
    for (std::uint32_t i = 0; i < teeth; ++i) {
        // A tooth ends at (x + 2, 1) and the next begins straight below, at (x + 2, 0). Five teeth
        // end at (10, 1); the two points after the loop close the shape at height 3, which makes
        // 22 corners.
        const auto x = static_cast<float>(2 * i);
        points.insert(points.end(),
                      {{x, 0.0f, 0.0f}, {x + 1.0f, 0.0f, 0.0f}, {x + 1.0f, 1.0f, 0.0f}, {x + 2.0f, 1.0f, 0.0f}});
    }
    points.push_back({static_cast<float>(2 * teeth), 3.0f, 0.0f});
    points.push_back({0.0f, 3.0f, 0.0f});
    return polygon(points);
}

}  // namespace

Mesh build_shape(std::string_view name) {
    if (name == "grid") return grid(4, 3);
    if (name == "cube") return cube();
    if (name == "fan") return fan(7, true);
    if (name == "open_fan") return fan(6, false);
    if (name == "cylinder") return cylinder(8, 3);
    // Closed, every vertex of four edges, so quad rings and edge loops close
    // in both directions.
    if (name == "torus") return torus(8, 5);
    if (name == "notch") return notch();
    if (name == "star") return star(5);
    if (name == "comb") return comb(5);
    if (name == "bowtie") return two_triangles_sharing_vertex();
    // A boundary vertex of 120 edges: fans longer than the detach walks take.
    if (name == "wide_fan") return fan(120, false);
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an
    // empty mesh.
    ADD_FAILURE() << "unknown shape " << name;
    return {};
}

// Distinct-looking data everywhere, so that data an operation loses, swaps
// or zeroes shows. Multiples of 1/16 are exact in f32.
void paint(Mesh& mesh, std::mt19937& rng) {
    // A range of 32 yields 0 to 31/16. The order of the draws decides which element gets which
    // value, so moving a line below changes the paint that a given seed produces.
    const auto sixteenths = [&rng](std::uint32_t range) { return static_cast<float>(rng() % range) / 16.0f; };
    for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
        mesh.vdata.cage_offsets[v] = sixteenths(32);
        mesh.vdata.flags[v] = static_cast<std::uint8_t>(rng() & 0x03u);
    }
    for (std::uint8_t& flags : mesh.edata.flags) flags = static_cast<std::uint8_t>(rng() & 0x0Fu);
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        mesh.fdata.loop_tags[f] = static_cast<std::uint16_t>(rng());
        mesh.fdata.uv_islands[f] = static_cast<std::uint16_t>(rng() % 8);
        mesh.fdata.flags[f] = static_cast<std::uint8_t>(rng() & 0x05u);
    }
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        mesh.hdata.uvs[h] = {sixteenths(64), sixteenths(64)};
        mesh.hdata.normal[h] = {sixteenths(32), sixteenths(32)};
        mesh.hdata.flags[h] = static_cast<std::uint8_t>(rng() & 0x01u);
    }
}

// --- Checks ------------------------------------------------------------------------------

std::string invalidity(const Mesh& mesh) {
    // The links must be sound before face_vertices follows them, so the invariants are checked
    // first.
    if (std::string broken = check_invariants(mesh); !broken.empty()) return broken;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        std::vector<VertexId> corners = face_vertices(mesh, f);
        // Sorting puts a repeated vertex next to itself: corners 4, 7, 4, 9 become 4, 4, 7, 9, and
        // vertex 4 is reported.
        std::sort(corners.begin(), corners.end());
        if (const auto twice = std::adjacent_find(corners.begin(), corners.end()); twice != corners.end()) {
            return fmt::format("face {} passes vertex {} twice", f, *twice);
        }
    }
    return {};
}

std::string differences(const Mesh& a, const Mesh& b) {
    std::vector<std::string_view> names;
    if (a.topology.vcon != b.topology.vcon) names.push_back("vertex handles");
    if (a.topology.fcon != b.topology.fcon) names.push_back("face handles");
    if (a.topology.hcon != b.topology.hcon) names.push_back("half-edge records");
    if (!(a.vdata == b.vdata)) names.push_back("vertex data");
    if (!(a.edata == b.edata)) names.push_back("edge data");
    if (!(a.fdata == b.fdata)) names.push_back("face data");
    if (!(a.hdata == b.hdata)) names.push_back("corner data");
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string unchanged(const Mesh& before, const Mesh& after) {
    if (before == after) return {};
    return "refused, but changed the " + differences(before, after);
}

namespace {

// Binary search needs ascending ids, so the lists of the edit log have to be sorted.
template <class Id>
bool listed(const std::vector<Id>& ids, Id id) {
    return std::binary_search(ids.begin(), ids.end(), id);
}

bool same_vertex(const Mesh& a, const Mesh& b, VertexId v) {
    return a.topology.vcon[v] == b.topology.vcon[v] && a.vdata.positions[v] == b.vdata.positions[v] &&
           a.vdata.cage_offsets[v] == b.vdata.cage_offsets[v] && a.vdata.flags[v] == b.vdata.flags[v];
}

bool same_corner(const Mesh& a, const Mesh& b, HalfEdgeId h) {
    return a.topology.hcon[h] == b.topology.hcon[h] && a.hdata.uvs[h] == b.hdata.uvs[h] &&
           a.hdata.normal[h] == b.hdata.normal[h] && a.hdata.flags[h] == b.hdata.flags[h];
}

// An edge owns half-edges 2e and 2e + 1, so a new link or new corner data on either side counts as
// a change of the edge.
bool same_edge(const Mesh& a, const Mesh& b, EdgeId e) {
    return same_corner(a, b, 2 * e) && same_corner(a, b, 2 * e + 1) && a.edata.flags[e] == b.edata.flags[e];
}

// Looks at the handle and the face data alone. A change in the boundary of the face shows in the
// half-edge records, which same_edge compares.
bool same_face(const Mesh& a, const Mesh& b, FaceId f) {
    return a.topology.fcon[f] == b.topology.fcon[f] && a.fdata.loop_tags[f] == b.fdata.loop_tags[f] &&
           a.fdata.uv_islands[f] == b.fdata.uv_islands[f] && a.fdata.flags[f] == b.fdata.flags[f];
}

// The first id below `count` that is not the same in both meshes (ids at
// or above `kept` count as different) and is not listed.
template <class Same>
std::optional<std::uint32_t> first_unlisted(std::uint32_t count, std::uint32_t kept,
                                            const std::vector<std::uint32_t>& ids, const Same& same) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // The test against kept has to come first: it stops same(i) from indexing the older mesh
        // past its end. With 10 elements before and 12 now, ids 10 and 11 must be listed whatever
        // they hold.
        if ((i >= kept || !same(i)) && !listed(ids, i)) return i;
    }
    return std::nullopt;
}

}  // namespace

std::string unlisted_change(const Mesh& before, const Mesh& after, const MeshEdits& edits) {
    if (edits.whole) return {};
    // The loops below visit the ids of the newer mesh and would miss elements that are gone, so a
    // smaller mesh is reported here.
    if (after.vertex_count() < before.vertex_count() || after.edge_count() < before.edge_count() ||
        after.face_count() < before.face_count())
        return "the mesh shrank, but the edit log was not whole";
    if (const auto v = first_unlisted(after.vertex_count(), before.vertex_count(), edits.vertices,
                                      [&](VertexId i) { return same_vertex(before, after, i); }))
        return fmt::format("vertex {} changed, but the edit log left it out", *v);
    if (const auto e = first_unlisted(after.edge_count(), before.edge_count(), edits.edges,
                                      [&](EdgeId i) { return same_edge(before, after, i); }))
        return fmt::format("edge {} changed, but the edit log left it out", *e);
    if (const auto f = first_unlisted(after.face_count(), before.face_count(), edits.faces,
                                      [&](FaceId i) { return same_face(before, after, i); }))
        return fmt::format("face {} changed, but the edit log left it out", *f);
    return {};
}

std::string old_vertices_kept(const Mesh& before, const Mesh& after, VertexId except) {
    for (VertexId v = 0; v < before.vertex_count(); ++v) {
        // The handle in vcon is left out on purpose: an operation may relink a vertex without
        // touching its data. The newer mesh must have at least as many vertices as the old one,
        // since both are indexed by the old ids.
        if (v != except && (!(after.vdata.positions[v] == before.vdata.positions[v]) ||
                            after.vdata.cage_offsets[v] != before.vdata.cage_offsets[v] ||
                            after.vdata.flags[v] != before.vdata.flags[v])) {
            return fmt::format("the data of old vertex {} changed", v);
        }
    }
    return {};
}

namespace {

CornerData corner_data(const Mesh& mesh, HalfEdgeId h) {
    return {mesh.hdata.uvs[h], mesh.hdata.normal[h], mesh.hdata.flags[h]};
}

}  // namespace

CornerMap corner_map(const Mesh& mesh, FaceId f) {
    CornerMap corners;
    for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
        corners.emplace_back(mesh.topology.hcon[h].vertex, corner_data(mesh, h));
    }
    return corners;
}

// The check goes one way: the corners of g must be found in origin, but origin may hold more.
// Cutting a quad 0, 1, 2, 3 from 0 to 2 leaves 0, 1, 2 and 0, 2, 3, and both are looked up in the
// same map.
std::string inherits_corners(const Mesh& mesh, FaceId g, const CornerMap& origin, VertexId except) {
    for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[g])) {
        const VertexId v = mesh.topology.hcon[h].vertex;
        if (v == except) continue;
        // The first entry for a vertex wins, which is enough as long as the old face passes no
        // vertex twice.
        const auto old = std::find_if(origin.begin(), origin.end(), [v](const auto& c) { return c.first == v; });
        if (old == origin.end()) return fmt::format("face {} has a corner at vertex {} that its old face lacked", g, v);
        if (!(old->second == corner_data(mesh, h))) {
            return fmt::format("the corner of face {} at vertex {} lost its data", g, v);
        }
    }
    return {};
}

std::string copies_face_data(const Mesh& mesh, FaceId source, FaceId copy) {
    const FaceDataContainer& d = mesh.fdata;
    if (d.loop_tags[copy] != d.loop_tags[source] || d.uv_islands[copy] != d.uv_islands[source] ||
        d.flags[copy] != d.flags[source]) {
        return fmt::format("face {} did not copy the data of face {}", copy, source);
    }
    return {};
}

namespace {

// A corner known by its place instead of its vertex id, so that two meshes can agree even where a
// cut has given the corner another vertex at the same position.
struct PlacedCorner {
    Vec3 position;
    CornerData data;

    friend bool operator==(const PlacedCorner&, const PlacedCorner&) = default;
};

std::vector<PlacedCorner> placed_corners(const Mesh& mesh, FaceId f) {
    std::vector<PlacedCorner> corners;
    for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
        corners.push_back({mesh.vdata.positions[mesh.topology.hcon[h].vertex], corner_data(mesh, h)});
    }
    return corners;
}

bool same_corner_cycle(const std::vector<PlacedCorner>& a, const std::vector<PlacedCorner>& b) {
    const std::size_t n = a.size();
    if (b.size() != n) return false;
    // Tries each corner of a as the start: for a = A B C D and b = C D A B the match comes at r =
    // 2. Two empty lists skip the loop and count as equal.
    for (std::size_t r = 0; r < n; ++r) {
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i) same = a[(i + r) % n] == b[i];
        if (same) return true;
    }
    return n == 0;
}

}  // namespace

// A cut moves no corner and changes no face: every face keeps its corners,
// their positions and their corner data, in the same cyclic order.
std::string faces_keep_corners(const Mesh& before, const Mesh& after) {
    if (after.face_count() != before.face_count()) return "the face count changed";
    if (!(after.fdata == before.fdata)) return "the face data changed";
    for (FaceId f = 0; f < before.face_count(); ++f) {
        if (!same_corner_cycle(placed_corners(before, f), placed_corners(after, f))) {
            return fmt::format("face {} changed its corner positions or corner data", f);
        }
    }
    return {};
}

// --- Folded triangles -------------------------------------------------------------------

namespace {

double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d minus(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3d widen(Vec3 p) { return {p.x, p.y, p.z}; }

double point_segment_distance(const Vec3d& p, const Vec3d& a, const Vec3d& b) {
    const Vec3d ab = minus(b, a);
    const double length2 = dot(ab, ab);
    // Clamping keeps the nearest point on the segment, and a segment of length zero is treated as
    // the point a. For a = (0, 0), b = (4, 0) and p = (5, 3), t is 20 / 16, cut to 1, so the
    // distance is measured from b: the root of 10.
    const double t = length2 > 0.0 ? std::clamp(dot(minus(p, a), ab) / length2, 0.0, 1.0) : 0.0;
    const Vec3d off = minus(p, {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]});
    return std::sqrt(dot(off, off));
}

// Segments in one plane with unit normal n.
double segment_distance(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& d, const Vec3d& n) {
    const auto side = [&n](const Vec3d& p, const Vec3d& q, const Vec3d& r) {
        return dot(cross(minus(q, p), minus(r, p)), n);
    };
    // Ends strictly on opposite sides, in both tests, mean that the segments cross. Where they
    // merely touch, a product is 0 and the end-point distances below find the contact.
    if (side(a, b, c) * side(a, b, d) < 0.0 && side(c, d, a) * side(c, d, b) < 0.0) return 0.0;
    // Segments in one plane that do not cross are nearest at an end of one of them, so the four
    // ends suffice.
    return std::min({point_segment_distance(a, c, d), point_segment_distance(b, c, d), point_segment_distance(c, a, b),
                     point_segment_distance(d, a, b)});
}

// A face of four corners or more that lies flat and whose sides keep clear of
// each other: no triangle of a triangulation along its diagonals may turn
// against it. Faces below kFoldCheckSize are left out: the polygon
// triangulation's thresholds are absolute (convexity 1e-9, area 1e-12), and on
// a face that small they see no convex corner and fall back to a fan.
constexpr double kFoldCheckSize = 1e-2;

}  // namespace

// Gathers the bounding box and normal in one pass, then gives up on a face that is too small, too
// thin, bent, or has sides that nearly meet, since a fold could not be told from rounding there.
std::optional<FlatFace> flat_face(const Mesh& mesh, FaceId f) {
    std::vector<Vec3d> p;
    for (const VertexId v : face_vertices(mesh, f)) p.push_back(widen(mesh.vdata.positions[v]));
    const std::size_t n = p.size();
    if (n < 4) return std::nullopt;
    Vec3d low = p[0];
    Vec3d high = p[0];
    Vec3d normal{};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3d& a = p[i];
        const Vec3d& b = p[(i + 1) % n];
        // Newell's sum over the sides, which also holds for concave faces. The result follows the
        // winding of the corners and its length is twice the area: a unit square gives 2.
        normal = {normal[0] + (a[1] - b[1]) * (a[2] + b[2]), normal[1] + (a[2] - b[2]) * (a[0] + b[0]),
                  normal[2] + (a[0] - b[0]) * (a[1] + b[1])};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], a[k]);
            high[k] = std::max(high[k], a[k]);
        }
    }
    const Vec3d extent = minus(high, low);
    const double size = std::sqrt(dot(extent, extent));
    const double length = std::sqrt(dot(normal, normal));
    // This also protects the division below: with size at least 1e-2 the area limit is above zero,
    // so a zero length returns here. A strip 1 long and 0.0004 wide has length 0.0008, under the
    // limit of about 0.001, and is left out.
    if (size < kFoldCheckSize || length < 1e-3 * size * size) return std::nullopt;
    normal = {normal[0] / length, normal[1] / length, normal[2] / length};
    for (const Vec3d& q : p) {
        if (std::fabs(dot(minus(q, p[0]), normal)) > 1e-5 * size) return std::nullopt;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Sides i and i + 1 share a corner and would be at distance 0, so j starts at i + 2, which
        // also keeps p[i + 1] in range without wrapping. The last side meets the first at corner
        // 0, hence the skip; a quad leaves the pairs (0, 2) and (1, 3).
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // neighbouring sides
            if (segment_distance(p[i], p[i + 1], p[j], p[(j + 1) % n], normal) < 1e-3 * size) return std::nullopt;
        }
    }
    return FlatFace{normal, size};
}

// Positive when the corners run counterclockwise as seen with the normal pointing at the viewer.
// With normal +z, (0, 0), (1, 0), (0, 1) gives 1 and the reverse order gives -1. The normal must
// have length 1, or the result is scaled by it.
double twice_signed_area(const Mesh& mesh, const std::vector<VertexId>& triangle, const Vec3d& normal) {
    const Vec3d a = widen(mesh.vdata.positions[triangle[0]]);
    return dot(cross(minus(widen(mesh.vdata.positions[triangle[1]]), a),
                     minus(widen(mesh.vdata.positions[triangle[2]]), a)),
               normal);
}

// --- Compaction --------------------------------------------------------------------------

bool compact(Mesh& mesh, RemovalSet set) {
    // quietly runs the lambda once, so moving set out of it is fine; it is this function's own
    // copy.
    return quietly(mesh, [&] { return mesh.apply_removals(std::move(set)).has_value(); });
}

}  // namespace tv::editmesh::test_support
