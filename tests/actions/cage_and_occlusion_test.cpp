/*
 * Sends cage offset, sharp edge and occlusion messages through the dispatcher and compares mesh
 * data, undo steps and saved bytes. A gesture has three phases: Begin opens it, updates write
 * straight into the document without a step, and the closing message records one step for the
 * whole change. The open gesture lives with its application state, so another Begin, another edit
 * or an undo has to close it first. Offsets are compared as exact floats, so expected values
 * repeat the same additions as the drag.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actions/cage_offset_drag.h"
#include "nav_fixture.h"

namespace tv::actions::test {
namespace {

class CageOffsetTest : public NavFixture {
protected:
    std::vector<float> offsets() { return mesh().vdata.cage_offsets; }
    // Takes the values by copy, so the caller's start offsets stay usable for later comparisons.
    static std::vector<float> plus(std::vector<float> values, float delta) {
        for (float& v : values) v += delta;
        return values;
    }
};

TEST_F(CageOffsetTest, SetAllWritesEveryOffset) {
    expect_undoable(SetAllCageOffsets{{0, 0.25f}}, "Set All Cage Offsets");
    EXPECT_EQ(offsets(), std::vector<float>(9, 0.25f));
}

TEST_F(CageOffsetTest, SmoothingSpreadsASpikeAndKeepsAnEvenField) {
    // The spike of 1 at vertex 4 has to drop while vertices 0 and 1 rise above 0, and no connected
    // vertex may pass the old maximum of 1.
    std::vector<float> spike(9, 0.0f);
    spike[4] = 1.0f;
    mesh().vdata.cage_offsets = spike;
    // A vertex without edges keeps its offset.
    mesh().add_vertex({5.0f, 5.0f, 0.0f});
    // add_vertex also grows the per-vertex offsets, so back() is the new vertex 9 and not the last
    // vertex of the original nine.
    mesh().vdata.cage_offsets.back() = 7.0f;
    expect_undoable(SmoothCageOffsets{{0}}, "Smooth Cage Offsets");
    const auto smoothed = offsets();
    EXPECT_LT(smoothed[4], 1.0f);
    EXPECT_GT(smoothed[1], 0.0f);
    EXPECT_GT(smoothed[0], 0.0f);
    EXPECT_EQ(smoothed[9], 7.0f);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_LE(smoothed[i], 1.0f) << i;

    // With 0.5 everywhere, averaging has nothing to even out and must give back exactly 0.5, the
    // loose vertex included.
    send(SetAllCageOffsets{{0, 0.5f}});
    send(SmoothCageOffsets{{0}});
    EXPECT_EQ(offsets(), std::vector<float>(10, 0.5f));
}

TEST_F(CageOffsetTest, ADragRecordsOneStepThatRestoresTheOffsetsFromBeforeIt) {
    const auto before = saved_bytes();
    const auto start = offsets();
    send(BeginCageOffsetDrag{{0}});
    EXPECT_EQ(cage_offset_drag_object(*state), 0u);
    send(UpdateCageOffsetDrag{{0, 0.5f}});
    // An update carries the total distance since Begin, not an increment: 0.5 followed by 1.0
    // gives start + 1.0, not start + 1.5.
    send(UpdateCageOffsetDrag{{0, 1.0f}});
    EXPECT_EQ(offsets(), plus(start, 1.0f));
    EXPECT_EQ(undo_count(), 0u);
    // The offsets already hold their final values; this message only turns them into a step and
    // closes the drag.
    send(SetCageOffset{{0}});
    EXPECT_EQ(cage_offset_drag_object(*state), std::nullopt);
    ASSERT_EQ(undo_count(), 1u);
    EXPECT_EQ(last_step(), "Set Cage Offset");
    const auto after = saved_bytes();
    EXPECT_EQ(offsets(), plus(start, 1.0f));
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
    ASSERT_TRUE(redo());
    EXPECT_EQ(saved_bytes(), after);
}

// A drag that a new drag replaces before it ends is recorded first, so its
// values never stay in the document without a step.
TEST_F(CageOffsetTest, AnInterruptedDragStillRecordsItsStep) {
    const auto before = saved_bytes();
    const auto start = offsets();
    send(BeginCageOffsetDrag{{0}});
    send(UpdateCageOffsetDrag{{0, 0.5f}});
    // This Begin records the first drag with its 0.5 and takes the moved offsets as the new
    // starting point.
    send(BeginCageOffsetDrag{{0}});
    ASSERT_EQ(undo_count(), 1u);
    EXPECT_EQ(last_step(), "Set Cage Offset");
    EXPECT_EQ(offsets(), plus(start, 0.5f));
    send(UpdateCageOffsetDrag{{0, 0.25f}});
    send(SetCageOffset{{0}});
    EXPECT_EQ(undo_count(), 2u);
    // The second drag adds 0.25 to start + 0.5. The nested calls round in the same order as the
    // two drags, which a single + 0.75 might not.
    EXPECT_EQ(offsets(), plus(plus(start, 0.5f), 0.25f));
    ASSERT_TRUE(undo());
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
}

TEST_F(CageOffsetTest, MessagesForAnotherObjectLeaveTheDragRunning) {
    const auto start = offsets();
    send(SetCageOffset{{0}});  // no drag
    send(BeginCageOffsetDrag{{0}});
    // The update and the end name object 1 while the drag is on object 0, so they neither move
    // offsets nor close it.
    send(UpdateCageOffsetDrag{{1, 2.0f}});
    send(SetCageOffset{{1}});
    EXPECT_EQ(offsets(), start);
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(cage_offset_drag_object(*state), 0u);
    send(SetCageOffset{{0}});
    EXPECT_EQ(undo_count(), 1u);
}

// What a gesture opened belongs to its application state: a second state
// sees no drag and no tweak, and its own drag leaves the first one running.
TEST_F(CageOffsetTest, OpenChangesBelongToTheirApplicationState) {
    send(BeginCageOffsetDrag{{0}});
    send(BeginOcclusionTweak{{0}});
    std::unique_ptr<appstate::AppState> other = appstate::AppState::create({});
    EXPECT_EQ(cage_offset_drag_object(*other), std::nullopt);
    EXPECT_EQ(cage_offset_drag_start_mean(*other, 0), std::nullopt);
    EXPECT_FALSE(occlusion_tweak_active(*other));
    document::Object second;
    second.editmesh.source_mesh = test_support::grid(1, 1);
    other->model.objects.push_back(std::move(second));
    // Called directly because send() is bound to the fixture's own state.
    handle_document_message(*other, BeginCageOffsetDrag{{0}}, &context);
    handle_document_message(*other, SetCageOffset{{0}}, &context);
    EXPECT_EQ(cage_offset_drag_object(*other), std::nullopt);
    EXPECT_EQ(cage_offset_drag_object(*state), 0u);
    EXPECT_TRUE(occlusion_tweak_active(*state));
    send(UpdateCageOffsetDrag{{0, 1.0f}});
    send(SetCageOffset{{0}});
    EXPECT_EQ(undo_count(), 1u);
}

// An undo in the middle of a drag ends the drag as its own step and undoes
// it: the offsets from before the drag come back, and later updates of the
// ended drag change nothing.
TEST_F(CageOffsetTest, AnUndoDuringADragUndoesTheDrag) {
    const auto before = saved_bytes();
    send(SetAllCageOffsets{{0, 0.25f}});
    const auto after_set_all = saved_bytes();
    send(BeginCageOffsetDrag{{0}});
    send(UpdateCageOffsetDrag{{0, 0.5f}});
    // One undo call does two things here: it records the open drag as a step, then takes that step
    // back. Only the Set All step is left to undo.
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), after_set_all);
    EXPECT_EQ(cage_offset_drag_object(*state), std::nullopt);
    // The drag is already closed, so a slider that keeps sending values must not write into the
    // restored offsets.
    send(UpdateCageOffsetDrag{{0, 0.75f}});
    send(SetCageOffset{{0}});
    EXPECT_EQ(saved_bytes(), after_set_all);
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
}

// Another change during a drag first records the drag as its own step;
// undoing both restores exactly, and the ended drag changes nothing more.
TEST_F(CageOffsetTest, AChangeDuringADragRecordsTheDragFirst) {
    const auto before = saved_bytes();
    const auto start = offsets();
    send(BeginCageOffsetDrag{{0}});
    send(UpdateCageOffsetDrag{{0, 0.5f}});
    send(SetAllCageOffsets{{0, 2.0f}});
    // The drag is step 0 and Set All step 1. The order matters, because Set All has to take its
    // snapshot with the dragged offsets in place; undoing it then returns to start + 0.5.
    ASSERT_EQ(undo_count(), 2u);
    EXPECT_EQ(state->history.undo_steps()[0]->description(), "Set Cage Offset");
    send(UpdateCageOffsetDrag{{0, 1.0f}});
    EXPECT_EQ(offsets(), std::vector<float>(9, 2.0f));
    ASSERT_TRUE(undo());
    EXPECT_EQ(offsets(), plus(start, 0.5f));
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
}

// Refused, the drag ends with the offsets it started from.
TEST_F(CageOffsetTest, ADragWhoseStepCannotBeRecordedIsTakenBack) {
    const auto before = saved_bytes();
    send(BeginCageOffsetDrag{{0}});
    send(UpdateCageOffsetDrag{{0, 1.0f}});
    // The 1.0 is already in the mesh when recording fails, so ending the drag must put the start
    // offsets back. Otherwise the document would hold a change that undo cannot reach.
    send_without_store(SetCageOffset{{0}});
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(saved_bytes(), before);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0], "Set Cage Offset was not done because undo could not be recorded.");
    EXPECT_EQ(cage_offset_drag_object(*state), std::nullopt);
}

TEST_F(CageOffsetTest, AFailedSnapshotChangesNoOffsetOrMark) {
    // Each action needs its undo snapshot before its first write, so that a refusal leaves nothing
    // to roll back.
    expect_refused(SetAllCageOffsets{{0, 3.0f}}, "Set All Cage Offsets");
    expect_refused(SmoothCageOffsets{{0}}, "Smooth Cage Offsets");
    expect_refused(SetAllSharpEdges{{0, 1}}, "Set All Sharp Edges");
    expect_refused(SetSharpByThreshold{{0}}, "Set Sharp by Threshold");
}

TEST_F(CageOffsetTest, AnObjectPastTheEndRecordsNothing) {
    for (const DocumentMessage& m :
         {DocumentMessage(SetAllCageOffsets{{4, 1.0f}}), DocumentMessage(SmoothCageOffsets{{4}}),
          DocumentMessage(SetAllSharpEdges{{4, 1}}), DocumentMessage(SetSharpByThreshold{{4}}),
          DocumentMessage(BeginCageOffsetDrag{{4}}), DocumentMessage(SetCageOffset{{4}})}) {
        // The rejected Begin must not open a drag either, or the SetCageOffset that ends the list
        // could record a step.
        send(m);
    }
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_TRUE(notices().empty());
}

// --- Sharp edges ---------------------------------------------------------------

class SharpEdgeTest : public NavFixture {
protected:
    // Two quads folded by 90 degrees along their shared edge (vertices 1
    // and 4 of a 2 x 1 grid).
    SharpEdgeTest() {
        editmesh::Mesh folded = test_support::grid(2, 1);
        // Vertices 2 and 5 move from x = 2 to x = 1, z = 1. The second quad then stands upright on
        // the shared edge and the cosine between the face normals is 0.
        folded.vdata.positions[2] = {1.0f, 0.0f, 1.0f};
        folded.vdata.positions[5] = {1.0f, 1.0f, 1.0f};
        mesh() = std::move(folded);
        // A bit other than the sharp one, set beforehand to show that edits of the sharp bit leave
        // the rest of the flags alone.
        mesh().edata.flags[shared_edge()] = 0b0000'1000;
    }
    std::uint32_t shared_edge() { return test_support::edge(mesh(), 1, 4); }
    std::uint32_t sharp_count() {
        std::uint32_t n = 0;
        for (std::uint8_t f : mesh().edata.flags) n += (f & editmesh::kEdgeSharp) != 0;
        return n;
    }
};

TEST_F(SharpEdgeTest, SetAllSetsAndClearsOnlyTheSharpBit) {
    expect_undoable(SetAllSharpEdges{{0, 1}}, "Set All Sharp Edges");
    EXPECT_EQ(sharp_count(), mesh().edge_count());
    EXPECT_EQ(mesh().edata.flags[shared_edge()], 0b0000'1100);
    expect_undoable(SetAllSharpEdges{{0, 0}}, "Set All Sharp Edges");
    EXPECT_EQ(sharp_count(), 0u);
    EXPECT_EQ(mesh().edata.flags[shared_edge()], 0b0000'1000);
}

// The threshold is the cosine of the fold; boundary edges keep their bit.
TEST_F(SharpEdgeTest, ThresholdMarksInteriorEdgesByTheCosineOfTheirFold) {
    struct Case {
        std::optional<float> threshold;  // none: no texture set, 0.5
        bool fold_sharp;
    };
    // An edge becomes sharp when its cosine is below the threshold. The fold's cosine is 0, so
    // 0.5, 0.1 and 1.5 mark it, while -0.1 and -1.5 clear it. The values alternate enough to test
    // both setting and clearing.
    const Case cases[] = {{std::nullopt, true}, {-0.1f, false}, {0.1f, true}, {1.5f, true}, {-1.5f, false}};
    const std::uint32_t boundary = test_support::edge(mesh(), 0, 1);
    // A boundary edge has one face and so no fold to measure; its bit has to survive the cases
    // that clear the shared edge too.
    mesh().edata.flags[boundary] |= editmesh::kEdgeSharp;
    for (const auto& c : cases) {
        if (c.threshold) {
            object().texture_set_index = 0;
            state->model.texture_sets[0].bake_settings.sharp_edge_threshold = *c.threshold;
        } else {
            object().texture_set_index.reset();
        }
        send(SetSharpByThreshold{{0}});
        EXPECT_EQ(last_step(), "Set Sharp by Threshold");
        EXPECT_EQ((mesh().edata.flags[shared_edge()] & editmesh::kEdgeSharp) != 0, c.fold_sharp)
            << c.threshold.value_or(0.5f);
        EXPECT_NE(mesh().edata.flags[boundary] & editmesh::kEdgeSharp, 0);
    }
    // The flat case: a threshold at or below 1 leaves coplanar faces smooth.
    mesh().vdata.positions[2] = {2.0f, 0.0f, 0.0f};
    // Both quads are flat again, so the cosine is 1, which is not below the default 0.5.
    mesh().vdata.positions[5] = {2.0f, 1.0f, 0.0f};
    object().texture_set_index.reset();
    // Set by hand so the action has a bit to clear; expect_undoable fails when the saved bytes do
    // not change.
    mesh().edata.flags[shared_edge()] |= editmesh::kEdgeSharp;
    expect_undoable(SetSharpByThreshold{{0}}, "Set Sharp by Threshold");
    EXPECT_EQ(mesh().edata.flags[shared_edge()] & editmesh::kEdgeSharp, 0);
}

// --- Occlusion -----------------------------------------------------------------------

// A tweak of the occlusion depth is one step however many values the slider
// sends; build points are deleted as a step too.
TEST_F(NavFixture, DepthTweaksAndBuildPointDeletionAreSteps) {
    const auto before = saved_bytes();
    send(BeginOcclusionTweak{{0}});
    send(SetDepthThreshold{{0, 0.1f}});
    send(SetDepthThreshold{{0, 0.15f}});
    EXPECT_EQ(undo_count(), 0u);
    send(EndOcclusionTweak{{0}});
    ASSERT_EQ(undo_count(), 1u);
    EXPECT_EQ(last_step(), "Change Occlusion Depth");
    // The step keeps the last slider value, 0.15, and its undo skips the intermediate 0.1 and
    // returns to the depth from before Begin.
    EXPECT_EQ(object().editmesh.settings.rt_depth_threshold.value, 0.15f);
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);

    // Written straight into the model, without a step, so that the deletion has something to
    // remove.
    object().editmesh.build_points = {{1, 2, 3}};
    expect_undoable(DeleteBuildPoints{{0}}, "Delete Build Points");
}

TEST_F(NavFixture, OcclusionTweakBeginAndEndPrintOneLineAndToggleTheFlag) {
    ::testing::internal::CaptureStdout();
    send(BeginOcclusionTweak{{0}});
    EXPECT_TRUE(occlusion_tweak_active(*state));
    send(EndOcclusionTweak{{0}});
    EXPECT_FALSE(occlusion_tweak_active(*state));
    // Object 9 does not exist, so Begin must neither raise the flag nor print its half of the
    // line.
    send(BeginOcclusionTweak{{9}});
    EXPECT_FALSE(occlusion_tweak_active(*state));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Begin leaves its line open and End completes it, so the two messages together print a single
    // line.
    EXPECT_NE(out.find("Beginning occlusion tweak for object 0...End occlusion tweak for object 0.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("object 9"), std::string::npos);
    // No depth was sent between Begin and End, so the tweak closes without a step.
    EXPECT_EQ(undo_count(), 0u);
}

}  // namespace
}  // namespace tv::actions::test
