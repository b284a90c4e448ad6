// The subdivided preview kept in blocks (document/update/preview_block_pass.h).
// After any sequence of topology edits, drags, replacements of the whole
// cage and settings changes it must be the block preview's full rebuild,
// slot for slot, and in the plain order the preview a plain build gives,
// element for element (corner normals aside: the normal pass rewrites
// them). Each topology pass logs the slots it wrote, and no slot outside
// them changed; a snapped preview is the plain build snapped.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "document/model.h"
#include "document/update/internal/preview_build_state.h"
#include "document/update/object_edits.h"
#include "document/update/preview_block_pass.h"
#include "document/update/update_pass.h"
#include "document/update_test_support.h"
#include "editmesh/mesh.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/subdivision.h"
#include "editmesh/subdivision_cache.h"

namespace tv::document {
namespace update_preview_blocks_test {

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
};

// A bumpy grid from the plane x = 0 on (its left border welds to the
// mirror), with some sharp edges and seams.
Mesh cage() {
    Mesh mesh = test_support::grid(9, 7);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.3f * std::sin(p.x * 0.5f) * std::cos(p.y * 0.4f);
    for (std::size_t e = 0; e < mesh.edata.flags.size(); e += 13)
        mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | editmesh::kEdgeSharp);
    for (std::size_t e = 5; e < mesh.edata.flags.size(); e += 29)
        mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | editmesh::kEdgeSeam);
    return mesh;
}

void apply_settings(Object& o, bool symmetry, std::uint32_t levels, RtEditmeshSubdivScheme scheme) {
    o.editmesh.symmetry.axis_enabled = {symmetry, false, false};
    o.editmesh.symmetry.snap_threshold = 0.01f;
    o.editmesh.settings.rt_subdiv_enabled = true;
    o.editmesh.settings.rt_subdiv_count = levels;
    o.editmesh.settings.rt_subdiv_scheme = scheme;
    o.changes.preview_stale = true;
}

// The preview today's plain build gives (unsnapped).
Mesh plain_build(const Object& o) {
    const editmesh::PreviewBuildSettings settings{o.editmesh.symmetry, true,
                                                  o.editmesh.settings.rt_subdiv_scheme.value,
                                                  o.editmesh.settings.rt_subdiv_count.value};
    Mesh preview;
    EXPECT_TRUE(editmesh::SubdivisionCache::build_preview(o.editmesh.source_mesh, settings, preview, nullptr));
    return preview;
}

void expect_same_but_normals(const Mesh& a, const Mesh& b) {
    EXPECT_TRUE(a.topology == b.topology);
    EXPECT_TRUE(a.vdata == b.vdata) << "positions, cage offsets and flags";
    EXPECT_TRUE(a.edata == b.edata);
    EXPECT_TRUE(a.fdata == b.fdata);
    EXPECT_EQ(a.hdata.uvs, b.hdata.uvs);
    EXPECT_EQ(a.hdata.flags, b.hdata.flags);
}

const editmesh::BlockPreview& blocks_of(const Object& o) {
    EXPECT_TRUE(o.preview_build != nullptr && o.preview_build->blocks);
    return *o.preview_build->blocks;
}

// The preview is its layout's full rebuild while the block preview's base
// is the one it shows (moves put it behind until the next update), and in
// the plain order always a plain build's.
void expect_consistent(const Object& o) {
    ASSERT_TRUE(o.preview_build != nullptr && o.preview_build->blocks);
    const editmesh::BlockPreview& blocks = *o.preview_build->blocks;
    if (o.preview_build->base == PreviewBuildState::BaseSync::Current) {
        const auto rebuilt = blocks.rebuild_with_same_layout();
        ASSERT_TRUE(rebuilt.has_value());
        expect_same_but_normals(o.preview_mesh, *rebuilt);
    }
    const Mesh plain = plain_preview_mesh(o);
    expect_same_but_normals(plain, plain_build(o));
}

