#include <cstdint>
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
