// One of each widget, laid out by the App with the real text styles and
// drawn by the toolkit renderer, in the dark and the light theme.

#include <gtest/gtest.h>

#include "../draw/app_frame_render.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/fixtures.h"
#include "toolkit/text/text_measurer.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"
#include "toolkit/widgets/keypad.h"
#include "toolkit/widgets/progress_view.h"
#include "toolkit/widgets/resolution_button.h"
#include "toolkit/widgets/scroll_view.h"
#include "toolkit/widgets/text_block.h"
#include "toolkit/widgets/text_field.h"
#include "toolkit/widgets/value_field.h"

namespace tv::toolkit::widgets {
namespace {

// Builds the widgets as Element trees, puts them through an App with a fixed theme, and compares
// the drawn frame with a stored image. The builder functions feed gallery(), which Gallery opens
// as a layer. Gallery then clicks, sends keys and steps a clock of its own, so the result does not
// depend on real time. render() draws the state its constructor leaves behind, and the two tests
// differ only in the theme flag and the reference image.
constexpr std::uint32_t kWidth = 400;
constexpr std::uint32_t kHeight = 460;

// Layout lengths count kPixel units to the pixel, while pointer input is in pixels, so Gallery
// divides by kPixel on the way back.
constexpr Length px(int v) { return v * kPixel; }

// Lets the text field take focus and selection without touching a real keyboard or clipboard; a
// clipboard read finds nothing.
class NoServices final : public TextServices {
public:
    void start_text_input(const Rect&) override {}
    void stop_text_input() override {}
    std::optional<std::string> clipboard_text() override { return std::nullopt; }
    void set_clipboard_text(std::string_view) override {}
};

// Keeps only a reference to the measurer, which must outlive the host.
class RenderHost final : public toolkit::testing::Host {
public:
    explicit RenderHost(const TextMeasurer& measurer) : measurer_(measurer) {}
    const TextMeasurer* text_measurer() const override { return &measurer_; }
    TextServices* text_services() override { return &services_; }

private:
    const TextMeasurer& measurer_;
    NoServices services_;
};

ValueSettings value(double v, double lo, double hi) {
    ValueSettings s;
    s.record.value = v;
    s.record.id = 1;
    s.record.minimum.fixed = lo;
    s.record.maximum.fixed = hi;
    return s;
}

// Takes and returns the element by value, so a builder can wrap a temporary in one expression.
// Callers pass a height of 0 where they set none of their own.
Element sized(Element e, int w, int h) {
    e.preferred_size = Size{px(w), px(h)};
    return e;
}

// Five rows in a view 40 pixels high leave 8 pixels for each, so text taller than that overflows
// and there is something to scroll.
Element scroll_view() {
    Element view(std::make_unique<ScrollView>(true, px(8)));
    Element content = Element::container(ContainerKind::Column);
    for (const char* line : {"First row", "Second row", "Third row", "Fourth row", "Fifth row"}) {
        content.children.push_back(label(line));
    }
    view.children.push_back(std::move(content));
    return sized(std::move(view), 160, 40);
}

// The text field must stay first: Gallery finds it by index, not by type, when it clicks.
std::vector<Element> left_column() {
    std::vector<Element> out;
    out.push_back(sized(Element(std::make_unique<TextField>("Edit me", "type here")), 160, 0));
    out.push_back(scroll_view());
    out.push_back(text_button("Button", {}));
    out.push_back(
        Element(std::make_unique<ChoiceGroup>(ContainerKind::Row, 1,
                                              std::vector<ChoiceGroup::Item>{ChoiceGroup::TextItem{"Off", false},
                                                                             ChoiceGroup::TextItem{"On", true}},
                                              ChoiceGroup::ToApp{1}, true)));
    out.push_back(sized(Element(std::make_unique<Switch>(ValueSettings{}, true)), 40, 20));
    out.push_back(
        sized(Element(std::make_unique<Toggle>(ValueSettings{}, true, SurfaceRole{3, 0, {}},
                                               SurfaceRole{4, static_cast<std::uint8_t>(OutlineKind::AccentTint), {}},
                                               LengthPair{0, 256})),
              60, 24));
    out.push_back(sized(Element(std::make_unique<NumberField>(value(12.5, 0, 100))), 100, 0));
    out.push_back(sized(Element(std::make_unique<NumericSlider>(value(30, 0, 100))), 160, 0));
    out.push_back(label("A label"));
    out.push_back(
        sized(Element(std::make_unique<Paragraph>("A paragraph of text\nthat runs over two lines.", true)), 160, 0));
    out.push_back(sized(Element(std::make_unique<SeparatorLine>(LengthPair{0, 256}, LengthPair{kPixel, 0},
                                                                ContentRole{0, 0, 0}, false, false)),
                        160, 8));
    // Filled by moving, because a braced initialiser list would have to copy its elements.
    std::vector<Element> framed;
    framed.push_back(label("In a frame"));
    out.push_back(frame({1, 0, {}}, {0, 256}, std::move(framed)));
    return out;
}

Element small_widgets() {
    Element row = Element::container(ContainerKind::Row);
    row.children.push_back(Element(std::make_unique<ResolutionButton>(ValueSettings{}, 2048, 1024, nullptr)));
    // The two icon buttons take opposite flags and the same colour, so both values of the flag are
    // drawn.
    row.children.push_back(sized(Button::icon_only(0, true, 0xFF1E64C8, {}), 28, 28));
    row.children.push_back(sized(Button::icon_only(1, false, 0xFF1E64C8, {}), 28, 28));
    return row;
}

// One row holds the left and right columns. From the layer's root the text field is therefore
// child 0 (the row), child 0 (the left column), child 0; wrapping or reordering any of these
// breaks the click in Gallery.
std::vector<Element> gallery() {
    Element left = Element::container(ContainerKind::Column);
    left.children = left_column();
    left.preferred_size = Size{px(160), 0};
    Element right = Element::container(ContainerKind::Column);
    // The keypad's 230 pixels beside the left column's 160 make 390 of the window's 400, so there
    // is little room to widen either.
    right.children.push_back(
        sized(Element(std::make_unique<NumericKeypad>(value(42, 0, 1000), KeypadMode::Integer)), 230, 330));
    right.children.push_back(small_widgets());
    // The source ignores the state it is given and returns the same text and fraction at each
    // call, so the bar does not depend on which frame is drawn.
    const ProgressSource progress =
        std::make_shared<const std::function<std::optional<std::pair<std::string, float>>(GlobalState*)>>(
            [](GlobalState*) {
                return std::pair<std::string, float>{"Baking normals", 0.6f};
            });
    right.children.push_back(Element(std::make_unique<ProgressView>(progress, px(200))));
    Element grid_row = Element::container(ContainerKind::Row);
    grid_row.children.push_back(color_swatch(0xFFC86414));
    grid_row.children.push_back(Element(std::make_unique<TextGrid>("Faces 1204\nVerts  982", 10, 0)));
    right.children.push_back(std::move(grid_row));
    Element row = Element::container(ContainerKind::Row);
    row.children.push_back(std::move(left));
    row.children.push_back(std::move(right));
    std::vector<Element> out;
    out.push_back(std::move(row));
    return out;
}

// The order of the members matters: each of measurer, host and app is built from the member before
// it, and C++ initialises in declaration order and destroys in reverse.
struct Gallery {
    draw::ToolkitResources resources{1.0f};
    draw::AtlasTextDrawer measurer{text::default_style_table(1.0f), resources};
    RenderHost host{measurer};
    App app{host};
    double now = 0.0;

