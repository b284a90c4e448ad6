/*
 * Drives the EditMesh inspector through the fixture's screen: a test puts an object into the
 * model, chooses mirrored axes and a stage, then looks up elements by id to see which sections and
 * rows are there. Taps and drags go through the device, and their effect is read in the posted
 * messages, in the model and in the undo history. Model changes show in the elements after a
 * rebuild, so tests call it between a tap and the next look at the rows. The fixture's setters and
 * its undo do that themselves.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panels/inspectors/edit_mesh_fixture.h"

namespace tv::panels::edit_mesh_test {
namespace {

using document::Stage;

// The sections each stage value shows, for an object with a texture set
// and the X axis mirrored.
TEST(EditMeshInspector, EachStageValueShowsItsSections) {
    // The section ids of the stages together. Each case goes through the full list, so a section
    // that is shown at the wrong stage fails as well as a missing one.
    const std::vector<std::string> all = {"symm",        "Snapping",   "Subdivisions", "Retopology Occlusion",
                                          "uv_mapping",  "Unwrap",     "Snap",         "Tool Scope",
                                          "Texture Set", "UV Packing", "bake_actions", "Color",
                                          "Normal",      "Occlusion",  "Cage",         "Sharp Edges"};
    const struct {
        const char* what;
        // A raw byte and not a Stage, so that the table can tell the two UV views apart: 1 and 3
        // are different values that show the same sections.
        std::uint8_t stage_byte;
        bool no_viewport;
        std::vector<std::string> shown;
    } cases[] = {
        {"retopology", 2, false, {"symm", "Snapping", "Subdivisions", "Retopology Occlusion"}},
        {"no active viewport", 0, true, {"symm", "Snapping", "Subdivisions", "Retopology Occlusion"}},
        {"unwrap 3D view", 0, false, {"symm", "uv_mapping", "Unwrap", "Tool Scope", "Texture Set"}},
        {"UV view", 1, false, {"symm", "uv_mapping", "Unwrap", "Snap", "Tool Scope", "Texture Set", "UV Packing"}},
        {"second UV view",
         3,
         false,
         {"symm", "uv_mapping", "Unwrap", "Snap", "Tool Scope", "Texture Set", "UV Packing"}},
        {"bake", 4, false, {"bake_actions", "Color", "Normal", "Occlusion", "Texture Set", "Cage", "Sharp Edges"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InspectorScreen screen;
        screen.add_object(true);
        // One mirrored axis is needed for "symm" to appear at the unwrap and UV stages; without
        // one it would be missing there.
        screen.set_axes(true, false, false);
        screen.show_stage_byte(c.stage_byte);
        if (c.no_viewport) {
            // Index 2 lies past the two viewports. It has to be set after show_stage_byte, which
            // resets the active viewport to 0. The case keeps stage byte 0 but expects the
            // retopology sections, not the unwrap ones.
            screen.state().active_viewport = 2;
            screen.device.rebuild();
        }
        for (const std::string& id : all) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
            EXPECT_EQ(screen.device.has(id), expected) << id;
        }
        EXPECT_FALSE(screen.device.has("No active object"));
    }
}

// The inspector is built again and again while no object is active, and the notice in the log must
// not repeat with it. The capture starts before the first rebuild without an object, so that the
// one expected line falls inside it.
TEST(EditMeshInspector, WithoutAnActiveObjectShowsThePlaceholderAndLogsOnce) {
    InspectorScreen screen;
    screen.add_object(false);
    ASSERT_FALSE(screen.device.has("No active object"));
    screen.state().model.active_object.reset();
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        screen.device.rebuild();
        screen.device.frame();
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(screen.device.has("No active object"));
    EXPECT_EQ(screen.device.texts("No active object"), "No active object");
    std::size_t lines = 0;
    // Counts the occurrences by searching on from one character past the last hit; the loop ends
    // when find returns npos.
    for (std::size_t at = printed.find("*********** Empty inspectors"); at != std::string::npos;
         at = printed.find("*********** Empty inspectors", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << printed;
}

// Each mirrored axis adds its own snap and flip row (retopology) and its UV
// policy row (unwrap); "Modify Origin" and "Apply" come with any axis.
TEST(EditMeshInspector, SymmetryRowsFollowTheMirroredAxes) {
    // Covers no axis, each axis alone, a pair and all three, so that a row tied to the wrong axis
    // is noticed. The first case is the one in which the shared rows must disappear.
    const struct {
        bool x, y, z;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false},
                 {false, false, true},  {true, false, true},  {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << c.y << c.z);
        const bool any = c.x || c.y || c.z;
        InspectorScreen screen;
        screen.add_object(true);
        screen.set_axes(c.x, c.y, c.z);
        screen.show(Stage::Retopology);
        // The axis buttons do not depend on what is mirrored; they have to be there even with no
        // axis on, or symmetry could not be turned on from here.
        for (const char* letter : {"X", "Y", "Z"}) EXPECT_TRUE(screen.device.has(letter)) << letter;
        EXPECT_EQ(screen.device.has("snap_flip"), any);
        EXPECT_EQ(screen.device.has("Modify Origin"), any);
        EXPECT_EQ(screen.device.has("Snap X"), c.x);
        EXPECT_EQ(screen.device.has("Flip Y"), c.y);
        EXPECT_EQ(screen.device.has("Snap Z"), c.z);

        screen.show(Stage::Pack);
        // The id "symm" is used at both stages. At this one the section has nothing but the rows
        // of the mirrored axes to show, so it goes away when there are none.
        EXPECT_EQ(screen.device.has("symm"), any) << "UV Symmetry";
        EXPECT_EQ(screen.device.has("Symmetrical X half's UVs"), c.x);
        EXPECT_EQ(screen.device.has("Symmetrical Y half's UVs"), c.y);
        EXPECT_EQ(screen.device.has("Symmetrical Z half's UVs"), c.z);
    }
}

// The tap changes the model at once, through the message it posts: object 0, axis 1 for Y, and 1
// for on. The rows follow after the rebuild, and X, which was not touched, still has none.
TEST(EditMeshInspector, AnAxisButtonTurnsItsAxisOverAndTheRowsFollow) {
    InspectorScreen screen(false, Stage::Retopology);
    screen.device.tap("Y");
    const auto sent = screen.posted<actions::UpdateSymmetry>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (actions::UpdateSymmetry{0, 1, 1}));
    EXPECT_EQ(screen.object().editmesh.symmetry.axis_enabled, (std::array<bool, 3>{false, true, false}));
    screen.device.rebuild();
    EXPECT_TRUE(screen.device.has("Snap Y"));
    EXPECT_FALSE(screen.device.has("Snap X"));

    screen.device.clear_posted();
    screen.device.tap("Flip Y");
    screen.device.tap("Modify Origin");
    EXPECT_EQ(screen.posted<actions::FlipSymmetry>().size(), 1u);
    const auto tool = screen.posted<actions::BeginToolOverride>();
    ASSERT_EQ(tool.size(), 1u);
    EXPECT_EQ(tool[0], (actions::BeginToolOverride{{0, 14}}));
}

// All three axes are mirrored, so the buttons of three rows are on the screen together and a
// message with the wrong axis would show. Axes count from 0: Z sends 2 and Y sends 1.
TEST(EditMeshInspector, SymmetryButtonsPostTheirAxis) {
    InspectorScreen screen;
    screen.add_object(true);
    screen.set_axes(true, true, true);
    screen.show(Stage::Retopology);
    screen.device.tap("Snap Z");
    const auto snap = screen.posted<actions::SnapSymmetry>();
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0], (actions::SnapSymmetry{{0, 2}}));

    screen.show(Stage::Pack);
    screen.device.clear_posted();
    // The search is limited to the row of Y because the rows of X and Z are present too, and
    // click_text takes the first match it finds.
    screen.click_text("Symmetrical Y half's UVs", "Overlap Existing");
    const auto policy = screen.posted<actions::UpdateUvSymmetry>();
    ASSERT_EQ(policy.size(), 1u);
    EXPECT_EQ(policy[0],
              (actions::UpdateUvSymmetry{0, 1, static_cast<std::uint8_t>(editmesh::SymmetryUVPolicy::Overlap)}));
}

// The rows below the switch belong to it: they go when it is turned off and come back when undo
// restores the setting. After the tap the test has to rebuild by itself; undo of the fixture
// already does.
TEST(EditMeshInspector, SnapToTargetOffHidesItsRowsAndIsAnUndoableStep) {
    InspectorScreen screen(false, Stage::Retopology);
    ASSERT_TRUE(screen.object().snap_settings.rt_target.value) << "on by default";
    EXPECT_TRUE(screen.device.has("Geometry"));
    EXPECT_TRUE(screen.device.has("Snap Symmetry"));

    screen.device.tap("snap_settings.rt_target");
    EXPECT_FALSE(screen.object().snap_settings.rt_target.value);
    screen.device.rebuild();
    EXPECT_FALSE(screen.device.has("Geometry"));
    EXPECT_FALSE(screen.device.has("Snap Symmetry"));
    EXPECT_EQ(screen.undo_steps(), 1u);
    EXPECT_EQ(screen.last_step(), "Change Snap Settings");

    screen.undo();
    EXPECT_TRUE(screen.object().snap_settings.rt_target.value);
    EXPECT_TRUE(screen.device.has("Geometry"));
}

// Settings of objects and texture sets change through one named step each,
// which undo takes back.
TEST(EditMeshInspector, SettingsChangesAreUndoableSteps) {
    // Each case names a switch, a stage that shows it and the step it should record, with a
    // function that reads the stored value. Four settings belong to the object and two to its
    // texture set, which is why the set is added for each case.
    const struct {
        const char* control;
        Stage stage;
        const char* step;
        bool (*read)(InspectorScreen&);
    } cases[] = {
        {"snap_settings.rt_target", Stage::Retopology, "Change Snap Settings",
         [](InspectorScreen& s) { return s.object().snap_settings.rt_target.value; }},
        {"snap_settings.uv2d_grid", Stage::Pack, "Change Snap Settings",
         [](InspectorScreen& s) { return s.object().snap_settings.uv2d_grid.value; }},
        {"editmesh_settings.rt_subdiv_enabled", Stage::Retopology, "Change Edit Mesh Settings",
         [](InspectorScreen& s) { return s.object().editmesh.settings.rt_subdiv_enabled.value; }},
        {"editmesh_settings.uv_rectangular_grids", Stage::Unwrap, "Change Edit Mesh Settings",
         [](InspectorScreen& s) { return s.object().editmesh.settings.uv_rectangular_grids.value; }},
        {"bake_settings.bake_occlusion", Stage::Bake, "Change Bake Settings",
         [](InspectorScreen& s) { return s.texture_set().bake_settings.bake_occlusion.value; }},
        {"bake_settings.bake_color", Stage::Bake, "Change Bake Settings",
         [](InspectorScreen& s) { return s.texture_set().bake_settings.bake_color.value; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        InspectorScreen screen;
        screen.add_object(true);
        screen.show(c.stage);
        // Read before the tap instead of being written into the table, so the test holds whichever
        // way a switch is set by default.
        const bool before = c.read(screen);
        screen.device.tap(c.control);
        EXPECT_EQ(c.read(screen), !before);
        // The fixture puts the object straight into the model, which records no step. The history
        // is therefore empty until the tap, and the tap accounts for the single step.
        ASSERT_EQ(screen.undo_steps(), 1u);
        EXPECT_EQ(screen.last_step(), c.step);
        screen.undo();
        EXPECT_EQ(c.read(screen), before);
    }
}

// A drag may change the value many times before the release, yet it must leave one step, and a
// single undo has to bring back the value from before the press. The threshold also has to stay at
// or below 1.
TEST(EditMeshInspector, AThresholdDragIsOneStep) {
    InspectorScreen screen(true, Stage::Bake);
    const float before = screen.texture_set().bake_settings.sharp_edge_threshold.value;
    screen.device.drag("bake_settings.sharp_edge_theshold", 60, 0, 6);
    const float after = screen.texture_set().bake_settings.sharp_edge_threshold.value;
    EXPECT_GT(after, before);
    EXPECT_LE(after, 1.0f);
    ASSERT_EQ(screen.undo_steps(), 1u);
    EXPECT_EQ(screen.last_step(), "Change Bake Settings");
    screen.undo();
    EXPECT_EQ(screen.texture_set().bake_settings.sharp_edge_threshold.value, before);
}

TEST(EditMeshInspector, SubdivisionRowsShowWhileOnAndLevelsStayWithinOneToThree) {
    InspectorScreen screen(false, Stage::Retopology);
    EXPECT_FALSE(screen.device.has("rt_editmesh_subdiv"));
    screen.device.tap("editmesh_settings.rt_subdiv_enabled");
    screen.device.rebuild();
    ASSERT_TRUE(screen.device.has("rt_editmesh_subdiv"));
    EXPECT_EQ(screen.device.texts("rt_editmesh_subdiv"), "Levels|Scheme|Catmull-Clark|Linear|Snap to Target|Apply");

    // Both drags go far beyond the range. The first has to stop at 3 levels; the second starts
    // from there and has to stop at 1, not at 0.
    for (const float dx : {300.0f, -300.0f}) {
        screen.device.drag("editmesh_settings.rt_subdiv_count", dx, 0, 8);
        screen.device.rebuild();
        EXPECT_EQ(screen.object().editmesh.settings.rt_subdiv_count.value, dx > 0 ? 3u : 1u) << dx;
    }
    screen.device.clear_posted();
    screen.device.tap("Apply");
    EXPECT_EQ(screen.posted<actions::ApplySubdivision>().size(), 1u);
}

// The distance and its calibration button belong to the manual mode and are absent until it is
// chosen. The drag is long enough to run into the upper limit, and the exact comparison requires
// the stored value to be that limit itself, not something near it.
TEST(EditMeshInspector, ManualOcclusionShowsTheDistanceAndStoresAtMostPointTwo) {
    InspectorScreen screen(false, Stage::Retopology);
    EXPECT_FALSE(screen.device.has("Occlusion Distance"));
    EXPECT_FALSE(screen.device.has("Calibrate to View"));
    screen.click_text("rt_editmesh_occlusion", "Manual");
    screen.device.rebuild();
    ASSERT_TRUE(screen.device.has("Occlusion Distance"));
    ASSERT_TRUE(screen.device.has("Calibrate to View"));

    screen.device.drag("editmesh_settings.rt_depth_threshold", 200, 0, 6);
    EXPECT_EQ(screen.object().editmesh.settings.rt_depth_threshold.value, 0.2f);
    screen.device.clear_posted();
    screen.device.tap("Calibrate to View");
    EXPECT_EQ(screen.posted<actions::EstimateDepthThreshold>().size(), 1u);
}

// The mode row depends on the pixel switch, which is off at first; after the tap it takes a
// rebuild for the row to appear.
TEST(EditMeshInspector, PixelModeShowsOnlyWhileSnappingToPixels) {
    InspectorScreen screen(true, Stage::Pack);
    EXPECT_FALSE(screen.device.has("Pixel Mode"));
    screen.device.tap("snap_settings.uv2d_pixel");
    screen.device.rebuild();
    EXPECT_TRUE(screen.device.has("Pixel Mode"));
}

// The bake stage without a texture set on the object shows only "Cage".
TEST(EditMeshInspector, BakeWithoutATextureSetShowsOnlyTheCage) {
    InspectorScreen screen(false, Stage::Bake);
    for (const char* absent : {"bake_actions", "Color", "Normal", "Occlusion", "Texture Set", "Sharp Edges"})
        EXPECT_FALSE(screen.device.has(absent)) << absent;
    EXPECT_TRUE(screen.device.has("Cage"));
    // Reset still works without a texture set, because cage offsets belong to the object: the
    // message names object 0 and the offset 0.
    screen.device.tap("Reset");
    const auto reset = screen.posted<actions::SetAllCageOffsets>();
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0], (actions::SetAllCageOffsets{{0, 0.0f}}));
}

// The messages are collected by type, so the order of the taps does not matter to the checks, but
// a button that posted twice or posted another button's action would fail them. Set All Smooth
// sends object 0 with the value 0.
TEST(EditMeshInspector, BakeButtonsPostTheObjectTheSetAndTheScene) {
    InspectorScreen screen(true, Stage::Bake);
    screen.device.tap("Bake Object");
    screen.device.tap("Bake Texture Set");
    screen.device.tap("Bake Scene");
    screen.device.tap("Set All Smooth");
    EXPECT_EQ(screen.posted<actions::BakeObject>().size(), 1u);
    EXPECT_EQ(screen.posted<actions::BakeTextureSet>().size(), 1u);
    EXPECT_EQ(screen.posted<actions::BakeAllTextureSets>().size(), 1u);
    const auto smooth = screen.posted<actions::SetAllSharpEdges>();
    ASSERT_EQ(smooth.size(), 1u);
    EXPECT_EQ(smooth[0], (actions::SetAllSharpEdges{{0, 0}}));
}

}  // namespace
}  // namespace tv::panels::edit_mesh_test
