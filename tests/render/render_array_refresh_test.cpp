// Refreshing the edit-mesh render arrays after vertex moves: every refresh
// must leave the arrays equal to a whole build, and name exactly the
// elements it changed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "render/editmesh_arrays.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace render_array_refresh_test {

using editmesh::Mesh;
using editmesh::VertexId;

// A strip of `count` pentagons (a house shape each: two walls and a roof
// point), so that faces beyond quads go through the polygon triangulation.
Mesh pentagon_strip(std::uint32_t count) {
    // Vertices are numbered so that the face indices follow from i: column i has its foot at 2i
    // and its top at 2i + 1, and the roof points come after all columns. The walls need count + 1
    // columns because neighbouring pentagons share one.
    Mesh mesh;
    for (std::uint32_t i = 0; i <= count; ++i) {
        mesh.add_vertex({float(i), 0.0f, 0.0f});
        mesh.add_vertex({float(i), 1.0f, 0.0f});
    }
    for (std::uint32_t i = 0; i < count; ++i) mesh.add_vertex({float(i) + 0.5f, 1.5f, 0.0f});
    // With count 12 the columns take vertices 0 to 25 and the roofs start at 26, so the first face
    // is {0, 2, 3, 26, 1}: along the floor, up the right wall, over the roof point and back to the
    // left wall's top.
    const VertexId roofs = 2 * (count + 1);
    for (std::uint32_t i = 0; i < count; ++i)
        test_support::must_add(mesh, {2 * i, 2 * i + 2, 2 * i + 3, roofs + i, 2 * i + 1});
    return mesh;
}

// A grid with a seam, a hidden face, a selected vertex and normals.
Mesh decorated_grid() {
    Mesh mesh = test_support::grid(9, 7);
    mesh.edata.flags[test_support::edge(mesh, 12, 13)] |= editmesh::kEdgeSeam;
    mesh.fdata.flags[20] |= editmesh::kFaceHidden;
    mesh.vdata.flags[31] |= editmesh::kVertexSelected;
    // The flags were written straight into the mesh's data, so the revision is renewed by hand
    // before any arrays are built from it.
    mesh.note_change();
    mesh.compute_corner_normals();
    return mesh;
}

// The indices, in ascending order, of elements whose bytes differ. Comparing bytes is stricter
// than comparing floats: 0.0 and -0.0 count as different. Only the common length is looked at, so
// a change of size has to be caught by another check.
template <class T>
std::vector<std::uint32_t> differing_elements(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<std::uint32_t> elements;
    for (std::uint32_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) elements.push_back(i);
    return elements;
}

// The sizes are compared first, which keeps memcmp within both vectors.
template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    // An empty vector's data() may be null, which memcmp must not get.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Builds fresh arrays from the meshes as they stand now and compares every vertex record and index
// list with them. The build has tangents off, so the refreshed arrays must have been made with
// tangents off too.
void expect_equal_to_whole_build(const EditMeshRenderArrays& refreshed, const Mesh& source, const Mesh& evaluated,
                                 int step) {
    EditMeshRenderArrays whole;
    build_render_arrays(source, evaluated, false, whole);
    const auto lists = [](const EditMeshRenderArrays& a) {
        // Pointers into the argument, in one fixed order for both sides, so that entry i names the
        // same list in each. The number in a failure message counts from here: 0 is
        // source_triangles, 10 is uv_boundary.
        return std::vector<const std::vector<std::uint32_t>*>{
            &a.source_triangles, &a.eval_triangles,   &a.source_wires,     &a.eval_wires,
            &a.seam_wires,       &a.sharp_wires,      &a.cage_wires,       &a.vertex_selection,
            &a.edge_selection,   &a.uv_vertex_selection, &a.uv_boundary};
    };
    EXPECT_TRUE(same_bytes(refreshed.source_vertices, whole.source_vertices)) << "step " << step;
    EXPECT_TRUE(same_bytes(refreshed.eval_vertices, whole.eval_vertices)) << "step " << step;
    const auto mine = lists(refreshed);
    const auto theirs = lists(whole);
    for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(*mine[i], *theirs[i]) << "list " << i << ", step " << step;
}

