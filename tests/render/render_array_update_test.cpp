// Updating the edit-mesh render arrays in place after any edit: the arrays
// must come out equal to a whole build, and the rewrites must name exactly
// the elements whose bytes changed or that are new, after random topology
// edits of a cage under the previews the document builds (a copy, one
// Catmull-Clark level, mirrored or not).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "editmesh/subdivision.h"
#include "editmesh/subdivision_cache.h"
#include "render/editmesh_arrays.h"
#include "render/render_array_bytes.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace render_array_update_test {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::VertexId;
using test::array_bytes;
using test::bytes;
using test::element_size;
using test::expected_runs;

void expect_same_source(const RenderArraySource& a, const RenderArraySource& b, int step) {
    EXPECT_EQ(a.revision, b.revision) << "step " << step;
    EXPECT_EQ(a.normals_revision, b.normals_revision) << "step " << step;
    EXPECT_EQ(a.face_triangle_starts, b.face_triangle_starts) << "step " << step;
    EXPECT_EQ(a.face_quad_handles, b.face_quad_handles) << "step " << step;
    EXPECT_EQ(a.vertex_corner_counts, b.vertex_corner_counts) << "step " << step;
    EXPECT_TRUE(a.positions.size() == b.positions.size() &&
                (a.positions.empty() ||
                 std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(base::Vec3)) == 0))
        << "step " << step;
}

// A grid with seams, a sharp edge, a hidden face and selections, with
// normals and UV vertices, whose left column lies on the x = 0 plane.
Mesh decorated_grid() {
    Mesh mesh = test_support::grid(14, 11);
    mesh.edata.flags[test_support::edge(mesh, 16, 17)] |= editmesh::kEdgeSeam;
    mesh.edata.flags[test_support::edge(mesh, 40, 41)] |= editmesh::kEdgeSharp | editmesh::kEdgeSelected;
    mesh.fdata.flags[30] |= editmesh::kFaceHidden;
    mesh.fdata.flags[31] |= editmesh::kFaceSelected;
    mesh.vdata.flags[50] |= editmesh::kVertexSelected;
    mesh.note_change();
    return mesh;
}

// The cage's one-level Catmull-Clark preview, with normals.
Mesh one_level_preview(const Mesh& cage) {
    Mesh preview = cage.clone();
    (void)preview.subdivide(editmesh::RtEditmeshSubdivScheme::CatmullClark, 1);
    preview.compute_corner_normals();
    return preview;
}

// `arrays`, updated from `before`, equal a whole build of the meshes, and
// the rewrites name exactly the elements that changed.
void expect_exact_update(const EditMeshRenderArrays& before, const EditMeshRenderArrays& arrays,
                         const RenderArrayRewrites& rewrites, const Mesh& source, const Mesh& evaluated) {
    EditMeshRenderArrays whole;
    build_render_arrays(source, evaluated, false, whole);
    const auto now = array_bytes(arrays);
    const auto expected = array_bytes(whole);
    const auto old = array_bytes(before);
    for (std::size_t i = 0; i < kRenderArrayCount; ++i) {
        ASSERT_EQ(now[i].size(), expected[i].size()) << "array " << i;
        EXPECT_TRUE(std::ranges::equal(now[i], expected[i])) << "array " << i;
        EXPECT_EQ(rewrites.runs[i], expected_runs(old[i], now[i], element_size(i))) << "array " << i;
    }
    expect_same_source(arrays.source_built_from, whole.source_built_from, 0);
    expect_same_source(arrays.eval_built_from, whole.eval_built_from, 0);
}

