// The preview after vertex moves alone is placed again from the cached
// build; it must equal a full rebuild bit for bit, and anything that could
// change the weld, the plane seams or the topology must rebuild in full.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "document/model.h"
#include "document/update/preview_block_pass.h"
#include "document/update/update_pass.h"
#include "document/update_test_support.h"
#include "editmesh/mesh.h"
#include "editmesh/subdivision.h"
#include "support/mesh_builders.h"

namespace tv::document {
namespace {

using editmesh::Mesh;
using editmesh::RtEditmeshSubdivScheme;
using editmesh::VertexId;

struct Case {
    const char* name;
    bool symmetry;
    std::uint32_t levels;
    RtEditmeshSubdivScheme scheme;
    bool creases;
    bool framed;
};

// A bumpy grid from the plane x = 0 on (so its left border welds to the
// mirror), with a triangle on one corner, and some sharp edges.
Mesh cage(bool creases) {
    Mesh mesh = tv::test_support::grid(6, 5);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.2f * std::sin(p.x * 0.7f) * std::cos(p.y * 0.9f);
    const VertexId extra = mesh.add_vertex({7.0f, 0.5f, 0.1f});  // id 42
    tv::test_support::must_add(mesh, {6, extra, 13});
    if (creases) {
        for (std::size_t e = 0; e < mesh.edata.flags.size(); e += 5)
            mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | editmesh::kEdgeSharp);
    }
    return mesh;
}

Object object_for(const Case& c, Mesh mesh) {
    Object o = test_support::object_with(std::move(mesh));
    o.editmesh.symmetry.axis_enabled = {c.symmetry, false, c.symmetry && c.framed};
    o.editmesh.symmetry.snap_threshold = 0.05f;
    if (c.framed) {
        // A frame that only moves the plane: x' = x - 0.25 (mesh to frame).
        o.editmesh.symmetry.local_space[3] = {0.25f, 0.0f, 0.0f, 1.0f};
        o.editmesh.symmetry.local_space_inv[3] = {-0.25f, 0.0f, 0.0f, 1.0f};
    }
    o.editmesh.settings.rt_subdiv_enabled = true;
    o.editmesh.settings.rt_subdiv_count = c.levels;
    o.editmesh.settings.rt_subdiv_scheme = c.scheme;
    return o;
}

std::vector<std::uint32_t> position_bits(const Mesh& mesh) {
    std::vector<std::uint32_t> bits;
    for (const Vec3& p : mesh.vdata.positions) {
        bits.push_back(std::bit_cast<std::uint32_t>(p.x));
        bits.push_back(std::bit_cast<std::uint32_t>(p.y));
        bits.push_back(std::bit_cast<std::uint32_t>(p.z));
    }
    return bits;
}

// The preview a fresh object over the same edit mesh gets from a full build.
Mesh full_rebuild(const Object& edited) {
    Model model;
    Object copy = test_support::object_with(edited.editmesh.source_mesh.clone());
    copy.editmesh.symmetry = edited.editmesh.symmetry;
    copy.editmesh.settings = edited.editmesh.settings;
    model.objects.push_back(std::move(copy));
    model.update_object_meshes(false);
    return plain_preview_mesh(model.objects[0]);
}

// In the plain order: the edited preview keeps the block layout its
// updates left, a fresh one is laid out in base order.
void expect_matches_full_rebuild(const Object& o) {
    const Mesh expected = full_rebuild(o);
    const Mesh plain = plain_preview_mesh(o);
    EXPECT_EQ(position_bits(plain), position_bits(expected));
    EXPECT_TRUE(plain.topology == expected.topology);
    EXPECT_TRUE(plain.vdata == expected.vdata);
    EXPECT_TRUE(plain.edata == expected.edata);
    EXPECT_TRUE(plain.fdata == expected.fdata);
    EXPECT_TRUE(plain.hdata == expected.hdata);
}

void move_vertex(Object& o, VertexId v, Vec3 to) {
    o.editmesh.source_mesh.vdata.positions[v] = to;
    o.changes.positions_changed = true;
}

// Moves `v` by up to `range` per axis. Vertices on the plane stay on it, the
// others stay well off it, so that the weld keeps its pairs; with the z
// mirror on, heights stay as they are for the same reason.
void nudge_vertex(Object& o, VertexId v, const Case& c, std::mt19937& random, float range) {
    std::uniform_real_distribution<float> nudge(-range, range);
    Vec3 p = o.editmesh.source_mesh.vdata.positions[v];
    if (p.x > 0.5f) p.x += nudge(random);
    p.y += nudge(random);
    if (!c.framed) p.z += nudge(random);
    move_vertex(o, v, p);
}

class FastPath : public ::testing::TestWithParam<Case> {};

TEST_P(FastPath, RandomMovesMatchFullRebuild) {
    const Case c = GetParam();
    Model model;
    model.objects.push_back(object_for(c, cage(c.creases)));
    Object& o = model.objects[0];
    model.update_object_meshes(false);
    EXPECT_EQ(o.preview_cache, nullptr) << "a first build is not an edit";

    std::mt19937 random(7);
    std::uniform_int_distribution<VertexId> pick(0, o.editmesh.source_mesh.vertex_count() - 1);
    const editmesh::SubdivisionCache* first_cache = nullptr;
    for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        nudge_vertex(o, pick(random), c, random, 0.2f);
        model.update_object_meshes(false);
        ASSERT_NE(o.preview_cache, nullptr);
        if (step == 0) first_cache = o.preview_cache.get();
        EXPECT_EQ(o.preview_cache.get(), first_cache) << "moves after the first reuse the cache";
        expect_matches_full_rebuild(o);
    }
}

