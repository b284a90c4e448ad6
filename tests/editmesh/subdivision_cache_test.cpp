// The preview cache matches an edit mesh by its revision: every kind of edit
// must change the revision and so turn the cache away, while moves, corner
// normals and reads must not.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editmesh/loop_tags.h"
#include "editmesh/mesh.h"
#include "editmesh/subdivision.h"
#include "editmesh/subdivision_cache.h"
#include "editmesh/symmetry.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::edge;
using test_support::grid;
using test_support::halfedge;

// A 4 x 3 grid of quads (vertices 0..19, row by row) standing off the plane
// x = 0, so the mirrored halves do not weld, with a few sharp edges.
Mesh cage() {
    Mesh mesh = grid(4, 3);
    for (Vec3& p : mesh.vdata.positions) p = {p.x + 2.0f, p.y, 0.1f * p.x * p.y};
    mesh.edata.flags[edge(mesh, 6, 7)] |= kEdgeSharp;
    mesh.edata.flags[edge(mesh, 7, 12)] |= kEdgeSharp;
    return mesh;
}

PreviewBuildSettings mirrored_level_one() {
    PreviewBuildSettings settings;
    settings.symmetry.axis_enabled = {true, false, false};
    settings.symmetry.snap_threshold = 0.01f;
    settings.subdivide = true;
    settings.levels = 1;
    return settings;
}

std::unique_ptr<SubdivisionCache> cache_of(const Mesh& mesh, const PreviewBuildSettings& settings) {
    Mesh preview;
    std::unique_ptr<SubdivisionCache> cache;
    EXPECT_TRUE(SubdivisionCache::build_preview(mesh, settings, preview, &cache).has_value());
    return cache;
}

using Bits = std::array<std::uint32_t, 3>;
Bits bits(Vec3 p) { return std::bit_cast<Bits>(p); }

struct Edit {
    const char* name;
    std::function<void(Mesh&)> apply;
};

// One row per way of changing a mesh; each changes more than positions.
const std::vector<Edit>& edits() {
    static const std::vector<Edit> rows = {
        {"add_vertex",
         [](Mesh& m) {
             m.add_vertex({9.0f, 9.0f, 0.0f});
         }},
        {"add_face",
         [](Mesh& m) {
             const VertexId v = m.add_vertex({7.0f, 0.5f, 0.0f});
             test_support::must_add(m, {4, v, 9});
         }},
        {"new_edge", [](Mesh& m) { m.new_edge(0, 19); }},
        {"new_face", [](Mesh& m) { m.new_face(); }},
        {"split_edge", [](Mesh& m) { ASSERT_TRUE(m.split_edge(halfedge(m, 6, 7), m.append_vertex(), 0.5f)); }},
        {"split_face", [](Mesh& m) { ASSERT_TRUE(m.split_face(*m.shared_face(6, 12), 6, 12)); }},
        {"insert_diagonal",
         [](Mesh& m) {
             const HalfEdgeId a = halfedge(m, 5, 6);
             ASSERT_TRUE(m.insert_diagonal(a, m.topology.hcon[m.topology.hcon[a].next].next));
         }},
        {"triangulate_faces", [](Mesh& m) { ASSERT_TRUE(m.triangulate_faces()); }},
        {"insert_edge_loop", [](Mesh& m) { ASSERT_TRUE(m.insert_edge_loop(halfedge(m, 6, 7), 0.5f)); }},
        {"toggle_ring_mark", [](Mesh& m) { m.toggle_ring_mark(edge(m, 6, 7)); }},
        {"merge_vertex_pairs",
         [](Mesh& m) {
             ASSERT_TRUE(m.merge_vertex_pairs(std::vector<VertexPair>{{6, 7}}, true));
         }},
        {"dissolve_edge_loop", [](Mesh& m) { ASSERT_TRUE(m.dissolve_edge_loop(edge(m, 7, 12))); }},
        {"poke_face", [](Mesh& m) { ASSERT_TRUE(m.poke_face(0)); }},
        {"slide_edge_loop in UV space",
         [](Mesh& m) {
             const auto rails = m.edge_loop_slide_rails(true, halfedge(m, 6, 11));
             ASSERT_TRUE(rails.has_value());
             m.slide_edge_loop(true, {0.0f, 0.0f, 1.0f}, halfedge(m, 6, 11), m.copy_positions(true), *rails,
                               {0.1f, 0.0f, 0.0f});
         }},
        {"apply_removals",
         [](Mesh& m) {
             RemovalSet set(m.vertex_count(), m.face_count(), m.edge_count());
             ASSERT_TRUE(m.dissolve_edge(set, edge(m, 7, 12), false));
             ASSERT_TRUE(m.apply_removals(std::move(set)));
         }},
        {"remove_isolated_vertices",
         [](Mesh& m) {
             m.add_vertex({9.0f, 9.0f, 0.0f});
             const std::uint64_t before = m.revision();
             ASSERT_TRUE(m.remove_isolated_vertices());
             EXPECT_NE(m.revision(), before);
         }},
        {"subdivide", [](Mesh& m) { ASSERT_TRUE(m.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1)); }},
        {"apply_symmetry", [](Mesh& m) { ASSERT_TRUE(m.apply_symmetry(mirrored_level_one().symmetry, false)); }},
        {"mirror", [](Mesh& m) { ASSERT_TRUE(m.mirror(0)); }},
        {"append", [](Mesh& m) { m.append(grid(1, 1)); }},
        {"open_slit",
         [](Mesh& m) {
             std::vector<VertexPair> pairs;
             ASSERT_TRUE(m.open_slit(halfedge(m, 7, 6), halfedge(m, 7, 12), pairs));
         }},
        {"compute_loop_tags", [](Mesh& m) { compute_loop_tags(m); }},
        {"a direct write with note_change",
         [](Mesh& m) {
             m.hdata.uvs[3] = {0.5f, 0.5f};
             m.note_change();
         }},
        {"replaced by another mesh", [](Mesh& m) { m = cage(); }},
    };
    return rows;
}

