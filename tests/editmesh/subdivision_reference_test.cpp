// Catmull-Clark levels compared with OpenSubdiv's Far refiner, an
// independent implementation of the same rules: boundary edges as creases
// with boundary corners not pinned (VTX_BOUNDARY_EDGE_ONLY), and sharp edges
// as infinitely sharp creases (the sharp flag carries over to both halves at
// every level). Each of our new vertices is matched to OpenSubdiv's through
// the parent-child relations, so the test checks positions and connectivity
// of every level, not just the set of points.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include "editmesh/mesh.h"
#include "editmesh/subdivision.h"
#include "support/mesh_builders.h"
#include "support/osd_point.h"

namespace tv::editmesh {
namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

using test_support::OsdPoint;

using test_support::pyramid;
using test_support::torus;

// Takes the mesh by value and hands the same one back, so a builder's result can be marked inline
// in the case list. Each pair names two vertices that must already share an edge; the flag is
// or-ed in, which leaves the edge's other bits alone.
Mesh with_sharp(Mesh mesh, std::initializer_list<std::pair<VertexId, VertexId>> edges) {
    for (const auto& [a, b] : edges) mesh.edata.flags[test_support::edge(mesh, a, b)] |= kEdgeSharp;
    return mesh;
}

// Hands OpenSubdiv the mesh as flat lists: a corner count per face, the corner ids one after
// another, and the sharp edges as vertex pairs. Vertices and faces go in by ascending id, so at
// level 0 both sides use the same ids. Boundary edges are not listed as creases; the boundary
// option set below covers them.
std::unique_ptr<Far::TopologyRefiner> make_refiner(const Mesh& mesh, int levels) {
    std::vector<int> counts;
    std::vector<int> indices;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        const auto corners = test_support::face_vertices(mesh, f);
        counts.push_back(static_cast<int>(corners.size()));
        for (const VertexId v : corners) indices.push_back(static_cast<int>(v));
    }
    std::vector<int> crease_pairs;
    std::vector<float> crease_weights;
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
        if ((mesh.edata.flags[e] & kEdgeSharp) == 0) continue;
        // Half-edges 2e and 2e + 1 are the two directions of edge e and each stores the vertex it
        // points to, so together they give both ends.
        crease_pairs.push_back(static_cast<int>(mesh.topology.hcon[2 * e].vertex));
        crease_pairs.push_back(static_cast<int>(mesh.topology.hcon[2 * e + 1].vertex));
        crease_weights.push_back(Sdc::Crease::SHARPNESS_INFINITE);
    }
    // The descriptor holds bare pointers into the four vectors above, so these must stay alive and
    // unresized until Create has returned.
    Far::TopologyDescriptor desc;
    desc.numVertices = static_cast<int>(mesh.vertex_count());
    desc.numFaces = static_cast<int>(mesh.face_count());
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = indices.data();
    desc.numCreases = static_cast<int>(crease_weights.size());
    desc.creaseVertexIndexPairs = crease_pairs.data();
    desc.creaseWeights = crease_weights.data();

    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
        desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_CATMARK, options)));
    Far::TopologyRefiner::UniformOptions uniform(levels);
    uniform.fullTopologyInLastLevel = true;
    refiner->RefineUniform(uniform);
    return refiner;
}

// A raised centre vertex 0 of `valence` quads, a disc: the rim alternates
// edge ends (odd ids, radius 1) and outer corners (even ids, radius 1.5).
Mesh quad_pole(std::uint32_t valence) {
    Mesh mesh;
    mesh.add_vertex({0, 0, 0.5f});
    for (std::uint32_t i = 0; i < 2 * valence; ++i) {
        const double angle = std::numbers::pi * i / valence;
        const double radius = i % 2 == 0 ? 1.0 : 1.5;
        // The heights cycle through 0, 0.1 and 0.2, which keeps the rim out of a single plane, so
        // errors in z show as well.
        mesh.add_vertex({static_cast<float>(radius * std::cos(angle)), static_cast<float>(radius * std::sin(angle)),
                         0.1f * static_cast<float>(i % 3)});
    }
    for (std::uint32_t i = 0; i < valence; ++i) {
        // Quad i spans the centre, one edge end, the outer corner and the next edge end. The
        // modulo closes the disc: with valence 8, the last quad (i = 7) is 0, 15, 16 and 16 % 16 +
        // 1 = 1.
        test_support::must_add(mesh, {0, 2 * i + 1, 2 * i + 2, (2 * i + 2) % (2 * valence) + 1});
    }
    return mesh;
}