// Every slot outside the logged runs holds what it held before the pass.
void expect_unlogged_slots_kept(const Mesh& before, const Mesh& after, const editmesh::RewrittenSlots& runs) {
    if (runs.whole) return;
    const auto marks = [](const std::vector<editmesh::SlotRun>& list, std::size_t n) {
        std::vector<std::uint8_t> in(n, 0);
        for (const editmesh::SlotRun& r : list)
            for (std::uint32_t i = 0; i < r.count; ++i) in[r.first + i] = 1;
        return in;
    };
    const auto vertices = marks(runs.vertices, after.vertex_count());
    const auto edges = marks(runs.edges, after.edge_count());
    const auto faces = marks(runs.faces, after.face_count());
    std::size_t changed = 0;
    for (VertexId v = 0; v < before.vertex_count(); ++v) {
        if (vertices[v] != 0) continue;
        changed += !(before.topology.vcon[v] == after.topology.vcon[v] &&
                     before.vdata.positions[v] == after.vdata.positions[v] &&
                     before.vdata.flags[v] == after.vdata.flags[v]);
    }
    for (editmesh::EdgeId e = 0; e < before.edge_count(); ++e) {
        if (edges[e] != 0) continue;
        for (HalfEdgeId h = 2 * e; h < 2 * e + 2; ++h)
            changed += !(before.topology.hcon[h] == after.topology.hcon[h] &&
                         before.hdata.uvs[h] == after.hdata.uvs[h] && before.hdata.flags[h] == after.hdata.flags[h]);
    }
    for (FaceId f = 0; f < before.face_count(); ++f) {
        if (faces[f] != 0) continue;
        changed += !(before.topology.fcon[f] == after.topology.fcon[f] &&
                     before.fdata.flags[f] == after.fdata.flags[f] &&
                     before.fdata.uv_islands[f] == after.fdata.uv_islands[f]);
    }
    EXPECT_EQ(changed, 0u) << "slots changed outside the logged runs";
}

// A drag of one vertex away from the mirror plane: a few moves, each with
// its own pass.
void drag(Model& model, Object& o, std::mt19937& random) {
    const Mesh& mesh = o.editmesh.source_mesh;
    std::uniform_int_distribution<VertexId> pick(0, mesh.vertex_count() - 1);
    VertexId v = pick(random);
    while (mesh.vdata.positions[v].x < 0.5f) v = pick(random);
    for (int move = 0; move < 3; ++move) {
        const Vec3 p = o.editmesh.source_mesh.vdata.positions[v];
        set_element_position(o, {ElementKind::Vertex, v}, p + Vec3{0.05f, -0.03f, 0.1f});
        model.update_object_meshes(false);
        expect_consistent(o);
    }
}

class PreviewBlocks : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        Object object = test_support::object_with(cage());
        apply_settings(object, c.symmetry, c.levels, c.scheme);
        model.objects.push_back(std::move(object));
        model.update_object_meshes(false);
    }

    // One topology edit's pass, checked against the log.
    void edit_and_check(bool (*edit)(Object&, std::mt19937&)) {
        Object& o = model.objects[0];
        ASSERT_TRUE(edit(o, random));
        const Mesh before = o.preview_mesh.clone();
        const std::uint64_t logged = o.preview_rewrites.end_serial();
        model.update_object_meshes(false);
        ASSERT_EQ(o.preview_rewrites.end_serial(), logged + 1) << "one entry per topology pass";
        expect_unlogged_slots_kept(before, o.preview_mesh, o.preview_rewrites.passes.back());
        expect_consistent(o);
    }

    const Case c = GetParam();
    Model model;
    std::mt19937 random{7};
};

TEST_P(PreviewBlocks, EditsAndDragsMatchTheRebuildAndThePlainBuild) {
    Object& o = model.objects[0];
    expect_consistent(o);
    bool (*const edits[])(Object&, std::mt19937&) = {add_border_quad, split_random_quad, delete_random_face};
    bool partial = false;
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        edit_and_check(edits[step % 3]);
        partial = partial || !o.preview_rewrites.passes.back().whole;
        if (step % 2 == 1) drag(model, o, random);
    }
    EXPECT_TRUE(partial) << "some edits rewrite only the blocks around them";
}

// The first move after each edit (a vertex on the mirror plane moved along
// it and one far from it, so that their images lie far apart) matches the
// rebuild and the plain build, and so does the next move.
TEST_P(PreviewBlocks, FirstMovesAfterEditsMatchTheRebuildAndThePlainBuild) {
    Object& o = model.objects[0];
    bool (*const edits[])(Object&, std::mt19937&) = {add_border_quad, split_random_quad, delete_random_face};
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        edit_and_check(edits[step % 3]);
        const Mesh& mesh = o.editmesh.source_mesh;
        VertexId on_plane = editmesh::kNone, far = editmesh::kNone;
        for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
            const float x = mesh.vdata.positions[v].x;
            if (on_plane == editmesh::kNone && std::abs(x) < 1e-4f) on_plane = v;
            if (far == editmesh::kNone && x > 4.5f) far = v;
        }
        ASSERT_NE(on_plane, editmesh::kNone);
        ASSERT_NE(far, editmesh::kNone);
        for (int move = 0; move < 2; ++move) {
            for (const VertexId v : {on_plane, far}) {
                const Vec3 p = o.editmesh.source_mesh.vdata.positions[v];
                set_element_position(o, {ElementKind::Vertex, v}, p + Vec3{0.0f, 0.02f, 0.15f});
            }
            model.update_object_meshes(false);
            SCOPED_TRACE("move " + std::to_string(move));
            expect_consistent(o);
        }
    }
}