// Writes positions without note_change(), so the revision stays and the refresh can treat the edit
// as moves alone. The mesh must have a vertex, since vertex_count() - 1 would wrap around at zero.
// The same vertex may be drawn twice in a call.
void move_some(Mesh& mesh, std::mt19937& random) {
    std::uniform_int_distribution<VertexId> vertex(0, mesh.vertex_count() - 1);
    std::uniform_int_distribution<int> how_many(1, 3);
    // Mostly small moves; now and then one large enough to flip a quad's
    // shorter diagonal or fold a pentagon.
    std::uniform_real_distribution<float> offset(-0.2f, 0.2f);
    std::bernoulli_distribution large(0.3);
    for (int i = how_many(random); i > 0; --i) {
        // Drawn for each vertex, not once per call. A large move reaches up to 0.2 * 6 = 1.2 along
        // an axis, more than the width of a pentagon in the strip.
        const float scale = large(random) ? 6.0f : 1.0f;
        editmesh::Vec3& p = mesh.vdata.positions[vertex(random)];
        p = p + editmesh::Vec3{offset(random), offset(random), offset(random)} * scale;
    }
}

TEST(RenderArrayRefresh, RandomMovesAndNormalPassesMatchAWholeBuild) {
    for (const bool pentagons : {false, true}) {
        // Made anew for each variant, because the steps below leave their moves in both meshes.
        Mesh source = decorated_grid();
        // The torus has more half-edges than one block of the parallel passes.
        Mesh evaluated = pentagons ? pentagon_strip(12) : test_support::torus(64, 40);
        evaluated.compute_corner_normals();
        EditMeshRenderArrays arrays;
        build_render_arrays(source, evaluated, false, arrays);
        // Fixed seeds, so a failing step number leads to the same moves on the next run with the
        // same library.
        std::mt19937 random(pentagons ? 7u : 11u);
        std::uniform_int_distribution<int> action(0, 4);
        int refreshed = 0;
        for (int step = 0; step < 200; ++step) {
            // Normals are left behind by the moves of cases 0, 1 and 4 and catch up only when a
            // normal pass runs, so the refresh meets moved positions both with old normals and
            // with new ones.
            switch (action(random)) {
                case 0: move_some(source, random); break;
                case 1: move_some(evaluated, random); break;
                case 2: source.compute_corner_normals(); break;
                case 3:  // an update pass that is not deferred
                    move_some(source, random);
                    source.compute_corner_normals();
                    evaluated.compute_corner_normals();
                    break;
                default: move_some(source, random); move_some(evaluated, random); break;
            }
            // Copied before the refresh: it shows afterwards which elements really changed, or
            // that a refusal changed nothing.
            const EditMeshRenderArrays before = arrays;
            RenderArrayChanges changes;
            if (!refresh_moved_positions(source, evaluated, false, arrays, changes)) {
                EXPECT_TRUE(same_bytes(arrays.source_vertices, before.source_vertices)) << "refused, step " << step;
                EXPECT_EQ(arrays.source_triangles, before.source_triangles) << "refused, step " << step;
                // A refusal is allowed, for instance when nothing changed. The whole build brings
                // the arrays level with the meshes again, so that the next step starts from a
                // matching state.
                build_render_arrays(source, evaluated, false, arrays);
                continue;
            }
            ++refreshed;
            expect_equal_to_whole_build(arrays, source, evaluated, step);
            // The lists must match exactly, in ascending order: an element that was rewritten with
            // the bytes it already had may not be named.
            EXPECT_EQ(changes.source_vertices, differing_elements(before.source_vertices, arrays.source_vertices));
            EXPECT_EQ(changes.eval_vertices, differing_elements(before.eval_vertices, arrays.eval_vertices));
            EXPECT_EQ(changes.source_triangles, differing_elements(before.source_triangles, arrays.source_triangles));
            EXPECT_EQ(changes.eval_triangles, differing_elements(before.eval_triangles, arrays.eval_triangles));
        }
        // Without this floor the test would also pass if the refresh refused every step, since
        // each refusal falls back to the whole build.
        EXPECT_GT(refreshed, 150) << "most steps move vertices and take the refresh";
    }
}