TEST_P(FastPath, DeferredMoveMatchesFullRebuildPositions) {
    const Case c = GetParam();
    Model model;
    model.objects.push_back(object_for(c, cage(c.creases)));
    Object& o = model.objects[0];
    model.update_object_meshes(false);
    move_vertex(o, 8, {1.0f, 1.1f, 0.4f});
    model.update_object_meshes(true);
    move_vertex(o, 9, {2.1f, 0.9f, -0.3f});
    model.update_object_meshes(true);
    ASSERT_NE(o.preview_cache, nullptr);
    const Mesh expected = full_rebuild(o);
    const Mesh plain = plain_preview_mesh(o);
    EXPECT_EQ(position_bits(plain), position_bits(expected));
    EXPECT_TRUE(plain.topology == expected.topology);
    model.update_object_meshes(false);
    expect_matches_full_rebuild(o);
}

// A replay sums again only what read a changed vertex, or a whole level when
// much changed; either way, and after either, the preview is a full build's.
TEST_P(FastPath, ManyThenFewMovedVerticesMatchFullRebuild) {
    const Case c = GetParam();
    Model model;
    model.objects.push_back(object_for(c, cage(c.creases)));
    Object& o = model.objects[0];
    model.update_object_meshes(false);
    std::mt19937 random(11);
    const VertexId count = o.editmesh.source_mesh.vertex_count();
    for (const VertexId moved : {VertexId{1}, count, VertexId{2}, VertexId{1}, count / 2, VertexId{0}}) {
        SCOPED_TRACE("moving " + std::to_string(moved) + " vertices");
        for (VertexId i = 0; i < moved; ++i) nudge_vertex(o, (i * 7 + moved) % count, c, random, 0.1f);
        model.update_object_meshes(false);
        ASSERT_NE(o.preview_cache, nullptr);
        expect_matches_full_rebuild(o);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cages, FastPath,
    ::testing::Values(Case{"plain_level0", false, 0, RtEditmeshSubdivScheme::CatmullClark, false, false},
                      Case{"mirror_level0", true, 0, RtEditmeshSubdivScheme::CatmullClark, false, false},
                      Case{"plain_cc1", false, 1, RtEditmeshSubdivScheme::CatmullClark, false, false},
                      Case{"mirror_cc2", true, 2, RtEditmeshSubdivScheme::CatmullClark, false, false},
                      Case{"mirror_cc2_creases", true, 2, RtEditmeshSubdivScheme::CatmullClark, true, false},
                      Case{"plain_cc2_creases", false, 2, RtEditmeshSubdivScheme::CatmullClark, true, false},
                      Case{"mirror_linear2", true, 2, RtEditmeshSubdivScheme::Linear, true, false},
                      Case{"framed_two_axes_cc1", true, 1, RtEditmeshSubdivScheme::CatmullClark, true, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A cage large enough that the mirror replay runs on the pool (and that
// its cache is made on a thread of its own, waited for here, which the
// move after takes): moves still give a full build's preview, and a move
// that lays an edge on the plane is refused by the replay and rebuilt.
TEST(FastPathLarge, MovesAndPlaneSeamChangesMatchFullRebuild) {
    Model model;
    Mesh mesh = tv::test_support::grid(80, 60);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.2f * std::sin(p.x * 0.7f) * std::cos(p.y * 0.9f);
    const Case c{"large", true, 1, RtEditmeshSubdivScheme::CatmullClark, false, false};
    model.objects.push_back(object_for(c, std::move(mesh)));
    Object& o = model.objects[0];
    model.update_object_meshes(false);
    wait_for_move_cache(o);  // builds an earlier test gave up
    std::mt19937 random(5);
    std::uniform_int_distribution<VertexId> pick(0, o.editmesh.source_mesh.vertex_count() - 1);
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        nudge_vertex(o, pick(random), c, random, 0.2f);
        model.update_object_meshes(false);
        ASSERT_TRUE(step == 0 || o.preview_cache != nullptr);
        expect_matches_full_rebuild(o);
        wait_for_move_cache(o);
    }
    // Inner vertex 2431 sits at (1, 30) beside vertex 2430 on the plane:
    // moved onto the plane, their edge becomes a seam.
    const editmesh::SubdivisionCache* before = o.preview_cache.get();
    move_vertex(o, 2431, {0.0f, 30.3f, 0.1f});
    model.update_object_meshes(false);
    EXPECT_NE(o.preview_cache.get(), before);
    expect_matches_full_rebuild(o);
}

TEST(FastPathFallback, SubdivisionOffKeepsHalvesUnwelded) {
    Model model;
    Case c{"", true, 2, RtEditmeshSubdivScheme::CatmullClark, false, false};
    model.objects.push_back(object_for(c, cage(false)));
    Object& o = model.objects[0];
    o.editmesh.settings.rt_subdiv_enabled = false;
    model.update_object_meshes(false);
    for (int step = 0; step < 3; ++step) {
        move_vertex(o, 10 + step, {3.0f, 1.0f + step, 0.5f});
        model.update_object_meshes(false);
        expect_matches_full_rebuild(o);
    }
    EXPECT_EQ(o.preview_mesh.vertex_count(), 2 * o.editmesh.source_mesh.vertex_count());
}

// Moves that change which border vertices weld, or which edges lie on the
// plane, must rebuild: the result still equals a full build.
TEST(FastPathFallback, MovesThatChangeTheWeldRebuild) {
    Model model;
    Case c{"", true, 2, RtEditmeshSubdivScheme::CatmullClark, true, false};
    model.objects.push_back(object_for(c, cage(true)));
    Object& o = model.objects[0];
    model.update_object_meshes(false);
    move_vertex(o, 8, {1.0f, 1.1f, 0.4f});  // off the plane: builds the cache
    model.update_object_meshes(false);
    ASSERT_NE(o.preview_cache, nullptr);
    const std::uint32_t welded_count = plain_preview_mesh(o).vertex_count();

    const VertexId on_plane = 7 * 2;           // (0, 2): on the left border
    const VertexId next_to_plane = 7 * 2 + 1;  // (1, 2): inside
    struct Move {
        const char* what;
        VertexId vertex;
        Vec3 to;
        bool rebuilds;
    };
    const Move moves[] = {
        {"off the plane, out of weld reach", on_plane, {0.5f, 2.0f, 0.0f}, true},
        {"back onto the plane", on_plane, {0.0f, 2.0f, 0.0f}, true},
        {"off the plane within weld reach: welds onto it", on_plane, {0.05f, 2.0f, 0.0f}, false},
        {"along the plane", on_plane, {0.0f, 2.0f, 0.1f}, false},
        {"an inner vertex into the seam band", next_to_plane, {0.00005f, 2.0f, 0.0f}, true},
        {"the inner vertex back out", next_to_plane, {1.0f, 2.0f, 0.0f}, true},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        const editmesh::SubdivisionCache* before = o.preview_cache.get();
        move_vertex(o, m.vertex, m.to);
        model.update_object_meshes(false);
        if (m.rebuilds) {
            EXPECT_NE(o.preview_cache.get(), before) << "the weld or the seams changed: full rebuild";
        } else {
            EXPECT_EQ(o.preview_cache.get(), before) << "the weld decides the same: cache reused";
        }
        expect_matches_full_rebuild(o);
    }
    EXPECT_EQ(plain_preview_mesh(o).vertex_count(), welded_count);
}

TEST(FastPathFallback, TopologyAndAttributeChangesDropTheCache) {
    Model model;
    Case c{"", true, 1, RtEditmeshSubdivScheme::CatmullClark, false, false};
    model.objects.push_back(object_for(c, cage(false)));
    Object& o = model.objects[0];
    model.update_object_meshes(false);
    move_vertex(o, 8, {1.0f, 1.1f, 0.4f});
    model.update_object_meshes(false);
    ASSERT_NE(o.preview_cache, nullptr);

    // A new face: the topology pass runs and the preview is rebuilt in full.
    Mesh& mesh = o.editmesh.source_mesh;
    const VertexId a = mesh.add_vertex({8.0f, 6.0f, 0.0f});
    tv::test_support::must_add(mesh, {13, 42, a});
    o.changes.topology_changed = true;
    model.update_object_meshes(false);
    EXPECT_EQ(o.preview_cache, nullptr);
    expect_matches_full_rebuild(o);

    // Moves after it build a new cache; a crease change with a move is not
    // a move alone, even when only the position mark is raised: the write
    // changed the mesh's revision.
    move_vertex(o, 8, {1.0f, 1.2f, 0.4f});
    model.update_object_meshes(false);
    ASSERT_NE(o.preview_cache, nullptr);
    const editmesh::SubdivisionCache* before = o.preview_cache.get();
    mesh.edata.flags[3] = static_cast<std::uint8_t>(mesh.edata.flags[3] ^ editmesh::kEdgeSharp);
    mesh.note_change();
    move_vertex(o, 8, {1.0f, 1.3f, 0.4f});
    model.update_object_meshes(false);
    EXPECT_NE(o.preview_cache.get(), before);
    expect_matches_full_rebuild(o);

    // So is a settings change.
    o.editmesh.settings.rt_subdiv_count = 2u;
    move_vertex(o, 8, {1.0f, 1.4f, 0.4f});
    model.update_object_meshes(false);
    expect_matches_full_rebuild(o);
}

}  // namespace
}  // namespace tv::document