// Undo puts back a whole earlier cage; settings changes lay the preview
// out afresh. Drags in between leave the base behind the preview.
TEST_P(PreviewBlocks, ReplacementsAndSettingsChangesMatchThePlainBuild) {
    Object& o = model.objects[0];
    const Mesh original = o.editmesh.source_mesh.clone();
    ASSERT_TRUE(split_random_quad(o, random));
    model.update_object_meshes(false);
    drag(model, o, random);

    o.editmesh.source_mesh = original.clone();
    o.changes.topology_changed = true;
    model.update_object_meshes(false);
    expect_consistent(o);

    const RtEditmeshSubdivScheme other =
        c.scheme == RtEditmeshSubdivScheme::CatmullClark ? RtEditmeshSubdivScheme::Linear
                                                         : RtEditmeshSubdivScheme::CatmullClark;
    struct Settings {
        bool symmetry;
        std::uint32_t levels;
        RtEditmeshSubdivScheme scheme;
    };
    const Settings changes[] = {{c.symmetry, c.levels % 3 + 1, c.scheme},
                                {!c.symmetry, c.levels, c.scheme},
                                {c.symmetry, c.levels, other},
                                {c.symmetry, c.levels, c.scheme}};
    for (const Settings& s : changes) {
        SCOPED_TRACE("levels " + std::to_string(s.levels));
        apply_settings(o, s.symmetry, s.levels, s.scheme);
        model.update_object_meshes(false);
        EXPECT_TRUE(o.preview_rewrites.passes.back().whole);
        expect_consistent(o);
        drag(model, o, random);
        edit_and_check(split_random_quad);
    }
}

