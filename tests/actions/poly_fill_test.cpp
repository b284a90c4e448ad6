/*
 * Exercises the PolyFill message against a preview kept in the document-side state. make_preview()
 * stands in for the tool's click and stores a patch for the hole; the message then applies it,
 * regenerates it in another mode or drops it. A patch refers to mesh vertices by id, so much of
 * the code here checks that a preview older than the latest mesh change is refused whole, with no
 * face, vertex or undo step left behind.
 */
#include <string>
#include <vector>

#include "actions/internal/poly_fill_actions.h"
#include "mesh_edit_fixture.h"
#include "support/catalog_translate.h"
#include "tools/poly_fill.h"

namespace tv::actions::test {
namespace {

using tools::PolyFillMode;
using tools::PolyFillTopologyState;

// The message holds a single byte, which is either one of these two commands or a PolyFillMode
// cast to a byte.
constexpr std::uint8_t kApply = internal::kPolyFillApply;
constexpr std::uint8_t kClear = internal::kPolyFillClear;

// An open tube of eight quads: its bottom ring is a hole of eight edges.
class PolyFillTest : public MeshEditFixture {
public:
    PolyFillTest() { add_object(test_support::cylinder(8, 1)); }

    // The preview the tool leaves after a click on the hole.
    void make_preview(PolyFillMode mode, editmesh::VertexId second) {
        // `second` is a position along the loop, not a vertex id, although it has that type. The
        // walk starts from vertex 0, so the mesh needs a boundary there. Passing 0 gives the same
        // control vertex twice, as the tests for the fan and n-gon modes do.
        const auto loop = editmesh::walk_boundary_loop(mesh().topology, mesh().topology.vcon[0]).value();
        preview() = PolyFillTopologyState::generate(mesh(), mode, {loop[0], loop[second]});
        ASSERT_TRUE(preview());
    }
    std::optional<PolyFillTopologyState>& preview() { return state->document_side.poly_fill_preview; }

    // Deletes vertex 0 with its two faces, which renumbers vertices.
    void delete_first_vertex() {
        // The message deletes what is selected, so the selection has to come first.
        select_vertices({0});
        send(DeleteVertices{{0}});
        ASSERT_EQ(undo_count(), 1u);
    }

