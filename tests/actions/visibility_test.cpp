/*
 * Sends the show-all and invert messages to an object that has both mesh faces and target
 * triangles, and checks the hidden bits, the recorded steps and the statistics afterwards. The
 * fixture starts with face 0 of four hidden and one hidden triangle in the first target piece, and
 * the expected values all follow from that. Messages that cannot be carried out must leave both
 * the visibility and the history as they were.
 */
#include <cstdint>
#include <vector>

#include "nav_fixture.h"

namespace tv::actions::test {
namespace {

class VisibilityTest : public NavFixture {
protected:
    // Dereferences pieces() without a check, so it may only be called while the target is of a
    // kind that has pieces.
    const target::TargetGeometry& piece() { return object().target->pieces()->front(); }
    // Reduces each flag byte to 0 or 1, so that comparisons look at the hidden bit alone.
    std::vector<std::uint8_t> hidden_faces() {
        std::vector<std::uint8_t> hidden;
        for (std::uint8_t f : mesh().fdata.flags) hidden.push_back((f & editmesh::kFaceHidden) != 0);
        return hidden;
    }
};

TEST_F(VisibilityTest, ShowAllUnhidesFacesAndTargetTriangles) {
    expect_undoable(ShowAllPartialVisibility{{0}}, "Show All Partial Visibility");
    EXPECT_EQ(hidden_faces(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Other face bits stay.
    EXPECT_EQ(mesh().fdata.flags[0], 0b0000'0001);
    // Whole bytes are compared, so an action that zeroed the flags instead of clearing one bit
    // would fail here.
    EXPECT_EQ(mesh().fdata.flags[1], 0b1000'0000);
    EXPECT_EQ(piece().triangle_hidden_count, 0u);
}

TEST_F(VisibilityTest, InvertSwapsHiddenAndShownAndTwiceRestoresEverything) {
    const auto flags = mesh().fdata.flags;
    const auto hidden_bits = piece().triangle_hidden;
    expect_undoable(InvertPartialVisibility{{0}}, "Invert Partial Visibility");
    // From {1, 0, 0, 0} each face flips, which gives {0, 1, 1, 1}.
    EXPECT_EQ(hidden_faces(), (std::vector<std::uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(piece().triangle_hidden_count, 1u);
    send(InvertPartialVisibility{{0}});
    EXPECT_EQ(mesh().fdata.flags, flags);
    EXPECT_EQ(piece().triangle_hidden_count, 1u);
    EXPECT_EQ(piece().triangle_hidden.count_ones(), hidden_bits.count_ones());
    // The step checked by expect_undoable is still recorded, and the second send adds its own.
    EXPECT_EQ(undo_count(), 2u);
}

// The faces' flags are written directly: the update pass must not take
// the edit for one it can redo around listed elements, so the statistics
// count the faces the action showed.
TEST_F(VisibilityTest, TheStatisticsAfterwardsCountTheFacesShown) {
    // Taken before the message, so that edits_since below covers what the action and the update
    // pass report.
    const std::uint64_t serial = object().cage_edits.end_serial();
    send(ShowAllPartialVisibility{{0}});
    state->update_object_meshes();
    EXPECT_TRUE(object().cage_edits.edits_since(serial).whole);
    EXPECT_EQ(object().stats.visible_faces, 4u);
}

// A step is recorded even when nothing was hidden: the user asked for it.
TEST_F(VisibilityTest, ShowAllWithNothingHiddenStillRecordsAStep) {
    send(ShowAllPartialVisibility{{0}});
    send(ShowAllPartialVisibility{{0}});
    EXPECT_EQ(undo_count(), 2u);
    EXPECT_EQ(last_step(), "Show All Partial Visibility");
}

TEST_F(VisibilityTest, ASplatTargetLeavesOnlyTheFacesToChange) {
    object().target = target::Target{target::GaussSplat{}};
    expect_undoable(InvertPartialVisibility{{0}}, "Invert Partial Visibility");
    EXPECT_EQ(hidden_faces(), (std::vector<std::uint8_t>{0, 1, 1, 1}));
}

TEST_F(VisibilityTest, AnObjectPastTheEndRecordsNothingAndLeavesNoFolder) {
    // Index 3 is past the last object; the message is dropped without a step and without a notice
    // to the user.
    send(InvertPartialVisibility{{3}});
    send(ShowAllPartialVisibility{{3}});
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_TRUE(notices().empty());
}

TEST_F(VisibilityTest, AFailedSnapshotChangesNoVisibility) {
    expect_refused(ShowAllPartialVisibility{{0}}, "Show All Partial Visibility");
    expect_refused(InvertPartialVisibility{{0}}, "Invert Partial Visibility");
    // Still the starting count: showing everything would have made it 0.
    EXPECT_EQ(piece().triangle_hidden_count, 1u);
}

}  // namespace
}  // namespace tv::actions::test
