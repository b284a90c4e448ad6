/*
 * Builds small meshes with known vertex ids for tests, finds edges and faces in them by vertex,
 * and checks that a mesh is sound. The builders add vertices in a fixed order and then faces
 * through one helper that reports a refusal as a test failure. Tests rely on that numbering, so
 * changing the order of the vertices changes what their literal ids mean. The soundness check
 * returns the first broken rule as text, with an empty string for none.
 */
#include "support/mesh_builders.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tv::test_support {

using namespace editmesh;

// Uses EXPECT, since ASSERT cannot be used in a function that returns a value. After a refusal the
// test goes on with kNone as the face id.
FaceId must_add(Mesh& mesh, std::initializer_list<VertexId> vertices) {
    const auto face = mesh.add_face(vertices);
    EXPECT_TRUE(face.has_value()) << (face ? "" : message(face.error()));
    return face.value_or(kNone);
}

// The vertices lie one unit apart on the x axis, so no two share a position.
Mesh vertices_only(std::uint32_t count) {
    Mesh mesh;
    for (std::uint32_t i = 0; i < count; ++i) mesh.add_vertex({static_cast<float>(i), 0.0f, 0.0f});
    return mesh;
}

// The null becomes an empty std::function, which grid_without tests before calling it.
Mesh grid(std::uint32_t nx, std::uint32_t ny) { return grid_without(nx, ny, nullptr); }

// Vertex (x, y) has id y * (nx + 1) + x. With nx = 3, cell (1, 2) starts at 2 * 4 + 1 = 9 and has
// corners 9, 10, 14, 13, counter-clockwise seen from +z. Skipped cells still get their vertices,
// so ids do not depend on `skip`, but a vertex whose cells are all skipped stays isolated.
Mesh grid_without(std::uint32_t nx, std::uint32_t ny, const std::function<bool(std::uint32_t, std::uint32_t)>& skip) {
    Mesh mesh;
    for (std::uint32_t y = 0; y <= ny; ++y) {
        for (std::uint32_t x = 0; x <= nx; ++x) mesh.add_vertex({static_cast<float>(x), static_cast<float>(y), 0.0f});
    }
    const std::uint32_t row = nx + 1;
    for (std::uint32_t y = 0; y < ny; ++y) {
        for (std::uint32_t x = 0; x < nx; ++x) {
            if (skip && skip(x, y)) continue;
            const VertexId v = y * row + x;
            must_add(mesh, {v, v + 1, v + row + 1, v + row});
        }
    }
    return mesh;
}

// Vertex 0 is the centre and 1 to n the rim. An open fan has n - 1 triangles: for n = 4 they are
// (0, 1, 2), (0, 2, 3) and (0, 3, 4). Closing it adds (0, 4, 1), which makes the centre an
// interior vertex.
Mesh fan(std::uint32_t n, bool closed) {
    Mesh mesh;
    mesh.add_vertex({0.0f, 0.0f, 0.0f});
    for (std::uint32_t i = 0; i < n; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / n;
        mesh.add_vertex({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f});
    }
    for (std::uint32_t i = 1; i < n; ++i) must_add(mesh, {0, i, i + 1});
    if (closed) must_add(mesh, {0, n, 1});
    return mesh;
}

// One face with as many corners as there are points; their order sets which way it faces.
Mesh polygon(const std::vector<Vec3>& points) {
    Mesh mesh;
    std::vector<VertexId> ids;
    for (const Vec3 p : points) ids.push_back(mesh.add_vertex(p));
    EXPECT_TRUE(mesh.add_face(ids).has_value());
    return mesh;
}

Mesh cylinder(std::uint32_t segments, std::uint32_t rows) {
    Mesh mesh;
    for (std::uint32_t r = 0; r <= rows; ++r) {
        for (std::uint32_t i = 0; i < segments; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / segments;
            mesh.add_vertex(
                {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), static_cast<float>(r)});
        }
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t i = 0; i < segments; ++i) {
            const VertexId a = r * segments + i;
            // The last segment wraps to the start of its own ring: with 8 segments, a = 15 in ring
            // 1 gives b = 8, and the quad is 15, 8, 16, 23. The first and last rings remain open
            // borders.
            const VertexId b = r * segments + (i + 1) % segments;
            must_add(mesh, {a, b, b + segments, a + segments});
        }
    }
    return mesh;
}

// Makes an edge without a face: its two half-edges form a loop of two. The handles of a and b are
// overwritten, so both should be isolated, or their earlier edges can no longer be reached from
// them.
HalfEdgeId add_wire_edge(Mesh& mesh, VertexId a, VertexId b) {
    const HalfEdgeId h = mesh.new_edge(a, b);
    Topology& t = mesh.topology;
    t.hcon[h].next = t.hcon[h].prev = h + 1;
    t.hcon[h + 1].next = t.hcon[h + 1].prev = h;
    t.vcon[a] = h;
    t.vcon[b] = h + 1;
    return h;
}

