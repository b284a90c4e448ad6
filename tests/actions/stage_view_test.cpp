#include <cstdint>
#include <string>
#include <variant>

#include "nav_fixture.h"

namespace tv::actions::test {
namespace {

using StageViewTest = NavFixture;
using document::ViewportDistributionContent;
using document::ViewportDistributionLayout;

std::pair<int, int> stages(const appstate::AppState& state) {
    return {state.viewports[0].stage, state.viewports[1].stage};
}

document::ViewportDistribution& unwrap_group(appstate::AppState& state) {
    return state.model.viewport_layout.distributions[1];
}

// The group's content decides which viewport is the primary one.
TEST_F(StageViewTest, ShowStageSwitchesBothViewportsByTheGroupsContent) {
    struct Row {
        std::uint8_t stage;
        ViewportDistributionContent content;
        std::pair<int, int> expected;
    } rows[] = {
        {2, ViewportDistributionContent::Primary, {2, 2}},
        {0, ViewportDistributionContent::Primary, {0, 1}},
        {1, ViewportDistributionContent::Preview, {1, 0}},
        {4, ViewportDistributionContent::Primary, {4, 4}},
    };
    for (const Row& row : rows) {
        unwrap_group(*state).content = row.content;
        send(ShowStage{{row.stage}});
        EXPECT_EQ(stages(*state), row.expected) << int(row.stage);
    }
    EXPECT_EQ(undo_count(), 0u);
}

// What the Viewport inspector reads as the unwrap stage's content, from
// what its one viewport draws: "2D UVs" for the UV view, "3D Scene" else.
ViewportDistributionContent drawn_content(const appstate::AppState& state) {
    return state.viewports[0].stage == 1 ? ViewportDistributionContent::Preview : ViewportDistributionContent::Primary;
}

// The view each way into the unwrap stage chooses, from the scene and from
// its UVs (as Pack leaves it): the stage value names the view, and the
// group's content always reads what the shown viewport draws.
TEST_F(StageViewTest, EachWayIntoTheUnwrapStageChoosesItsViewAndTheContentFollows) {
    using Message = std::variant<ShowStage, SelectStageTool, BeginToolOverride, SetStageContent>;
    const auto unwrap_stage = static_cast<std::uint8_t>(document::stage_index(document::Stage::Unwrap));
    const auto pack_stage = static_cast<std::uint8_t>(document::stage_index(document::Stage::Pack));
    struct Row {
        const char* name;
        Message message;
        std::pair<int, int> expected;
    } rows[] = {
        {"the Unwrap tab and Shift+2: the scene", ShowStage{{0}}, {0, 1}},
        {"the seam tool of the unwrap set: the scene", SelectStageTool{{unwrap_stage, 5}}, {0, 1}},
        {"the UV Transform tool of the pack set: the UVs", SelectStageTool{{pack_stage, 8}}, {1, 0}},
        {"the Distribute tool's override: the UVs", BeginToolOverride{{pack_stage, 6}}, {1, 0}},
        {"the inspector's \"2D UVs\"", SetStageContent{{1}}, {1, 0}},
        {"the inspector's \"3D Scene\"", SetStageContent{{0}}, {0, 1}},
    };
    for (const bool from_uvs : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (from_uvs ? ", from the UVs" : ", from the scene"));
            send(ShowStage{{2}});
            send(ShowStage{{0}});
            if (from_uvs) send(SelectStageTool{{pack_stage, 8}});
            ASSERT_EQ(stages(*state).first, from_uvs ? 1 : 0);
            std::visit([&](const auto& m) { send(m); }, row.message);
            EXPECT_EQ(stages(*state), row.expected);
            EXPECT_EQ(unwrap_group(*state).content, drawn_content(*state));
        }
    }
}

// Pack leaves the UVs shown; the Unwrap tab then goes back to the scene,
// and a split layout shows the stage in its active viewport.
TEST_F(StageViewTest, AfterPackTheUnwrapTabReturnsToTheScene) {
    send(PackIslands{{false}});
    ASSERT_EQ(stages(*state), (std::pair{1, 0}));
    send(ShowStage{{0}});
    EXPECT_EQ(stages(*state), (std::pair{0, 1}));
    EXPECT_EQ(unwrap_group(*state).content, ViewportDistributionContent::Primary);

    send(SetStageLayout{{1}});
    state->active_viewport = 1;
    send(ShowStage{{0}});
    EXPECT_EQ(stages(*state), (std::pair{1, 0})) << "the scene in the active viewport";
    send(ShowStage{{2}});
    EXPECT_EQ(stages(*state), (std::pair{2, 2}));
}

TEST_F(StageViewTest, PressingTheShownStagesButtonSwapsOrExchangesItsViews) {
    send(ShowStage{{0}});
    ASSERT_EQ(stages(*state), (std::pair{0, 1}));

    // Single layout: the content exchanges and the views follow.
    send(PressStageButton{{0}});
    EXPECT_EQ(unwrap_group(*state).content, ViewportDistributionContent::Preview);
    EXPECT_EQ(stages(*state), (std::pair{1, 0}));

    // Split layout: only the swap flag toggles.
    send(SetStageLayout{{1}});
    EXPECT_EQ(unwrap_group(*state).layout, ViewportDistributionLayout::HorizontalSplit);
    send(PressStageButton{{0}});
    EXPECT_TRUE(unwrap_group(*state).ui_swap);
    EXPECT_EQ(stages(*state), (std::pair{1, 0}));

    // Another group's button switches to that group.
    send(PressStageButton{{2}});
    EXPECT_EQ(stages(*state), (std::pair{2, 2}));
}

TEST_F(StageViewTest, LayoutAndContentTakeOnlyValuesTheDocumentCanName) {
    send(ShowStage{{0}});
    const auto before = saved_bytes();
    send(SetStageLayout{{7}});
    send(SetStageContent{{9}});
    EXPECT_EQ(saved_bytes(), before);

    send(SetStageContent{{1}});
    EXPECT_EQ(unwrap_group(*state).content, ViewportDistributionContent::Preview);
    EXPECT_EQ(stages(*state), (std::pair{1, 0}));
}

TEST_F(StageViewTest, FrameAllStartsATravelInEachViewportWithSomethingToFrame) {
    send(FrameAll{});
    EXPECT_TRUE(std::holds_alternative<view::TravelState>(state->camera_controls[0].state));
    EXPECT_TRUE(std::holds_alternative<view::TravelState>(state->camera_controls[1].state));
    EXPECT_TRUE(is_handled(message_index<FrameAll>()));
}

}  // namespace
}  // namespace tv::actions::test
