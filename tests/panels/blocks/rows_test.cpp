/*
 * Checks the element trees that the row, button, caption, header and container builders return,
 * either directly on the returned Element or after a BlocksHarness has laid them out. Tests that
 * need sizes, positions or clicks pass the harness a build function and read elements back by
 * index path, {0, 0} being the first child of the first root. The others inspect flags, ids and
 * children without any layout. Widths come from probe elements of known size, so an expected size
 * follows from the column width and the theme's padding unit.
 */
#include "panels/blocks/internal/rows.h"

#include <gtest/gtest.h>

#include "blocks_harness.h"
#include "panels/blocks/internal/buttons.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/icon.h"

namespace tv::panels::rows_test {
namespace {

using namespace blocks_testing;
using toolkit::Element;
using toolkit::Length;
using toolkit::testing::px;
using toolkit::widgets::ButtonBehavior;
using toolkit::widgets::Icon;
using toolkit::widgets::Label;

// `e` with a preferred and minimum width of `w` px.
Element sized(Element e, int w) {
    // Only the preferred size is set, with a fixed height of 16 px; the minimum size stays as `e`
    // brought it.
    e.preferred_size = toolkit::Size{px(w), px(16)};
    return e;
}

// A leaf without text or children, so text measurement plays no part in its width.
Element probe_of_width(int w) { return sized(Element(std::make_unique<toolkit::EmptyWidget>()), w); }

// `content` inside a column `width` px wide.
std::vector<Element> in_column(Element content, int width) {
    Element column = Element::container(toolkit::ContainerKind::Column);
    column.preferred_size = toolkit::Size{px(width), 0};
    // With the minimum equal to the preferred size, the column is not laid out narrower than
    // `width`.
    column.min_size = column.preferred_size;
    column.children.push_back(std::move(content));
    // Filled by push_back because an initializer list would copy the Element instead of moving it.
    std::vector<Element> out;
    out.push_back(std::move(column));
    return out;
}

// The cast is to a reference, so an element with another kind of widget throws std::bad_cast here
// instead of giving a null pointer.
const Label& label_in(const Element& e) { return dynamic_cast<const Label&>(*e.widget); }

// Read from the running app's theme, so the expected gaps follow the theme instead of a number
// written into the tests.
Length unit_of(BlocksHarness& h) { return h.app.theme()->data().padding_unit; }

TEST(LabeledValueRow, LabelAndValueShareTheRowInHalves) {
    BlocksHarness h([] {
        Element row = labeled_value_row("Display Mode\nsecond line", probe_of_width(100));
        // Stretches the row over the whole column, which the arithmetic below takes as 400 px.
        row.expand[0] = true;
        return in_column(std::move(row), 400);
    });
    const Element& row = h.element({0, 0});
    // The id is made from the whole name, line break included, while the label shows only the part
    // before the break.
    EXPECT_EQ(row.id, toolkit::element_id("Display Mode\nsecond line"));
    ASSERT_EQ(row.children.size(), 2u);
    const Element& cell = row.children[0];
    const Element& value = row.children[1];
    // One padding unit separates the two cells and the rest is split evenly. The probe prefers 100
    // px, so reaching the half shows that the value was stretched.
    const Length half = (px(400) - unit_of(h)) / 2;
    EXPECT_EQ(cell.size.w, half);
    EXPECT_EQ(value.size.w, half);
    EXPECT_GT(value.size.w, px(100));
    EXPECT_EQ(cell.size.h, value.size.h) << "both take the row's height";
    EXPECT_EQ(label_in(cell.children.at(0)).text(), "Display Mode");
}

TEST(CentredRow, PutsTheElementInTheMiddleAtItsPreferredWidth) {
    BlocksHarness h([] {
        Element row = centred_row(probe_of_width(100));
        row.expand[0] = true;
        return in_column(std::move(row), 400);
    });
    const Element& row = h.element({0, 0});
    EXPECT_EQ(row.id, 0u);
    ASSERT_EQ(row.children.size(), 3u);
    const Element& middle = row.children[1];
    EXPECT_EQ(middle.size.w, px(100));
    // The outer two children share the spare width evenly: (400 - 100) / 2 = 150 px lie to the
    // left of the middle one.
    EXPECT_EQ(middle.position.x - row.position.x, px(150));
}

TEST(Buttons, TheBuildersDifferOnlyInFaceContentAndSize) {
    // `min_size` is compared with both the minimum and the preferred size of the button; nullopt
    // means that neither is set. An `id` of 0 is expected where the builder gives the button no
    // identity.
    struct Case {
        const char* what;
        Element button;
        std::uint8_t face;
        bool fills_width;
        std::optional<toolkit::Size> min_size;
        std::uint64_t id;
    };
    // The checks after the loop pick cases by index (2, 3, 4 and 5), so a new case belongs at the
    // end.
    Case cases[] = {
        {"make", Button::make("Apply", {}), kEmphasisedFace, true, std::nullopt, 0},
        {"make_alt", Button::make_alt("Apply", {}), kPlainFace, true, std::nullopt, 0},
        {"with_icon", Button::with_icon("Clear", "uv::clear_seams", {}), kPlainFace, true, toolkit::Size{0, px(60)}, 0},
        {"close", Button::close({}), kPlainFace, false, std::nullopt, 0},
        {"dialog", Button::dialog("S", {}), kEmphasisedFace, true, toolkit::Size{px(120), 0}, 0},
        {"make_with_name", Button::make_with_name("Export\nnow", "app::export", {}), kEmphasisedFace, true,
         std::nullopt, toolkit::element_id("Export\nnow")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& behaviour = dynamic_cast<const ButtonBehavior&>(*c.button.widget);
        EXPECT_EQ(behaviour.surface.kind, c.face);
        EXPECT_FALSE(behaviour.shortcut) << "no button reacts to a key";
        EXPECT_FALSE(behaviour.on_press || behaviour.on_release || behaviour.on_tap || behaviour.on_double_tap);
        // Set even though each case passes empty effects, so a handler does not depend on there
        // being something to hand out.
        EXPECT_TRUE(behaviour.on_click);
        EXPECT_EQ(behaviour.padding, (toolkit::widgets::LengthPair{0, 256}));
        EXPECT_EQ(c.button.expand[0], c.fills_width);
        EXPECT_FALSE(c.button.expand[1]);
        EXPECT_EQ(c.button.min_size, c.min_size);
        EXPECT_EQ(c.button.preferred_size, c.min_size);
        EXPECT_EQ(c.button.id, c.id);
        ASSERT_EQ(c.button.children.size(), 1u);
        EXPECT_EQ(c.button.children[0].align[0], 1);
        EXPECT_EQ(c.button.children[0].align[1], 1);
    }
    // Icons come from the icon widget in the icon colour.
    const auto icon_name = [](const Element& e) { return dynamic_cast<const Icon&>(*e.widget).name(); };
    // A button with icon and label has one container child that holds the icon first and the label
    // second. The close button's child is the icon itself and the dialog button's child is the
    // label itself, hence the different depths below.
    EXPECT_EQ(icon_name(cases[2].button.children[0].children.at(0)), "uv::clear_seams");
    EXPECT_EQ(icon_name(cases[3].button.children[0]), "app::close");
    EXPECT_EQ(icon_name(cases[5].button.children[0].children.at(0)), "app::export");
    // Labels show their first line only.
    EXPECT_EQ(label_in(cases[4].button.children[0]).text(), "S");
    EXPECT_EQ(label_in(cases[5].button.children[0].children.at(1)).text(), "Export");
}

TEST(Buttons, AClickHandsOutTheCallersEffects) {
    BlocksHarness h([] {
        std::vector<Element> out;
        out.push_back(
            Button::make("Apply", toolkit::Effects::message(std::make_unique<toolkit::testing::TextMessage>("apply"))));
        return out;
    });
    h.click(h.element({0}));
    // The second click must yield the effect again; a handler that moved it out on the first click
    // would leave a single "apply".
    h.click(h.element({0}));
    EXPECT_EQ(h.host.handled, (std::vector<std::string>{"apply", "apply"}));
}

TEST(Buttons, ADialogButtonIsNeverNarrowerThan120Pixels) {
    // The column is 40 px narrower than the button's minimum, so the button must overflow its
    // parent instead of shrinking.
    BlocksHarness h([] { return in_column(Button::dialog("S", {}), 80); });
    EXPECT_EQ(h.element({0, 0}).size.w, px(120));
}

TEST(PropertyRow, AnExtraElementSitsBelowAnInvisibleOnePixelDivider) {
    BlocksHarness h([] {
        std::vector<Element> out;
        out.push_back(property_row("Tool Scope", probe_of_width(40)));
        out.push_back(property_row("Tool Scope", probe_of_width(40), probe_of_width(60)));
        Element column = Element::container(toolkit::ContainerKind::Column);
        column.preferred_size = toolkit::Size{px(300), 0};
        column.children = std::move(out);
        std::vector<Element> root;
        root.push_back(std::move(column));
        return root;
    });
    const Element& plain = h.element({0, 0});
    const Element& extended = h.element({0, 1});
    EXPECT_EQ(plain.id, toolkit::element_id("Tool Scope"));
    EXPECT_EQ(extended.id, plain.id) << "the same name gives the same identity";
    ASSERT_EQ(plain.children.size(), 1u);
    EXPECT_EQ(plain.children[0].children.size(), 2u) << "one row: the name and the value";
    // With an extra element the single child is no longer the name and value row but a column of
    // row, divider and extra.
    const Element& column = extended.children.at(0);
    ASSERT_EQ(column.children.size(), 3u);
    const Element& row = column.children[0];
    const Element& divider = column.children[1];
    const Element& extra = column.children[2];
    EXPECT_EQ(divider.size.h, px(1));
    // One padding unit lies on each side of the 1 px divider, so the extra starts two units and 1
    // px below the row's bottom edge.
    EXPECT_EQ(extra.position.y - row.position.y, row.size.h + 2 * unit_of(h) + px(1));
    EXPECT_EQ(label_in(row.children.at(0)).text(), "Tool Scope");
}

TEST(CaptionedControl, TheCaptionTakesSpareHeightAndTheControlTheWidth) {
    Element captioned = captioned_control("Affect\nmore", probe_of_width(40));
    EXPECT_EQ(captioned.id, toolkit::element_id("Affect\nmore"));
    EXPECT_TRUE(captioned.expand[0]);
    ASSERT_EQ(captioned.children.size(), 2u);
    EXPECT_EQ(label_in(captioned.children[0]).text(), "Affect");
    // Index 0 of `expand` is the horizontal axis and index 1 the vertical one.
    EXPECT_TRUE(captioned.children[0].expand[1]);
    EXPECT_TRUE(captioned.children[1].expand[0]);
}

TEST(DialogHeader, TheContentFillsBothWaysBesideAnAccentBar) {
    Element header = dialog_header(probe_of_width(40));
    ASSERT_EQ(header.children.size(), 1u);
    const Element& row = header.children[0];
    ASSERT_EQ(row.children.size(), 2u);
    EXPECT_TRUE(row.children[0].expand[1]);
    EXPECT_TRUE(row.children[1].expand[0] && row.children[1].expand[1]);
    EXPECT_TRUE(row.expand[0] && row.expand[1]);
}

TEST(EmptyContainers, FillTheWidthAndStartEmpty) {
    std::vector<Element> built;
    built.push_back(separator());
    built.push_back(panel());
    built.push_back(spaced_column());
    for (const Element& e : built) {
        EXPECT_TRUE(e.expand[0]);
        // None of the three claims spare height, which is left to other elements.
        EXPECT_FALSE(e.expand[1]);
        EXPECT_TRUE(e.children.empty());
    }
}

}  // namespace
}  // namespace tv::panels::rows_test