TEST(SubdivisionCacheMatch, EveryKindOfEditTurnsTheCacheAway) {
    const PreviewBuildSettings settings = mirrored_level_one();
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        Mesh mesh = cage();
        const std::unique_ptr<SubdivisionCache> cache = cache_of(mesh, settings);
        ASSERT_NE(cache, nullptr);
        ASSERT_TRUE(cache->matches(mesh, settings));
        const std::uint64_t before = mesh.revision();
        edit.apply(mesh);
        EXPECT_NE(mesh.revision(), before);
        EXPECT_FALSE(cache->matches(mesh, settings));
    }
}

// Moves, corner normals, reads and clones (also into another mesh's
// storage) keep the revision, so a drag keeps its cache; a settings change
// does not.
TEST(SubdivisionCacheMatch, MovesNormalsReadsAndClonesKeepTheCache) {
    const PreviewBuildSettings settings = mirrored_level_one();
    Mesh mesh = cage();
    const std::unique_ptr<SubdivisionCache> cache = cache_of(mesh, settings);
    ASSERT_NE(cache, nullptr);
    const std::uint64_t revision = mesh.revision();

    mesh.vdata.positions[7].z += 0.5f;
    mesh.compute_corner_normals();
    const auto rails = mesh.edge_loop_slide_rails(false, halfedge(mesh, 6, 11));
    ASSERT_TRUE(rails.has_value());
    mesh.slide_edge_loop(false, {0.0f, 0.0f, 1.0f}, halfedge(mesh, 6, 11), mesh.copy_positions(false), *rails,
                         {0.1f, 0.0f, 0.0f});
    EXPECT_TRUE(mesh.topology.validate().has_value());
    (void)mesh.build_uv_vertices();
    (void)mesh.compute_uv_island_ids();
    EXPECT_EQ(mesh.revision(), revision);
    EXPECT_TRUE(cache->matches(mesh, settings));

    const Mesh copy = mesh.clone();
    EXPECT_EQ(copy.revision(), revision);
    EXPECT_TRUE(cache->matches(copy, settings));
    // Into the storage of another, larger mesh: the same contents and revision.
    Mesh into = cage();
    ASSERT_TRUE(into.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1));
    mesh.clone_into(into);
    EXPECT_TRUE(into == mesh);
    EXPECT_EQ(into.revision(), revision);
    EXPECT_TRUE(cache->matches(into, settings));

    PreviewBuildSettings level_two = settings;
    level_two.levels = 2;
    EXPECT_FALSE(cache->matches(mesh, level_two));
}

// Revisions are never shared by meshes that were not cloned from each other,
// whatever happened to them: moved-from and fresh meshes draw new ones.
TEST(MeshRevision, IsNeverSharedByUnrelatedMeshes) {
    Mesh a = cage();
    Mesh b = cage();
    EXPECT_NE(a.revision(), b.revision());
    EXPECT_TRUE(a == b) << "the revision is not part of the contents";

    const std::uint64_t moved = a.revision();
    Mesh c = std::move(a);
    EXPECT_EQ(c.revision(), moved);
    EXPECT_NE(a.revision(), moved);

    Mesh d;
    d = std::move(c);
    EXPECT_EQ(d.revision(), moved);
    EXPECT_NE(c.revision(), moved);
    EXPECT_NE(c.revision(), a.revision());

    // A clone that is then edited parts from its original.
    Mesh e = d.clone();
    e.toggle_ring_mark(0);
    EXPECT_NE(e.revision(), d.revision());
    EXPECT_EQ(d.revision(), moved);
}

