// Layout and content of the passive widgets and of the lists that open in
// layers of their own.

#include <gtest/gtest.h>

#include "harness.h"
#include "toolkit/layout.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/keypad.h"
#include "toolkit/widgets/menu.h"
#include "toolkit/widgets/text_block.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

// Fixture for tests that measure without an App. The context holds the addresses of the theme and
// measurer beside it, so it is valid just as long as the fixture.
struct Layout : ::testing::Test {
    Theme theme{dark_theme_data()};
    FakeMeasurer measurer;
    LayoutContext ctx{&theme, &measurer};

    // Sizes are settled before places, because an aligned child's offset depends on the size of
    // its parent and its own.
    void lay_out(Element& root, Size window = {px(400), px(300)}, bool fill = false) {
        layout_tree(root, ctx, window, fill);
        place_tree(root, ctx, {});
    }
};

TEST_F(Layout, AFramePadsAndAlignsItsChildren) {
    // A factor of 256 is one whole padding unit, so p is the padding on one side of the frame.
    const Length p = theme.padding(std::pair{0, 256});
    Element f = frame({1, 0, {}}, {0, 256}, {});
    Element child(std::make_unique<EmptyWidget>());
    child.preferred_size = Size{px(40), px(10)};
    child.align[0] = 2;  // end
    child.align[1] = 1;  // centre
    f.children.push_back(std::move(child));
    f.preferred_size = Size{px(100), px(50)};
    Element row = Element::container(ContainerKind::Row);
    row.children.push_back(std::move(f));
    lay_out(row);
    const Element& c = row.children[0].children[0];
    // End alignment counts from the right edge: 100 px less the padding less the child's 40 px.
    // Downwards the free height is halved inside the padding, which comes to 20 px whatever p is,
    // rounding aside.
    EXPECT_EQ(c.offset.x, px(100) - p - px(40));
    EXPECT_EQ(c.offset.y, p + ((px(50) - 2 * p - px(10)) >> 1));

    Element tight = frame({1, 0, {}}, {0, 256}, {});
    tight.children.push_back(Element(std::make_unique<EmptyWidget>()));
    tight.children[0].preferred_size = Size{px(40), px(10)};
    lay_out(tight);
    EXPECT_EQ(tight.measured_pref, (Size{px(40) + 2 * p, px(10) + 2 * p})) << "the largest child plus the padding";
}

// The text stops at the first newline, so four characters of 8 px give a width of 32 px and one
// line a height of 16 px.
TEST_F(Layout, ALabelMeasuresItsTextUnlessItFitsToTheWidth) {
    Label label("abcd\nignored");
    EXPECT_EQ(label.text(), "abcd");
    EXPECT_EQ(label.min_extent(ctx, 0), px(32));
    EXPECT_EQ(label.min_extent(ctx, 1), px(16));
    label.fit_to_width(true);
    // A label that fits itself to the width asks for none of its own, so it cannot hold its parent
    // open.
    EXPECT_EQ(label.min_extent(ctx, 0), 0);
    // Without a measurer the extent is 0; the null pointer must not be followed.
    LayoutContext no_text{&theme, nullptr};
    EXPECT_EQ(Label("x").min_extent(no_text, 0), 0);
}

// At 8 px a character, 64 px holds eight: "one two" takes 56 px and fits, the full text takes 104
// px and does not. A word wider than the limit stays whole on its own line, as "three" does at 24
// px. A newline breaks the line even where there is room.
TEST_F(Layout, AParagraphWrapsAtSpacesWithinItsWidth) {
    struct Case {
        std::string text;
        std::optional<int> width;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"one two three", std::nullopt, {"one two three"}},
        {"one two three", 64, {"one two", "three"}},
        {"one two three", 24, {"one", "two", "three"}},
        {"unbreakable word", 40, {"unbreakable", "word"}},
        {"a\nb c", 200, {"a", "b c"}},
    };
    for (const Case& c : cases) {
        const std::optional<Length> w = c.width ? std::optional(px(*c.width)) : std::nullopt;
        EXPECT_EQ(Paragraph::lines(measurer, c.text, 0, w), c.lines) << c.text;
    }
    // In a window 64 px wide the paragraph is two lines high.
    Element column = Element::container(ContainerKind::Column);
    Element para(std::make_unique<Paragraph>("one two three", true));
    // Axis 0 is the width: the paragraph takes the column's 64 px, and its height must then come
    // from the wrapped text, two lines of 16 px.
    para.expand[0] = true;
    column.children.push_back(std::move(para));
    lay_out(column, {px(64), px(300)}, true);
    EXPECT_EQ(column.children[0].size.h, px(32));
}