// The bits of a vertex id are its coordinates, x lowest: id 5 is binary 101, the corner (1, 0, 1).
// Every face is wound to face outwards, so the two faces at an edge run along it in opposite
// directions, as add_face needs.
Mesh cube() {
    Mesh mesh;
    for (int i = 0; i < 8; ++i) {
        mesh.add_vertex(
            {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1)});
    }
    must_add(mesh, {0, 2, 3, 1});  // z = 0, facing -z
    must_add(mesh, {4, 5, 7, 6});  // z = 1
    must_add(mesh, {0, 1, 5, 4});  // y = 0
    must_add(mesh, {2, 6, 7, 3});  // y = 1
    must_add(mesh, {0, 4, 6, 2});  // x = 0
    must_add(mesh, {1, 3, 7, 5});  // x = 1
    return mesh;
}

// The tube has radius 0.7 around a circle of radius 2, so the mesh reaches 2.7 from the z axis;
// closed_cage relies on this when it shifts the torus by 4 to clear x = 0.
Mesh torus(std::uint32_t nu, std::uint32_t nv) {
    Mesh mesh;
    for (std::uint32_t j = 0; j < nv; ++j) {
        for (std::uint32_t i = 0; i < nu; ++i) {
            const double a = 2.0 * std::numbers::pi * i / nu;
            const double b = 2.0 * std::numbers::pi * j / nv;
            const double r = 2.0 + 0.7 * std::cos(b);
            mesh.add_vertex({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)),
                             static_cast<float>(0.7 * std::sin(b))});
        }
    }
    // Wraps in both directions, so the last column and row join the first and no border is left:
    // with nu = 8, id(8, 2) is id(0, 2) = 16.
    const auto id = [&](std::uint32_t i, std::uint32_t j) { return (j % nv) * nu + i % nu; };
    for (std::uint32_t j = 0; j < nv; ++j) {
        for (std::uint32_t i = 0; i < nu; ++i) must_add(mesh, {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
    }
    return mesh;
}

Mesh pyramid() {
    Mesh mesh;
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{2, 2, 0}, Vec3{0, 2, 0}, Vec3{1, 1, 1.5f}}) {
        mesh.add_vertex(p);
    }
    // The base runs backwards to face down, which leaves the direction i to i + 1 free for the
    // side triangles.
    must_add(mesh, {0, 3, 2, 1});
    for (VertexId i = 0; i < 4; ++i) must_add(mesh, {i, (i + 1) % 4, 4});
    return mesh;
}

// The triangles share vertex 0 but no edge, so the vertex has two separate gaps in its ring.
Mesh two_triangles_sharing_vertex() {
    Mesh mesh;
    mesh.add_vertex({0.0f, 0.0f, 0.0f});
    mesh.add_vertex({-1.0f, -1.0f, 0.0f});
    mesh.add_vertex({-1.0f, 1.0f, 0.0f});
    mesh.add_vertex({1.0f, -1.0f, 0.0f});
    mesh.add_vertex({1.0f, 1.0f, 0.0f});
    must_add(mesh, {0, 2, 1});
    must_add(mesh, {0, 3, 4});
    return mesh;
}

// find_edge gives the edge and not a direction, so the half-edge that ends at `to` is picked from
// its two.
HalfEdgeId halfedge(const Mesh& mesh, VertexId from, VertexId to) {
    const auto e = mesh.topology.find_edge(from, to);
    EXPECT_TRUE(e.has_value()) << from << " - " << to;
    if (!e) return kNone;
    const HalfEdgeId h = 2 * *e;
    return mesh.topology.hcon[h].vertex == to ? h : twin(h);
}

EdgeId edge(const Mesh& mesh, VertexId a, VertexId b) {
    const auto e = mesh.topology.find_edge(a, b);
    EXPECT_TRUE(e.has_value()) << a << " - " << b;
    return e.value_or(kNone);
}

// The list starts at the target of the face's stored half-edge, which edits may change; compare it
// through same_cycle where the start does not matter.
std::vector<VertexId> face_vertices(const Mesh& mesh, FaceId f) {
    std::vector<VertexId> vertices;
    for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
        vertices.push_back(mesh.topology.hcon[h].vertex);
    }
    return vertices;
}

// Tries each rotation of `actual`: {2, 0, 1} matches {0, 1, 2} after one step. The reversed {0, 2,
// 1} never matches, so winding is checked too. An empty `actual` gives false, even against an
// empty list.
bool same_cycle(std::vector<VertexId> actual, const std::vector<VertexId>& expected) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual == expected) return true;
        std::rotate(actual.begin(), actual.begin() + 1, actual.end());
    }
    return false;
}