// A random edit of the cage: mostly topology (cuts, loops, splits,
// collapses, dissolves, which append or compact), now and then flags or
// positions alone.
void edit(Mesh& mesh, std::mt19937& random) {
    const auto pick = [&](std::uint32_t count) {
        return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random);
    };
    switch (pick(9)) {
        case 0: {  // cut a face along a diagonal
            const FaceId f = pick(mesh.face_count());
            const std::vector<VertexId> corners = test_support::face_vertices(mesh, f);
            if (corners.size() >= 4) (void)mesh.split_face(f, corners[0], corners[2]);
            break;
        }
        case 1:  // a new edge loop
            (void)mesh.insert_edge_loop(2 * pick(mesh.edge_count()), 0.4f);
            break;
        case 2: {  // a new vertex on an edge
            const VertexId v = mesh.append_vertex();
            if (!mesh.split_edge(2 * pick(mesh.edge_count()), v, 0.5f)) (void)mesh.remove_isolated_vertices();
            break;
        }
        case 3: {  // collapse an edge
            const HalfEdgeId h = 2 * pick(mesh.edge_count());
            const editmesh::VertexPair pair{mesh.topology.hcon[h ^ 1].vertex, mesh.topology.hcon[h].vertex};
            (void)mesh.merge_vertex_pairs(std::span(&pair, 1), true);
            break;
        }
        case 4: {  // join two faces
            editmesh::RemovalSet set = test_support::set_for(mesh);
            if (mesh.dissolve_edge(set, pick(mesh.edge_count()), true)) (void)mesh.apply_removals(std::move(set));
            break;
        }
        case 5:  // a seam or a selected edge
            mesh.edata.flags[pick(mesh.edge_count())] ^= pick(2) == 0 ? editmesh::kEdgeSeam : editmesh::kEdgeSelected;
            break;
        case 6:  // a selected vertex, or a face selected or hidden
            if (pick(2) == 0) {
                mesh.vdata.flags[pick(mesh.vertex_count())] ^= editmesh::kVertexSelected;
            } else {
                mesh.fdata.flags[pick(mesh.face_count())] ^=
                    pick(2) == 0 ? editmesh::kFaceSelected : editmesh::kFaceHidden;
            }
            break;
        case 7:  // a corner selected in the UV view
            mesh.hdata.flags[pick(mesh.halfedge_count())] ^= editmesh::kCornerSelected;
            break;
        default:  // a move far enough to turn quad diagonals
            mesh.vdata.positions[pick(mesh.vertex_count())].z += 0.7f;
            break;
    }
    mesh.note_change();
}

struct Preview {
    const char* name;
    std::uint32_t levels;
    bool mirrored;
};

TEST(RenderArrayUpdate, RandomEditsMatchAWholeBuildAndRewriteExactlyWhatChanged) {
    const Preview previews[] = {{"copy", 0, false},
                                {"one level", 1, false},
                                {"mirrored copy", 0, true},
                                {"mirrored, one level", 1, true}};
    for (const Preview& p : previews) {
        SCOPED_TRACE(p.name);
        editmesh::PreviewBuildSettings settings;
        settings.subdivide = p.levels > 0;
        settings.levels = p.levels;
        settings.symmetry.axis_enabled[0] = p.mirrored;
        Mesh source = decorated_grid();
        Mesh preview;
        EditMeshRenderArrays arrays;
        RenderArrayWork work;
        RenderArrayRewrites rewrites;
        std::mt19937 random(p.levels * 2 + p.mirrored + 5);
        int small_rewrites = 0;
        for (int step = 0; step < 60; ++step) {
            if (step > 0) edit(source, random);
            source.vdata.uv_vertices = source.build_uv_vertices();
            source.compute_corner_normals();
            ASSERT_TRUE(editmesh::SubdivisionCache::build_preview(source, settings, preview, nullptr)) << step;
            preview.compute_corner_normals();
            // Now and then a bake view shows and goes.
            const bool tangents = step % 13 == 7;
            const EditMeshRenderArrays before = arrays;
            update_render_arrays(source, preview, tangents, arrays, work, rewrites);
            EditMeshRenderArrays whole;
            build_render_arrays(source, preview, tangents, whole);
            const auto now = array_bytes(arrays);
            const auto expected = array_bytes(whole);
            const auto old = array_bytes(before);
            std::size_t rewritten = 0, total = 0;
            for (std::size_t i = 0; i < kRenderArrayCount; ++i) {
                ASSERT_EQ(now[i].size(), expected[i].size()) << "array " << i << ", step " << step;
                EXPECT_TRUE(std::ranges::equal(now[i], expected[i])) << "array " << i << ", step " << step;
                if (tangents && i < 2) continue;  // every record counts as rewritten
                EXPECT_EQ(rewrites.runs[i], expected_runs(old[i], now[i], element_size(i)))
                    << "array " << i << ", step " << step;
                for (const ElementRun& run : rewrites.runs[i]) rewritten += run.count * element_size(i);
                total += now[i].size();
            }
            EXPECT_EQ(arrays.with_tangents, tangents);
            expect_same_source(arrays.source_built_from, whole.source_built_from, step);
            expect_same_source(arrays.eval_built_from, whole.eval_built_from, step);
            small_rewrites += step > 0 && !tangents && rewritten * 4 < total;
        }
        if (p.levels == 0 && !p.mirrored) {
            EXPECT_GT(small_rewrites, 30)
                << "most edits rewrite a small part of the arrays (a mirrored copy shifts its second half)";
        }
    }
}

