#include "editmesh/symmetry.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/internal/face_loop_reversal.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::check_invariants;
using test_support::face_vertices;

// A 2 by 2 grid of unit quads spanning x in [offset, offset + 2], y in
// [0, 2]: its left border (vertices 0, 3, 6) is at x = offset.
Mesh half_grid(float offset) {
    Mesh mesh = test_support::grid(2, 2);
    for (Vec3& p : mesh.vdata.positions) p.x += offset;
    return mesh;
}

// Every corner's UV encodes its face and vertex, so moved corner data shows.
void tag_corners(Mesh& mesh) {
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const HalfEdge& r = mesh.topology.hcon[h];
        if (r.face == kNone) continue;
        mesh.hdata.uvs[h] = {static_cast<float>(r.face), static_cast<float>(r.vertex)};
        mesh.hdata.flags[h] = static_cast<std::uint8_t>(r.vertex);
    }
}

Symmetry x_symmetry(float threshold) {
    Symmetry s;
    s.axis_enabled = {true, false, false};
    s.snap_threshold = threshold;
    return s;
}

std::uint32_t seam_count(const Mesh& mesh) {
    std::uint32_t n = 0;
    for (const std::uint8_t f : mesh.edata.flags) n += (f & kEdgeSeam) != 0 ? 1 : 0;
    return n;
}

std::uint32_t boundary_halfedges(const Mesh& mesh) {
    std::uint32_t n = 0;
    for (const HalfEdge& r : mesh.topology.hcon) n += r.face == kNone ? 1 : 0;
    return n;
}

TEST(SymmetryMirror, ReflectsAndKeepsCornerDataAtItsVertex) {
    for (const auto& [name, make] : std::vector<std::pair<std::string, std::function<Mesh()>>>{
             {"open_grid", [] { return test_support::grid(3, 2); }},
             {"cube", test_support::cube},
             {"open_fan", [] { return test_support::fan(5, false); }},
             {"cylinder", [] { return test_support::cylinder(5, 2); }}}) {
        for (std::uint32_t axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(name + " axis " + std::to_string(axis));
            Mesh mesh = make();
            tag_corners(mesh);
            const Mesh before = mesh.clone();
            mesh.mirror(axis);
            EXPECT_EQ(check_invariants(mesh), "");
            ASSERT_EQ(mesh.vertex_count(), before.vertex_count());
            for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
                Vec3 expected = before.vdata.positions[v];
                (axis == 0 ? expected.x : axis == 1 ? expected.y : expected.z) *= -1.0f;
                EXPECT_EQ(mesh.vdata.positions[v], expected);
            }
            for (FaceId f = 0; f < mesh.face_count(); ++f) {
                std::vector<VertexId> reversed = face_vertices(before, f);
                std::reverse(reversed.begin(), reversed.end());
                EXPECT_TRUE(test_support::same_cycle(face_vertices(mesh, f), reversed)) << "face " << f;
                for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
                    const VertexId v = mesh.topology.hcon[h].vertex;
                    EXPECT_EQ(mesh.hdata.uvs[h], (Vec2{static_cast<float>(f), static_cast<float>(v)}));
                    EXPECT_EQ(mesh.hdata.flags[h], static_cast<std::uint8_t>(v));
                }
            }
            // Mirroring twice gives back the same faces (loops may start elsewhere).
            mesh.mirror(axis);
            EXPECT_EQ(mesh.vdata.positions, before.vdata.positions);
            for (FaceId f = 0; f < mesh.face_count(); ++f) {
                EXPECT_TRUE(test_support::same_cycle(face_vertices(mesh, f), face_vertices(before, f)));
            }
        }
    }
}

