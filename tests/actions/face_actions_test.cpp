/*
 * Face, vertex and UV actions are sent as messages to small generated meshes, and the outcome is
 * compared with values worked out by hand. Tables hold a setup, a message and the expected result,
 * and each row starts with a new object at index 0. A successful edit is undone and redone before
 * its result is checked, so the history is tested along with the geometry. Edits with nothing to
 * do, without undo, or failing half-way must leave the mesh unchanged and record no step.
 */
#include <functional>
#include <string>

#include "mesh_edit_fixture.h"
#include "support/target_shapes.h"

namespace tv::actions::test {
namespace {

using editmesh::Mesh;
using editmesh::Vec2;
using editmesh::Vec3;

// The helpers are public because the row lambdas call them through a FaceActionsTest reference.
// The UV helpers rely on the derived UV vertices, which must be up to date for the current mesh;
// vertex numbers are mesh vertices, translated by uv_vertex_of.
class FaceActionsTest : public MeshEditFixture {
public:
    // Every corner's UV is its vertex's (x, y) / 2.
    void uvs_from_positions() {
        Mesh& m = mesh();
        // UVs belong to half-edges, not to vertices, so every half-edge gets a value from the
        // vertex it names.
        for (editmesh::HalfEdgeId h = 0; h < m.halfedge_count(); ++h) {
            const Vec3 p = m.vdata.positions[m.topology.hcon[h].vertex];
            m.hdata.uvs[h] = {p.x * 0.5f, p.y * 0.5f};
        }
    }
    // The first UV vertex of mesh vertex v.
    editmesh::UvVertexId uv_vertex_of(editmesh::VertexId v) { return mesh().vdata.uv_vertices.vertex_ranges[v].first; }
    // Sets the flag on one corner only, the first of the UV vertex.
    void select_uv_vertex(editmesh::VertexId v) {
        mesh().hdata.flags[mesh().vdata.uv_vertices.uv_vertices[uv_vertex_of(v)].first_corner] |= 1u;
    }
    // Writes all corners of the UV vertex. Moving just one would pull it apart from the others,
    // while uv_of reads the first corner alone.
    void set_uv(editmesh::VertexId v, Vec2 uv) {
        internal::for_each_uv_corner(mesh(), uv_vertex_of(v),
                                     [&](editmesh::HalfEdgeId h) { mesh().hdata.uvs[h] = uv; });
    }
    Vec2 uv_of(editmesh::VertexId v) {
        return mesh().hdata.uvs[mesh().vdata.uv_vertices.uv_vertices[uv_vertex_of(v)].first_corner];
    }
};

// Counts the edges that carry the mark, whatever other flags they have.
std::uint32_t ring_marked_edges(const Mesh& mesh) {
    std::uint32_t n = 0;
    for (const auto flags : mesh.edata.flags) n += (flags & editmesh::kEdgeRingMark) != 0;
    return n;
}

// Also true for a mesh without faces, so the callers check the face count as well.
bool all_quads(const Mesh& mesh) {
    for (editmesh::FaceId f = 0; f < mesh.face_count(); ++f) {
        if (test_support::face_vertices(mesh, f).size() != 4) return false;
    }
    return true;
}

//   3 --- 4 --- 5
//   |  0  |  1  |      grid(2, 1)
//   0 --- 1 --- 2
TEST_F(FaceActionsTest, EachActionIsOneStepThatUndoAndRedoRestoreExactly) {
    // The setup runs when the object is already in the model, and check runs after undo and redo.
    struct Row {
        const char* name;
        std::function<Mesh()> build;
        std::function<void(FaceActionsTest&)> setup;
        DocumentMessage message;
        const char* step;
        std::function<void(FaceActionsTest&)> check;
    };
    const auto grid_1 = [] { return test_support::grid(1, 1); };
    const auto grid_2x1 = [] { return test_support::grid(2, 1); };
    const auto grid_2x2 = [] { return test_support::grid(2, 2); };
    const Row rows[] = {
        {"delete one face and what only it used", grid_2x1, [](auto& t) { t.select_faces({0}); }, DeleteFaces{{0}},
         "Delete Faces",
         [](auto& t) {
             // Of 6 vertices and 7 edges, face 0 alone uses vertices 0 and 3 and three edges. The
             // shared edge 1-4 stays, because face 1 still needs it.
             EXPECT_EQ(t.mesh().face_count(), 1u);
             EXPECT_EQ(t.mesh().vertex_count(), 4u);
             EXPECT_EQ(t.mesh().edge_count(), 4u);
         }},
        {"delete two adjacent faces with their shared edge", grid_2x1,
         [](auto& t) {
             t.select_faces({0, 1});
         },
         DeleteFaces{{0}}, "Delete Faces",
         [](auto& t) {
             EXPECT_EQ(t.mesh().face_count(), 0u);
             EXPECT_EQ(t.mesh().edge_count(), 0u);
             EXPECT_EQ(t.mesh().vertex_count(), 0u);
         }},
        {"poke a quad around one new vertex", grid_1, [](auto& t) { t.select_faces({0}); }, PokeFaces{{0}},
         "Poke Faces",
         [](auto& t) {
             // One triangle per side of the quad. The new vertex comes after the four old ones, at
             // index 4, in the middle of the unit square.
             EXPECT_EQ(t.mesh().face_count(), 4u);
             ASSERT_EQ(t.mesh().vertex_count(), 5u);
             EXPECT_EQ(t.mesh().vdata.positions[4], (Vec3{0.5f, 0.5f, 0.0f}));
         }},
        {"triangulate a square from its first to its third corner", grid_1, [](auto& t) { t.select_faces({0}); },
         TriangulateFaces{{0}}, "Triangulate Faces",
         [](auto& t) {
             EXPECT_EQ(t.mesh().face_count(), 2u);
             // In grid(1, 1) vertex 3 lies diagonally across from vertex 0, so this edge tells the
             // expected diagonal from the other one, 1-2.
             EXPECT_TRUE(t.mesh().topology.find_edge(0, 3).has_value());
         }},
        {"subdivide a quad into four, keeping the ring mark where it was", grid_1,
         [](auto& t) {
             t.select_faces({0});
             // Edge 0 is split in two by the subdivision. Only one half may keep the mark, and it
             // is the one that keeps id 0.
             t.mesh().edata.flags[0] |= editmesh::kEdgeRingMark;
         },
         SubdivideFaces{{0}}, "Subdivide Faces",
         [](auto& t) {
             EXPECT_EQ(t.mesh().face_count(), 4u);
             EXPECT_EQ(t.mesh().vertex_count(), 9u);
             EXPECT_TRUE(all_quads(t.mesh()));
             EXPECT_EQ(ring_marked_edges(t.mesh()), 1u);
             EXPECT_NE(t.mesh().edata.flags[0] & editmesh::kEdgeRingMark, 0);
             test_support::expect_valid(t.mesh());
         }},
        {"subdivide two quads, splitting their shared edge once", grid_2x1,
         [](auto& t) {
             t.select_faces({0, 1});
         },
         SubdivideFaces{{0}}, "Subdivide Faces",
         [](auto& t) {
             EXPECT_EQ(t.mesh().face_count(), 8u);
             // Old vertices, one midpoint per edge and one centre per face: 6 + 7 + 2 = 15.
             // Splitting the shared edge once for each face would give 16.
             EXPECT_EQ(t.mesh().vertex_count(), 6u + 7u + 2u);
             EXPECT_TRUE(all_quads(t.mesh()));
             test_support::expect_valid(t.mesh());
         }},
        {"delete a vertex with the faces around it", grid_2x1, [](auto& t) { t.select_vertices({0}); },
         DeleteVertices{{0}}, "Delete Vertices", [](auto& t) { EXPECT_EQ(t.mesh().face_count(), 1u); }},
        {"relax an inner vertex half-way to its neighbours", grid_2x2,
         [](auto& t) {
             // The neighbours 1, 3, 5 and 7 average to (1, 1, 0). Half-way there from (1.5, 1.25,
             // 0.5) is (1.25, 1.125, 0.25).
             t.mesh().vdata.positions[4] = {1.5f, 1.25f, 0.5f};
             t.select_vertices({4});
         },
         RelaxVertices{{0}}, "Relax Vertices",
         [](auto& t) {
             EXPECT_EQ(t.mesh().vdata.positions[4], (Vec3{1.25f, 1.125f, 0.25f}));
         }},
        {"snap a vertex onto the target", grid_1,
         [](auto& t) {
             t.state->model.objects[0].target = test_support::mesh_target({test_support::square_piece(1.0f, 4.0f)});
             t.state->update_object_meshes();
             t.select_vertices({0});
         },
         SnapVertices{{0}}, "Snap Vertices",
         [](auto& t) {
             // The selected vertex lands on the target at height 1, while vertex 1 is not selected
             // and stays at 0.
             EXPECT_EQ(t.mesh().vdata.positions[0].z, 1.0f);
             EXPECT_EQ(t.mesh().vdata.positions[1].z, 0.0f);
         }},
        {"relax a UV vertex half-way to its UV neighbours", grid_2x2,
         [](auto& t) {
             t.uvs_from_positions();
             // The UV neighbours average to (0.5, 0.5), so half-way from (0.75, 0.625) is (0.625,
             // 0.5625).
             t.set_uv(4, {0.75f, 0.625f});
             t.select_uv_vertex(4);
         },
         RelaxUvVertices{{0}}, "Relax UV Vertices",
         [](auto& t) {
             EXPECT_EQ(t.uv_of(4), (Vec2{0.625f, 0.5625f}));
             EXPECT_EQ(t.uv_of(0), (Vec2{0.0f, 0.0f}));
         }},
        {"snap a UV vertex to the pixel corners", grid_2x2,
         [](auto& t) {
             t.state->model.objects[0].snap_settings.uv2d_pixel = true;
             t.uvs_from_positions();
             // Slightly off the middle in both directions, so that rounding has something to move.
             t.set_uv(4, {0.50037f, 0.49971f});
             t.select_uv_vertex(4);
         },
         SnapUvVertices{{0}}, "Snap UV Vertices",
         [](auto& t) {
             const Vec2 pixel = t.state->model.objects[0].constraint_cache.uv_pixel_size;
             // The expected value divides by the pixel size, so the cache has to be filled before
             // it is used here.
             ASSERT_GT(pixel.x, 0.0f);
             // Each coordinate goes to the nearest whole multiple of the pixel size, with x and y
             // rounded apart.
             EXPECT_EQ(t.uv_of(4),
                       (Vec2{std::round(0.50037f / pixel.x) * pixel.x, std::round(0.49971f / pixel.y) * pixel.y}));
         }},
        {"collapse two UV vertices to their mean", grid_2x1,
         [](auto& t) {
             t.uvs_from_positions();
             t.select_uv_vertex(0);
             t.select_uv_vertex(2);
         },
         CollapseUvVertices{{0}}, "Collapse UV Vertices",
         [](auto& t) {
             // The UVs (0, 0) and (1, 0) meet at (0.5, 0). Vertex 1 is not selected and was at
             // that place already; vertex 3 shows that other UVs stay put.
             EXPECT_EQ(t.uv_of(0), (Vec2{0.5f, 0.0f}));
             EXPECT_EQ(t.uv_of(2), (Vec2{0.5f, 0.0f}));
             EXPECT_EQ(t.uv_of(1), (Vec2{0.5f, 0.0f}));
             EXPECT_EQ(t.uv_of(3), (Vec2{0.0f, 0.5f}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state->model.objects.clear();
        add_object(row.build());
        row.setup(*this);
        // The undo and redo that follow make check look at the mesh restored from the history
        // instead of the one just edited.
        expect_undoable(row.message, row.step);
        ASSERT_TRUE(undo());
        ASSERT_TRUE(redo());
        state->update_object_meshes();  // the UV vertices are derived, not stored
        row.check(*this);
    }
}

// Nothing to do: no step, no change, no report.
TEST_F(FaceActionsTest, ActionsThatChangeNothingRecordNothing) {
    // No expected text per row: the log must be empty for each of them.
    struct Row {
        const char* name;
        std::function<void(FaceActionsTest&)> setup;
        DocumentMessage message;
    };
    const auto none = [](auto&) {};
    // All rows share an open fan of triangles, so a selected face is already a triangle and gives
    // the triangulation nothing to split. Index 3 lies past the single object in the list.
    const Row rows[] = {
        {"delete faces, none selected", none, DeleteFaces{{0}}},
        {"poke faces, none selected", none, PokeFaces{{0}}},
        {"triangulate, none selected", none, TriangulateFaces{{0}}},
        {"triangulate a selected triangle", [](auto& t) { t.select_faces({0}); }, TriangulateFaces{{0}}},
        {"subdivide, none selected", none, SubdivideFaces{{0}}},
        {"delete vertices, none selected", none, DeleteVertices{{0}}},
        {"relax a boundary corner", [](auto& t) { t.select_vertices({1}); }, RelaxVertices{{0}}},
        {"relax in the unwrap stage moves nothing",
         [](auto& t) {
             t.state->viewports[t.state->active_viewport].stage = 0;
             // Moved far from its neighbours, so that a relax which did run would change the
             // position and the saved bytes.
             t.mesh().vdata.positions[0] = {5.0f, 5.0f, 5.0f};
             t.select_vertices({0});
         },
         RelaxVertices{{0}}},
        {"snap without target", [](auto& t) { t.select_vertices({0}); }, SnapVertices{{0}}},
        {"collapse one UV vertex", [](auto& t) { t.select_uv_vertex(0); }, CollapseUvVertices{{0}}},
        {"relax UV, none selected", none, RelaxUvVertices{{0}}},
        {"object out of range", [](auto& t) { t.select_faces({0}); }, DeleteFaces{{3}}},
        {"UV snap out of range", none, SnapUvVertices{{3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state->model.objects.clear();
        add_object(test_support::fan(5, false));
        row.setup(*this);
        // The setup itself changes the mesh or its selection, so the reference is taken after it.
        const auto before = saved_bytes();
        EXPECT_EQ(send(row.message), "");
        EXPECT_EQ(undo_count(), 0u);
        EXPECT_EQ(saved_bytes(), before);
    }
    EXPECT_TRUE(notices().empty());
}

// The "before" snapshot cannot be stored: the mesh stays as it is and the
// user is told.
TEST_F(FaceActionsTest, WithoutUndoTheMeshIsNotChanged) {
    add_object(test_support::grid(2, 2));
    // Faces for the first three messages and a vertex for the last, so each one has work to do and
    // has to be stopped by the missing undo.
    select_faces({0, 3});
    select_vertices({4});
    const auto before = saved_bytes();
    send_without_undo(DeleteFaces{{0}});
    send_without_undo(PokeFaces{{0}});
    send_without_undo(SubdivideFaces{{0}});
    send_without_undo(DeleteVertices{{0}});
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_EQ(undo_count(), 0u);
    // The first three leave the selection untouched, so the later messages still find something to
    // act on and give their own notice.
    EXPECT_EQ(notices(), (std::vector<std::string>{
                             "Delete Faces was not done because undo could not be recorded.",
                             "Poke Faces was not done because undo could not be recorded.",
                             "Subdivide Faces was not done because undo could not be recorded.",
                             "Delete Vertices was not done because undo could not be recorded.",
                         }));
}

// Face 1's loop handle points nowhere: face 0 is done first, then face 1
// fails. The mesh must come out as it went in, with no step.
TEST_F(FaceActionsTest, AnEditThatFailsPartWayLeavesTheMeshAsItWas) {
    // The line is the whole log output, compared to the letter.
    struct Row {
        DocumentMessage message;
        const char* line;
    };
    const Row rows[] = {
        {DeleteFaces{{0}}, "Failed to delete selected faces\n"},
        {PokeFaces{{0}}, "Failed to poke selected faces\n"},
        {SubdivideFaces{{0}}, "Failed to subidive selected faces\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        state->model.objects.clear();
        add_object(test_support::grid(2, 1));
        select_faces({0, 1});
        // Face 0 keeps a good handle, so an edit can begin there before it meets the bad one. The
        // damage comes after the selection and is made again for each row's new mesh.
        mesh().topology.fcon[1] = 999;
        // The copy includes the bad handle, so the mesh must match it exactly, damage and
        // selection included.
        const Mesh before = mesh().clone();
        EXPECT_EQ(handle_directly(row.message), row.line);
        EXPECT_TRUE(mesh() == before);
        EXPECT_EQ(undo_count(), 0u);
    }
}

}  // namespace
}  // namespace tv::actions::test
