// The widget kinds and message payloads panels build on: copies keep what
// the original had (and share what is meant to be shared), receivers tell
// payload types apart, and plain stacks lay their children out by size,
// fill and alignment.

#include <gtest/gtest.h>

#include "appstate/document_controller.h"
#include "appstate/messages.h"
#include "panels/blocks/internal/rows.h"
#include "panels/element_presets.h"
#include "toolkit/fixtures.h"
#include "toolkit/layout.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

namespace tv::panels::registrations_test {
namespace {

using toolkit::Element;
using toolkit::kPixel;
using toolkit::Length;
using toolkit::Size;
using toolkit::testing::px;

TEST(Payloads, CopiesKeepTheirContentAndReceiversTellTheTypesApart) {
    // Held through the base pointer, as receivers see them, so that clone and the casts have to
    // work from the dynamic type.
    std::vector<toolkit::MessagePtr> originals;
    originals.push_back(std::make_unique<appstate::DismissNotification>(99));
    originals.push_back(std::make_unique<appstate::HistoryMessage>(appstate::HistoryMessage::Kind::Redo, 3));
    originals.push_back(
        std::make_unique<appstate::DocumentControllerMessage>(appstate::DocumentControllerMessage::Kind::SaveTo,
                                                              appstate::PersistentFile::file_system("/tmp/a.tv3")));
    // The value is stored as std::uint8_t and must be read back as exactly that type, as any_cast
    // does not convert.
    originals.push_back(std::make_unique<appstate::PropertyChange>(5, std::any(std::uint8_t{2}), 2));
    for (std::size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(i);
        const toolkit::MessagePtr copy = originals[i]->clone();
        // Also guards the dereferences that follow, since a null copy would compare unequal but
        // the casts below would then recognise nothing.
        ASSERT_NE(copy.get(), originals[i].get());
        // Exactly one of the receivers' checks accepts each payload.
        const int recognised = int(dynamic_cast<appstate::DismissNotification*>(copy.get()) != nullptr) +
                               int(dynamic_cast<appstate::HistoryMessage*>(copy.get()) != nullptr) +
                               int(dynamic_cast<appstate::DocumentControllerMessage*>(copy.get()) != nullptr) +
                               int(dynamic_cast<appstate::PropertyChange*>(copy.get()) != nullptr);
        // A sum of 1 also shows that none of these payload types derives from another; otherwise
        // one message would be taken by two receivers.
        EXPECT_EQ(recognised, 1);
        // Applied to the dereferenced pointers, typeid gives the dynamic types, so a copy made as
        // some base class would be noticed.
        EXPECT_EQ(typeid(*copy), typeid(*originals[i]));
    }
    // The temporary clone lives until the end of this statement, long enough to read one member.
    // The clones below are read over several statements and so need a name.
    EXPECT_EQ(dynamic_cast<appstate::DismissNotification&>(*originals[0]->clone()).id, 99u);
    const auto history = originals[1]->clone();
    EXPECT_EQ(dynamic_cast<appstate::HistoryMessage&>(*history).kind, appstate::HistoryMessage::Kind::Redo);
    EXPECT_EQ(dynamic_cast<appstate::HistoryMessage&>(*history).steps, 3u);
    const auto document = originals[2]->clone();
    const auto& controller = dynamic_cast<appstate::DocumentControllerMessage&>(*document);
    EXPECT_EQ(controller.kind, appstate::DocumentControllerMessage::Kind::SaveTo);
    ASSERT_TRUE(controller.file);
    const auto change = originals[3]->clone();
    const auto& property = dynamic_cast<appstate::PropertyChange&>(*change);
    EXPECT_EQ(property.id, 5u);
    EXPECT_EQ(property.phase, 2u);
    EXPECT_EQ(std::any_cast<std::uint8_t>(property.value), 2u);
    // A text message is none of them.
    const toolkit::MessagePtr other = std::make_unique<toolkit::testing::TextMessage>("x");
    // The pointer form of the cast gives null for a foreign message, which is how ChangeHost skips
    // messages that are not property changes.
    EXPECT_EQ(dynamic_cast<const appstate::PropertyChange*>(other.get()), nullptr);
}

// Each section clones a widget through clone_box and then checks whether a setting was duplicated
// or shared. Address comparisons decide that, since equal contents would look the same in both
// cases.
TEST(Registrations, CopiesOfTheBlocksWidgetsKeepTheirSettings) {
    const toolkit::Theme theme(toolkit::dark_theme_data());
    const toolkit::LayoutContext ctx{&theme, nullptr};

    // A frame's copy still measures twice its padding.
    const Element framed = panel();
    const auto frame_copy = framed.widget->clone_box();
    // The frame has no child, so its extent along axis 0 is the padding of the two sides alone.
    EXPECT_EQ(frame_copy->preferred_extent(ctx, 0), 2 * theme.padding(std::pair<Length, Length>{0, 384}));

    // A button's copy hands out its own copy of the click message.
    toolkit::widgets::ButtonBehavior button;
    button.on_click = toolkit::Effects::message(std::make_unique<appstate::DismissNotification>(4));
    const auto button_copy = button.clone_box();
    const auto& copied = dynamic_cast<const toolkit::widgets::ButtonBehavior&>(*button_copy);
    ASSERT_TRUE(copied.on_click);
    ASSERT_EQ(copied.on_click->messages.size(), 1u);
    // Two separate message objects, so what is done with the message of one button leaves the
    // other's intact.
    EXPECT_NE(copied.on_click->messages[0].get(), button.on_click->messages[0].get());
    EXPECT_EQ(dynamic_cast<const appstate::DismissNotification&>(*copied.on_click->messages[0]).id, 4u);

    // A row's copy keeps its gap and shares its placement order.
    Element row = stack_of(toolkit::ContainerKind::Row, {kPixel, 128});
    auto& linear = dynamic_cast<toolkit::LinearContainer&>(*row.widget);
    linear.order = std::make_shared<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{1, 0});
    const auto row_copy = row.widget->clone_box();
    const auto& linear_copy = dynamic_cast<const toolkit::LinearContainer&>(*row_copy);
    // Compares the shared pointers themselves. A copy with its own vector {1, 0} would fail even
    // though the contents agree.
    EXPECT_EQ(linear_copy.order, linear.order);
    EXPECT_EQ(linear_copy.spacing_base, kPixel);
    EXPECT_EQ(linear_copy.spacing_factor, 128);