TEST_F(Layout, ATextGridCountsPrintableCharactersPerRow) {
    // The 25 characters fill rows of 10, 10 and 5. The escape \x01 ends before the y, which is no
    // hex digit, so the last line holds a control character, a letter and another control
    // character.
    const TextGrid grid(std::string(25, 'x') + "\n\x01y\x7f", 10, 0);
    const auto rows = grid.rows();
    ASSERT_EQ(rows.size(), 4u) << "25 characters in rows of 10, then one more line";
    EXPECT_EQ(rows[2].size(), 5u);
    EXPECT_EQ(rows[3].size(), 1u) << "control characters take no cell";
    // The width is ten cells of 8 px and the height four rows of 16 px.
    EXPECT_EQ(grid.min_extent(ctx, 0), px(80));
    EXPECT_EQ(grid.min_extent(ctx, 1), px(64));
}

TEST(Keypad, ViewHasADisplayAGridOfSixteenAndConfirm) {
    ValueSettings s;
    s.record.value = 2;
    NumericKeypad keypad(s, KeypadMode::Integer);
    auto view = keypad.view({});
    ASSERT_TRUE(view);
    // This reference points into `view`, which therefore has to stay alive until the last check.
    const Element& column = (*view)[0].children.at(0);
    ASSERT_EQ(column.children.size(), 3u);
    EXPECT_EQ(column.children[0].id, element_id("numeric_keypad_display"));
    EXPECT_EQ(column.children[1].id, element_id("numeric_keypad_grid"));
    ASSERT_EQ(column.children[1].children.size(), 16u);
    // In integer mode the slot is kept with an empty widget in it, so the grid still counts
    // sixteen children and the keys after it do not move up.
    EXPECT_TRUE(dynamic_cast<EmptyWidget*>(column.children[1].children[13].widget.get()))
        << "no decimal point for whole numbers";
    const auto& label = dynamic_cast<const Label&>(*column.children[0].children[0].widget);
    EXPECT_EQ(label.text(), "2");
}

TEST(Menu, EachEntryActsAndClosesTheMenu) {
    // The three entries cover effects made beforehand, a line between entries, and a function that
    // makes its message.
    MenuList menu({MenuList::Action{"Copy", std::make_shared<const Effects>(Effects::message(text_message("copy")))},
                   MenuList::Separator{},
                   MenuList::Callback{"Paste", std::make_shared<const std::function<MessagePtr()>>(
                                                   [] { return text_message("paste"); })}});
    auto view = menu.view({});
    const Element& column = (*view)[0].children.at(0);
    ASSERT_EQ(column.children.size(), 3u);
    EXPECT_TRUE(dynamic_cast<SeparatorLine*>(column.children[1].widget.get()));
    // The separator takes up child 1, so the entries that act are 0 and 2.
    for (int i : {0, 2}) {
        const auto& b = dynamic_cast<const ButtonBehavior&>(*column.children[i].widget);
        ASSERT_TRUE(b.on_click);
        // No click has been sent: the message is already in the button's effects, for the callback
        // entry as well. The closing step is added by the menu, as neither entry asks for it.
        EXPECT_EQ(b.on_click->messages.size(), 1u);
        ASSERT_EQ(b.on_click->follow_ups.size(), 1u);
        EXPECT_EQ(b.on_click->follow_ups[0].kind, FollowUp::Kind::CloseOwnLayer);
    }
}

TEST(ChoiceList, MarksTheCurrentChoiceAndSendsThePair) {
    Theme theme{light_theme_data()};
    ChoiceList list({ChoiceList::Label{"Small", {1, 0}}, ChoiceList::Separator{}, ChoiceList::Label{"Large", {2, 0}}},
                    std::uint64_t{5}, {2, 0});
    // The list gets by with a theme here; the other two pointers of the context are null.
    auto view = list.view(UpdateContext{nullptr, &theme, nullptr});
    const Element& column = (*view)[0];
    ASSERT_EQ(column.children.size(), 3u);
    // The mark is a hook on the cell. The current pair is {2, 0}, so the third child carries it
    // and the first does not.
    EXPECT_TRUE(column.children[0].hooks[0].empty());
    EXPECT_FALSE(column.children[2].hooks[0].empty());
    Effects click = list.click_effects({1, 0});
    ASSERT_EQ(click.messages.size(), 1u);
    EXPECT_EQ(dynamic_cast<ChoiceMessage&>(*click.messages[0]).value, (ChoicePair{1, 0}));
    EXPECT_EQ(click.follow_ups.size(), 1u);
}

}  // namespace
}  // namespace tv::toolkit::widgets