// The pool reverses the faces in no fixed order; every half-edge, corner and
// vertex handle must still come out as the serial pass leaves them, on a
// mesh of quads and triangles whose vertices lie on up to six faces. Faces
// that share a loop must take the serial pass, which reverses it twice.
TEST(SymmetryMirror, ThePoolReversesTheFaceLoopsAsTheSerialPassDoes) {
    struct Case {
        const char* name;
        void (*damage)(Mesh&);
    };
    const Case cases[] = {
        {"quads and triangles", nullptr},
        {"two faces on one loop", [](Mesh& m) { m.topology.fcon[1] = m.topology.fcon[0]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = test_support::grid(120, 100);
        const FaceId quads = mesh.face_count();
        for (FaceId f = 0; f < quads; f += 7) {
            const HalfEdgeId h = mesh.topology.fcon[f];
            const VertexId u = mesh.topology.hcon[h].vertex;
            const VertexId w = mesh.topology.hcon[mesh.topology.hcon[mesh.topology.hcon[h].next].next].vertex;
            ASSERT_TRUE(mesh.split_face(f, u, w));
        }
        tag_corners(mesh);
        if (c.damage != nullptr) c.damage(mesh);
        Mesh serial = mesh.clone();
        Mesh pooled = mesh.clone();
        internal::reverse_face_loops(serial, base::Execution::Serial);
        internal::reverse_face_loops(pooled, base::Execution::Parallel);
        EXPECT_TRUE(pooled.topology == serial.topology);
        EXPECT_TRUE(pooled.hdata == serial.hdata);
        EXPECT_FALSE(serial.topology == mesh.topology);
    }
}

TEST(SymmetryAppend, OffsetsEveryReference) {
    Mesh mesh = test_support::grid(2, 1);
    const Mesh other = test_support::cube();
    const std::uint32_t V0 = mesh.vertex_count();
    const std::uint32_t F0 = mesh.face_count();
    const std::uint32_t E0 = mesh.edge_count();
    mesh.append(other);
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_EQ(mesh.vertex_count(), V0 + 8);
    EXPECT_EQ(mesh.face_count(), F0 + 6);
    EXPECT_EQ(mesh.edge_count(), E0 + 12);
    for (FaceId f = 0; f < 6; ++f) {
        std::vector<VertexId> expected = face_vertices(other, f);
        for (VertexId& v : expected) v += V0;
        EXPECT_EQ(face_vertices(mesh, F0 + f), expected);
    }
    for (VertexId v = 0; v < 8; ++v) EXPECT_EQ(mesh.vdata.positions[V0 + v], other.vdata.positions[v]);
}

// A loop that does not close (the last corner of face 0 leads back to its
// second one) or a link out of range is refused before anything moves.
TEST(SymmetryMirror, DamagedLoopsAreRefusedWithTheMeshUnchanged) {
    struct Row {
        const char* name;
        void (*damage)(Mesh&);
        TopologyError error;
    };
    const Row rows[] = {
        {"loop back to its second corner",
         [](Mesh& m) {
             const HalfEdgeId first = m.topology.fcon[0];
             const HalfEdgeId last = m.topology.hcon[first].prev;
             m.topology.hcon[last].next = m.topology.hcon[first].next;
         },
         TopologyError::Corruption},
        {"next out of range", [](Mesh& m) { m.topology.hcon[3].next = m.halfedge_count(); },
         TopologyError::InvalidHandle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = test_support::grid(2, 1);
        row.damage(mesh);
        const Mesh before = mesh.clone();
        EXPECT_EQ(mesh.mirror(0).error(), row.error);
        EXPECT_TRUE(mesh == before);
        EXPECT_EQ(mesh.apply_symmetry(x_symmetry(0.01f), true).error(), row.error);
        EXPECT_EQ(mesh.vertex_count(), before.vertex_count());
    }
}

TEST(SymmetryApply, NoAxisLeavesTheMeshUntouched) {
    Mesh mesh = half_grid(0.0f);
    Symmetry s;
    s.local_space_inv[3] = {-5.0f, 1.0f, 0.0f, 1.0f};
    s.local_space[3] = {5.0f, -1.0f, 0.0f, 1.0f};
    s.snap_threshold = 0.01f;
    const Mesh before = mesh.clone();
    mesh.apply_symmetry(s, true);
    EXPECT_TRUE(mesh == before);
}

TEST(SymmetryApply, WeldAlongThePlane) {
    constexpr float kThreshold = 0.01f;
    struct Row {
        std::string name;
        float offset;  // the border's distance from the plane
        bool weld;
        bool joined;
    };
    const std::vector<Row> rows = {
        {"on_plane", 0.0f, true, true},
        {"on_plane_weld_off", 0.0f, false, false},
        {"within_threshold", 1.5f * kThreshold, true, true},
        {"beyond_threshold", 2.5f * kThreshold, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = half_grid(row.offset);
        const std::uint32_t n = mesh.vertex_count();
        ::testing::internal::CaptureStderr();
        mesh.apply_symmetry(x_symmetry(kThreshold), row.weld);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(check_invariants(mesh), "");
        EXPECT_EQ(mesh.face_count(), 8u);
        if (row.joined) {
            EXPECT_EQ(mesh.vertex_count(), 2 * n - 3);
            // One outer border loop of 12 edges; the weld line is interior.
            EXPECT_EQ(boundary_halfedges(mesh), 12u);
            EXPECT_EQ(seam_count(mesh), 2u);
            for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
                if ((mesh.edata.flags[e] & kEdgeSeam) == 0) continue;
                EXPECT_EQ(mesh.vdata.positions[mesh.topology.hcon[2 * e].vertex].x, 0.0f);
                EXPECT_EQ(mesh.vdata.positions[mesh.topology.hcon[2 * e + 1].vertex].x, 0.0f);
            }
        } else {
            EXPECT_EQ(mesh.vertex_count(), 2 * n);
            EXPECT_EQ(boundary_halfedges(mesh), 16u);
            EXPECT_EQ(seam_count(mesh), 0u);
        }
    }
}

TEST(SymmetryApply, WeldInsideANonIdentityFrame) {
    // The symmetry plane is x = 5 in mesh space.
    Mesh mesh = half_grid(5.0f);
    Symmetry s = x_symmetry(0.01f);
    s.local_space_inv[3] = {-5.0f, 0.0f, 0.0f, 1.0f};
    s.local_space[3] = {5.0f, 0.0f, 0.0f, 1.0f};
    mesh.apply_symmetry(s, true);
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_EQ(mesh.vertex_count(), 15u);
    float min_x = 100.0f;
    for (const Vec3 p : mesh.vdata.positions) min_x = std::min(min_x, p.x);
    EXPECT_EQ(min_x, 3.0f);
    EXPECT_EQ(seam_count(mesh), 2u);
}

TEST(SymmetryApply, ZeroLengthBorderEdgeIsNoCandidate) {
    // A quad whose border edge 0-1 on the plane has zero length.
    Mesh mesh = test_support::polygon({{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, -1, 0}});
    const std::uint32_t n = mesh.vertex_count();
    mesh.apply_symmetry(x_symmetry(0.01f), true);
    EXPECT_EQ(mesh.vertex_count(), 2 * n);
    EXPECT_EQ(boundary_halfedges(mesh), 8u);
}

TEST(SymmetryApply, UvPolicies) {
    struct Row {
        std::string name;
        std::array<bool, 3> axes;
        std::array<SymmetryUVPolicy, 3> policies;
        // Expected UV of the corner that had (0.2, 0.7), per copy in append order.
        std::vector<Vec2> copies;
    };
    using P = SymmetryUVPolicy;
    const std::vector<Row> rows = {
        {"overlap", {true, false, false}, {P::Overlap, P::Overlap, P::Overlap}, {{0.2f, 0.7f}, {0.2f, 0.7f}}},
        {"symmetry_x", {true, false, false}, {P::SymmetryX, P::Overlap, P::Overlap}, {{0.2f, 0.7f}, {0.8f, 0.7f}}},
        {"symmetry_y", {false, true, false}, {P::Overlap, P::SymmetryY, P::Overlap}, {{0.2f, 0.7f}, {0.2f, 0.3f}}},
        {"shift_x_then_y",
         {true, true, false},
         {P::ShiftSpace, P::ShiftSpace, P::Overlap},
         {{0.2f, 0.7f}, {1.2f, 0.7f}, {2.2f, 0.7f}, {3.2f, 0.7f}}},
        {"shift_on_all_axes",
         {true, true, true},
         {P::ShiftSpace, P::ShiftSpace, P::ShiftSpace},
         {{0.2f, 0.7f},
          {1.2f, 0.7f},
          {2.2f, 0.7f},
          {3.2f, 0.7f},
          {3.2f, 0.7f},
          {4.2f, 0.7f},
          {5.2f, 0.7f},
          {6.2f, 0.7f}}},
        {"shift_skips_overlap_axes",
         {true, false, true},
         {P::Overlap, P::Overlap, P::ShiftSpace},
         {{0.2f, 0.7f}, {0.2f, 0.7f}, {1.2f, 0.7f}, {1.2f, 0.7f}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A triangle away from every plane, so nothing welds.
        Mesh mesh = test_support::polygon({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}});
        mesh.hdata.uvs[mesh.topology.fcon[0]] = {0.2f, 0.7f};
        const HalfEdgeId tagged = mesh.topology.fcon[0];
        const VertexId tagged_vertex = mesh.topology.hcon[tagged].vertex;
        Symmetry s;
        s.axis_enabled = row.axes;
        s.uv_policy = row.policies;
        s.snap_threshold = 0.01f;
        mesh.apply_symmetry(s, true);
        ASSERT_EQ(mesh.face_count(), row.copies.size());
        for (FaceId f = 0; f < mesh.face_count(); ++f) {
            // The corner at the copy of the tagged vertex.
            for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
                if (mesh.topology.hcon[h].vertex != tagged_vertex + 3 * f) continue;
                EXPECT_NEAR(mesh.hdata.uvs[h].x, row.copies[f].x, 1e-6f) << "copy " << f;
                EXPECT_NEAR(mesh.hdata.uvs[h].y, row.copies[f].y, 1e-6f) << "copy " << f;
            }
        }
    }
}

TEST(SymmetryApply, RefusedWeldIsReportedAndMarksNoSeams) {
    // A quad lying in the plane x = 0: every edge is a border candidate, and
    // joining all four corners to their copies would put two faces over the
    // same four vertices, which the vertex merge refuses in both attempts.
    Mesh mesh = test_support::polygon({{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}});
    const std::uint32_t n = mesh.vertex_count();

    Mesh direct = mesh.clone();
    Mesh mirrored = mesh.clone();
    mirrored.mirror(0);
    direct.append(mirrored);
    const Mesh unwelded = direct.clone();
    EXPECT_FALSE(weld_symmetry_plane(direct, 0, n, 0.01f));
    EXPECT_TRUE(direct == unwelded);

    ::testing::internal::CaptureStderr();
    mesh.apply_symmetry(x_symmetry(0.01f), true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Symmetrical boundary merge failed\n");
    EXPECT_EQ(mesh.vertex_count(), 2 * n);
    EXPECT_EQ(mesh.face_count(), 2u);
    EXPECT_EQ(seam_count(mesh), 0u);
    EXPECT_EQ(check_invariants(mesh), "");
}

TEST(SymmetryApply, SecondAttemptWeldsTheShortestIndependentEdge) {
    // A triangle lying in the plane x = 0 with sides 1 (0-1), 2 (0-2) and
    // sqrt 5 (1-2). Joining all three corners is refused (two faces over the
    // same vertices); the second attempt joins only the ends of the shortest
    // side, so the halves share the edge 0-1.
    Mesh mesh = test_support::polygon({{0, 0, 0}, {0, 1, 0}, {0, 0, 2}});
    ::testing::internal::CaptureStderr();
    mesh.apply_symmetry(x_symmetry(0.01f), true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_EQ(mesh.vertex_count(), 4u);
    EXPECT_EQ(mesh.face_count(), 2u);
    EXPECT_EQ(mesh.edge_count(), 5u);
    // Every edge lies on the plane, so every edge is a seam.
    EXPECT_EQ(seam_count(mesh), 5u);
    std::uint32_t interior = 0;
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
        if (mesh.topology.hcon[2 * e].face != kNone && mesh.topology.hcon[2 * e + 1].face != kNone) {
            ++interior;
            const Vec3 a = mesh.vdata.positions[mesh.topology.hcon[2 * e].vertex];
            const Vec3 b = mesh.vdata.positions[mesh.topology.hcon[2 * e + 1].vertex];
            const Vec3 d = b - a;
            EXPECT_EQ(dot(d, d), 1.0f);
        }
    }
    EXPECT_EQ(interior, 1u);
}

// --- SymmetryWriter ------------------------------------------------------

// The plain path: a clone of the cage, mirrored and welded.
Mesh plain_symmetry(const Mesh& cage, const Symmetry& s, bool weld, TopologyStatus& status) {
    Mesh out = cage.clone();
    status = out.apply_symmetry(s, weld);
    return out;
}

Symmetry axes(bool x, bool y, bool z, float threshold = 0.01f) {
    Symmetry s;
    s.axis_enabled = {x, y, z};
    s.snap_threshold = threshold;
    return s;
}

// A curved grid with its left border on x = 0 and its bottom one on y = 0,
// tagged corners, a few sharp and seam edges and a selection, so every
// array the writer copies holds something that shows.
Mesh tagged_grid(std::uint32_t nx, std::uint32_t ny) {
    Mesh mesh = test_support::grid(nx, ny);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.1f * std::sin(p.x) * std::cos(0.5f * p.y);
    tag_corners(mesh);
    for (EdgeId e = 0; e < mesh.edge_count(); e += 5) mesh.edata.flags[e] |= kEdgeSharp;
    for (EdgeId e = 2; e < mesh.edge_count(); e += 9) mesh.edata.flags[e] |= kEdgeSeam;
    for (VertexId v = 0; v < mesh.vertex_count(); v += 4) {
        mesh.vdata.flags[v] = kVertexSelected;
        mesh.vdata.cage_offsets[v] = 0.25f * static_cast<float>(v % 7);
    }
    for (FaceId f = 0; f < mesh.face_count(); f += 3) {
        mesh.fdata.flags[f] = kFaceSelected;
        mesh.fdata.loop_tags[f] = static_cast<std::uint16_t>(f);
        mesh.fdata.uv_islands[f] = static_cast<std::uint16_t>(f % 5);
    }
    return mesh;
}

// An nx × ny grid without the top row's face at column c and the face
// diagonally below it: a hole that meets the outer border at one vertex,
// two boundary loops through it. At 200 × 170 the mirror's passes on the
// pool split the faces into two pieces, the outer border met first in the
// first and the hole in the second.
Mesh grid_with_pinched_hole(std::uint32_t nx, std::uint32_t ny, std::uint32_t c) {
    return test_support::grid_without(
        nx, ny, [&](std::uint32_t x, std::uint32_t y) { return (y == ny - 1 && x == c) || (y == ny - 2 && x == c + 1); });
}

// Equal to the plain path on every case, with the same status and (for the
// refused welds) the same log line; `plain` says whether the case needs the
// plain path's fall-back (damaged loops). The writer's target already holds an unrelated
// mesh, as it does between edits.
TEST(SymmetryWriter, EqualsThePlainPath) {
    Symmetry framed = axes(true, false, false);
    framed.local_space_inv[3] = {-5.0f, 0.25f, 0.0f, 1.0f};
    framed.local_space[3] = {5.0f, -0.25f, 0.0f, 1.0f};
    Symmetry policies = axes(true, true, true);
    policies.uv_policy = {SymmetryUVPolicy::ShiftSpace, SymmetryUVPolicy::SymmetryX, SymmetryUVPolicy::ShiftSpace};
    Symmetry flips = axes(true, true, false);
    flips.uv_policy = {SymmetryUVPolicy::SymmetryY, SymmetryUVPolicy::SymmetryX, SymmetryUVPolicy::Overlap};
    struct Row {
        const char* name;
        std::function<Mesh()> cage;
        Symmetry symmetry;
        bool weld;
        bool plain;
    };
    const Row rows[] = {
        {"no axis", [] { return tagged_grid(3, 2); }, axes(false, false, false), true, false},
        {"x, welded", [] { return tagged_grid(4, 3); }, axes(true, false, false), true, false},
        {"x, not welded", [] { return tagged_grid(4, 3); }, axes(true, false, false), false, false},
        {"x and y, welded", [] { return tagged_grid(5, 4); }, axes(true, true, false), true, false},
        {"three axes, uv policies", [] { return tagged_grid(3, 3); }, policies, true, false},
        {"uv flips", [] { return tagged_grid(3, 3); }, flips, true, false},
        {"framed", [] { return half_grid(5.0f); }, framed, true, false},
        {"off the plane", [] { return test_support::torus(6, 5); }, axes(false, true, false), true, false},
        // From 8192 faces the mirror reverses its loops on the pool.
        {"large, x and y", [] { return tagged_grid(100, 90); }, axes(true, true, false), true, false},
        {"large, a hole pinched to the border", [] { return grid_with_pinched_hole(200, 170, 100); },
         axes(true, false, false), true, false},
        {"weld refused",
         [] {
             return test_support::polygon({{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}});
         },
         axes(true, false, false), true, false},
        {"weld refused on x, welded on y",
         [] {
             return test_support::polygon({{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}});
         },
         axes(true, true, false), true, false},
        {"second weld attempt",
         [] {
             return test_support::polygon({{0, 0, 0}, {0, 1, 0}, {0, 0, 2}});
         },
         axes(true, false, false), true, false},
        {"damaged loops",
         [] {
             Mesh m = test_support::grid(2, 1);
             m.topology.hcon[3].next = m.halfedge_count();
             return m;
         },
         axes(true, false, false), true, true},
    };
    SymmetryWriter writer;
    Mesh out = test_support::torus(5, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Mesh cage = row.cage();
        TopologyStatus plain_status;
        ::testing::internal::CaptureStderr();
        const Mesh expected = plain_symmetry(cage, row.symmetry, row.weld, plain_status);
        const std::string plain_log = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        const TopologyStatus status = writer.write(cage, row.symmetry, row.weld, out);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), plain_log);
        EXPECT_EQ(status.has_value(), plain_status.has_value());
        if (!status.has_value() && !plain_status.has_value()) {
            EXPECT_EQ(status.error(), plain_status.error());
        }
        EXPECT_TRUE(out == expected);
        EXPECT_EQ(writer.fell_back(), row.plain);
    }
}

}  // namespace
}  // namespace tv::editmesh
