#include "toolkit/widgets/text_layout_cache.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/text_block.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

// 8 px per character at a line height that a theme change may alter;
// counts the texts it was asked to measure.
class SizedMeasurer final : public TextMeasurer {
public:
    TextMetrics measure(std::string_view text, std::uint8_t) const override {
        if (!text.empty()) ++measured;
        return {static_cast<Length>(char_count(text)) * px(8), line};
    }
    Length line = px(16);
    mutable int measured = 0;
};

TEST(CachedTextLayout, SharesALayoutUntilTheModeTheWidthOrTheFontChanges) {
    SizedMeasurer m;
    CachedTextLayout cache;
    const SharedTextLayout line = cache.get(m, 0, "Display", LayoutMode::Line);
    EXPECT_EQ(line->lines, std::vector<std::string>{"Display"});
    EXPECT_EQ(line->size, (Size{px(56), px(16)}));
    const SharedTextLayout cut = cache.get(m, 0, "Display", LayoutMode::FitWidth, px(43));
    EXPECT_EQ(cut->lines, std::vector<std::string>{"Displ"}) << "whole characters only, no ellipsis";
    // The two kinds of layout have a slot each.
    EXPECT_EQ(cache.get(m, 0, "Display", LayoutMode::Line), line);
    EXPECT_EQ(cache.get(m, 0, "Display", LayoutMode::FitWidth, px(43)), cut);
    const SharedTextLayout wider = cache.get(m, 0, "Display", LayoutMode::FitWidth, px(48));
    EXPECT_NE(wider, cut);
    EXPECT_EQ(wider->lines, std::vector<std::string>{"Displa"});
    // A mode of the same slot replaces the layout in it.
    const SharedTextLayout block = cache.get(m, 0, "Display", LayoutMode::Block);
    EXPECT_NE(block, line);
    EXPECT_NE(cache.get(m, 0, "Display", LayoutMode::Line), block);

    // A larger font empties both slots on their next use.
    const SharedTextLayout before = cache.get(m, 0, "Display", LayoutMode::Line);
    m.line = px(20);
    const SharedTextLayout after = cache.get(m, 0, "Display", LayoutMode::Line);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->size.h, px(20));
    EXPECT_NE(cache.get(m, 0, "Display", LayoutMode::FitWidth, px(48)), wider);
}

TEST(CachedTextLayout, WrappedLayoutsFollowTheWidth) {
    SizedMeasurer m;
    CachedTextLayout cache;
    const SharedTextLayout narrow = cache.get(m, 0, "one two\nthree", LayoutMode::Wrapped, px(40));
    EXPECT_EQ(narrow->lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(narrow->size, (Size{px(40), px(48)}));
    EXPECT_EQ(cache.get(m, 0, "one two\nthree", LayoutMode::Wrapped, px(40)), narrow);
    EXPECT_EQ(cache.get(m, 0, "one two\nthree", LayoutMode::Wrapped, px(80))->lines,
              (std::vector<std::string>{"one two", "three"}));
}

// A rebuilt label or paragraph with the same text measures nothing again;
// one with another text starts afresh.
TEST(CachedTextLayout, ARebuiltTextWidgetTakesOverTheLayoutsOfItsPredecessor) {
    SizedMeasurer m;
    const Theme theme{dark_theme_data()};
    const LayoutContext ctx{&theme, &m};
    struct Case {
        std::function<std::unique_ptr<Widget>(std::string)> make;
    } cases[] = {
        {[](std::string t) { return std::make_unique<Label>(t); }},
        {[](std::string t) { return std::make_unique<Paragraph>(t, false); }},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Widget> old = c.make("Display");
        EXPECT_EQ(old->min_extent(ctx, 0), px(56));
        const int measured = m.measured;

        const std::unique_ptr<Widget> same = c.make("Display");
        same->restore_state(old->retained_state());
        EXPECT_EQ(same->min_extent(ctx, 0), px(56));
        EXPECT_EQ(same->min_extent(ctx, 1), px(16));
        EXPECT_EQ(m.measured, measured);

        const std::unique_ptr<Widget> other = c.make("Other text");
        other->restore_state(old->retained_state());
        EXPECT_EQ(other->min_extent(ctx, 0), px(80));
        EXPECT_GT(m.measured, measured);
    }
}

}  // namespace
}  // namespace tv::toolkit::widgets
