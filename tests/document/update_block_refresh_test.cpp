// The derived data of a block preview redone over the slots each block
// update rewrote: after every random edit of the cage (mirrored and not,
// levels 1 to 3), and chains of them, the normals, the triangle copy and
// the statistics equal the whole passes run on the same mesh, bit for bit,
// and the copy's hierarchy answers rays as a fresh build does. The preview
// is followed as the update pass keeps it: the block update's slots, with
// the normals outside the runs those the last refresh wrote, and preview
// vertices moved between updates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "document/update/derived_refresh.h"
#include "editmesh/mesh.h"
#include "editmesh/mesh_stats.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/triangulated_mesh.h"
#include "support/cage_edits.h"
#include "support/triangle_copies.h"

namespace tv::document {
namespace update_block_refresh_test {

using editmesh::BlockPreview;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::RewrittenSlots;
using editmesh::SlotRun;
using editmesh::TriangulatedMesh;
using editmesh::VertexId;

bool covered(const std::vector<SlotRun>& runs, std::uint32_t slot) {
    return std::any_of(runs.begin(), runs.end(),
                       [&](const SlotRun& r) { return slot >= r.first && slot - r.first < r.count; });
}

// What the update pass holds of one object's preview and its derived data.
struct Kept {
    Mesh mesh;
    DerivedMeshBasis basis;
    DerivedDataBasis data;
    MoveMarks normal_moves{true, {}};
    MoveMarks triangle_moves{true, {}};
    TriangulatedMesh triangles;

