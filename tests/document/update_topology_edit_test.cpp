// The update pass after topology edits: the preview is built again into the
// old preview's arrays, the triangle copies are cut on the pool and their
// hierarchies built on a thread of their own. After any sequence of edits
// (quads added and split, faces deleted, vertices merged) and changes of
// the level, everything derived must equal what a fresh object computes from
// the same edit mesh, bit for bit, hierarchies node for node.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "document/model.h"
#include "document/update/object_edits.h"
#include "document/update/update_pass.h"
#include "document/update_test_support.h"
#include "editmesh/mesh.h"
#include "editmesh/mesh_stats.h"
#include "editmesh/subdivision.h"
#include "support/mesh_builders.h"
#include "support/triangle_copies.h"

namespace tv::document {
namespace update_topology_edit_test {

using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::RtEditmeshSubdivScheme;
using editmesh::VertexId;
using test_support::add_border_quad;
using test_support::delete_random_face;
using test_support::split_random_quad;

struct Case {
    const char* name;
    bool symmetry;
    std::uint32_t levels;
    RtEditmeshSubdivScheme scheme;
    std::uint32_t nx, ny;  // the cage grid
};

// A bumpy grid from the plane x = 0 on (its left border welds to the
// mirror), with some sharp edges and seams.
Mesh cage(const Case& c) {
    Mesh mesh = tv::test_support::grid(c.nx, c.ny);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.3f * std::sin(p.x * 0.5f) * std::cos(p.y * 0.4f);
    for (std::size_t e = 0; e < mesh.edata.flags.size(); e += 13)
        mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | editmesh::kEdgeSharp);
    for (std::size_t e = 5; e < mesh.edata.flags.size(); e += 29)
        mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | editmesh::kEdgeSeam);
    return mesh;
}

void apply_settings(const Case& c, std::uint32_t levels, Object& o) {
    o.editmesh.symmetry.axis_enabled = {c.symmetry, false, false};
    o.editmesh.symmetry.snap_threshold = 0.01f;
    o.editmesh.settings.rt_subdiv_enabled = true;
    o.editmesh.settings.rt_subdiv_count = levels;
    o.editmesh.settings.rt_subdiv_scheme = c.scheme;
}

void expect_same_copy(const editmesh::TriangulatedMesh& kept, const editmesh::TriangulatedMesh& fresh) {
    ASSERT_TRUE(kept.positions && fresh.positions && kept.indices && fresh.indices);
    EXPECT_TRUE(tv::test_support::same_bits(*kept.positions, *fresh.positions));
    EXPECT_EQ(*kept.indices, *fresh.indices);
    EXPECT_EQ(kept.triangle_faces, fresh.triangle_faces);
    EXPECT_EQ(kept.triangle_halfedges, fresh.triangle_halfedges);
    EXPECT_EQ(kept.cut_by_positions, fresh.cut_by_positions);
    ASSERT_EQ(kept.bvh.has_value(), fresh.bvh.has_value());
    if (!kept.bvh) return;
    // The tree depends only on its input: a new build is the same tree.
    const auto a = kept.bvh->nodes();
    const auto b = fresh.bvh->nodes();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    const auto order_a = kept.bvh->triangle_order();
    const auto order_b = fresh.bvh->triangle_order();
    EXPECT_TRUE(std::equal(order_a.begin(), order_a.end(), order_b.begin(), order_b.end()));
}

// What a fresh object computes from the same edit mesh and settings.
void expect_equal_to_fresh(const Object& o) {
    Model fresh;
    Object copy = test_support::object_with(o.editmesh.source_mesh.clone());
    copy.editmesh.symmetry = o.editmesh.symmetry;
    copy.editmesh.settings = o.editmesh.settings;
    fresh.objects.push_back(std::move(copy));
    fresh.update_object_meshes(false);
    const Object& f = fresh.objects[0];
    // Islands, UV vertices and loop tags of the edit mesh.
    EXPECT_TRUE(o.editmesh.source_mesh == f.editmesh.source_mesh);
    // The edited preview keeps the block layout its updates left, the
    // fresh one is laid out in base order: they compare in the plain order.
    const Mesh plain = plain_preview_mesh(o);
    const Mesh fresh_plain = plain_preview_mesh(f);
    EXPECT_TRUE(plain.topology == fresh_plain.topology);
    EXPECT_TRUE(plain.vdata == fresh_plain.vdata);
    EXPECT_TRUE(plain.edata == fresh_plain.edata);
    EXPECT_TRUE(plain.fdata == fresh_plain.fdata);
    EXPECT_TRUE(plain.hdata == fresh_plain.hdata) << "corner UVs, flags and normals";
    // The statistics count live elements: the laid-out preview's are the
    // plain one's, whatever slots its updates left dead.
    EXPECT_EQ(o.stats, f.stats);
    EXPECT_EQ(editmesh::compute_mesh_stats(o.editmesh.source_mesh, plain), f.stats);
    ASSERT_TRUE(o.edit_triangles && f.edit_triangles);
    expect_same_copy(*o.edit_triangles, *f.edit_triangles);
    // The preview's copy follows its layout and is brought up to date over
    // the slots the updates rewrote, its tree refit: the same triangles as
    // a whole build over the same preview, and a tree over all of them.
    const editmesh::TriangulatedMesh whole = editmesh::TriangulatedMesh::build(o.preview_mesh);
    EXPECT_EQ(tv::test_support::copy_difference(o.preview_triangles, whole, o.preview_mesh.vertex_count()), "");
    ASSERT_EQ(o.preview_triangles.bvh.has_value(), whole.bvh.has_value());
    if (whole.bvh) {
        EXPECT_EQ(o.preview_triangles.bvh->bounds()->bounds_min, whole.bvh->nodes()[0].bounds_min);
        EXPECT_EQ(o.preview_triangles.bvh->bounds()->bounds_max, whole.bvh->nodes()[0].bounds_max);
    }
}