TEST(RenderArrayRefresh, RefusesWhatOnlyAWholeBuildCanDo) {
    struct Case {
        const char* name;
        void (*change)(Mesh&);
        // Given to both the build and the refresh, so the refusal comes from tangents being shown
        // and not from a setting that differs between the two.
        bool with_tangents;
    };
    const Case cases[] = {
        {"nothing changed", [](Mesh&) {}, false},
        {"a seam with the revision renewed",
         [](Mesh& m) {
             // The move alone would be something to refresh; it is the renewed revision that has
             // to turn the refresh away.
             m.vdata.positions[3].z += 1.0f;
             m.edata.flags[test_support::edge(m, 3, 4)] |= editmesh::kEdgeSeam;
             m.note_change();
         },
         false},
        {"a move while tangents show", [](Mesh& m) { m.vdata.positions[3].z += 1.0f; }, true},
        {"a move of a vertex that rotation does not reach whole",
         [](Mesh& m) {
             m.vdata.positions[3].z += 1.0f;
             // Vertex 3's handle now points at a half-edge that leaves
             // another vertex: its rotation misses its corners.
             m.topology.vcon[3] = test_support::halfedge(m, 0, 1);
         },
         false},
    };
    for (const Case& c : cases) {
        Mesh source = decorated_grid();
        const Mesh evaluated;
        EditMeshRenderArrays arrays;
        build_render_arrays(source, evaluated, c.with_tangents, arrays);
        // Taken before the change, which touches only the mesh: a refused refresh must leave the
        // arrays as the build made them.
        const EditMeshRenderArrays before = arrays;
        c.change(source);
        RenderArrayChanges changes;
        EXPECT_FALSE(refresh_moved_positions(source, evaluated, c.with_tangents, arrays, changes)) << c.name;
        EXPECT_TRUE(same_bytes(arrays.source_vertices, before.source_vertices)) << c.name;
    }
}

// What the document's corner-normal pass leaves: the normals and the
// entering counts of the mesh's revision.
KnownEnteringCounts normal_pass_counts(Mesh& mesh, std::vector<std::uint32_t>& counts) {
    // The result views the caller's vector instead of owning the counts, so `counts` must outlive
    // it and stay unresized.
    std::vector<editmesh::Vec3> face_normals;
    mesh.compute_corner_normals(face_normals, &counts);
    return {mesh.revision(), counts};
}

void expect_same_arrays(const EditMeshRenderArrays& a, const EditMeshRenderArrays& b, const RenderArrayChanges& ca,
                        const RenderArrayChanges& cb, int step) {
    EXPECT_TRUE(same_bytes(a.source_vertices, b.source_vertices)) << "step " << step;
    EXPECT_TRUE(same_bytes(a.eval_vertices, b.eval_vertices)) << "step " << step;
    EXPECT_EQ(a.source_triangles, b.source_triangles) << "step " << step;
    EXPECT_EQ(a.eval_triangles, b.eval_triangles) << "step " << step;
    EXPECT_EQ(ca.source_vertices, cb.source_vertices) << "step " << step;
    EXPECT_EQ(ca.eval_vertices, cb.eval_vertices) << "step " << step;
    EXPECT_EQ(ca.source_triangles, cb.source_triangles) << "step " << step;
    EXPECT_EQ(ca.eval_triangles, cb.eval_triangles) << "step " << step;
}