// The update pairs the new base with the one the preview shows: after a
// drag the preview shows the last move, so an edit that puts the vertex
// back where the first move of the drag left it must still redo it.
TEST_P(PreviewBlocks, EditAfterADragPairsWithTheDraggedBase) {
    Object& o = model.objects[0];
    const VertexId v = 2 * 10 + 5;  // (5, 2), away from the plane
    const Vec3 first{5.2f, 2.1f, 0.4f};
    set_element_position(o, {ElementKind::Vertex, v}, first);
    model.update_object_meshes(false);
    set_element_position(o, {ElementKind::Vertex, v}, {5.4f, 2.2f, 0.8f});
    model.update_object_meshes(false);
    ASSERT_EQ(o.preview_build->base, PreviewBuildState::BaseSync::AtCache);
    o.editmesh.source_mesh.vdata.positions[v] = first;
    ASSERT_TRUE(add_border_quad(o, random));
    model.update_object_meshes(false);
    expect_consistent(o);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewBlocks,
                         ::testing::Values(Case{"mirrored_level1", true, 1, RtEditmeshSubdivScheme::CatmullClark},
                                           Case{"mirrored_level2", true, 2, RtEditmeshSubdivScheme::CatmullClark},
                                           Case{"mirrored_level3", true, 3, RtEditmeshSubdivScheme::CatmullClark},
                                           Case{"plain_level2", false, 2, RtEditmeshSubdivScheme::CatmullClark},
                                           Case{"mirrored_linear_level2", true, 2, RtEditmeshSubdivScheme::Linear}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A snapped preview keeps the snap of the blocks an update leaves alone,
// and only while it snaps onto the same target: turning the snap off, or
// another target, must not leave old snapped positions behind.
TEST(PreviewBlocksSnap, SnappedPreviewIsThePlainBuildSnapped) {
    Model model;
    model.objects.push_back(test_support::object_with(cage()));
    Object& o = model.objects[0];
    apply_settings(o, true, 2, RtEditmeshSubdivScheme::CatmullClark);
    o.editmesh.settings.rt_subdiv_target_snap = true;
    o.target = test_support::mesh_target({test_support::square_piece(-0.5f, 40.0f)});
    model.update_object_meshes(false);
    std::mt19937 random(3);

    const auto expect_snapped = [&](const target::Target* onto) {
        Mesh expected = plain_build(o);
        if (onto != nullptr) snap_to_targets(expected, built_target_parts(o));
        EXPECT_EQ(plain_preview_mesh(o).vdata.positions, expected.vdata.positions);
    };
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_TRUE(step % 2 == 0 ? split_random_quad(o, random) : add_border_quad(o, random));
        model.update_object_meshes(false);
        expect_snapped(&*o.target);
        set_element_position(o, {ElementKind::Vertex, 20}, {3.0f, 2.0f, 0.4f + 0.1f * float(step)});
        model.update_object_meshes(false);
        expect_snapped(&*o.target);
    }
    o.editmesh.settings.rt_subdiv_target_snap = false;
    ASSERT_TRUE(split_random_quad(o, random));
    model.update_object_meshes(false);
    expect_snapped(nullptr);

    o.editmesh.settings.rt_subdiv_target_snap = true;
    o.target = test_support::mesh_target({test_support::square_piece(0.7f, 40.0f)});
    ASSERT_TRUE(split_random_quad(o, random));
    model.update_object_meshes(false);
    expect_snapped(&*o.target);
}

// A large cage's move cache is made on a thread of its own. The moves
// before it is there update the blocks, the first one after takes it and
// replays only what it changes since the cage it was made from; a topology
// edit or an undo before a move takes it gives it up, made or not. Each move's preview is the
// plain build's, in the mirrored half and at the plane (x = 0) alike.
TEST(PreviewBlocksMoveCache, MovesBeforeAndAfterTheCacheOnItsThreadMatchThePlainBuild) {
    Model model;
    Mesh big = test_support::grid(48, 48);  // above the cage size whose cache is made on its own thread
    for (Vec3& p : big.vdata.positions) p.z = 0.2f * std::sin(p.x * 0.4f) * std::cos(p.y * 0.3f);
    model.objects.push_back(test_support::object_with(std::move(big)));
    Object& o = model.objects[0];
    apply_settings(o, true, 1, RtEditmeshSubdivScheme::CatmullClark);
    model.update_object_meshes(false);
    wait_for_move_cache(o);  // builds an earlier test gave up
    std::mt19937 random(5);
    const VertexId inner = 30 * 49 + 7, on_plane = 20 * 49;

    // A drag of `v` as the application runs it (derived data deferred),
    // then the drag's end. With `wait_after_second`, the first move starts
    // the cache, the second one (most likely) comes while it is made, and
    // the third one takes it.
    const auto drag = [&](VertexId v, int moves, bool wait_after_second) {
        for (int move = 0; move < moves; ++move) {
            SCOPED_TRACE("move " + std::to_string(move));
            const Vec3 p = o.editmesh.source_mesh.vdata.positions[v];
            set_element_position(o, {ElementKind::Vertex, v}, p + Vec3{0.0f, 0.02f, 0.05f});
            model.update_object_meshes(true);
            expect_consistent(o);
            if (move == 0 && wait_after_second) {
                EXPECT_TRUE(move_cache_pending(o));
                EXPECT_EQ(o.preview_cache, nullptr) << "the first move does not wait for the cache";
            }
            if (move == 1 && wait_after_second) wait_for_move_cache(o);
        }
        model.update_object_meshes(false);
        expect_consistent(o);
    };
    ASSERT_TRUE(split_random_quad(o, random));
    model.update_object_meshes(false);
    drag(inner, 4, true);
    EXPECT_NE(o.preview_cache, nullptr) << "the moves after the build took its cache";
    drag(on_plane, 3, false);

    // Given up: a topology edit, then an undo, each right after a drag's
    // first move started a cache.
    const Mesh before_edit = o.editmesh.source_mesh.clone();
    {
        // A quad under the bottom border edge (20, 21).
        Mesh& mesh = o.editmesh.source_mesh;
        const Vec3 down{0.0f, 1.0f, 0.0f};
        const VertexId a = mesh.add_vertex(mesh.vdata.positions[20] - down);
        const VertexId b = mesh.add_vertex(mesh.vdata.positions[21] - down);
        ASSERT_TRUE(mesh.add_face({21, 20, a, b}));
        o.changes.topology_changed = true;
    }
    model.update_object_meshes(false);
    drag(inner, 1, false);
    ASSERT_TRUE(move_cache_pending(o));
    wait_for_move_cache(o);  // made for the cage before the edit, not yet taken
    ASSERT_TRUE(split_random_quad(o, random));
    model.update_object_meshes(false);
    expect_consistent(o);
    drag(inner, 1, false);
    o.editmesh.source_mesh = before_edit.clone();
    o.changes.topology_changed = true;
    model.update_object_meshes(false);
    expect_consistent(o);
    wait_for_move_cache(o);  // the given-up build, before which no other starts
    drag(on_plane, 3, true);
    EXPECT_NE(o.preview_cache, nullptr) << "a cache made in the storage of an earlier one's cage copy";
}

// A topology edit after drags is recorded as exactly as one after a build:
// the cage's record lists what the edit wrote and the preview's log the
// blocks around it, whether the last move before it updated the blocks
// (the first move after an edit) or was replayed in place (every move of a
// second drag), on a cage whose move cache is made at once and on one whose
// cache is made on a thread of its own.
TEST(PreviewBlocksRecord, AnEditAfterDragsIsRecordedExactly) {
    struct Run {
        std::uint32_t side;
        int drags;
        int moves;
    };
    for (const Run run : {Run{20, 1, 1}, Run{20, 1, 3}, Run{20, 2, 1}, Run{20, 3, 2}, Run{48, 1, 1}, Run{48, 1, 3},
                          Run{48, 2, 1}, Run{48, 3, 2}}) {
        SCOPED_TRACE("side " + std::to_string(run.side) + ", drags " + std::to_string(run.drags) + ", moves " +
                     std::to_string(run.moves));
        Model model;
        Mesh mesh = test_support::grid(run.side, run.side);
        for (Vec3& p : mesh.vdata.positions) p.z = 0.2f * std::sin(p.x * 0.4f) * std::cos(p.y * 0.3f);
        model.objects.push_back(test_support::object_with(std::move(mesh)));
        Object& o = model.objects[0];
        apply_settings(o, true, 2, RtEditmeshSubdivScheme::CatmullClark);
        model.update_object_meshes(false);
        wait_for_move_cache(o);
        std::mt19937 random(9);
        for (int edit = 0; edit < 2; ++edit) {
            SCOPED_TRACE("edit " + std::to_string(edit));
            for (int drag = 0; drag < run.drags; ++drag) {
                const VertexId v = (run.side / 2) * (run.side + 1) + 4 + static_cast<VertexId>(drag % 2);
                for (int move = 0; move < run.moves; ++move) {
                    const Vec3 p = o.editmesh.source_mesh.vdata.positions[v];
                    set_element_position(o, {ElementKind::Vertex, v}, p + Vec3{0.0f, 0.02f, 0.05f});
                    model.update_object_meshes(true);
                    wait_for_move_cache(o);
                }
                model.update_object_meshes(false);
            }
            const std::uint64_t cage_serial = o.cage_edits.end_serial();
            ASSERT_TRUE(split_random_quad(o, random));
            model.update_object_meshes(false);
            EXPECT_FALSE(o.cage_edits.edits_since(cage_serial).whole);
            EXPECT_FALSE(o.preview_rewrites.passes.back().whole);
            expect_consistent(o);
        }
    }
}

// On a cage where the blocks around a few moves already reach a good share
// of the base, an edit after moves replayed in place must still rewrite
// only what the edit and the moves changed: the replays leave the base's
// corner normals where its last update put them, and a base written with
// the cage's newer normals all around the moves would differ from it over
// far more than they moved, enough to lay the whole preview out afresh.
TEST(PreviewBlocksRecord, AnEditAfterMovesInPlaceRewritesOnlyAroundThem) {
    for (const std::uint32_t levels : {1u, 2u}) {
        SCOPED_TRACE("level " + std::to_string(levels));
        Model model;
        Mesh mesh = test_support::grid(10, 8);
        for (Vec3& p : mesh.vdata.positions) p.z = 0.2f * std::sin(p.x) * std::cos(p.y * 0.7f);
        model.objects.push_back(test_support::object_with(std::move(mesh)));
        Object& o = model.objects[0];
        apply_settings(o, true, levels, RtEditmeshSubdivScheme::CatmullClark);
        model.update_object_meshes(false);
        std::mt19937 random(12);
        int partial = 0;
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(split_random_quad(o, random));
            model.update_object_meshes(false);
            // A drag of two moves: the first updates the blocks, the second
            // is replayed in place.
            const VertexId v = 4 * 11 + 3 + static_cast<VertexId>(round);
            for (int move = 0; move < 2; ++move) {
                const Vec3 p = o.editmesh.source_mesh.vdata.positions[v];
                set_element_position(o, {ElementKind::Vertex, v}, p + Vec3{0.0f, 0.0f, 0.15f});
                model.update_object_meshes(false);
            }
            ASSERT_EQ(o.preview_build->base, PreviewBuildState::BaseSync::AtCache);
            ASSERT_TRUE(split_random_quad(o, random));
            model.update_object_meshes(false);
            partial += o.preview_rewrites.passes.back().whole ? 0 : 1;
            expect_consistent(o);
        }
        EXPECT_EQ(partial, 6) << "every edit after the replays rewrote only the blocks around it";
    }
}

}  // namespace update_preview_blocks_test
}  // namespace tv::document