    // Apply refuses the preview: the mesh and the undo list stay, the
    // preview goes, the user is told.
    void expect_apply_refused() {
        ASSERT_TRUE(preview());
        // With every id in range, a bounds check alone cannot explain the refusal: apply has to
        // notice that the ids may now mean other vertices. Vertices the patch would add have no id
        // yet and are skipped.
        for (const auto& vertex : *preview()->patch.vertices) {
            if (const auto* existing = std::get_if<editmesh::ExistingVertex>(&vertex)) {
                ASSERT_LT(existing->id, mesh().vertex_count()) << "every id still names some vertex";
            }
        }
        const std::uint32_t faces = mesh().face_count();
        const std::uint32_t vertices = mesh().vertex_count();
        const std::size_t steps = undo_count();
        send(PolyFill{{kApply}});
        EXPECT_EQ(undo_count(), steps) << "no step for a refused apply";
        EXPECT_EQ(mesh().face_count(), faces) << "nothing built on the vertices now under those ids";
        EXPECT_EQ(mesh().vertex_count(), vertices);
        EXPECT_FALSE(preview());
        EXPECT_EQ(notices(), (std::vector<std::string>{"Failed to apply the current Poly Fill preview."}));
    }
};

TEST_F(PolyFillTest, ApplyAddsThePreviewAsOneStep) {
    // Control vertices two edges apart split the loop of eight into sides of 2, 2, 2 and 2. That
    // gives a grid of 2 by 2: four quads and one new vertex in the middle.
    make_preview(PolyFillMode::Grid, 2);
    expect_undoable(PolyFill{{kApply}}, "Poly Fill");
    EXPECT_EQ(mesh().face_count(), 8u + 4u);
    EXPECT_EQ(mesh().vertex_count(), 16u + 1u);
    test_support::expect_valid(mesh());
    EXPECT_FALSE(preview()) << "applying ends the preview";
    EXPECT_TRUE(notices().empty());
}

TEST_F(PolyFillTest, ApplyDoesNothingWithoutAPreviewOrObject) {
    auto before = saved_bytes();
    send(PolyFill{{kApply}});
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(saved_bytes(), before);

    make_preview(PolyFillMode::Ngon, 0);
    state->model.active_object.reset();
    // Taken after the active object is cleared, so that the comparison covers the message alone.
    before = saved_bytes();
    send(PolyFill{{kApply}});
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_FALSE(preview()) << "dropped without an object to apply it to";
    EXPECT_EQ(saved_bytes(), before);
    // Having nothing to apply to is silent, unlike a preview that no longer fits.
    EXPECT_TRUE(notices().empty());
}

// The mesh changed after the preview was made: the patch no longer fits.
TEST_F(PolyFillTest, AStalePreviewIsRefusedAndDropped) {
    make_preview(PolyFillMode::TriangleFan, 0);
    // Applying drops the preview, so a copy is kept to put back once the hole is filled.
    const auto stale = preview();
    send(PolyFill{{kApply}});
    ASSERT_EQ(undo_count(), 1u);
    const auto before = saved_bytes();
    preview() = stale;
    send(PolyFill{{kApply}});
    EXPECT_EQ(undo_count(), 1u) << "no step for a failed apply";
    EXPECT_EQ(saved_bytes(), before) << "no part of the patch stays";
    EXPECT_FALSE(preview());
    EXPECT_EQ(notices(), (std::vector<std::string>{"Failed to apply the current Poly Fill preview."}));

    // In the UI language.
    state->controller.translate = test_support::catalog_translate("ja");
    preview() = stale;
    send(PolyFill{{kApply}});
    // Only the newest notice is compared, as the English one was posted before it.
    EXPECT_EQ(notices().back(), "現在のポリゴンフィルのプレビューを適用できませんでした。");
}

// A patch whose first face fits and whose rest is refused: the first face
// must not stay behind either.
TEST_F(PolyFillTest, ARefusedPatchLeavesNoFaceBehind) {
    struct Case {
        const char* name;
        // Appended to the fan's first triangle. Corners are positions in the patch's vertex list,
        // and sizes say how many of them each face takes. The second case has four corners but
        // sizes that add up to 3, leaving one over; the third uses corner 0 twice in one face.
        std::vector<std::uint32_t> extra_corners;
        std::vector<std::uint8_t> extra_sizes;
    };
    const std::vector<Case> cases = {
        {"a face of two corners", {0, 1}, {2}},
        {"a corner list longer than the faces", {0}, {}},
        {"a face over a wire pair", {0, 1, 0}, {3}},
    };
    for (const Case& c : cases) {
        // The previous case used up its preview but left the mesh alone, so the same hole is there
        // to fill again.
        make_preview(PolyFillMode::TriangleFan, 0);
        // A reference into the patch that is replaced below: the corners are copied and the new
        // patch is built before the assignment overwrites it.
        const editmesh::PreviewPatch& fan = preview()->patch;
        std::vector<std::uint32_t> corners(fan.corners->begin(), fan.corners->begin() + 3);
        corners.insert(corners.end(), c.extra_corners.begin(), c.extra_corners.end());
        std::vector<std::uint8_t> sizes = {3};
        sizes.insert(sizes.end(), c.extra_sizes.begin(), c.extra_sizes.end());
        preview()->patch = editmesh::PreviewPatch::make(*fan.vertices, corners, sizes);
        const auto before = saved_bytes();
        const auto steps = undo_count();
        send(PolyFill{{kApply}});
        EXPECT_EQ(saved_bytes(), before) << c.name;
        EXPECT_EQ(undo_count(), steps) << c.name;
    }
}

TEST_F(PolyFillTest, APreviewMadeBeforeADeletionRenumberedVerticesIsRefused) {
    make_preview(PolyFillMode::Ngon, 0);
    delete_first_vertex();
    expect_apply_refused();
}

// Deleting the first of two tubes moves the second one's vertices into the
// ids the first had; undoing that gives the ids back to the first tube,
// where the fill of the second tube's hole still fits a hole of the same
// orientation.
TEST_F(PolyFillTest, APreviewMadeBeforeAnUndoIsRefused) {
    mesh() = test_support::cylinder(8, 1);
    // The bound is a fixed 16 because the mesh grows inside the loop. The copies get ids 16 to 31,
    // three units along x.
    for (editmesh::VertexId v = 0; v < 16; ++v) mesh().add_vertex(mesh().vdata.positions[v] + editmesh::Vec3{3, 0, 0});
    for (editmesh::VertexId i = 0; i < 8; ++i) {
        // The remainder closes the ring: for i = 7 the face is 23, 16, 24, 31.
        test_support::must_add(mesh(), {16 + i, 16 + (i + 1) % 8, 24 + (i + 1) % 8, 24 + i});
    }
    select_faces({0, 1, 2, 3, 4, 5, 6, 7});
    send(DeleteFaces{{0}});
    ASSERT_EQ(mesh().vertex_count(), 16u);
    // Ids 0 to 7 now belong to the second tube's bottom ring, and the preview records them as
    // such.
    make_preview(PolyFillMode::Ngon, 0);
    ASSERT_TRUE(undo());
    expect_apply_refused();
}

TEST_F(PolyFillTest, WithoutUndoTheMeshIsNotChanged) {
    make_preview(PolyFillMode::Grid, 2);
    const auto before = saved_bytes();
    // An apply that cannot be undone is not done at all, and its notice differs from the one for a
    // stale preview.
    send_without_undo(PolyFill{{kApply}});
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(notices(), (std::vector<std::string>{"Poly Fill was not done because undo could not be recorded."}));
}

TEST_F(PolyFillTest, ModeChangesRegenerateFromTheControlVertices) {
    make_preview(PolyFillMode::Grid, 2);
    const auto controls = preview()->control_vertices;
    const auto before = saved_bytes();

    send(PolyFill{{static_cast<std::uint8_t>(PolyFillMode::TriangleFan)}});
    EXPECT_EQ(state->document_side.poly_fill_mode, PolyFillMode::TriangleFan);
    ASSERT_TRUE(preview());
    EXPECT_EQ(preview()->control_vertices, controls);
    // One triangle per boundary edge. A fan using only the loop's own eight vertices would have
    // six, so this one meets at an added vertex.
    EXPECT_EQ(*preview()->patch.face_sizes, std::vector<std::uint8_t>(8, 3));

    send(PolyFill{{static_cast<std::uint8_t>(PolyFillMode::Grid)}});
    ASSERT_TRUE(preview());
    EXPECT_EQ(*preview()->patch.face_sizes, std::vector<std::uint8_t>(4, 4)) << "back to the same grid";

    // This is vertex 15, on the top ring. The grid needs both control vertices on one loop, so
    // regenerating fails.
    preview()->control_vertices[1] = test_support::cylinder(8, 1).vertex_count() - 1;  // on the other loop
    send(PolyFill{{static_cast<std::uint8_t>(PolyFillMode::Grid)}});
    EXPECT_FALSE(preview()) << "a mode that cannot fill the loop drops the preview";

    // The mode is remembered even with no preview to regenerate, and choosing one does not bring a
    // preview back.
    send(PolyFill{{static_cast<std::uint8_t>(PolyFillMode::MaxArea)}});
    EXPECT_EQ(state->document_side.poly_fill_mode, PolyFillMode::MaxArea) << "only the mode without a preview";
    EXPECT_FALSE(preview());
    // Covers all the mode messages above: they change the preview and the mode, never the mesh or
    // the undo list.
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(saved_bytes(), before);
}

TEST_F(PolyFillTest, ClearDropsThePreviewAndEndsTheInteraction) {
    make_preview(PolyFillMode::Ngon, 0);
    // Gives the message an interaction to end; without it the check on active_tool would not
    // depend on the message.
    state->active_tool = std::make_unique<tools::ToolContext>();
    const auto before = saved_bytes();
    send(PolyFill{{kClear}});
    EXPECT_FALSE(preview());
    EXPECT_FALSE(state->active_tool);
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(saved_bytes(), before);
}

}  // namespace
}  // namespace tv::actions::test