// What a refresh after moves leaves behind is an earlier state like any
// other: updates and refreshes may follow each other in any order.
TEST(RenderArrayUpdate, FollowsARefreshAfterVertexMoves) {
    Mesh source = decorated_grid();
    source.compute_corner_normals();
    Mesh evaluated = one_level_preview(source);
    EditMeshRenderArrays arrays;
    RenderArrayWork work;
    RenderArrayRewrites rewrites;
    update_render_arrays(source, evaluated, false, arrays, work, rewrites);
    source.vdata.positions[20].z += 0.5f;
    evaluated.vdata.positions[90].z -= 0.5f;
    RenderArrayChanges changes;
    ASSERT_TRUE(refresh_moved_positions(source, evaluated, false, arrays, changes));
    ASSERT_TRUE(source.split_face(0, 0, 16));
    const EditMeshRenderArrays before = arrays;
    update_render_arrays(source, evaluated, false, arrays, work, rewrites);
    expect_exact_update(before, arrays, rewrites, source, evaluated);
    EXPECT_TRUE(rewrites.runs[1].empty()) << "the evaluated mesh did not change since the refresh";
}

// Joins the two faces on either side of edge e of `mesh` into one, leaving
// the edge without faces and every count as it was.
void join_faces_across(Mesh& mesh, EdgeId e) {
    std::vector<editmesh::HalfEdge>& h = mesh.topology.hcon;
    const HalfEdgeId a = 2 * e, b = a + 1;
    const FaceId kept = h[a].face;
    for (HalfEdgeId x = h[b].next; x != b; x = h[x].next) h[x].face = kept;
    const HalfEdgeId a_prev = h[a].prev, a_next = h[a].next, b_prev = h[b].prev, b_next = h[b].next;
    h[a_prev].next = b_next;
    h[b_next].prev = a_prev;
    h[b_prev].next = a_next;
    h[a_next].prev = b_prev;
    h[a] = {editmesh::kNone, h[a].vertex, b, b};
    h[b] = {editmesh::kNone, h[b].vertex, a, a};
    mesh.topology.fcon[kept] = a_next;
    mesh.note_change();
}