    // A label's copy shares its text.
    const toolkit::widgets::Label label("Shared");
    const auto label_copy = label.clone_box();
    // The same characters in memory, so copying a label does not copy its text.
    EXPECT_EQ(dynamic_cast<const toolkit::widgets::Label&>(*label_copy).text().data(), label.text().data());
}

// Checks the width rules along axis 0. A filling child takes the parent's width; otherwise the
// preferred width is capped at the parent's, and the minimum wins even when it exceeds the parent.
// The offset then follows from the space left and the alignment.
TEST(StackLayout, ChildrenAreSizedByFillAndLimitsAndPlacedByAlignment) {
    struct Case {
        const char* what;
        Length parent;
        std::optional<Length> preferred;
        std::optional<Length> minimum;
        bool fill;
        std::uint8_t align;
        Length size;
        Length offset;
    };
    // Centring halves the space left: (600 - 100) / 2 gives 250 px, and a child of 800 px gives
    // -100 px, sticking out equally on both sides. One unit too wide leaves -1, and half of that
    // rounds down to -1, where plain integer division would give 0.
    const Case cases[] = {
        {"preferred fits", px(600), px(100), std::nullopt, false, 0, px(100), 0},
        {"centred", px(600), px(100), std::nullopt, false, 1, px(100), px(250)},
        {"at the end", px(600), px(100), std::nullopt, false, 2, px(100), px(500)},
        {"fill takes the parent", px(600), px(100), std::nullopt, true, 1, px(600), 0},
        {"clamped to the parent", px(600), px(900), std::nullopt, false, 0, px(600), 0},
        {"never below the minimum", px(600), std::nullopt, px(800), false, 1, px(800), -px(100)},
        {"one unit wider rounds down", px(600), std::nullopt, px(600) + 1, false, 1, px(600) + 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Element stack(std::make_unique<toolkit::EmptyWidget>());
        Element child(std::make_unique<toolkit::EmptyWidget>());
        if (c.preferred) child.preferred_size = Size{*c.preferred, px(10)};
        if (c.minimum) child.min_size = Size{*c.minimum, px(10)};
        // Index 0 is the horizontal axis. The heights are set as well but are not checked.
        child.expand[0] = c.fill;
        child.align[0] = c.align;
        stack.children.push_back(std::move(child));
        const toolkit::Theme theme(toolkit::dark_theme_data());
        const toolkit::LayoutContext ctx{&theme, nullptr};
        // Sizes have to be settled before placing, because the offset is worked out from the
        // child's final width.
        toolkit::layout_tree(stack, ctx, Size{c.parent, px(50)}, true);
        toolkit::place_tree(stack, ctx, {});
        EXPECT_EQ(stack.children[0].size.w, c.size);
        EXPECT_EQ(stack.children[0].offset.x, c.offset);
    }
}

}  // namespace
}  // namespace tv::panels::registrations_test