    explicit Gallery(bool dark) {
        // Set before the first frame, so no frame runs with the other theme.
        host.theme_inputs.variant = dark ? ThemeVariant::Dark : ThemeVariant::Light;
        app.set_window_size(Size{px(kWidth), px(kHeight)});
        app.open_layer(toolkit::testing::layer_of(gallery));
        // The click below needs the field's position and size, which are only known once a frame
        // has laid out the tree.
        frame();
        // Focus the text field with a click after its text, then select
        // its last two characters: outline, selection and caret show.
        const Element& field = app.layers()[0]->root->children.at(0).children.at(0).children.at(0);
        // Four pixels inside the right edge: a field 160 pixels wide at x = 0 is clicked at 156,
        // well past the short text.
        const float x = static_cast<float>(field.position.x + field.size.w - px(4)) / kPixel;
        const float y = static_cast<float>(field.position.y + field.size.h / 2) / kPixel;
        now += 0.01;
        app.handle_input(PointerInput{x, y, 0, PointerPhase::Down, PointerDevice::Mouse}, now);
        now += 0.01;
        app.handle_input(PointerInput{x, y, 0, PointerPhase::Up, PointerDevice::Mouse}, now);
        constexpr std::uint32_t kLeft = 80;
        // From the caret at the end of "Edit me", two steps to the left select "me".
        for (int i = 0; i < 2; ++i) app.handle_input(KeyInput{kLeft, false, true, false, false}, now);
        // Long enough for every shape to finish animating in.
        app.layers()[0]->flags.set_all();
        // 120 steps of 1/30 s add 4 seconds, so the clock ends near 4.05 in every run and anything
        // timed is drawn at the same moment.
        for (int i = 0; i < 120; ++i) frame();
    }
    // Advances the clock before the update, so the first frame runs at 1/30 s rather than at 0.
    void frame() {
        now += 1.0 / 30.0;
        app.update_frame(now);
    }
};

test_support::Image render(bool dark) {
    Gallery gallery(dark);
    // Draws with the resources the text was measured with, and at the size given to the App as its
    // window.
    return draw::testing::render_app_frame(gallery.app, gallery.resources, kWidth, kHeight);
}

TEST(WidgetRender, EachWidgetInTheDarkThemeLooksLikeTheReference) {
    // The macro must expand to a string literal, since it is joined to the file name by literal
    // concatenation.
    test_support::expect_matches_reference(render(true), TV_WIDGET_REFERENCES "/widgets_dark.png");
}

TEST(WidgetRender, EachWidgetInTheLightThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(false), TV_WIDGET_REFERENCES "/widgets_light.png");
}

}  // namespace
}  // namespace tv::toolkit::widgets
