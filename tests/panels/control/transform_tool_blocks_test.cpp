// The blocks of the gizmo tools in the main control panel: when each shows,
// what its buttons post and which settings its lists edit.

#include <functional>

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "control_screen.h"

namespace tv::panels::control {
namespace transform_tool_blocks_test {

using document::Stage;
using testing::ControlScreen;

// These tool numbers go to ControlScreen::show together with a stage. The rows below use 14 and 15
// under Retopology, and 7 and 8 under Pack.
constexpr std::uint8_t kSymmetryOrigin = 14, kMeshClone = 15, kPackingArea = 7, kUvTransform = 8;

TEST(TransformToolBlocks, EachBlockShowsOnlyWithWhatItActsOn) {
    const struct {
        const char* name;
        Stage stage;
        std::uint8_t tool;
        bool object;
        bool texture_set;
        const char* shown;  // an element id of the block; null: no panel at all
    } rows[] = {
        {"symmetry origin", Stage::Retopology, kSymmetryOrigin, true, false, "Gizmo Mode"},
        {"symmetry origin without an object", Stage::Retopology, kSymmetryOrigin, false, false, nullptr},
        {"mesh clone", Stage::Retopology, kMeshClone, true, false, "Write to Mesh"},
        {"packing area", Stage::Pack, kPackingArea, true, true, "Reset 0-1"},
        {"packing area without a texture set", Stage::Pack, kPackingArea, true, false, nullptr},
        {"uv transform", Stage::Pack, kUvTransform, true, false, "Accumulate Selection"},
    };
    // A new screen is built for each row, so an object or texture set added for one row cannot
    // make the block of a later row appear.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControlScreen screen;
        if (row.object) screen.add_object();
        if (row.texture_set) screen.add_texture_set_to_active();
        screen.show(row.stage, row.tool);
        // A null shown expects the whole panel to be missing, not just the block. The packing area
        // with an object but no texture set is such a row: shown is null, so has() must return
        // false.
        EXPECT_EQ(screen.device.has("main_control_panel"), row.shown != nullptr);
        // Rows without a panel stop here, because there is no element id to look up.
        if (row.shown) {
            EXPECT_TRUE(screen.device.has(row.shown));
        }
    }
}

// One screen with two objects and one texture set serves all the rows. A row picks a tool, taps a
// button by its id and hands the single posted payload to that row's own predicate.
TEST(TransformToolBlocks, ButtonsPostTheirActions) {
    ControlScreen screen;
    screen.add_object();
    screen.add_object();  // the second is active: index 1
    screen.add_texture_set_to_active();
    using Payload = actions::DocumentMessagePayload;
    // Builds a predicate for one reset action. Index 1 is the active object, so a message naming
    // the first object fails. get_if gives null for another payload type, and the null test keeps
    // the fields from being read then.
    const auto origin = [](std::uint8_t action) {
        return [action](const Payload& p) {
            const auto* m = std::get_if<actions::ResetSymmetryOrigin>(&p);
            return m && m->object == 1 && m->value == action;
        };
    };
    // The value tells the two clone buttons apart: 1 for Write to Mesh and 2 for Flip X.
    const auto clone = [](std::uint8_t action) {
        return [action](const Payload& p) {
            const auto* m = std::get_if<actions::MeshClone>(&p);
            return m && m->value == action;
        };
    };
    // Texture set 0 is the one added above. The direction separates the two halving buttons, with
    // 0 for Half V and 1 for Half H.
    const auto half = [](std::uint8_t direction) {
        return [direction](const Payload& p) {
            const auto* m = std::get_if<actions::HalfPackingArea>(&p);
            return m && m->texture_set == 0 && m->direction == direction;
        };
    };
    const struct {
        Stage stage;
        std::uint8_t tool;
        const char* id;
        std::function<bool(const Payload&)> expected;
    } rows[] = {
        {Stage::Retopology, kSymmetryOrigin, "Clear Position", origin(0)},
        {Stage::Retopology, kSymmetryOrigin, "Clear Rotation", origin(1)},
        {Stage::Retopology, kSymmetryOrigin, "Move to Target Center", origin(2)},
        {Stage::Retopology, kMeshClone, "Write to Mesh", clone(1)},
        {Stage::Retopology, kMeshClone, "Flip X", clone(2)},
        {Stage::Pack, kPackingArea, "Reset 0-1",
         [](const Payload& p) {
             const auto* m = std::get_if<actions::ResetPackingArea>(&p);
             return m && m->texture_set == 0;
         }},
        {Stage::Pack, kPackingArea, "Next UDIM",
         [](const Payload& p) {
             const auto* m = std::get_if<actions::MovePackingAreaToNextUdim>(&p);
             return m && m->texture_set == 0;
         }},
        {Stage::Pack, kPackingArea, "Half V", half(0)},
        {Stage::Pack, kPackingArea, "Half H", half(1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        screen.show(row.stage, row.tool);
        // The screen is shared by the rows, so messages from earlier taps and from show() are
        // dropped first. The count of one below then belongs to this tap alone.
        screen.device.clear_posted();
        screen.device.tap(row.id);
        const auto posted = screen.device.posted_of<actions::DocumentMessage>();
        // The assertion has to end the test on a wrong count, because posted[0] is read next.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_TRUE(row.expected(posted[0]->payload));
    }
}

// Face Edit's "Clone" starts the mesh clone (which chooses the clone
// placement tool); like the Mesh Clone buttons it names no object.
TEST(TransformToolBlocks, FaceEditsCloneStartsTheMeshClone) {
    ControlScreen screen;
    screen.add_object();
    // The face flag is set directly in the mesh, with |= so that its other bits stay. The stats
    // are then marked dirty and the meshes updated before the panel is shown, so the panel is
    // built with the selection in place.
    screen.state().model.objects[0].editmesh.source_mesh.fdata.flags[0] |= editmesh::kFaceSelected;
    screen.state().model.objects[0].update_flags.stats_dirty = true;
    screen.state().update_object_meshes();
    screen.show(Stage::Retopology, 13);
    screen.device.clear_posted();
    screen.device.tap("action::face_clone");
    const auto posted = screen.device.posted_of<actions::DocumentMessage>();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<actions::StartMeshClone>(posted[0]->payload));
}

TEST(TransformToolBlocks, TheListsEditTheirOwnSettings) {
    ControlScreen screen;
    screen.add_object();
    auto& settings = screen.state().tool_settings;
    // Precise mode is switched on first so that a tap on "Rotate" that also reset this setting
    // would be noticed below.
    settings.symm_transform_use_precise.value = true;
    screen.show(Stage::Retopology, kSymmetryOrigin);
    screen.device.tap("Rotate");
    EXPECT_EQ(settings.symm_transform_gizmo_mode.value, 1);
    EXPECT_TRUE(settings.symm_transform_use_precise.value);

    // UV Transform's "Affect" is the Tweak block's setting.
    screen.show(Stage::Pack, kUvTransform);
    // "Vertex" stores 0 here, and "Island" under tool 3 then stores 1 in the same field. The
    // second value can therefore come only from the other block's list.
    screen.device.tap("Vertex");
    EXPECT_EQ(settings.uv_transform_element.value, 0);
    screen.show(Stage::Pack, 3);
    screen.device.tap("Island");
    EXPECT_EQ(settings.uv_transform_element.value, 1);
}

}  // namespace transform_tool_blocks_test
}  // namespace tv::panels::control