    void refresh(const Mesh& cage, const RewrittenSlots* runs) {
        refresh_corner_normals(mesh, basis, &normal_moves, runs);
        refresh_triangles(mesh, basis, triangles, &triangle_moves, runs);
        stats = refresh_mesh_stats(cage, mesh, data, runs);
    }
    editmesh::MeshStats stats;
};

// The block preview's mesh after an update, with the corner normals that
// the update did not rewrite those the last refresh wrote. Vertices moved
// since the last update take the block preview's positions again, listed
// as moves.
void follow(Kept& kept, const BlockPreview& preview) {
    Mesh next = preview.mesh().clone();
    const RewrittenSlots& runs = preview.rewritten();
    if (!runs.whole) {
        const HalfEdgeId shared = std::min(kept.mesh.halfedge_count(), next.halfedge_count());
        for (HalfEdgeId h = 0; h < shared; ++h)
            if (!covered(runs.edges, h / 2)) next.hdata.normal[h] = kept.mesh.hdata.normal[h];
        const VertexId vertices = std::min(kept.mesh.vertex_count(), next.vertex_count());
        for (VertexId v = 0; v < vertices; ++v) {
            if (std::memcmp(&next.vdata.positions[v], &kept.mesh.vdata.positions[v], sizeof(Vec3)) == 0) continue;
            kept.normal_moves.vertices.push_back(v);
            kept.triangle_moves.vertices.push_back(v);
        }
    }
    next.note_change();
    kept.mesh = std::move(next);
}

// A few live preview vertices moved, as a snap or a drag between updates
// moves them, and listed for both refreshes.
void move_some(Kept& kept, std::mt19937& rng) {
    const auto pick = [&] { return std::uniform_int_distribution<VertexId>(0, kept.mesh.vertex_count() - 1)(rng); };
    for (int i = 0; i < 5; ++i) {
        const VertexId v = pick();
        if (kept.mesh.topology.vcon[v] == kNone) continue;
        kept.mesh.vdata.positions[v].z += 0.05f;
        kept.normal_moves.vertices.push_back(v);
        kept.triangle_moves.vertices.push_back(v);
    }
}

void expect_same_rays(const TriangulatedMesh& kept, const TriangulatedMesh& fresh, const Mesh& mesh) {
    Vec3 lo{1e30f, 1e30f, 1e30f};
    Vec3 hi{-1e30f, -1e30f, -1e30f};
    for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
        if (mesh.topology.vcon[v] == kNone) continue;
        const Vec3 p = mesh.vdata.positions[v];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    int hits = 0;
    for (int i = 0; i <= 24; ++i) {
        for (int j = 0; j <= 24; ++j) {
            const Vec3 origin{lo.x + (hi.x - lo.x) * float(i) / 24.0f, lo.y + (hi.y - lo.y) * float(j) / 24.0f,
                              hi.z + 1.0f};
            const Vec3 direction{0.013f, -0.007f, -1.0f};
            const auto a = editmesh::MeshBvh::raycast(kept, origin, direction);
            const auto b = editmesh::MeshBvh::raycast(fresh, origin, direction);
            ASSERT_EQ(a.has_value(), b.has_value()) << i << "," << j;
            if (!a) continue;
            ++hits;
            EXPECT_EQ(a->distance, b->distance);
            ASSERT_NE(a->face, kNone);
            EXPECT_NE(mesh.topology.fcon[a->face], kNone);
        }
    }
    EXPECT_GT(hits, 0);
}

// The whole passes on a copy of the same mesh, compared with what the
// refreshes over the runs left.
void expect_equal_to_whole(const Kept& kept, const Mesh& cage, const Mesh& plain) {
    Mesh whole = kept.mesh.clone();
    DerivedMeshBasis basis;
    refresh_corner_normals(whole, basis);
    ASSERT_EQ(whole.hdata.normal.size(), kept.mesh.hdata.normal.size());
    EXPECT_EQ(std::memcmp(whole.hdata.normal.data(), kept.mesh.hdata.normal.data(),
                          whole.hdata.normal.size() * sizeof(editmesh::Vec2)),
              0);
    EXPECT_TRUE(test_support::same_bits(basis.positions, kept.basis.positions));
    EXPECT_EQ(basis.corner_counts, kept.basis.corner_counts);

    const TriangulatedMesh fresh = TriangulatedMesh::build(kept.mesh);
    ASSERT_TRUE(fresh.by_face_slot);
    EXPECT_EQ(test_support::copy_difference(kept.triangles, fresh, kept.mesh.vertex_count()), "");
    expect_same_rays(kept.triangles, fresh, kept.mesh);

    // The statistics panel shows the plain preview's figures.
    EXPECT_EQ(kept.stats, editmesh::compute_mesh_stats(cage, plain));
}

struct Case {
    const char* name;
    bool closed;
    std::uint32_t mirrored;  // symmetry axes: 0 or 1 (x)
    std::uint32_t levels;
    std::uint32_t nx;  // grid quads, or torus rings: at least 16384 preview faces
    std::uint32_t ny;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BlockRefresh : public ::testing::TestWithParam<Case> {};

// Each update's refresh goes over its runs, after the refreshes of the
// updates before it, so the runs of a chain add up; some updates grow the
// slot arrays and the first one after a build lays everything out afresh.
TEST_P(BlockRefresh, RefreshOverTheRunsEqualsTheWholePasses) {
    const Case& c = GetParam();
    Mesh cage = c.closed ? test_support::closed_cage(c.nx, c.ny) : test_support::open_cage(c.nx, c.ny);
    auto preview = BlockPreview::build(test_support::base_of(cage, c.mirrored), cage.face_count(),
                                       RtEditmeshSubdivScheme::CatmullClark, c.levels);
    ASSERT_TRUE(preview.has_value());
    Kept kept;
    kept.mesh = preview->mesh().clone();
    kept.refresh(cage, &preview->rewritten());
    ASSERT_TRUE(kept.triangles.by_face_slot);

    std::mt19937 rng(77 + c.levels);
    std::uint32_t applied = 0;
    std::uint32_t grown = 0;
    std::uint32_t refit = 0;
    for (std::uint32_t step = 0; step < 30; ++step) {
        Mesh edited = cage.clone();
        std::string name;
        if (!test_support::random_edit(edited, rng, name) || !edited.check_subdividable()) continue;
        Mesh base = test_support::base_of(edited, c.mirrored);
        if (!base.check_subdividable()) continue;
        cage = std::move(edited);
        SCOPED_TRACE("step " + std::to_string(step) + ": " + name);
        const std::uint32_t faces_before = kept.mesh.face_count();
        ASSERT_TRUE(preview->update(std::move(base), cage.face_count()).has_value());
        follow(kept, *preview);
        if (step % 3 == 0) move_some(kept, rng);
        const bool was_whole = preview->rewritten().whole;
        kept.refresh(cage, &preview->rewritten());
        ++applied;
        if (kept.mesh.face_count() > faces_before) ++grown;
        if (!was_whole && kept.triangles.refit_since_build > 0) ++refit;

        Mesh plain = test_support::base_of(cage, c.mirrored);
        ASSERT_TRUE(plain.subdivide(RtEditmeshSubdivScheme::CatmullClark, c.levels).has_value());
        expect_equal_to_whole(kept, cage, plain);
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(applied, 15u);
    EXPECT_GT(grown, 0u);
    EXPECT_GT(refit, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cages, BlockRefresh,
                         ::testing::Values(Case{"open_level1", false, 0, 1, 72, 60},
                                           Case{"open_level2", false, 0, 2, 34, 32},
                                           Case{"open_mirrored_level2", false, 1, 2, 36, 30},
                                           Case{"open_mirrored_level3", false, 1, 3, 14, 12},
                                           Case{"closed_level3", true, 0, 3, 20, 16},
                                           Case{"closed_mirrored_level1", true, 1, 1, 50, 44}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Refreshes deferred past several updates go over the union of their runs,
// read from the log the update pass keeps; a log that dropped some of them
// asks for the whole passes.
TEST(BlockRefresh, DeferredRefreshesGoOverTheRunsSinceTheirSerial) {
    Mesh cage = test_support::open_cage(36, 30);
    auto preview =
        BlockPreview::build(test_support::base_of(cage, 1), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
    ASSERT_TRUE(preview.has_value());
    Kept kept;
    kept.mesh = preview->mesh().clone();
    kept.refresh(cage, &preview->rewritten());
    PreviewRewriteLog log;
    std::uint64_t serial = log.end_serial();
    std::mt19937 rng(5);
    std::uint32_t chains = 0;
    for (std::uint32_t step = 0; step < 40; ++step) {
        Mesh edited = cage.clone();
        std::string name;
        if (!test_support::random_edit(edited, rng, name) || !edited.check_subdividable()) continue;
        Mesh base = test_support::base_of(edited, 1);
        if (!base.check_subdividable()) continue;
        cage = std::move(edited);
        SCOPED_TRACE("step " + std::to_string(step) + ": " + name);
        ASSERT_TRUE(preview->update(std::move(base), cage.face_count()).has_value());
        follow(kept, *preview);
        log.append(preview->rewritten());
        if (step % 4 != 3) continue;  // deferred
        const RewrittenSlots runs = rewrites_since(log, serial);
        chains += runs.whole ? 0 : 1;
        kept.refresh(cage, &runs);
        serial = log.end_serial();
        Mesh plain = test_support::base_of(cage, 1);
        ASSERT_TRUE(plain.subdivide(RtEditmeshSubdivScheme::CatmullClark, 2).has_value());
        expect_equal_to_whole(kept, cage, plain);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(chains, 3u);

    PreviewRewriteLog full;
    for (std::size_t i = 0; i < PreviewRewriteLog::kKeptPasses + 2; ++i) full.append({});
    EXPECT_TRUE(rewrites_since(full, 1).whole);
    EXPECT_FALSE(rewrites_since(full, full.first_serial).whole);
}

// A run list that asks for everything takes the whole passes, unlisted
// moves included.
TEST(BlockRefresh, WholeRunsTakeTheWholePasses) {
    Mesh cage = test_support::open_cage(36, 30);
    auto preview =
        BlockPreview::build(test_support::base_of(cage, 1), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
    ASSERT_TRUE(preview.has_value());
    Kept kept;
    kept.mesh = preview->mesh().clone();
    kept.refresh(cage, nullptr);
    RewrittenSlots whole;
    whole.whole = true;
    kept.mesh.vdata.positions[10].z += 1.0f;  // not listed: the whole flag covers it
    kept.mesh.note_change();
    kept.refresh(cage, &whole);
    Mesh plain = test_support::base_of(cage, 1);
    ASSERT_TRUE(plain.subdivide(RtEditmeshSubdivScheme::CatmullClark, 2).has_value());
    expect_equal_to_whole(kept, cage, plain);
}

}  // namespace update_block_refresh_test
}  // namespace tv::document
