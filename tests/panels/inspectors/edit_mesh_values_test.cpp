// The inspector's rows that edit a value through a document message: the
// cage offset drag, the packing settings and the texture set's resolution.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "panels/inspectors/edit_mesh/internal/sections.h"
#include "panels/inspectors/edit_mesh_fixture.h"

namespace tv::panels::edit_mesh_test {
namespace {

using document::Stage;

void expect_offsets_near(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << i;
}

// Offsets 0.0 and 0.2 (mean 0.1) dragged by +0.1 become 0.1 and 0.3: each
// moves from its own value at the start of the drag, never by the mean as
// well; the layer is rebuilt between the moves, as the program does after
// each change. The drag is one step, which undo takes back.
TEST(EditMeshCage, AnOffsetDragMovesEachOffsetFromItsValueAtTheStart) {
    InspectorScreen screen;
    screen.add_object(false);
    auto& offsets = screen.object().editmesh.source_mesh.vdata.cage_offsets;
    std::vector<float> start(offsets.size());
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = i % 2 == 0 ? 0.0f : 0.2f;
    offsets = start;
    screen.show(Stage::Bake);

    const ElementInfo slider = screen.device.get("cage_offset");
    const float x = static_cast<float>(slider.x()) + static_cast<float>(slider.w()) / 2.0f;
    const float y = static_cast<float>(slider.y()) + static_cast<float>(slider.h()) / 2.0f;
    screen.device.pointer(toolkit::PointerPhase::Down, x, y);
    for (const float dx : {4.0f, 7.0f, 10.0f}) {
        screen.device.pointer(toolkit::PointerPhase::MovePressed, x + dx, y);
        screen.device.frame();
        screen.device.rebuild();
        screen.device.frame();
    }
    screen.device.pointer(toolkit::PointerPhase::Up, x + 10.0f, y);
    screen.device.frame();

    std::vector<float> moved = start;
    for (float& v : moved) v += 0.1f;
    expect_offsets_near(screen.object().editmesh.source_mesh.vdata.cage_offsets, moved);
    ASSERT_EQ(screen.undo_steps(), 1u);
    EXPECT_EQ(screen.last_step(), "Set Cage Offset");
    screen.undo();
    EXPECT_EQ(screen.object().editmesh.source_mesh.vdata.cage_offsets, start);
}

// "Offset" shows the mean of the offsets, 0 for an object without any; the
// keypad a tap opens starts from it.
TEST(EditMeshCage, TheOffsetShowsTheMeanOfTheOffsets) {
    const struct {
        std::vector<float> offsets;
        const char* shown;
    } cases[] = {{{}, "0.00"}, {{0.25f, 0.75f, 0.5f, 0.5f}, "0.50"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        InspectorScreen screen(false, Stage::Bake);
        screen.object().editmesh.source_mesh.vdata.cage_offsets = c.offsets;
        screen.device.rebuild();
        screen.device.tap("cage_offset");
        EXPECT_EQ(screen.device.texts("numeric_keypad_display"), c.shown);
    }
}

// Each packing row replaces only its own field; "Allow Scale" and "Allow
// Rotation" write the negation of their switch.
TEST(EditMeshPacking, EachRowChangesOnlyItsField) {
    const struct {
        const char* control;
        document::PackSettings before;
        std::array<std::uint8_t, 5> sent;  // keep_scale, keep_rotation, allow_flips, effort, use_symmetry
    } cases[] = {
        {"pack.allow_scale", {.keep_scale = true, .keep_rotation = true}, {0, 1, 0, 1, 1}},
        {"pack.allow_rotation", {.keep_scale = true, .keep_rotation = false}, {1, 1, 0, 1, 1}},
        {"pack.allow_flips", {.allow_flips = false, .use_symmetry = false}, {0, 0, 1, 1, 0}},
        {"pack.use_symmetry", {.effort = document::SearchEffort::Extra, .use_symmetry = true}, {0, 0, 0, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        InspectorScreen screen;
        screen.add_object(true);
        screen.texture_set().pack_settings = c.before;
        screen.show(Stage::Pack);
        screen.device.tap(c.control);
        const auto sent = screen.posted<actions::ChangePackingSettings>();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].texture_set, 0u);
        EXPECT_EQ(sent[0].settings, c.sent);
        EXPECT_EQ(screen.last_step(), "Change Packing Settings");
    }
}

TEST(EditMeshPacking, ThePickedSearchEffortIsPosted) {
    InspectorScreen screen(true, Stage::Pack);
    EXPECT_EQ(screen.device.texts("uv2d_packer").find("Search Effort"), 0u);
    screen.device.tap("search_effort");
    screen.click_text("", "Thorough");
    EXPECT_EQ(screen.texture_set().pack_settings.effort, document::SearchEffort::Thorough);
}

// A packing callback reads the settings when it runs: changes made since
// the row was built are kept, and the set is found at its new position.
TEST(EditMeshPacking, CallbacksReadTheSettingsWhenTheyRun) {
    InspectorScreen screen;
    screen.add_object(true);
    const auto callback =
        edit_mesh::pack_setting_changed(screen.state(), screen.texture_set(), edit_mesh::PackField::AllowScale);
    auto& sets = screen.state().model.texture_sets;
    sets[0].pack_settings.allow_flips = true;
    sets[0].pack_settings.effort = document::SearchEffort::Fast;
    sets.insert(sets.begin(), document::TextureSet{});

    toolkit::Effects effects = (*callback)(1);
    ASSERT_EQ(effects.messages.size(), 1u);
    const auto* message = dynamic_cast<const actions::DocumentMessage*>(effects.messages[0].get());
    ASSERT_NE(message, nullptr);
    const auto* change = std::get_if<actions::ChangePackingSettings>(&message->payload);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->texture_set, 1u);
    EXPECT_EQ(change->settings, (std::array<std::uint8_t, 5>{0, 0, 1, 0, 1}));

    sets.erase(sets.begin() + 1);
    EXPECT_TRUE((*callback)(1).messages.empty()) << "the set is gone";
}

TEST(EditMeshTextureSet, TheResolutionRowChangesTheTextureSetsResolution) {
    InspectorScreen screen(true, Stage::Bake);
    EXPECT_EQ(screen.device.texts("texture_set").find("Resolution"), 0u);
    screen.device.tap("resolution");
    screen.click_text("preset", "2K Square");
    screen.device.tap("Confirm (2048 x 2048 )");
    const auto sent = screen.posted<actions::ChangeTextureResolution>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (actions::ChangeTextureResolution{0, 2048, 2048}));
    EXPECT_EQ(screen.texture_set().resolution, (std::array<std::int32_t, 2>{2048, 2048}));
    EXPECT_EQ(screen.last_step(), "Change Texture Resolution");
}

TEST(EditMeshTextureSet, SectionsNeedingATextureSetAreAbsentWithoutOne) {
    InspectorScreen screen(false, Stage::Pack);
    for (const char* absent : {"Texture Set", "Tool Scope", "UV Packing"})
        EXPECT_FALSE(screen.device.has(absent)) << absent;
    EXPECT_TRUE(screen.device.has("Snap"));
    // An index past the end of the list counts as none.
    screen.object().texture_set_index = 3;
    screen.device.rebuild();
    EXPECT_FALSE(screen.device.has("Texture Set"));
}

TEST(EditMeshTextureSet, TheToolScopePostsTheSetsMode) {
    InspectorScreen screen(true, Stage::Unwrap);
    screen.click_text("multi_object_mode", "Texture Set");
    const auto sent = screen.posted<actions::SetTextureSetMultiObjectMode>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (actions::SetTextureSetMultiObjectMode{0, 1}));
}

}  // namespace
}  // namespace tv::panels::edit_mesh_test