// The preview's triangles in face slots are compared and written in place.
// When a later face turns out too large for its slot (six corners), or no
// face is drawn, the list falls back to face order: what the pass wrote
// before must go back first, or the rewrites would miss entries that the
// face-order list writes alike (here the turned diagonal of the first
// sub-face, which both orders put first).
TEST(RenderArrayUpdate, FaceSlotsThatNoLongerFitFallBackWithExactRewrites) {
    Mesh source = decorated_grid();
    source.compute_corner_normals();
    EditMeshRenderArrays arrays;
    RenderArrayWork work;
    RenderArrayRewrites rewrites;
    // A preview whose first sub-face has turned its diagonal since the
    // arrays were built from `preview`.
    const auto turned_preview = [&] {
        Mesh preview = one_level_preview(source);
        update_render_arrays(source, preview, false, arrays, work, rewrites);
        EXPECT_TRUE(arrays.eval_built_from.face_slots);
        const std::vector<VertexId> corners = test_support::face_vertices(preview, 0);
        EXPECT_EQ(corners.size(), 4u);
        base::Vec3& moved = preview.vdata.positions[corners[0]];
        const base::Vec3 opposite = preview.vdata.positions[corners[2]];
        // Triangles starting at the handle took the diagonal from it.
        const bool from_moved = arrays.eval_triangles[0] == arrays.eval_slots.slot(preview.topology.fcon[0]);
        const float along = from_moved ? 4.0f : 0.05f;
        moved = {opposite.x + along * (moved.x - opposite.x), opposite.y + along * (moved.y - opposite.y), moved.z};
        preview.note_change();
        return preview;
    };
    {
        SCOPED_TRACE("a face too large for its slot");
        Mesh preview = turned_preview();
        // The inner edge of the last corner parts the last cage face's
        // last two sub-faces.
        join_faces_across(preview, 2 * source.edge_count() + preview.face_count() - 1);
        const EditMeshRenderArrays before = arrays;
        update_render_arrays(source, preview, false, arrays, work, rewrites);
        EXPECT_FALSE(arrays.eval_built_from.face_slots);
        expect_exact_update(before, arrays, rewrites, source, preview);
    }
    {
        SCOPED_TRACE("every face hidden");
        Mesh preview = turned_preview();
        for (std::uint8_t& flags : preview.fdata.flags) flags |= editmesh::kFaceHidden;
        preview.note_change();
        const EditMeshRenderArrays before = arrays;
        update_render_arrays(source, preview, false, arrays, work, rewrites);
        EXPECT_TRUE(arrays.eval_triangles.empty());
        expect_exact_update(before, arrays, rewrites, source, preview);
    }
}

// After a cage edit under a one-level preview the sync compares the cage
// with the copy it kept and makes only the slots around what differs; each
// case aims at a way that comparison could miss a slot. Every step must
// still equal a whole build and name exactly what changed.
// Cuts quad f along the diagonal from its first corner.
void cut(Mesh& mesh, FaceId f) {
    const std::vector<VertexId> corners = test_support::face_vertices(mesh, f);
    ASSERT_EQ(corners.size(), 4u);
    ASSERT_TRUE(mesh.split_face(f, corners[0], corners[2]));
}

// Joins the two quads on either side of the edge from vertex a to vertex
// b into a hexagon, whose four triangles outgrow a face slot; the mesh is
// compacted.
void join(Mesh& mesh, VertexId a, VertexId b) {
    editmesh::RemovalSet set = test_support::set_for(mesh);
    ASSERT_TRUE(mesh.dissolve_edge(set, test_support::edge(mesh, a, b), false).has_value());
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
}

// Cuts the mesh's hexagon into two quads.
void split_hexagon(Mesh& mesh) {
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        const std::vector<VertexId> corners = test_support::face_vertices(mesh, f);
        if (corners.size() != 6) continue;
        ASSERT_TRUE(mesh.split_face(f, corners[0], corners[3]));
        return;
    }
    FAIL() << "no hexagon";
}

// Collapses edge e into its target; the mesh is compacted.
void collapse(Mesh& mesh, EdgeId e) {
    const editmesh::VertexPair pair{mesh.topology.hcon[2 * e + 1].vertex, mesh.topology.hcon[2 * e].vertex};
    ASSERT_TRUE(mesh.merge_vertex_pairs(std::span(&pair, 1), true));
}