TEST(RenderArrayRefresh, KnownEnteringCountsGiveWhatCountingGives) {
    Mesh source = decorated_grid();
    Mesh evaluated = test_support::torus(64, 40);
    std::vector<std::uint32_t> source_counts, eval_counts;
    // Taken once for all the steps below. The counts depend on how faces meet at the vertices,
    // which moves don't alter, and the revision they are filed under stays the same as well.
    const KnownMeshCounts known{normal_pass_counts(source, source_counts), normal_pass_counts(evaluated, eval_counts)};
    EditMeshRenderArrays counted;
    build_render_arrays(source, evaluated, false, counted);
    // Both sides start from the same arrays, so whatever differs later comes from the counts being
    // handed over or not.
    EditMeshRenderArrays handed = counted;
    std::mt19937 random(5u);
    for (int step = 0; step < 20; ++step) {
        move_some(source, random);
        move_some(evaluated, random);
        RenderArrayChanges counted_changes, handed_changes;
        ASSERT_TRUE(refresh_moved_positions(source, evaluated, false, counted, counted_changes)) << "step " << step;
        ASSERT_TRUE(refresh_moved_positions(source, evaluated, false, handed, handed_changes, known)) << "step " << step;
        expect_same_arrays(handed, counted, handed_changes, counted_changes, step);
        expect_equal_to_whole_build(handed, source, evaluated, step);
    }
    // The handed counts were taken: the refresh counted nothing itself.
    EXPECT_TRUE(handed.source_built_from.vertex_corner_counts.empty());
    EXPECT_TRUE(handed.eval_built_from.vertex_corner_counts.empty());
    // The side without known counts had to count for itself, and must arrive at what the normal
    // pass counted.
    EXPECT_EQ(counted.eval_built_from.vertex_corner_counts, eval_counts);
}

// Counts made before a face cut that gave vertices 33 and 44 another edge.
TEST(RenderArrayRefresh, CountsOfAnotherRevisionOrSizeAreNotTaken) {
    Mesh source = decorated_grid();
    std::vector<std::uint32_t> before_cut;
    const KnownEnteringCounts stale = normal_pass_counts(source, before_cut);
    ASSERT_TRUE(source.split_face(30, 33, 44).has_value());
    source.compute_corner_normals();
    // If the cut kept the revision, the first case below would no longer be about counts of
    // another revision.
    ASSERT_NE(source.revision(), stale.revision);
    struct Case {
        const char* name;
        KnownEnteringCounts known;
        bool refreshes;
    };
    // The right revision with the wrong length, so only the size can give these counts away.
    const std::span<const std::uint32_t> short_counts = std::span(before_cut).first(before_cut.size() - 1);
    const Case cases[] = {
        {"counts of the revision before the cut", stale, true},
        {"counts one vertex short", {source.revision(), short_counts}, true},
        // The control: the same stale counts under the mesh's revision are
        // taken, and the rotation check refuses them instead of drawing
        // with them.
        {"stale counts under the mesh's revision", {source.revision(), before_cut}, false},
    };
    const Mesh evaluated;
    for (const Case& c : cases) {
        EditMeshRenderArrays arrays;
        build_render_arrays(source, evaluated, false, arrays);
        // Vertex 33 is moved because the cut gave it one more corner than the old counts say; the
        // refresh has to go round this very vertex. The moves add up over the cases, but each case
        // builds its arrays first and so sees a single move of 0.25.
        source.vdata.positions[33].z += 0.25f;
        const EditMeshRenderArrays before = arrays;
        RenderArrayChanges changes;
        // The evaluated mesh is empty, so no counts are handed over for it.
        EXPECT_EQ(refresh_moved_positions(source, evaluated, false, arrays, changes, {c.known, {}}), c.refreshes)
            << c.name;
        if (c.refreshes) {
            expect_equal_to_whole_build(arrays, source, evaluated, 0);
        } else {
            // The refusal must come before anything is written, or half-refreshed arrays would be
            // left behind.
            EXPECT_TRUE(same_bytes(arrays.source_vertices, before.source_vertices)) << c.name;
            EXPECT_EQ(arrays.source_triangles, before.source_triangles) << c.name;
        }
    }
}

}  // namespace render_array_refresh_test
}  // namespace tv::render