struct ReferenceCase {
    std::string name;
    std::function<Mesh()> make;
};

// OpenSubdiv's points are computed for both levels first; then our levels are built one by one and
// compared. Throughout, vertex_map and face_map turn our ids at the current level into
// OpenSubdiv's, and each level derives the next pair of maps from its parent's.
TEST(CatmullClarkReference, MatchesOpenSubdiv) {
    const std::vector<ReferenceCase> cases = {
        {"cube", test_support::cube},
        {"torus", [] { return torus(8, 6); }},
        {"pyramid_with_triangles", pyramid},
        {"open_grid", [] { return test_support::grid(3, 3); }},
        {"open_cylinder", [] { return test_support::cylinder(6, 2); }},
        {"pentagon",
         [] {
             // The second and fifth points are lifted, so the five-sided face is not flat.
             return test_support::polygon({{0, 0, 0}, {2, 0, 0.5f}, {3, 1, 0}, {1, 3, 0}, {-1, 1, 0.2f}});
         }},
        {"cube_crease_ring_and_corner",
         [] {
             // The ring plus edge 7-3 puts three rules in one mesh: vertices 4, 5 and 6 have two
             // sharp edges, vertex 7 has three, and vertex 3 has just one.
             return with_sharp(test_support::cube(), {{4, 5}, {5, 7}, {7, 6}, {6, 4}, {7, 3}});
         }},
        {"torus_sharp_loop",
         [] {
             // The eight edges close into a loop, so each vertex on it has exactly two sharp edges
             // and the crease has no end.
             return with_sharp(torus(8, 6), {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 0}});
         }},
        {"grid_with_sharp_interior_edge",
         [] {
             // The path 5-6-10 turns at vertex 6 and lies wholly inside the 4 x 4 vertices; its
             // ends 5 and 10 have one sharp edge each.
             return with_sharp(test_support::grid(3, 3), {{5, 6}, {6, 10}});
         }},
        {"pole_of_valence_8", [] { return quad_pole(8); }},
        {"pole_of_valence_64", [] { return quad_pole(64); }},
        // Vertex 0 joins two fans that share no edge.
        {"non_manifold_vertex", test_support::two_triangles_sharing_vertex},
    };
    // The second level matters: there the ids of the two sides no longer have to agree, and the
    // input consists of quads only, whatever the cage was.
    constexpr int kLevels = 2;
    for (const ReferenceCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Mesh base = row.make();
        const auto refiner = make_refiner(base, kLevels);

        std::vector<std::vector<OsdPoint>> reference(kLevels + 1);
        for (const Vec3 p : base.vdata.positions) reference[0].push_back({p.x, p.y, p.z});
        Far::PrimvarRefiner primvars(*refiner);
        for (int level = 1; level <= kLevels; ++level) {
            reference[level].resize(static_cast<std::size_t>(refiner->GetLevel(level).GetNumVertices()));
            OsdPoint* destination = reference[level].data();
            // Each level is interpolated from the one just before it, so the levels must be filled
            // in ascending order, starting from the cage in slot 0.
            primvars.Interpolate(level, reference[level - 1].data(), destination);
        }

        Mesh mesh = base.clone();
        std::vector<int> vertex_map(mesh.vertex_count());
        std::vector<int> face_map(mesh.face_count());
        // The refiner was built from this mesh's own order, so the maps start as the identity.
        for (std::size_t i = 0; i < vertex_map.size(); ++i) vertex_map[i] = static_cast<int>(i);
        for (std::size_t i = 0; i < face_map.size(); ++i) face_map[i] = static_cast<int>(i);

        for (int level = 0; level < kLevels; ++level) {
            SCOPED_TRACE(level + 1);
            const Far::TopologyLevel& parent = refiner->GetLevel(level);
            auto next = subdivide_level_catmull_clark(mesh);
            ASSERT_TRUE(next.has_value());
            const std::uint32_t V = mesh.vertex_count();
            const std::uint32_t E = mesh.edge_count();
            // An entry of -1 means not matched yet. For faces, the check further down catches any
            // that remain.
            std::vector<int> next_vertices(next->vertex_count(), -1);
            std::vector<int> next_faces(next->face_count(), -1);
            // New ids run old vertices first, then one point per edge, then one per face. On the
            // cube (V = 8, E = 12), edge 5's point is 13 and face 2's point is 22.
            for (VertexId v = 0; v < V; ++v) next_vertices[v] = parent.GetVertexChildVertex(vertex_map[v]);
            for (EdgeId e = 0; e < E; ++e) {
                const int a = vertex_map[mesh.topology.hcon[2 * e].vertex];
                const int b = vertex_map[mesh.topology.hcon[2 * e + 1].vertex];
                const int osd_edge = parent.FindEdge(a, b);
                // FindEdge gives a negative index when no edge joins the two vertices, which must
                // not reach the child lookup.
                ASSERT_GE(osd_edge, 0);
                next_vertices[V + e] = parent.GetEdgeChildVertex(osd_edge);
            }
            // Sub-faces are numbered face by face, one per corner; c0 is the first one belonging
            // to face f.
            FaceId c0 = 0;
            for (FaceId f = 0; f < mesh.face_count(); ++f) {
                next_vertices[V + E + f] = parent.GetFaceChildVertex(face_map[f]);
                const auto corners = test_support::face_vertices(mesh, f);
                const auto osd_corners = parent.GetFaceVertices(face_map[f]);
                const auto osd_children = parent.GetFaceChildFaces(face_map[f]);
                ASSERT_EQ(static_cast<std::size_t>(osd_corners.size()), corners.size());
                for (std::size_t k = 0; k < corners.size(); ++k) {
                    for (int j = 0; j < osd_corners.size(); ++j) {
                        // Corners are paired by vertex, not by position, so the two sides may
                        // start a face at different corners. Child j of a parent face is the one
                        // at its corner j.
                        if (osd_corners[j] == vertex_map[corners[k]]) next_faces[c0 + k] = osd_children[j];
                    }
                }
                c0 += static_cast<FaceId>(corners.size());
            }

            // Same sub-faces over the same vertices, in the same orientation.
            const Far::TopologyLevel& child = refiner->GetLevel(level + 1);
            // Equal counts come first, because the comparisons below only walk our elements and
            // would not notice extra ones on the other side.
            ASSERT_EQ(static_cast<int>(next->vertex_count()), child.GetNumVertices());
            ASSERT_EQ(static_cast<int>(next->face_count()), child.GetNumFaces());
            for (FaceId c = 0; c < next->face_count(); ++c) {
                ASSERT_GE(next_faces[c], 0);
                std::vector<VertexId> ours;
                for (const VertexId v : test_support::face_vertices(*next, c))
                    ours.push_back(static_cast<VertexId>(next_vertices[v]));
                std::vector<VertexId> theirs;
                for (const int v : child.GetFaceVertices(next_faces[c])) theirs.push_back(static_cast<VertexId>(v));
                EXPECT_TRUE(test_support::same_cycle(ours, theirs)) << "sub-face " << c;
            }
            for (VertexId x = 0; x < next->vertex_count(); ++x) {
                const OsdPoint& q = reference[level + 1][static_cast<std::size_t>(next_vertices[x])];
                const Vec3 p = next->vdata.positions[x];
                EXPECT_NEAR(p.x, q.x, 1e-5f) << "vertex " << x;
                EXPECT_NEAR(p.y, q.y, 1e-5f) << "vertex " << x;
                EXPECT_NEAR(p.z, q.z, 1e-5f) << "vertex " << x;
            }
            // The level just checked becomes the parent of the next one. This has to come last:
            // the lookups above need the old connectivity and the old maps.
            mesh = std::move(*next);
            vertex_map = std::move(next_vertices);
            face_map = std::move(next_faces);
        }
    }
}

}  // namespace
}  // namespace tv::editmesh
