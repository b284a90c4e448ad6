// The object update pass: what each flag rebuilds, what an unchanged object
// is spared, the preview's symmetry, subdivision and target snap, the
// constraint caches and the used tiles.

#include "document/update/update_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "document/model.h"
#include "document/validate.h"
#include "support/mesh_builders.h"
#include "target/visibility.h"
#include "update_test_support.h"

namespace tv::document {
namespace {

using test_support::mesh_target;
using test_support::object_with;
using test_support::square_piece;
using tv::test_support::grid;

// Compares the whole struct with one whose eight flags are all spelled out as false, so a single
// flag left raised is enough to fail the caller's check.
bool all_clear(const ObjectUpdateFlags& f) {
    return f == ObjectUpdateFlags{false, false, false, false, false, false, false, false};
}

// The three lists run in parallel, one entry per object: `mute` decides how many objects the test
// makes, and `solo` and `visible` are read at the same indices, so they must have the same length.
struct VisibilityRow {
    std::string name;
    std::vector<bool> mute;
    std::vector<bool> solo;
    std::vector<bool> visible;
};

// The rows pin down one rule: an object shows when it is not muted and either nothing is soloed or
// it is soloed itself. A muted solo still counts as a solo: in the third row object 1 is both, so
// it is hidden, and objects 0 and 2 are hidden along with it.
TEST(UpdatePass, VisibilityFollowsMuteAndSolo) {
    const std::vector<VisibilityRow> rows = {
        {"no solo: muted ones hidden", {false, true, false}, {false, false, false}, {true, false, true}},
        {"solo hides the others", {false, false, false}, {false, true, false}, {false, true, false}},
        {"soloed and muted is hidden too", {false, true, false}, {false, true, false}, {false, false, false}},
        {"two soloed", {false, false, true}, {true, false, true}, {true, false, false}},
    };
    for (const VisibilityRow& row : rows) {
        SCOPED_TRACE(row.name);
        Model model;
        for (std::size_t i = 0; i < row.mute.size(); ++i) {
            model.objects.push_back(object_with(grid(1, 1)));
            model.objects.back().visibility_mute = row.mute[i];
            model.objects.back().visibility_solo = row.solo[i];
        }
        // One pass after all objects are in place, because whether an object shows depends on the
        // solo marks of the others as well as its own.
        model.update_object_meshes(false);
        for (std::size_t i = 0; i < row.visible.size(); ++i)
            EXPECT_EQ(model.objects[i].effective_visibility, row.visible[i]) << "object " << i;
    }
}

// A 2 x 1 grid gives numbers that can be checked by hand: two quads make four triangles, and the
// eight corners fall on six UV vertices, since corners shared by both quads are joined, which also
// makes the two faces one island.
TEST(UpdatePass, FirstPassBuildsEverythingAndClearsEveryFlag) {
    Model model;
    model.objects.push_back(object_with(grid(2, 1)));
    model.update_object_meshes(false);
    const Object& o = model.objects[0];
    EXPECT_TRUE(all_clear(o.update_flags));
    // Whole meshes can be compared here because neither symmetry nor subdivision is set up, so the
    // preview is the cage itself.
    EXPECT_EQ(o.preview_mesh, o.editmesh.source_mesh);
    EXPECT_EQ(o.stats.faces, 2u);
    EXPECT_EQ(o.stats.preview_faces, 2u);
    ASSERT_NE(o.edit_triangles, nullptr);
    EXPECT_EQ(o.edit_triangles->triangle_count(), 4u);
    EXPECT_EQ(o.preview_triangles.triangle_count(), 4u);
    EXPECT_EQ(o.editmesh.source_mesh.vdata.uv_vertices.uv_vertex_count(), 6u);
    EXPECT_EQ(o.editmesh.source_mesh.fdata.islands.size(), 1u);
    // Corner normals of a flat grid point up (octahedral (0, 0) is +z).
    EXPECT_EQ(o.editmesh.source_mesh.hdata.normal[o.editmesh.source_mesh.topology.fcon[0]], (Vec2{0.0f, 0.0f}));
}

// Marks each derived record so that a rebuild would be seen.
void plant_sentinels(Object& o) {
    // These are values the pass would not compute for the small flat grids used here: 42 lies
    // outside them, and their normals are (0, 0). They are written straight into the records
    // without raising a flag, so the marks alone give the pass no reason to rebuild.
    o.preview_mesh.vdata.positions[0] = {42.0f, 42.0f, 42.0f};
    o.stats.faces = 4242;
    o.editmesh.source_mesh.fdata.uv_islands[0] = 77;
    o.editmesh.source_mesh.fdata.loop_tags[0] = 0x0909;
    o.editmesh.source_mesh.hdata.normal[o.editmesh.source_mesh.topology.fcon[0]] = {0.5f, 0.5f};
}

// True means that the mark from plant_sentinels is still there, so the pass left that record
// alone; false means it was computed again.
struct Sentinels {
    bool preview;
    bool stats;
    bool islands;
    bool loop_tags;
    bool normals;
};

// The values are listed in the member order of Sentinels, which has to be kept when a member is
// added. Exact float comparison is fine, as an untouched record still holds the very bits that
// were planted.
Sentinels sentinels_left(const Object& o) {
    const auto& mesh = o.editmesh.source_mesh;
    return {o.preview_mesh.vdata.positions[0] == Vec3{42.0f, 42.0f, 42.0f}, o.stats.faces == 4242,
            mesh.fdata.uv_islands[0] == 77, mesh.fdata.loop_tags[0] == 0x0909,
            mesh.hdata.normal[mesh.topology.fcon[0]] == Vec2{0.5f, 0.5f}};
}

// `raise` is a plain function pointer, so the rows can only use lambdas without captures. The
// triangle copy has no sentinel; it is judged by whether the object holds a different copy after
// the pass.
struct DirtyRow {
    std::string name;
    void (*raise)(Object&);
    Sentinels expected_left;  // what a rebuild did not touch
    bool triangles_rebuilt;
};

// The rows spell out the dependencies. Rebuilding the preview brings statistics, normals and
// triangles with it; stale loop tags add the tags to that, and stale topology adds the islands
// too. Statistics, normals and triangles can each be redone alone. Of the marks left by actions,
// moved positions act like stale geometry, and changed attributes act like stale topology.
TEST(UpdatePass, EachFlagRebuildsOnlyWhatDependsOnIt) {
    const std::vector<DirtyRow> rows = {
        {"nothing raised", [](Object&) {}, {true, true, true, true, true}, false},
        {"geometry", [](Object& o) { o.update_flags.geometry_dirty = true; }, {false, false, true, true, false}, true},
        {"preview", [](Object& o) { o.update_flags.preview_dirty = true; }, {false, false, true, true, false}, true},
        {"loop tags",
         [](Object& o) { o.update_flags.loop_tags_dirty = true; },
         {false, false, true, false, false},
         true},
        {"topology",
         [](Object& o) { o.update_flags.topology_dirty = true; },
         {false, false, false, false, false},
         true},
        {"stats only", [](Object& o) { o.update_flags.stats_dirty = true; }, {true, false, true, true, true}, false},
        {"normals only",
         [](Object& o) { o.update_flags.normals_dirty = true; },
         {true, true, true, true, false},
         false},
        {"triangles only",
         [](Object& o) { o.update_flags.triangles_dirty = true; },
         {true, true, true, true, true},
         true},
        {"action: positions changed",
         [](Object& o) { o.changes.positions_changed = true; },
         {false, false, true, true, false},
         true},
        {"action: attributes changed",
         [](Object& o) { o.changes.attributes_changed = true; },
         {false, false, false, false, false},
         true},
        {"action: preview stale",
         [](Object& o) { o.changes.preview_stale = true; },
         {false, false, true, true, false},
         true},
    };
    for (const DirtyRow& row : rows) {
        SCOPED_TRACE(row.name);
        Model model;
        model.objects.push_back(object_with(grid(2, 2)));
        model.objects.push_back(object_with(grid(1, 1)));  // never raised: must stay untouched
        model.update_object_meshes(false);
        // Both objects are marked, so that the second one can show that work raised for the first
        // does not spill over to it.
        for (Object& o : model.objects) plant_sentinels(o);
        // Holding the copy matters: while someone else shares it, the pass has to replace it
        // instead of refitting it in place, so a rebuild shows as a different pointer. It also
        // keeps the old address from being used again for the new copy.
        const auto triangles_before = model.objects[0].edit_triangles;
        const auto untouched_triangles = model.objects[1].edit_triangles;

        row.raise(model.objects[0]);
        model.update_object_meshes(false);

        const Sentinels left = sentinels_left(model.objects[0]);
        EXPECT_EQ(left.preview, row.expected_left.preview);
        EXPECT_EQ(left.stats, row.expected_left.stats);
        EXPECT_EQ(left.islands, row.expected_left.islands);
        EXPECT_EQ(left.loop_tags, row.expected_left.loop_tags);
        EXPECT_EQ(left.normals, row.expected_left.normals);
        EXPECT_EQ(model.objects[0].edit_triangles != triangles_before, row.triangles_rebuilt);
        EXPECT_TRUE(all_clear(model.objects[0].update_flags));
        // The marks left by actions must be consumed as well as the update flags; one left
        // standing would make the next pass repeat the work.
        EXPECT_FALSE(model.objects[0].changes.positions_changed || model.objects[0].changes.attributes_changed ||
                     model.objects[0].changes.preview_stale || model.objects[0].changes.topology_changed);

        const Sentinels other = sentinels_left(model.objects[1]);
        EXPECT_TRUE(other.preview && other.stats && other.islands && other.loop_tags && other.normals);
        EXPECT_EQ(model.objects[1].edit_triangles, untouched_triangles);
    }
}

// Deferral has two halves: the preview follows the edit at once, while statistics, normals and
// triangles keep their old state and stay flagged. The flags are what lets a later full pass catch
// up.
TEST(UpdatePass, DeferredPassRebuildsOnlyThePreview) {
    Model model;
    model.objects.push_back(object_with(grid(1, 1)));
    model.update_object_meshes(false);
    Object& o = model.objects[0];
    const auto triangles = o.edit_triangles;

    editmesh::Mesh& mesh = o.editmesh.source_mesh;
    const auto v = mesh.add_vertex({3, 0, 0});
    // The triangle sits on the quad's right side, from (1, 0) to (1, 1). It runs along that edge
    // from 3 to 1, against the quad's own direction, as two faces sharing an edge must.
    ASSERT_TRUE(mesh.add_face({1, v, 3}).has_value());
    o.update_flags.topology_dirty = true;
    model.update_object_meshes(true);

    EXPECT_EQ(o.preview_mesh.face_count(), 2u);
    EXPECT_EQ(o.stats.faces, 1u) << "statistics wait for a pass without deferral";
    EXPECT_EQ(o.edit_triangles, triangles);
    // These three have to stay raised after the deferred pass. Nothing is raised by hand before
    // the next pass, so without them the old statistics and triangles would remain.
    EXPECT_TRUE(o.update_flags.stats_dirty && o.update_flags.normals_dirty && o.update_flags.triangles_dirty);

    model.update_object_meshes(false);
    EXPECT_EQ(o.stats.faces, 2u);
    EXPECT_NE(o.edit_triangles, triangles);
    EXPECT_TRUE(all_clear(o.update_flags));
}

// A symmetry frame mirroring across x = 0 (identity frame, x enabled).
Symmetry mirror_x() {
    Symmetry s;
    s.axis_enabled = {true, false, false};
    s.snap_threshold = 0.01f;
    return s;
}

// A unit quad whose left side lies on the plane x = 0.
editmesh::Mesh quad_on_plane() { return grid(1, 1); }

struct MirrorPreviewRow {
    std::string name;
    bool subdivide;
    std::uint32_t levels;
    std::uint32_t vertices;
    std::uint32_t faces;
};

// The counts follow from the unit quad and its mirror image. Unwelded they have 2 x 4 = 8
// vertices; welded, the two on the plane are shared, which leaves 6. One level then makes a vertex
// for each vertex, edge and face of the welded pair, 6 + 7 + 2 = 15, and four faces from each
// quad, 8.
TEST(UpdatePass, PreviewMirrorsAndWeldsOnlyWhenSubdividing) {
    const std::vector<MirrorPreviewRow> rows = {
        {"no subdivision: two unwelded halves", false, 1, 8, 2},
        {"zero levels: the welded mirror", true, 0, 6, 2},
        {"one level of the welded mirror", true, 1, 15, 8},
    };
    for (const MirrorPreviewRow& row : rows) {
        SCOPED_TRACE(row.name);
        Model model;
        model.objects.push_back(object_with(quad_on_plane()));
        Object& o = model.objects[0];
        o.editmesh.symmetry = mirror_x();
        o.editmesh.settings.rt_subdiv_enabled = row.subdivide;
        o.editmesh.settings.rt_subdiv_count = row.levels;
        model.update_object_meshes(false);
        EXPECT_EQ(o.preview_mesh.vertex_count(), row.vertices);
        EXPECT_EQ(o.preview_mesh.face_count(), row.faces);
        // Counts the preview's seam edges. With subdivision on, even the row with zero levels must
        // have some, as it is welded too.
        std::size_t seams = 0;
        for (const std::uint8_t flags : o.preview_mesh.edata.flags) seams += (flags & editmesh::kEdgeSeam) != 0;
        EXPECT_EQ(seams > 0, row.subdivide) << "seams are marked by the weld only";
        EXPECT_EQ(o.editmesh.source_mesh.vertex_count(), 4u) << "the edit mesh is never mirrored";
    }
}

// However many levels a file or a setting asks for, the preview is built
// with at most the levels the application offers.
TEST(UpdatePass, SubdivisionLevelsAreCapped) {
    // Each level turns a quad into four, so one quad gives 4² = 16 faces at two levels and 4³ = 64
    // at three. Asking for 5 or 300 still gives 64.
    const std::pair<std::uint32_t, std::uint32_t> levels_to_faces[] = {{2u, 16u}, {3u, 64u}, {5u, 64u}, {300u, 64u}};
    for (const auto& [levels, faces] : levels_to_faces) {
        SCOPED_TRACE(levels);
        Model model;
        model.objects.push_back(object_with(grid(1, 1)));
        Object& o = model.objects[0];
        o.editmesh.settings.rt_subdiv_enabled = true;
        o.editmesh.settings.rt_subdiv_count = levels;
        model.update_object_meshes(false);
        EXPECT_EQ(o.preview_mesh.face_count(), faces);
        EXPECT_EQ(o.editmesh.settings.rt_subdiv_count.value, levels) << "the setting itself is kept";
    }
}

// A model that passes validation is safe for the update pass: random
// in-range edits of a mirrored, subdivided 2 x 1 grid's links are either
// refused by the validation or survive the pass. (The first row is the
// loop that returns to its second half-edge.)
TEST(UpdatePass, ValidatedMeshesSurviveThePassAfterRandomLinkEdits) {
    // The seed is fixed and the engine's raw output is reduced with %, not passed through a
    // distribution, whose results may differ between standard libraries. A failing round can
    // therefore be repeated by its number.
    std::mt19937 random(17);
    int accepted = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from a fresh model, so one bad link is tried at a time and edits do
        // not pile up.
        Model model;
        model.objects.push_back(object_with(grid(2, 1)));
        Object& o = model.objects[0];
        o.editmesh.symmetry = mirror_x();
        o.editmesh.settings.rt_subdiv_enabled = true;
        o.editmesh.settings.rt_subdiv_count = 1u;
        editmesh::Topology& t = o.editmesh.source_mesh.topology;
        const std::uint32_t h = random() % t.halfedge_count();
        const std::uint32_t value = random() % t.halfedge_count();
        switch (round == 0 ? 0 : random() % 4) {
            // The last half-edge of face 0 is made to skip the first: with a loop h0, h1, h2, h3
            // the walk becomes h0, h1, h2, h3, h1 and so on. Code that walks until it meets h0
            // again would not stop.
            case 0: t.hcon[t.hcon[t.fcon[0]].prev].next = t.hcon[t.fcon[0]].next; break;
            case 1: t.hcon[h].prev = value; break;
            case 2: t.hcon[h].vertex = value % t.vertex_count(); break;
            default:
                // Picks a face or no face at all, with kNone as one more choice. With two faces, a
                // value of 5 gives 5 % 3 = 2, the face count, so kNone; a value of 4 gives 4 % 3 =
                // 1, so the face is 4 % 2 = 0.
                t.hcon[h].face =
                    value % (t.face_count() + 1) == t.face_count() ? editmesh::kNone : value % t.face_count();
        }
        if (!validate_model(model)) continue;
        ++accepted;
        // There is nothing to compare afterwards: the check is that the pass returns at all for a
        // mesh the validation accepted.
        model.update_object_meshes(false);
    }
    // Without this the test would also pass if the validation refused every round and the pass was
    // not run once.
    EXPECT_GT(accepted, 0) << "some edits keep the mesh whole";
}

TEST(UpdatePass, SubdivisionErrorFallsBackToTheMirroredCage) {
    Model model;
    model.objects.push_back(object_with(grid(1, 1)));
    Object& o = model.objects[0];
    o.editmesh.source_mesh.add_vertex({5, 5, 5});  // isolated: cannot be subdivided
    o.editmesh.settings.rt_subdiv_enabled = true;
    o.editmesh.settings.rt_subdiv_count = 2u;
    o.editmesh.settings.rt_subdiv_target_snap = true;
    // The target lies at z = -1, away from the flat cage at z = 0, so a snap carried out in spite
    // of the failed subdivision would show in the final comparison.
    o.target = mesh_target({square_piece(-1.0f, 10.0f)});

    ::testing::internal::CaptureStderr();
    model.update_object_meshes(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so the pass must report the failure exactly once and
    // print nothing else.
    EXPECT_EQ(err, "Subdivision evaluation failed: isolated vertices and wire edges are unsupported\n");
    EXPECT_EQ(o.preview_mesh, o.editmesh.source_mesh) << "no subdivision and no snap";
}

TEST(UpdatePass, SubdividedPreviewSnapsOntoTheTargetExceptAroundHiddenFaces) {
    Model model;
    model.objects.push_back(object_with(grid(2, 1)));
    Object& o = model.objects[0];
    o.editmesh.settings.rt_subdiv_enabled = true;
    o.editmesh.settings.rt_subdiv_count = 1u;
    o.editmesh.settings.rt_subdiv_target_snap = true;
    // The flag goes on the cage face before the pass; the snap works on the subdivided preview,
    // where it has to hold for the four sub-faces made from that face.
    o.editmesh.source_mesh.fdata.flags[1] |= editmesh::kFaceHidden;
    o.target = mesh_target({square_piece(-0.5f, 10.0f)});
    model.update_object_meshes(false);

    const editmesh::Mesh& preview = o.preview_mesh;
    ASSERT_EQ(preview.face_count(), 8u);
    std::size_t snapped = 0, kept = 0;
    for (editmesh::VertexId v = 0; v < preview.vertex_count(); ++v) {
        // Every height is either exactly the target's or exactly the cage's: the cage is flat at z
        // = 0, and subdividing it keeps it flat.
        const float z = preview.vdata.positions[v].z;
        if (z == -0.5f) {
            ++snapped;
        } else {
            EXPECT_EQ(z, 0.0f);
            ++kept;
        }
    }
    // The vertices that touch only the hidden face's sub-faces stay: its
    // corners 2 and 5, the points of its three unshared edges and its face
    // point.
    EXPECT_EQ(kept, 6u);
    // The preview has 6 + 7 + 2 = 15 vertices, so 9 snap. Among them are the three on the edge
    // between the two faces, which also touch a visible sub-face.
    EXPECT_EQ(snapped, preview.vertex_count() - 6u);
}

// Three ways to have nothing to snap to: no target, a target made of splats, and a mesh target
// without pieces.
TEST(UpdatePass, NoTargetGeometryMovesNothing) {
    const std::vector<std::optional<target::Target>> targets = {std::nullopt, target::Target{target::GaussSplat{}},
                                                                test_support::mesh_target({})};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(i);
        Model model;
        model.objects.push_back(object_with(grid(1, 1)));
        Object& o = model.objects[0];
        o.editmesh.settings.rt_subdiv_enabled = true;
        // Zero levels still take the subdividing path with its snap, but keep the cage's vertices,
        // so the positions can be compared one to one.
        o.editmesh.settings.rt_subdiv_count = 0u;
        o.editmesh.settings.rt_subdiv_target_snap = true;
        o.target = targets[i];
        model.update_object_meshes(false);
        EXPECT_EQ(o.preview_mesh.vdata.positions, o.editmesh.source_mesh.vdata.positions);
        EXPECT_TRUE(o.target_bvhs.empty() || built_target_parts(o).empty());
    }
}

TEST(UpdatePass, TargetHierarchiesAreBuiltOnceAndRebuiltForNewArrays) {
    Model model;
    model.objects.push_back(object_with(grid(1, 1)));
    Object& o = model.objects[0];
    o.target = mesh_target({square_piece(0.0f, 1.0f), square_piece(1.0f, 1.0f)});
    EXPECT_EQ(built_target_bvh(o, 0), nullptr) << "pending before the first pass";
    model.update_object_meshes(false);
    const editmesh::MeshBvh* first = built_target_bvh(o, 0);
    const editmesh::MeshBvh* second = built_target_bvh(o, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The address of the nodes serves as the hierarchy's identity: if it is the same after the
    // next pass, the hierarchy was kept and not built again.
    const auto nodes = first->nodes().data();

    // A piece given new arrays is pending until the next pass rebuilds it;
    // the other keeps its hierarchy.
    o.target->pieces()->at(1) = square_piece(2.0f, 1.0f);
    // The lookup gives null as soon as the arrays differ from those the hierarchy was built for,
    // even before a pass runs, so callers do not get hits on the old shape.
    EXPECT_EQ(built_target_bvh(o, 1), nullptr);
    model.update_object_meshes(false);
    ASSERT_NE(built_target_bvh(o, 1), nullptr);
    EXPECT_EQ(built_target_bvh(o, 1)->closest_point({0, 0, 0})->point.z, 2.0f);
    EXPECT_EQ(built_target_bvh(o, 0)->nodes().data(), nodes);

    // A piece whose indices name no position stays pending instead of
    // stopping the program.
    target::TargetGeometry broken = square_piece(0.0f, 1.0f);
    broken.indices = target::SharedArray<std::uint32_t>({0, 1, 99});
    o.target->pieces()->at(0) = broken;
    model.update_object_meshes(false);
    // Null although this piece had a hierarchy before: the one built for the earlier arrays is not
    // handed out in place of the one that could not be built.
    EXPECT_EQ(built_target_bvh(o, 0), nullptr);
}

// Triangles hidden by the visibility tools are not drawn, so the hierarchy
// that picking and snapping ask leaves them out from the next pass on.
TEST(UpdatePass, TargetHierarchiesLeaveHiddenTrianglesOut) {
    Model model;
    model.objects.push_back(object_with(grid(1, 1)));
    Object& o = model.objects[0];
    // The square [-1, 1]² as triangle 0 (below the diagonal y = x) and
    // triangle 1 (above it), in one cluster.
    target::TargetGeometry piece = square_piece(0.0f, 1.0f);
    piece.clusters = target::SharedArray<target::TargetCluster>(std::vector<target::TargetCluster>{
        {.triangle_count = 2, .visible_count = 2, .bounds_min = {-1, -1, 0}, .bounds_max = {1, 1, 0}}});
    o.target = mesh_target({std::move(piece)});
    model.update_object_meshes(false);
    const Vec3 below = {0.6f, -0.6f, 0.0f}, above = {-0.6f, 0.6f, 0.0f}, down = {0.0f, 0.0f, -1.0f};
    // Casts from one unit above the point, well within the ray's length of 5. It answers false
    // both for a miss and for a pending hierarchy, so a false result says something about the
    // triangle only next to another point that is still hit.
    const auto hits = [&](Vec3 at) {
        const editmesh::MeshBvh* bvh = built_target_bvh(o, 0);
        return bvh != nullptr && bvh->traverse_ray(at + Vec3{0, 0, 1}, down, 5.0f).has_value();
    };
    ASSERT_TRUE(hits(below));

    target::TargetGeometry& shown = o.target->pieces()->front();
    shown.triangle_hidden.set(0, true);
    // Setting the bit is only half of the change; the refresh brings the piece's drawn triangles
    // in line with it, and the hierarchy counts as pending from then on.
    target::refresh_visibility(shown);
    EXPECT_EQ(built_target_bvh(o, 0), nullptr) << "pending after the visibility change";
    model.update_object_meshes(false);
    EXPECT_FALSE(hits(below)) << "the hidden triangle is not hit";
    EXPECT_TRUE(hits(above));
    // From (0.6, -0.6) the nearest point of the half above y = x is the foot of the perpendicular
    // on the diagonal, (0, 0). If the hidden triangle were still in the hierarchy, the answer
    // would be the point itself.
    const auto nearest = built_target_bvh(o, 0)->closest_point(below);
    ASSERT_TRUE(nearest.has_value());
    EXPECT_NEAR(nearest->point.x, 0.0f, 1e-6f) << "on the diagonal of the visible triangle";
    EXPECT_NEAR(nearest->point.y, 0.0f, 1e-6f);

    // Hiding the last one moves no triangle (the indices stay as they are);
    // the hierarchy is still rebuilt.
    shown.triangle_hidden.set(0, true);
    // Index 0 was set a second time, but it names the other triangle now: the first refresh put
    // the one still visible in front.
    target::refresh_visibility(shown);
    model.update_object_meshes(false);
    EXPECT_FALSE(hits(above)) << "nothing visible is left to hit";
}

TEST(UpdatePass, ConstraintCacheFollowsTheTextureSet) {
    Model model;
    model.texture_sets.emplace_back();
    // The step is a power of two, 2^-divisions per axis: 3 gives 0.125 and 0 gives 1, while the
    // second set's 1 gives 0.5. Its 40 is beyond what is worked out this way and gives an infinite
    // step.
    model.texture_sets[0].uv_pattern_divisions = {3, 0};
    model.texture_sets[0].resolution = {512, 256};
    model.texture_sets.emplace_back();
    model.texture_sets[1].uv_pattern_divisions = {40, 1};
    // One over this width would be a division by zero, so the pixel size from the first set has to
    // stay. The height of 256 is the same in both sets, so only the x part tells the two cases
    // apart.
    model.texture_sets[1].resolution = {0, 256};
    model.objects.push_back(object_with(grid(1, 1)));
    Object& o = model.objects[0];
    o.editmesh.symmetry = mirror_x();

    EXPECT_EQ(o.constraint_cache.uv_grid_step, (Vec2{0.0f, 0.0f})) << "no snapping before a pass";
    o.texture_set_index = 0;
    model.update_object_meshes(false);
    EXPECT_EQ(o.constraint_cache.uv_grid_step, (Vec2{0.125f, 1.0f}));
    EXPECT_EQ(o.constraint_cache.uv_pixel_size, (Vec2{1.0f / 512.0f, 1.0f / 256.0f}));
    EXPECT_EQ(o.working_symmetry, mirror_x());

    // Only the index is changed and no flag is raised: the cache has to follow the object's set on
    // a pass that has nothing else to do.
    o.texture_set_index = 1;  // 40 divisions; a zero resolution keeps the pixel size
    model.update_object_meshes(false);
    EXPECT_EQ(o.constraint_cache.uv_grid_step.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(o.constraint_cache.uv_grid_step.y, 0.5f);
    EXPECT_EQ(o.constraint_cache.uv_pixel_size, (Vec2{1.0f / 512.0f, 1.0f / 256.0f}));

    o.texture_set_index = 7;  // no such set: both kept
    model.update_object_meshes(false);
    EXPECT_EQ(o.constraint_cache.uv_grid_step.y, 0.5f);
}

// A set's used tiles are gathered from the objects assigned to it, so a move concerns two sets:
// the new one gains the tiles and the old one must lose them. The object remembers the set it was
// last counted in, which is how the pass finds the one it left.
TEST(UpdatePass, MovingAnObjectToAnotherTextureSetRefreshesBothSets) {
    Model model;
    model.texture_sets.emplace_back();
    model.texture_sets.emplace_back();
    editmesh::Mesh mesh = grid(1, 1);
    for (Vec2& uv : mesh.hdata.uvs) uv = {1.5f, 0.5f};  // tile (1, 0)
    model.objects.push_back(object_with(std::move(mesh)));
    model.objects[0].texture_set_index = 0;
    model.update_object_meshes(false);
    ASSERT_EQ(model.texture_sets[0].used_udims, (std::vector<editmesh::UdimTile>{{1, 0}}));
    EXPECT_TRUE(model.texture_sets[1].used_udims.empty());

    model.objects[0].texture_set_index = 1;
    // Assigning the index does not announce the move by itself here; this flag is what asks the
    // pass to gather the tiles again.
    model.objects[0].update_flags.texture_tiles_dirty = true;
    model.update_object_meshes(false);
    EXPECT_TRUE(model.texture_sets[0].used_udims.empty());
    EXPECT_EQ(model.texture_sets[1].used_udims, (std::vector<editmesh::UdimTile>{{1, 0}}));
    EXPECT_EQ(model.objects[0].previous_texture_set_index, std::optional<std::uint64_t>{1});

    // A set that is gone is skipped.
    model.objects[0].texture_set_index = 5;
    model.objects[0].update_flags.texture_tiles_dirty = true;
    model.update_object_meshes(false);
    // The missing set does not stop the work for the one left behind: set 1 still loses the
    // object's tile.
    EXPECT_TRUE(model.texture_sets[1].used_udims.empty());
}

TEST(SnapToTargets, EveryVertexLandsOnItsNearestPointOnLargeMeshes) {
    // Large enough for the parallel path; compared with one query per vertex.
    editmesh::Mesh mesh = grid(80, 80);
    for (std::size_t i = 0; i < mesh.vdata.positions.size(); ++i)
        mesh.vdata.positions[i].z = std::sin(static_cast<float>(i)) * 2.0f;
    // Copied because the snap overwrites the positions, while the expected points have to be
    // worked out from where the vertices were.
    const std::vector<Vec3> before = mesh.vdata.positions;
    // This object only carries the target so that its hierarchies can be built; its own small grid
    // plays no part, and the mesh to snap is passed separately.
    Object holder = object_with(grid(1, 1));
    holder.target = mesh_target({test_support::triangle_piece({{0, 0, -1}, {80, 0, 0}, {0, 80, 1}}),
                                 test_support::triangle_piece({{80, 0, 0}, {80, 80, 3}, {0, 80, 1}})});
    build_target_bvhs(holder);
    const auto parts = built_target_parts(holder);
    // An assertion that ends the test, since both parts are indexed below.
    ASSERT_EQ(parts.size(), 2u);

    snap_to_targets(mesh, parts);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto a = parts[0]->closest_point(before[i]);
        const auto b = parts[1]->closest_point(before[i]);
        const Vec3 da = a->point - before[i], db = b->point - before[i];
        // With the strict comparison an equal distance goes to the first part. The two triangles
        // share the edge from (80, 0, 0) to (0, 80, 1), where ties can occur, and the result is
        // compared exactly, so the order of preference has to match the snap's.
        const Vec3 expected = dot(db, db) < dot(da, da) ? b->point : a->point;
        ASSERT_EQ(mesh.vdata.positions[i], expected) << "vertex " << i;
    }
}

}  // namespace
}  // namespace tv::document