TEST(RenderArrayUpdate, EditsAroundWhichOnlyTheNeighbourhoodIsMadeAgain) {
    using Edit = void (*)(Mesh&);
    struct Case {
        const char* name;
        bool mirrored;
        std::vector<Edit> steps;
        // A drag refreshed after each update: the arrays then hold moves
        // that the next comparison with the kept cage cannot see.
        bool drag_between = false;
        std::uint32_t levels = 1;  // 0: the preview is a copy of the cage
    };
    const Case cases[] = {
        {"a cut of the last face, next to the ends of the slot regions",
         false,
         {[](Mesh& m) { cut(m, m.face_count() - 1); }, [](Mesh& m) { cut(m, m.face_count() - 3); }}},
        {"a collapse near the start, which compacts far elements into its ids",
         false,
         {[](Mesh& m) { collapse(m, 3); }, [](Mesh& m) { collapse(m, 40); }}},
        {"a seam, a selection and a UV corner far away, with a cut", false, {[](Mesh& m) {
             cut(m, 60);
             m.edata.flags[test_support::edge(m, 150, 151)] ^= editmesh::kEdgeSeam;
             m.fdata.flags[5] ^= editmesh::kFaceSelected;
             m.vdata.flags[140] ^= editmesh::kVertexSelected;
             m.hdata.flags[m.topology.fcon[100]] ^= editmesh::kCornerSelected;
             m.hdata.uvs[m.topology.fcon[110]].x += 0.25f;
         }}},
        {"a hidden face and a cut beside it",
         false,
         {[](Mesh& m) {
              m.fdata.flags[71] ^= editmesh::kFaceHidden;
              cut(m, 72);
          },
          [](Mesh& m) { m.fdata.flags[30] &= static_cast<std::uint8_t>(~editmesh::kFaceHidden); }}},
        {"a move two rings from a cut, which turns normals and diagonals there", false, {[](Mesh& m) {
             cut(m, 40);
             m.vdata.positions[test_support::face_vertices(m, 40 + 2 * 14)[2]].z += 0.9f;
         }}},
        {"cuts after drags that the refresh brought in",
         false,
         {[](Mesh& m) { cut(m, 90); }, [](Mesh& m) { cut(m, 91); }},
         true},
        {"a collapse, a hidden face and a cut of the last face under a copy",
         false,
         {[](Mesh& m) { collapse(m, 3); },
          [](Mesh& m) {
              m.fdata.flags[71] ^= editmesh::kFaceHidden;
              cut(m, m.face_count() - 1);
          }},
         true,
         0},
        {"a hexagon, which keeps the cage's triangles in face order, cut into quads, and a cut after, under a copy",
         false,
         {[](Mesh& m) { join(m, 50, 65); }, [](Mesh& m) { split_hexagon(m); }, [](Mesh& m) { cut(m, 20); }},
         false,
         0},
        {"a cut and a collapse on the symmetry plane, mirrored",
         true,
         {[](Mesh& m) { cut(m, 14); }, [](Mesh& m) { collapse(m, test_support::edge(m, 30, 45)); }}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editmesh::PreviewBuildSettings settings;
        settings.subdivide = c.levels > 0;
        settings.levels = c.levels;
        settings.symmetry.axis_enabled[0] = c.mirrored;
        Mesh source = decorated_grid();
        Mesh preview;
        EditMeshRenderArrays arrays;
        RenderArrayWork work;
        RenderArrayRewrites rewrites;
        const auto sync = [&] {
            source.note_change();
            source.vdata.uv_vertices = source.build_uv_vertices();
            source.compute_corner_normals();
            ASSERT_TRUE(editmesh::SubdivisionCache::build_preview(source, settings, preview, nullptr));
            preview.compute_corner_normals();
            const EditMeshRenderArrays before = arrays;
            update_render_arrays(source, preview, false, arrays, work, rewrites);
            expect_exact_update(before, arrays, rewrites, source, preview);
        };
        // Moves a vertex of face 90 as a drag does: the preview is placed
        // again with the same topology and revisions, and the refresh
        // follows.
        const auto drag = [&] {
            source.vdata.positions[test_support::face_vertices(source, 90)[1]].z += 0.4f;
            Mesh placed;
            ASSERT_TRUE(editmesh::SubdivisionCache::build_preview(source, settings, placed, nullptr));
            preview.vdata.positions = placed.vdata.positions;
            RenderArrayChanges changes;
            ASSERT_TRUE(refresh_moved_positions(source, preview, false, arrays, changes));
        };
        sync();
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            SCOPED_TRACE(step);
            if (c.drag_between) drag();
            c.steps[step](source);
            sync();
            if (!c.mirrored) {
                EXPECT_EQ(arrays.eval_built_from.face_slots, c.levels == 1);
                std::size_t records = 0;
                for (const ElementRun& run : rewrites.runs[1]) records += run.count;
                EXPECT_LT(records * 8, arrays.eval_vertices.size()) << "the preview's records changed around the edits";
            }
            // A face whose triangle count changed moves no other face's.
            std::size_t entries = 0;
            for (const ElementRun& run : rewrites.runs[2]) entries += run.count;
            EXPECT_LT(entries * 8, arrays.source_triangles.size()) << "the cage's triangles changed around the edits";
        }
    }
}