// Collapses a random interior edge away from the mirror plane.
bool merge_random_edge(Object& o, std::mt19937& random) {
    Mesh& mesh = o.editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    std::uniform_int_distribution<editmesh::EdgeId> pick(0, t.edge_count() - 1);
    for (int tries = 0; tries < 50; ++tries) {
        const editmesh::EdgeId e = pick(random);
        const VertexId u = t.hcon[2 * e].vertex, w = t.hcon[2 * e + 1].vertex;
        if (mesh.vdata.positions[u].x < 0.5f || mesh.vdata.positions[w].x < 0.5f) continue;
        if (!mesh.check_vertex_merge(u, w, nullptr)) continue;
        const editmesh::VertexPair pair{u, w};
        if (!mesh.merge_vertex_pairs(std::span(&pair, 1), false)) continue;
        o.changes.topology_changed = true;
        return true;
    }
    return false;
}

// Each case starts from its cage with every derived array built once.
class TopologyEdits : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        Object object = test_support::object_with(cage(c));
        apply_settings(c, c.levels, object);
        model.objects.push_back(std::move(object));
        model.update_object_meshes(false);
    }

    const Case c = GetParam();
    Model model;
};

TEST_P(TopologyEdits, RandomEditsMatchFreshObject) {
    Object& o = model.objects[0];

    std::mt19937 random(11);
    bool (*const edits[])(Object&, std::mt19937&) = {add_border_quad, split_random_quad, delete_random_face,
                                                     merge_random_edge};
    for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_TRUE(edits[step % 4](o, random));
        // A drag between edits fills the caches that the edit must drop.
        if (step % 3 == 1) {
            const VertexId v = o.editmesh.source_mesh.vertex_count() - 1;
            set_element_position(o, {ElementKind::Vertex, v},
                                 o.editmesh.source_mesh.vdata.positions[v] + Vec3{0.0f, 0.0f, 0.05f});
            model.update_object_meshes(false);
        }
        model.update_object_meshes(false);
        expect_equal_to_fresh(o);
    }
}

// A new level gives the preview another size: arrays too small for it are
// replaced, larger ones reused, and stale contents never show.
TEST_P(TopologyEdits, LevelChangesMatchFreshObject) {
    Object& o = model.objects[0];
    std::mt19937 random(5);
    for (const std::uint32_t levels : {1u, 3u, 2u, c.levels}) {
        SCOPED_TRACE("level " + std::to_string(levels));
        ASSERT_TRUE(split_random_quad(o, random));
        apply_settings(c, levels, o);
        o.changes.preview_stale = true;
        model.update_object_meshes(false);
        expect_equal_to_fresh(o);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopologyEdits,
    ::testing::Values(Case{"mirrored_level1", true, 1, RtEditmeshSubdivScheme::CatmullClark, 10, 8},
                      Case{"mirrored_level2", true, 2, RtEditmeshSubdivScheme::CatmullClark, 10, 8},
                      // 49k preview faces: the pooled cut and the hierarchy
                      // built on its own thread.
                      Case{"mirrored_level3", true, 3, RtEditmeshSubdivScheme::CatmullClark, 24, 16},
                      Case{"plain_level2", false, 2, RtEditmeshSubdivScheme::CatmullClark, 10, 8},
                      Case{"mirrored_linear_level2", true, 2, RtEditmeshSubdivScheme::Linear, 10, 8}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace update_topology_edit_test
}  // namespace tv::document
