// A panel made of the building blocks, laid out by the App with the real
// text styles and drawn by the toolkit renderer through the program's own
// text drawer: in the dark and the light theme, and with Japanese texts.

#include <gtest/gtest.h>

#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/count_format.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/blocks/internal/wave_indicator.h"
#include "render_scene.h"
#include "toolkit/widgets/icon.h"

namespace tv::panels::blocks_render_test {
namespace {

using toolkit::ContainerKind;
using toolkit::Element;

// All three pictures are rendered at this size and compared with stored references, so changing it
// also calls for new reference images.
constexpr std::uint32_t kWidth = 420;
constexpr std::uint32_t kHeight = 560;

constexpr toolkit::Length px(int v) { return v * toolkit::kPixel; }

// Values must run from 0 without gaps, in the order of the matching texts in PanelTexts, because
// option_list casts a text's index straight to the enumeration.
enum class Denoise : std::uint8_t { Off = 0, Fast = 1, Quality = 2 };
enum class Display : std::uint8_t { Shaded = 0, Flat = 1, GeoNormal = 2, WorldNormal = 3 };

// Every text of the panel, in one language.
struct PanelTexts {
    const char* header;
    const char* denoise;
    // The array length reaches option_list as N and so fixes the number of options: three here,
    // four for display_options.
    const char* denoise_options[3];
    const char* display;
    const char* display_options[4];
    const char* statistics;
    const char* faces;
    const char* selected;
    const char* pending;
    const char* cut;
    const char* clear;
    const char* export_label;
    const char* cancel;
    const char* save;
};

// Filled by position, so both language tables must keep the member order of PanelTexts. Two
// swapped strings would still compile and show up just as a difference in the picture.
constexpr PanelTexts kEnglish{"Bake Settings",
                              "Denoise",
                              {"Off", "Fast", "Quality"},
                              "Display",
                              {"Shaded", "Flat Color", "Geo Normal", "World Normal"},
                              "Statistics",
                              "faces",
                              "selected",
                              "Prediction",
                              "Cut",
                              "Clear",
                              "Export",
                              "Cancel",
                              "Save"};
constexpr PanelTexts kJapanese{"ベイク設定",
                               "ノイズ除去",
                               {"オフ", "高速", "高品質"},
                               "表示",
                               {"シェーディング", "単色", "ジオメトリ法線", "ワールド法線"},
                               "統計",
                               "面",
                               "選択中",
                               "予測中",
                               "カット",
                               "クリア",
                               "書き出し",
                               "キャンセル",
                               "保存"};

// Builds a selector with one text option per array entry. N is deduced from the array, so no count
// has to be passed. Index 2 of denoise_options, "Quality", becomes Denoise::Quality, which
// blocks_panel passes as the current value, so the third option is drawn as chosen.
template <class T, std::size_t N>
Element option_list(const char* const (&texts)[N], T current, ContainerKind layout, std::uint64_t columns) {
    std::vector<OptionItem<T>> items;
    for (std::size_t i = 0; i < N; ++i) items.push_back(OptionItem<T>::text(texts[i], static_cast<T>(i)));
    AppBinding<T> binding;
    // The selector finds its current option through this cell, so the value must be among the
    // casts made above for an option to be marked.
    binding.descriptor.cell = base::PropertyCell<T>::fresh(current);
    auto selector = std::make_unique<OptionSelector<T>>(layout, std::move(items), binding);
    // Matters for the grid layout: the display list passes 2, which puts its four options in two
    // rows. The denoise list is a plain column and passes 0.
    selector->columns = columns;
    selector->frame_role = toolkit::SurfaceRole{3, 0, {}};
    return Element(std::move(selector));
}

// Two lines that run the count formatters inside a real layout. They read "1,234,567 faces" and
// "1,024/65,536 selected"; the blanks around the ratio are trimmed before the unit is added.
Element count_texts(const PanelTexts& t) {
    Element column = stack_of(ContainerKind::Column, {0, 128});
    column.children.push_back(text_label(format_thousands("1234567") + " " + t.faces));
    column.children.push_back(
        text_label(format_count_ratio(" 1024/65536 ") + " " + t.selected, {.color_level = 3, .font_style = 3}));
    return column;
}

// With `fill_width` the row spans its parent, as the header and the tools need. Without it the row
// keeps its own width, which leaves the row around it room to centre it.
Element button_row(std::vector<Element> buttons, bool fill_width) {
    Element row = stack_of(ContainerKind::Row, {0, 256});
    row.expand[0] = fill_width;
    row.children = std::move(buttons);
    return row;
}

// Takes the element by value and hands it back, so a block can be made to fill the width within
// the push_back that adds it.
Element filling(Element e) {
    e.expand[0] = true;
    return e;
}

// Builds the whole panel from nothing but the texts, so each call gives the same tree. The
// children are appended from top to bottom, and that order is what the references show.
std::vector<Element> blocks_panel(const PanelTexts& t) {
    Element column = spaced_column();
    Element title = text_label(t.header, {.color_level = 1, .font_style = 3});
    // The title fills its share of the row, which keeps the close button at the far end instead of
    // right behind the text.
    title.expand[0] = title.expand[1] = true;
    std::vector<Element> header;
    header.push_back(std::move(title));
    // This button and the ones below get empty effects: the panel is drawn and not clicked.
    header.push_back(Button::close({}));
    column.children.push_back(dialog_header(button_row(std::move(header), true)));
    column.children.push_back(filling(
        labeled_value_row(t.denoise, option_list(t.denoise_options, Denoise::Quality, ContainerKind::Column, 0))));
    column.children.push_back(
        property_row(t.display, toolkit::widgets::icon("app::contextual"),
                     option_list(t.display_options, Display::GeoNormal, ContainerKind::GridColumns, 2)));
    column.children.push_back(captioned_control(t.statistics, count_texts(t)));
    Element wave = wave_indicator_element();
    // The indicator gets a fixed size of 80 x 18 px, so its place in the picture does not depend
    // on the texts around it.
    wave.preferred_size = toolkit::Size{px(80), px(18)};
    column.children.push_back(filling(labeled_value_row(t.pending, centred_row(std::move(wave)))));
    std::vector<Element> tools;
    tools.push_back(Button::with_icon(t.cut, "tool::knife", {}));
    tools.push_back(Button::make_alt(t.clear, {}));
    tools.push_back(Button::make_with_name(t.export_label, "app::export", {}));
    column.children.push_back(button_row(std::move(tools), true));
    column.children.push_back(separator());
    std::vector<Element> answers;
    answers.push_back(Button::dialog(t.cancel, {}));
    answers.push_back(Button::dialog(t.save, {}));
    // The outer row fills the width while the inner one does not. If both filled, there would be
    // no spare width left to centre the two answers in.
    column.children.push_back(filling(centred_row(button_row(std::move(answers), false))));
    Element frame = panel();
    // Fills the height as well, so the panel's background reaches the bottom of the picture even
    // where the blocks end earlier.
    frame.expand[1] = true;
    frame.children.push_back(std::move(column));
    std::vector<Element> out;
    out.push_back(std::move(frame));
    return out;
}

// The wave's phase comes back to 0 every sixth of a second, so 120 frames
// of 1/30 s show it where the reference does.
test_support::Image render(const PanelTexts& texts, bool dark) {
    // Capturing by reference is enough because the callers pass the constant tables, which live as
    // long as the program.
    return render_testing::render_panel([&texts] { return blocks_panel(texts); }, kWidth, kHeight, dark);
}

TEST(BlocksRender, APanelOfBuildingBlocksInTheDarkThemeLooksLikeTheReference) {
    // The path is joined by literal concatenation, so TV_BLOCKS_REFERENCES has to be defined as a
    // string literal.
    test_support::expect_matches_reference(render(kEnglish, true), TV_BLOCKS_REFERENCES "/blocks_dark.png");
}

TEST(BlocksRender, APanelOfBuildingBlocksInTheLightThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(kEnglish, false), TV_BLOCKS_REFERENCES "/blocks_light.png");
}

// Uses the dark theme like the first test, so the two pictures differ by their texts alone.
TEST(BlocksRender, APanelOfBuildingBlocksInJapaneseLooksLikeTheReference) {
    test_support::expect_matches_reference(render(kJapanese, true), TV_BLOCKS_REFERENCES "/blocks_japanese.png");
}

}  // namespace
}  // namespace tv::panels::blocks_render_test
