// The background layer's arrangement of the viewports, laid out in a
// window: one viewport filling it, or two side by side in the order the
// stage swap says.

#include "panels/background/background_layer.h"

#include <gtest/gtest.h>

#include "appstate/app_state.h"
#include "render/viewport_widget.h"
#include "toolkit/layout.h"
#include "toolkit/theme.h"

namespace tv::panels::background {
namespace {

using toolkit::kPixel;

// What a test needs from one laid-out viewport: its index, its horizontal extent and its element
// id.
struct Placed {
    std::uint64_t viewport = 0;
    toolkit::Length x = 0;
    toolkit::Length width = 0;
    std::uint64_t id = 0;
};

// The root's view laid out in a 400 × 200 window; the viewports left to
// right.
std::vector<Placed> placed_viewports(const appstate::AppState& state) {
    toolkit::Element root(std::make_unique<BackgroundRoot>());
    // The context takes a mutable state pointer, hence the cast, although this helper takes the
    // state as const.
    toolkit::UpdateContext update{const_cast<appstate::AppState*>(&state), nullptr, nullptr};
    std::optional<std::vector<toolkit::Element>> view = root.widget->view(update);
    // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
    // here, and the next line returns an empty list instead of dereferencing a missing view.
    EXPECT_TRUE(view && view->size() == 1);
    if (!view) return {};
    // The view's elements must hang below the root before layout, as both passes and the visit
    // start from the root.
    root.children = std::move(*view);
    const toolkit::Theme theme(toolkit::dark_theme_data());
    const toolkit::LayoutContext layout{&theme, nullptr};
    // Sizes are computed first and positions second; the x and width collected below need both
    // passes.
    toolkit::layout_tree(root, layout, {400 * kPixel, 200 * kPixel}, true);
    toolkit::place_tree(root, layout, {});
    std::vector<Placed> out;
    toolkit::visit_preorder(root, [&](toolkit::Element& e) {
        // Viewports may sit at any depth among other elements, so the whole tree is searched and
        // other widgets are passed over.
        if (auto* widget = dynamic_cast<render::ViewportWidget*>(e.widget.get())) {
            EXPECT_EQ(e.size.h, 200 * kPixel) << "fills the height";
            out.push_back({widget->handle().index, e.position.x, e.size.w, e.id});
        }
    });
    // Tree order need not be screen order, so sorting by x is what makes the result read left to
    // right.
    std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return a.x < b.x; });
    return out;
}

TEST(BackgroundLayer, ArrangesTheViewportsByTheStageGroupsLayout) {
    using document::Stage;
    using document::StageGroup;
    // One arrangement: the state to set up and the viewport indices expected from left to right.
    struct Case {
        const char* name;
        std::size_t active_viewport;
        Stage stage;           // of both viewports
        // The other groups stay on the single layout. A case whose stage lies outside this group
        // therefore expects one viewport, as with Bake while only Retopology is split.
        StageGroup split;      // the group whose layout has two viewports
        bool swap;
        std::vector<std::uint64_t> left_to_right;
    };
    const std::vector<Case> cases = {
        {"retopology, single", 0, Stage::Retopology, StageGroup::Bake, false, {0}},
        {"retopology, split", 0, Stage::Retopology, StageGroup::Retopology, false, {0, 1}},
        {"retopology, split and swapped", 0, Stage::Retopology, StageGroup::Retopology, true, {1, 0}},
        {"no active viewport reads retopology's layout", 2, Stage::Bake, StageGroup::Retopology, false, {0, 1}},
        {"pack shares the unwrap layout", 0, Stage::Pack, StageGroup::UnwrapAndPack, false, {0, 1}},
        {"unwrap shares it too", 1, Stage::Unwrap, StageGroup::UnwrapAndPack, true, {1, 0}},
        {"bake ignores the retopology split", 0, Stage::Bake, StageGroup::Retopology, false, {0}},
    };
    // One state serves all cases, so each pass must set every value that the arrangement depends
    // on.
    std::unique_ptr<appstate::AppState> state = appstate::AppState::create({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the split left by the previous case before this case's group is split.
        for (auto& d : state->model.viewport_layout.distributions) d.layout = document::ViewportDistributionLayout::Single;
        state->model.viewport_layout.distributions[document::group_index(c.split)].layout =
            document::ViewportDistributionLayout::HorizontalSplit;
        for (auto& viewport : state->viewports) viewport.stage = document::stage_byte(c.stage);
        state->active_viewport = c.active_viewport;
        state->document_side.panels.stage_swap = c.swap;

        const std::vector<Placed> placed = placed_viewports(*state);
        std::vector<std::uint64_t> order;
        for (const Placed& p : placed) {
            order.push_back(p.viewport);
            // The id belongs to the viewport, not to its side: with the swap on, "v1" stands on
            // the left and "v0" on the right.
            EXPECT_EQ(p.id, toolkit::element_id(p.viewport == 0 ? "v0" : "v1")) << "identities follow the index";
        }
        EXPECT_EQ(order, c.left_to_right);
        if (placed.size() == 1) {
            EXPECT_EQ(placed[0].width, 400 * kPixel);
        } else if (placed.size() == 2) {
            // The comparison is strict, so halves of exactly 200 pixels that touch would fail.
            // With equal widths, both must be narrower than that.
            EXPECT_GT(placed[1].x, placed[0].x + placed[0].width) << "a gap between the two";
            EXPECT_EQ(placed[0].width, placed[1].width);
        }
    }
}

TEST(BackgroundLayer, KeepsItsElementsWithoutTheApplicationState) {
    toolkit::GlobalState other;
    BackgroundRoot root;
    // A plain GlobalState is not the application's state. The view must answer with an empty
    // optional rather than treat it as one.
    EXPECT_FALSE(root.view(toolkit::UpdateContext{&other, nullptr, nullptr}));
    EXPECT_EQ(background_layer().name, "background");
}

}  // namespace
}  // namespace tv::panels::background
