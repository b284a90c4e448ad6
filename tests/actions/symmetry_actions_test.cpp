#include <functional>
#include <string>
#include <vector>

#include "editmesh/subdivision.h"
#include "object_action_fixture.h"
#include "support/catalog_translate.h"

namespace tv::actions::test {
namespace {

using editmesh::kEdgeRingMark;

class SymmetryActionsTest : public ObjectActionFixture {
public:
    document::Symmetry& symmetry(std::size_t i) { return object(i).editmesh.symmetry; }
    editmesh::Mesh& mesh(std::size_t i) { return object(i).editmesh.source_mesh; }
};

// Every action records the named object's edit mesh; undo and redo give
// back the saved document byte for byte.
TEST_F(SymmetryActionsTest, EveryActionIsOneUndoableStep) {
    struct Row {
        DocumentMessage message;
        std::string step;
        std::function<void(SymmetryActionsTest&)> prepare;
    };
    const std::vector<Row> rows = {
        {UpdateSymmetry{1, 1, 1}, "Update Symmetry", {}},
        {UpdateUvSymmetry{1, 0, 3}, "Update UV Symmetry", {}},
        {SnapSymmetry{{0, 0}}, "Snap Symmetry", {}},
        {FlipSymmetry{{0, 1}}, "Flip Symmetry", {}},
        {ApplySymmetry{{0}}, "Apply Symmetry", [](auto& t) { t.symmetry(0).axis_enabled[0] = true; }},
        {ApplySubdivision{{1}}, "Apply Subdivision", {}},
    };
    for (const auto& row : rows) {
        if (row.prepare) row.prepare(*this);
        expect_undoable(row.message, row.step);
    }
}

TEST_F(SymmetryActionsTest, UpdateSymmetryRecordsTheNamedObjectNotTheActiveOne) {
    send(UpdateSymmetry{1, 2, 1});
    EXPECT_TRUE(symmetry(1).axis_enabled[2]);
    EXPECT_FALSE(symmetry(0).axis_enabled[2]);
    ASSERT_TRUE(undo());
    EXPECT_FALSE(symmetry(1).axis_enabled[2]);
}

// Nothing to undo: an axis that does not exist, a value already set, an
// object past the end, a policy the document cannot name.
TEST_F(SymmetryActionsTest, ChangesThatChangeNothingRecordNothing) {
    expect_no_change(UpdateSymmetry{0, 3, 1}, "axis 3");
    expect_no_change(UpdateSymmetry{0, 0, 0}, "already off");
    expect_no_change(UpdateSymmetry{7, 0, 1}, "no object 7");
    expect_no_change(UpdateUvSymmetry{0, 0, 9}, "unknown policy");
    expect_no_change(ApplySymmetry{{0}}, "no axis enabled");
    expect_no_change(FlipSymmetry{{0, 5}}, "axis 5");
}

TEST_F(SymmetryActionsTest, SnapMovesOnlyTheVerticesInsideFourTimesTheThreshold) {
    symmetry(1) = document::Symmetry{};  // identity frame: the plane x = 0
    symmetry(1).snap_threshold = 0.01f;
    auto& positions = mesh(1).vdata.positions;
    positions[0].x = 0.039f;
    positions[2].x = -0.04f;
    positions[1].x = 0.0f;
    send(SnapSymmetry{{1, 0}});
    EXPECT_EQ(positions[0].x, 0.0f);
    EXPECT_EQ(positions[2].x, -0.04f);
    EXPECT_EQ(notices().back(), "Snapped 2 vertices");
    EXPECT_EQ(last_step(), "Snap Symmetry");

    // Only vertices already on the plane: counted, nothing to undo.
    const std::size_t steps = undo_count();
    positions[2].x = 1.0f;
    send(SnapSymmetry{{1, 0}});
    EXPECT_EQ(notices().back(), "Snapped 2 vertices");
    EXPECT_EQ(undo_count(), steps);
}

// A vertex already on the plane is still constrained after the snap (here
// projected back onto the target): that move is part of the step, so the
// snap records it and undo takes it back.
TEST_F(SymmetryActionsTest, AConstrainedMoveOfAVertexOnThePlaneIsAStep) {
    symmetry(0) = document::Symmetry{};
    symmetry(0).snap_threshold = 0.01f;
    auto& positions = mesh(0).vdata.positions;
    for (auto& p : positions) p.x += p.x == 0.0f ? 0.0f : 1.0f;
    positions[0].z = 0.5f;  // above the target, on the plane x = 0
    ASSERT_EQ(positions[0].x, 0.0f);
    const auto before = saved_bytes();
    const std::size_t steps = undo_count();
    send(SnapSymmetry{{0, 0}});
    ASSERT_NE(saved_bytes(), before);
    EXPECT_EQ(undo_count(), steps + 1);
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
}

TEST_F(SymmetryActionsTest, FlipTwiceRestoresPositionsAndOrientation) {
    const auto before = saved_bytes();
    send(FlipSymmetry{{0, 0}});
    EXPECT_NE(saved_bytes(), before);
    EXPECT_NEAR(mesh(0).vdata.positions[1].x, -0.98f, 1e-6f);  // mirrored about the plane x = 0.01
    send(FlipSymmetry{{0, 0}});
    EXPECT_EQ(saved_bytes(), before);
    test_support::expect_valid(mesh(0));
}

TEST_F(SymmetryActionsTest, ApplySymmetryMakesTheMirrorRealAndSwitchesItOff) {
    symmetry(0).axis_enabled[0] = true;
    const auto faces = mesh(0).face_count();
    send(ApplySymmetry{{0}});
    EXPECT_EQ(mesh(0).face_count(), 2 * faces);
    EXPECT_EQ(symmetry(0).axis_enabled, (std::array<bool, 3>{false, false, false}));
    test_support::expect_valid(mesh(0));
}

TEST_F(SymmetryActionsTest, ApplySubdivisionClearsRingMarksLoopTagsAndThePreview) {
    auto& settings = object(0).editmesh.settings;
    settings.rt_subdiv_enabled.value = true;
    settings.rt_subdiv_target_snap.value = true;  // with a target: snapped onto it
    for (auto& flags : mesh(0).edata.flags) flags |= kEdgeRingMark;
    for (auto& tag : mesh(0).fdata.loop_tags) tag = 7;
    send(ApplySubdivision{{0}});
    EXPECT_EQ(mesh(0).face_count(), 8u);
    EXPECT_FALSE(settings.rt_subdiv_enabled.value);
    for (auto flags : mesh(0).edata.flags) EXPECT_EQ(flags & kEdgeRingMark, 0);
    for (auto tag : mesh(0).fdata.loop_tags) EXPECT_EQ(tag, 0);
    for (const auto& p : mesh(0).vdata.positions) EXPECT_EQ(p.z, 0.0f);
}

TEST_F(SymmetryActionsTest, FailedSubdivisionLeavesTheMeshAndRecordsNothing) {
    test_support::add_wire_edge(mesh(1), 0, 3);  // a wire edge cannot be subdivided
    expect_no_change(ApplySubdivision{{1}}, "wire edge");
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().back().rfind("Failed to apply subdivision: ", 0), 0u) << notices().back();
}

// The outcomes read in the UI language.
TEST_F(SymmetryActionsTest, NoticesReadInTheUiLanguage) {
    state->controller.translate = test_support::catalog_translate("ja");
    struct Row {
        DocumentMessage message;
        std::function<void(SymmetryActionsTest&)> prepare;
        std::string shown;  // its start, when the rest is the edit mesh's own reason
    };
    const std::vector<Row> rows = {
        {SnapSymmetry{{1, 0}},
         [](auto& t) {
             t.symmetry(1) = document::Symmetry{};
             t.symmetry(1).snap_threshold = 0.01f;
             for (auto& p : t.mesh(1).vdata.positions) p.x = 1.0f;
             t.mesh(1).vdata.positions[0].x = 0.01f;
         },
         "1 個の頂点をスナップしました"},
        {ApplySubdivision{{1}}, [](auto& t) { test_support::add_wire_edge(t.mesh(1), 0, 3); },
         "細分化を適用できませんでした: "},
    };
    for (const Row& row : rows) {
        row.prepare(*this);
        send(row.message);
        ASSERT_FALSE(notices().empty());
        EXPECT_EQ(notices().back().rfind(row.shown, 0), 0u) << notices().back();
    }
}

TEST_F(SymmetryActionsTest, WithoutUndoTheActionsAreRefused) {
    symmetry(0).axis_enabled[1] = true;
    expect_refused(UpdateSymmetry{0, 0, 1}, "Update Symmetry");
    expect_refused(UpdateUvSymmetry{0, 0, 3}, "Update UV Symmetry");
    expect_refused(ApplySymmetry{{0}}, "Apply Symmetry");
    expect_refused(SnapSymmetry{{0, 0}}, "Snap Symmetry");
    expect_refused(FlipSymmetry{{0, 0}}, "Flip Symmetry");
    expect_refused(ApplySubdivision{{0}}, "Apply Subdivision");
}

}  // namespace
}  // namespace tv::actions::test