// Sized by the present counts, so make the set after the last element has been added.
RemovalSet set_for(const Mesh& mesh) { return RemovalSet(mesh.vertex_count(), mesh.face_count(), mesh.edge_count()); }

bool same_marks(const RemovalSet& a, const RemovalSet& b) {
    return a.vertex_marks() == b.vertex_marks() && a.face_marks() == b.face_marks() &&
           a.edge_marks() == b.edge_marks() && a.marked_vertex_count() == b.marked_vertex_count() &&
           a.marked_face_count() == b.marked_face_count() && a.marked_edge_count() == b.marked_edge_count();
}

std::string check_invariants(const Mesh& mesh) {
    const Topology& t = mesh.topology;
    // Comes first, because the walks below use the stored links as indices without checking them.
    if (auto valid = t.validate(); !valid) return "validate: " + valid.error();
    const std::uint32_t nv = t.vertex_count();
    const std::uint32_t nh = t.halfedge_count();
    const std::uint32_t nf = t.face_count();
    if (mesh.vdata.positions.size() != nv || mesh.vdata.flags.size() != nv || mesh.vdata.cage_offsets.size() != nv) {
        return "vertex data length";
    }
    if (mesh.edata.flags.size() != t.edge_count()) return "edge flags length";
    if (mesh.fdata.loop_tags.size() != nf || mesh.fdata.uv_islands.size() != nf || mesh.fdata.flags.size() != nf) {
        return "face data length";
    }
    if (mesh.hdata.uvs.size() != nh || mesh.hdata.normal.size() != nh || mesh.hdata.flags.size() != nh) {
        return "half-edge data length";
    }
    for (HalfEdgeId h = 0; h < nh; ++h) {
        const HalfEdge& r = t.hcon[h];
        if (t.hcon[r.next].prev != h) return fmt::format("prev(next({})) != {}", h, h);
        // Consecutive half-edges of a loop meet at a vertex.
        if (t.hcon[twin(r.next)].vertex != r.vertex) return fmt::format("next({}) does not leave its target", h);
        // Two steps: neighbours in a loop must both have a face or both have none, and then the
        // face must be the same one.
        if ((r.face == kNone) != (t.hcon[r.next].face == kNone)) return fmt::format("loop of {} mixes faces", h);
        if (r.face != kNone && t.hcon[r.next].face != r.face) return fmt::format("loop of {} mixes faces", h);
        if (r.face == kNone && t.hcon[twin(h)].face == kNone) return fmt::format("wire edge {}", edge_of(h));
    }
    for (VertexId v = 0; v < nv; ++v) {
        const HalfEdgeId handle = t.vcon[v];
        if (handle == kNone) continue;
        if (t.hcon[twin(handle)].vertex != v) return fmt::format("handle of {} does not leave it", v);
        // A vertex with any boundary half-edge must have a boundary handle.
        bool has_boundary = false;
        HalfEdgeId h = handle;
        std::uint32_t valence = 0;
        do {
            has_boundary |= t.hcon[h].face == kNone;
            // The twin of a half-edge leaving v arrives at v, and its next leaves v again, which
            // gives the next spoke.
            h = t.hcon[twin(h)].next;
            // No vertex can have more spokes than the mesh has half-edges, so a larger count means
            // the walk is caught in a cycle that misses the handle.
            if (++valence > nh) return fmt::format("rotation around {} does not close", v);
        } while (h != handle);
        if (has_boundary && t.hcon[handle].face != kNone) return fmt::format("vertex {} has an interior handle", v);
    }
    // Every half-edge leaving a vertex is reached by its rotation.
    std::uint32_t reached = 0;
    // This walk needs no limit, as the loop above has shown that each rotation closes.
    for (VertexId v = 0; v < nv; ++v) {
        if (t.vcon[v] == kNone) continue;
        HalfEdgeId h = t.vcon[v];
        do {
            ++reached;
            h = t.hcon[twin(h)].next;
        } while (h != t.vcon[v]);
    }
    // Catches a vertex whose spokes have split into separate rings. Two triangles sharing one
    // vertex have 12 half-edges: 4 leave the shared vertex and 2 each of the others. Were its two
    // rings not linked, only 10 would be reached.
    if (reached != nh) return fmt::format("rotations reach {} of {} half-edges", reached, nh);
    return {};
}

void expect_valid(const Mesh& mesh) {
    const auto valid = mesh.topology.validate();
    EXPECT_TRUE(valid.has_value()) << (valid ? "" : valid.error());
    EXPECT_EQ(check_invariants(mesh), "");
}

}  // namespace tv::test_support