// Both revisions renewed while the preview changed beyond what the cage
// edit explains (snapped onto another target, or built under another
// scheme in the same update as a cut): nothing in the cage vouches for
// the preview, which is made whole.
TEST(RenderArrayUpdate, APreviewThatMovedWithoutTheCageIsMadeWhole) {
    for (const bool subdivided : {false, true}) {
        for (const bool with_cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << "subdivided " << subdivided << ", with a cut " << with_cut);
            Mesh source = decorated_grid();
            source.compute_corner_normals();
            Mesh preview = subdivided ? one_level_preview(source) : source.clone();
            EditMeshRenderArrays arrays;
            RenderArrayWork work;
            RenderArrayRewrites rewrites;
            update_render_arrays(source, preview, false, arrays, work, rewrites);
            source.note_change();
            if (with_cut) {
                cut(source, 60);
                source.compute_corner_normals();
                preview = subdivided ? one_level_preview(source) : source.clone();
            }
            for (base::Vec3& p : preview.vdata.positions) p.z += 0.25f;
            preview.note_change();
            const EditMeshRenderArrays before = arrays;
            update_render_arrays(source, preview, false, arrays, work, rewrites);
            expect_exact_update(before, arrays, rewrites, source, preview);
        }
    }
}

// Cuts that carry the cage across the granules the slot regions start on
// (1,024 edges, 512 faces): the layout moves and the update falls back to
// a whole one, which must still name exactly what changed.
TEST(RenderArrayUpdate, CutsThatMoveTheSlotRegionsStarts) {
    editmesh::PreviewBuildSettings settings;
    settings.subdivide = true;
    settings.levels = 1;
    Mesh source = test_support::grid(22, 22);  // 1,012 edges, 484 faces
    Mesh preview;
    EditMeshRenderArrays arrays;
    RenderArrayWork work;
    RenderArrayRewrites rewrites;
    std::uint32_t inner_start = 0, extra_start = 0, moves = 0;
    for (FaceId f = 0; f < 32; ++f) {
        SCOPED_TRACE(f);
        if (f > 0) cut(source, 15 * f);
        source.note_change();
        source.compute_corner_normals();
        ASSERT_TRUE(editmesh::SubdivisionCache::build_preview(source, settings, preview, nullptr));
        preview.compute_corner_normals();
        const EditMeshRenderArrays before = arrays;
        update_render_arrays(source, preview, false, arrays, work, rewrites);
        expect_exact_update(before, arrays, rewrites, source, preview);
        const CornerSlots& slots = arrays.eval_slots;
        moves += f > 0 && (slots.inner_start() != inner_start || slots.extra_start() != extra_start);
        inner_start = slots.inner_start();
        extra_start = slots.extra_start();
    }
    EXPECT_EQ(moves, 2u) << "the inner edges' start moved once, the further corners' once";
}

}  // namespace render_array_update_test
}  // namespace tv::render