// When the in-place replay names what it wrote, every vertex whose bits
// changed is named, once.
void expect_changes_listed(const SubdivisionCache& cache, const std::vector<Vec3>& before,
                           const std::vector<Vec3>& after, int& listed_steps) {
    const auto written = cache.written_in_place();
    if (!written || before.size() != after.size()) return;
    ++listed_steps;
    std::vector<std::uint8_t> named(after.size(), 0);
    for (const std::uint32_t v : *written) {
        ASSERT_LT(v, after.size());
        EXPECT_EQ(named[v], 0) << "vertex " << v << " named twice";
        named[v] = 1;
    }
    for (std::size_t v = 0; v < after.size(); ++v) {
        if (bits(before[v]) != bits(after[v])) {
            EXPECT_EQ(named[v], 1) << "vertex " << v << " changed unnamed";
        }
    }
}

// Two mirror axes in a frame, the left border welded to the x mirror: a
// long drag of one to three vertices per step, placed again from the cache
// (which mirrors only the moved vertices), equals a fresh build bit for
// bit after every step. Moves that would change the weld are refused, and
// the drag goes on from a new cache.
TEST(SubdivisionCacheReplay, RandomMovesOnAMirroredCageEqualAFreshBuild) {
    Mesh mesh = grid(9, 7);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.2f * std::sin(p.x * 0.7f) * std::cos(p.y * 0.9f) + 1.0f;
    PreviewBuildSettings settings = mirrored_level_one();
    settings.levels = 2;
    settings.symmetry.axis_enabled = {true, false, true};
    settings.symmetry.snap_threshold = 0.05f;
    // The frame only moves the z plane: z' = z - 0.5.
    settings.symmetry.local_space[3] = {0.0f, 0.0f, 0.5f, 1.0f};
    settings.symmetry.local_space_inv[3] = {0.0f, 0.0f, -0.5f, 1.0f};

    Mesh preview;
    std::unique_ptr<SubdivisionCache> cache;
    ASSERT_TRUE(SubdivisionCache::build_preview(mesh, settings, preview, &cache).has_value());
    ASSERT_NE(cache, nullptr);
    std::vector<Vec3> placed;
    std::mt19937 random(17);
    std::uniform_int_distribution<VertexId> pick(0, mesh.vertex_count() - 1);
    std::uniform_real_distribution<float> nudge(-0.3f, 0.3f);
    int refused = 0;
    int listed_steps = 0;
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        for (int k = 0; k <= step % 3; ++k) {
            Vec3& p = mesh.vdata.positions[pick(random)];
            // Vertices on the plane x = 0 mostly stay on it; now and then
            // one leaves it, which the weld notices.
            if (p.x != 0.0f || step % 17 == 16) p.x = std::max(0.0f, p.x + nudge(random));
            p.y += nudge(random);
            p.z += nudge(random);
        }
        if (step % 13 == 6) {
            // An inner vertex next to the plane moves into the seam band:
            // its edge to the plane now lies on the plane.
            mesh.vdata.positions[10 * (1 + step % 5) + 1].x = 0.00005f;
        }
        Mesh expected;
        ASSERT_TRUE(SubdivisionCache::build_preview(mesh, settings, expected, nullptr).has_value());
        const bool same_seams_and_welds = expected.topology == preview.topology && expected.edata == preview.edata;
        const std::vector<Vec3> before = placed;
        const bool replayed = cache->reevaluate_positions_in_place(mesh.vdata.positions, placed);
        if (replayed) expect_changes_listed(*cache, before, placed, listed_steps);
        if (!same_seams_and_welds) {
            EXPECT_FALSE(replayed) << "the weld or the seams changed";
        }
        if (!replayed) {
            ++refused;
            ASSERT_TRUE(SubdivisionCache::build_preview(mesh, settings, preview, &cache).has_value());
            ASSERT_NE(cache, nullptr);
            continue;
        }
        ASSERT_EQ(placed.size(), expected.vdata.positions.size());
        for (std::size_t v = 0; v < placed.size(); ++v) {
            ASSERT_EQ(bits(placed[v]), bits(expected.vdata.positions[v])) << "vertex " << v;
        }
    }
    EXPECT_GT(refused, 0) << "the weld changes were noticed";
    EXPECT_LT(refused, 10) << "most steps were placed from the cache";
    EXPECT_GT(listed_steps, 10) << "replays of few moves wrote a list of vertices";
}

}  // namespace
}  // namespace tv::editmesh
