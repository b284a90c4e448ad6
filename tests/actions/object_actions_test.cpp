/*
 * Runs the object actions (select, solo, mute, rename, merge, split, remove) on the two-object
 * fixture document and checks what they leave behind. Messages go through the dispatcher, and the
 * results are read from the object list, the saved bytes, the undo steps and the notices. Tests
 * also write to the state directly to set up a case; such writes record no undo step, so the steps
 * found afterwards come from the messages. Objects are addressed by index, and merges, splits and
 * removals shift the indices, so an index holds only until the next such action.
 */
#include <optional>
#include <string>
#include <vector>

#include "object_action_fixture.h"
#include "support/catalog_translate.h"
#include "target/visibility.h"

namespace tv::actions::test {
namespace {

using editmesh::kEdgeSeam;
using editmesh::kEdgeSharp;
using editmesh::kFaceHidden;

class ObjectActionsTest : public ObjectActionFixture {
protected:
    // Object i must have a target: Body has one from the start, while Head has none, so asking for
    // Head's pieces in the starting document would dereference an empty target.
    const target::TargetMeshPieces& pieces(std::size_t i) { return *object(i).target->pieces(); }
    // Sums over all pieces, so a check does not depend on how a merge or split spreads the
    // triangles among them.
    std::uint64_t triangles(std::size_t i) {
        std::uint64_t n = 0;
        for (const auto& p : pieces(i)) n += p.triangle_count();
        return n;
    }
    std::uint64_t hidden_triangles(std::size_t i) {
        std::uint64_t n = 0;
        // Reads the count stored in the piece and does not look at the flags themselves.
        for (const auto& p : pieces(i)) n += p.triangle_hidden_count;
        return n;
    }
    // Hides target triangle t of object i's first piece.
    void hide_triangle(std::size_t i, std::uint64_t t) {
        // Changes the piece behind the back of the actions: nothing is recorded for undo, and the
        // refresh has to be called by hand after the flag is set.
        auto& piece = (*object(i).target->pieces())[0];
        piece.triangle_hidden.set(t, true);
        target::refresh_visibility(piece);
    }
};

TEST_F(ObjectActionsTest, EveryActionIsOneUndoableStep) {
    // The order of the rows matters. Show All Objects has something to do only because the solo
    // and mute rows came before it, and after the merge a single object is left, so the split and
    // the removal use index 0.
    const std::vector<std::pair<DocumentMessage, std::string>> rows = {
        {SelectObject{{1}}, "Select Object"},
        {ToggleObjectSolo{{0}}, "Toggle Object Solo"},
        {ToggleObjectMute{{1}}, "Toggle Object Mute"},
        {ShowAllObjects{}, "Show All Objects"},
        {SetObjectName{"Torso", 0}, "Set Object Name"},
        {MergeObjects{1, 0}, "Merge Objects"},
        {SplitObjectByVisibility{{0}}, "Split Object by Visibility"},
        {RemoveObject{{0}}, "Remove Object"},
    };
    for (const auto& [message, step] : rows) expect_undoable(message, step);
}

// Requests that would change nothing record nothing.
TEST_F(ObjectActionsTest, RequestsThatChangeNothingRecordNothing) {
    // Selecting the active object still frames the cameras on it, as a later test shows; here only
    // the saved bytes and the undo steps have to stay the same.
    expect_no_change(SelectObject{{0}}, "already active");
    expect_no_change(SelectObject{{5}}, "no object 5");
    expect_no_change(RemoveObject{{5}}, "remove 5");
    expect_no_change(ToggleObjectSolo{{5}}, "solo 5");
    expect_no_change(ShowAllObjects{}, "all shown");
    expect_no_change(SetObjectName{"Body", 0}, "same name");
    expect_no_change(SetObjectName{"X", 5}, "rename 5");
    // The first number is the source and the second the destination, so this names Head twice, and
    // the next one a destination that does not exist.
    expect_no_change(MergeObjects{1, 1}, "merge into itself");
    expect_no_change(MergeObjects{1, 5}, "merge into 5");
    expect_no_change(SplitObjectByComponents{{1}}, "no target");
}

TEST_F(ObjectActionsTest, SelectingHighlightsInTheColourOfTheActiveStage) {
    struct Row {
        std::uint8_t stage;
        std::array<std::uint8_t, 4> colour;
    };
    for (const Row& row : {Row{2, {20, 100, 200, 255}}, Row{1, {200, 100, 0, 255}}, Row{4, {30, 130, 30, 255}},
                           Row{5, {0, 0, 0, 255}}}) {
        // The colour is looked up by the stage of the active viewport, so the stage must be set
        // before the message is sent.
        state->viewports[state->active_viewport].stage = row.stage;
        send(SelectObject{{1}});
        EXPECT_EQ(state->model.active_object, std::optional<std::uint64_t>(1));
        EXPECT_EQ(object(1).highlight_color, row.colour) << int(row.stage);
        EXPECT_FLOAT_EQ(object(1).highlight_time, 0.6f);
        // Put back by hand, without an undo step, so that every row selects Head from the same
        // starting point.
        state->model.active_object = 0;
    }
}

// Selecting frames the viewport cameras on the object, also when it is
// active already (the request then only shows it again).
TEST_F(ObjectActionsTest, SelectingFramesTheCamerasOnTheObject) {
    // Index 1 comes twice on purpose: the first round changes the selection and the second finds
    // it made. The single undo step counted below shows that the second round recorded nothing.
    for (std::uint64_t index : {1u, 1u}) {
        // Back to idle controls, or the travel begun in the previous round would satisfy the
        // checks.
        state->camera_controls = {};
        send(SelectObject{{index}});
        EXPECT_TRUE(std::holds_alternative<view::TravelState>(state->camera_controls[0].state)) << index;
        EXPECT_TRUE(std::holds_alternative<view::TravelState>(state->camera_controls[1].state)) << index;
    }
    EXPECT_EQ(undo_count(), 1u);
    state->camera_controls = {};
    send(SelectObject{{5}});
    EXPECT_TRUE(state->camera_controls[0].is_idle()) << "no object 5";
}

TEST_F(ObjectActionsTest, RemovingMovesTheActiveObject) {
    struct Row {
        std::uint64_t active;
        std::uint64_t removed;
        std::optional<std::uint64_t> expected;
    };
    // Removing object 0 shifts Head down, so an active index of 1 becomes 0; removing an active
    // last object also falls back to 0. Where object 0 is active and 1 is removed, nothing shifts.
    for (const Row& row : {Row{0, 0, 0}, Row{1, 0, 0}, Row{1, 1, 0}, Row{0, 1, 0}}) {
        state->model.active_object = row.active;
        send(RemoveObject{{row.removed}});
        EXPECT_EQ(state->model.active_object, row.expected) << row.active << " " << row.removed;
        // Brings the removed object back, since the next row again counts on two objects.
        ASSERT_TRUE(undo());
    }
    // Highest index first, so that the second message still names an existing object. With the
    // list empty there is no active object at all, rather than index 0.
    send(RemoveObject{{1}});
    send(RemoveObject{{0}});
    EXPECT_EQ(state->model.active_object, std::nullopt);
}

TEST_F(ObjectActionsTest, SoloSwitchedOnSelectsSwitchedOffDoesNot) {
    send(ToggleObjectSolo{{1}});
    EXPECT_TRUE(object(1).visibility_solo);
    EXPECT_EQ(state->model.active_object, std::optional<std::uint64_t>(1));
    state->model.active_object = 0;
    // Cleared by hand so that a highlight set by switching solo off would show; the one from
    // switching it on would otherwise still be there.
    object(1).highlight_time = 0.0f;
    send(ToggleObjectSolo{{1}});
    EXPECT_FALSE(object(1).visibility_solo);
    EXPECT_EQ(state->model.active_object, std::optional<std::uint64_t>(0));
    EXPECT_EQ(object(1).highlight_time, 0.0f);
}

TEST_F(ObjectActionsTest, MergeKeepsTheDestinationAndBothMeshesAndTargets) {
    state->model.active_object = 1;
    // Body goes into Head, so Head keeps its name and texture set 1 but slides from index 1 to 0
    // once Body is gone, and the active index follows it.
    send(MergeObjects{0, 1});
    ASSERT_EQ(names(), std::vector<std::string>{"Head"});
    EXPECT_EQ(object(0).texture_set_index, std::optional<std::uint64_t>(1));
    EXPECT_EQ(state->model.active_object, std::optional<std::uint64_t>(0));
    EXPECT_GT(object(0).highlight_time, 0.0f);
    // Two faces from Body and one from Head. The 4 target triangles below are Body's two squares
    // at two triangles each.
    EXPECT_EQ(object(0).editmesh.source_mesh.face_count(), 3u);
    test_support::expect_valid(object(0).editmesh.source_mesh);
    ASSERT_TRUE(object(0).target);  // built from the source's target alone
    EXPECT_EQ(triangles(0), 4u);
}

// The marks the user made on either mesh survive the rebuild of the merged
// mesh, and so do hidden target triangles.
TEST_F(ObjectActionsTest, MergeKeepsSharpEdgesSeamsCageOffsetsAndHiddenFaces) {
    auto& body = object(0).editmesh.source_mesh;
    auto& head = object(1).editmesh.source_mesh;
    const auto body_edge = test_support::edge(body, 0, 1);
    const auto head_edge = test_support::edge(head, 0, 1);
    body.edata.flags[body_edge] |= kEdgeSharp;
    head.edata.flags[head_edge] |= kEdgeSeam;
    body.vdata.cage_offsets[4] = 0.25f;
    head.fdata.flags[0] |= kFaceHidden;
    // Positions are copied before the merge, because it rebuilds the mesh and changes the object
    // list: vertex numbers may differ afterwards, and the `body` and `head` references must not be
    // used again.
    const base::Vec3 body_a = body.vdata.positions[0], body_b = body.vdata.positions[1];
    const base::Vec3 head_a = head.vdata.positions[0], head_b = head.vdata.positions[1];
    const base::Vec3 offset_at = body.vdata.positions[4];
    hide_triangle(0, 0);

    send(MergeObjects{1, 0});
    ASSERT_EQ(names(), std::vector<std::string>{"Body"});
    const auto& merged = object(0).editmesh.source_mesh;
    // Finds a vertex by exact comparison, so the merge has to carry positions over unchanged. When
    // none matches, the failure is recorded and vertex 0 returned, which lets the remaining checks
    // run.
    auto vertex_at = [&](base::Vec3 p) {
        for (std::uint32_t v = 0; v < merged.vertex_count(); ++v)
            if (merged.vdata.positions[v] == p) return v;
        ADD_FAILURE() << "no vertex there";
        return 0u;
    };
    EXPECT_TRUE(merged.edata.flags[test_support::edge(merged, vertex_at(body_a), vertex_at(body_b))] & kEdgeSharp);
    EXPECT_TRUE(merged.edata.flags[test_support::edge(merged, vertex_at(head_a), vertex_at(head_b))] & kEdgeSeam);
    EXPECT_EQ(merged.vdata.cage_offsets[vertex_at(offset_at)], 0.25f);
    // Counted over the whole merged mesh, so the test fails if the hidden mark is lost and also if
    // it spreads to other faces.
    int hidden = 0;
    for (auto flags : merged.fdata.flags) hidden += (flags & kFaceHidden) ? 1 : 0;
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(hidden_triangles(0), 1u);
}

// The split step sits below the selection step: undoing both, one by one,
// gives back the document as it was, names, symmetry and import frame
// included.
TEST_F(ObjectActionsTest, UndoingASplitRestoresTheRightObjects) {
    // Head is made active so that the split, which selects its first new object, really changes
    // the selection and records a second step.
    state->model.active_object = 1;
    object(0).editmesh.symmetry.axis_enabled = {true, false, true};
    const document::ImportFrame frame{{1.0f, 2.0f, 3.0f}, 4.0f};
    object(0).import_frame = frame;
    const auto before = saved_bytes();
    // Both parts take Body's place in the list and Head moves up to index 2. Each part inherits
    // symmetry, texture set and import frame, and gets one square, 2 of the 4 triangles.
    send(SplitObjectByComponents{{0}});
    EXPECT_EQ(names(), (std::vector<std::string>{"Body.1", "Body.2", "Head"}));
    EXPECT_EQ(undo_names(), (std::vector<std::string>{"Split Object by Components", "Select Object"}));
    EXPECT_EQ(state->model.active_object, std::optional<std::uint64_t>(0));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(object(i).editmesh.symmetry.axis_enabled, (std::array<bool, 3>{true, false, true}));
        EXPECT_EQ(object(i).texture_set_index, std::optional<std::uint64_t>(0));
        EXPECT_EQ(object(i).import_frame, frame);
        EXPECT_EQ(triangles(i), 2u);
    }
    const auto after = saved_bytes();
    // One undo for the selection and one for the split; the two redos below replay them in the
    // opposite order and must arrive at the same bytes.
    ASSERT_TRUE(undo());
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_EQ(names(), (std::vector<std::string>{"Body", "Head"}));
    ASSERT_TRUE(redo());
    ASSERT_TRUE(redo());
    EXPECT_EQ(saved_bytes(), after);
}

TEST_F(ObjectActionsTest, SplitByComponentsKeepsHiddenTriangles) {
    hide_triangle(0, 0);
    send(SplitObjectByComponents{{0}});
    ASSERT_EQ(names(), (std::vector<std::string>{"Body.1", "Body.2", "Head"}));
    // Only the sum is checked, so it does not matter which part received the hidden triangle.
    EXPECT_EQ(hidden_triangles(0) + hidden_triangles(1), 1u);
}

// 300 separate triangles: more components than the stored numbers tell
// apart. The split is refused with a notice rather than making 256 objects
// whose last one merges 45 unrelated components.
TEST_F(ObjectActionsTest, SplitByComponentsRefusesMoreThan255Components) {
    target::MeshArrays arrays;
    for (std::uint32_t i = 0; i < 300; ++i) {
        // Triangles are 1 wide and start 3 apart, and none shares a vertex with another: number 2
        // starts at x = 6 and uses vertices 6, 7 and 8. Each is therefore a component of its own.
        const float x = 3.0f * static_cast<float>(i);
        arrays.positions.insert(arrays.positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        arrays.indices.insert(arrays.indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
        arrays.face_sizes.push_back(3);
    }
    auto made = target::Target::from_mesh_arrays(std::move(arrays));
    ASSERT_TRUE(made.has_value());
    object(0).target = std::move(*made);
    const auto before = saved_bytes();
    const std::size_t steps = undo_count();
    send(SplitObjectByComponents{{0}});
    EXPECT_EQ(names(), (std::vector<std::string>{"Body", "Head"}));
    EXPECT_EQ(undo_count(), steps);
    EXPECT_EQ(saved_bytes(), before);
    // Compares the complete list, so the refusal must give exactly one notice.
    EXPECT_EQ(notices(), std::vector<std::string>{
                             "Cannot split by components: the target has more than 255 connected components"});
    // In the UI language.
    state->controller.translate = test_support::catalog_translate("ja");
    // The refusal changed nothing, so the same message can be sent again and meets the same
    // target, now with the other translation in place.
    send(SplitObjectByComponents{{0}});
    EXPECT_EQ(notices().back(), "連結成分で分割できません: ターゲットに 255 個を超える連結成分があります");
}

TEST_F(ObjectActionsTest, SplitByVisibilityMakesAVisibleAndAnInvisibleObject) {
    hide_triangle(0, 0);
    send(SplitObjectByVisibility{{0}});
    ASSERT_EQ(names(), (std::vector<std::string>{"Body.visible", "Body.invisible", "Head"}));
    // Hiding one of Body's 4 triangles leaves 3 for the visible part and 1 for the invisible part.
    EXPECT_EQ(triangles(0), 3u);
    EXPECT_EQ(triangles(1), 1u);
    EXPECT_EQ(hidden_triangles(1), 0u);  // the hidden part is shown in its own object
    // Body was already active at index 0, so no selection step lies above the split here, unlike
    // in the component split that starts with Head active.
    EXPECT_EQ(last_step(), "Split Object by Visibility");
}

TEST_F(ObjectActionsTest, WithoutUndoTheActionsAreRefused) {
    // A refusal leaves the document as it was, so the calls can follow one another and the indices
    // stay valid, even after the refused removal and merge.
    expect_refused(SelectObject{{1}}, "Select Object");
    expect_refused(RemoveObject{{1}}, "Remove Object");
    expect_refused(MergeObjects{1, 0}, "Merge Objects");
    expect_refused(SplitObjectByComponents{{0}}, "Split Object by Components");
    expect_refused(SplitObjectByVisibility{{0}}, "Split Object by Visibility");
    expect_refused(ToggleObjectSolo{{0}}, "Toggle Object Solo");
    expect_refused(ToggleObjectMute{{0}}, "Toggle Object Mute");
    expect_refused(SetObjectName{"Torso", 0}, "Set Object Name");
    // With every object shown, Show All Objects has nothing to record and so nothing to refuse.
    // Muting Head gives it a change to make.
    object(1).visibility_mute = true;
    expect_refused(ShowAllObjects{}, "Show All Objects");
}

}  // namespace
}  // namespace tv::actions::test
