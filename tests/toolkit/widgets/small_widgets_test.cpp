// The progress view, the resolution button and the icon button.

#include <gtest/gtest.h>

#include "harness.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"
#include "toolkit/widgets/progress_view.h"
#include "toolkit/widgets/resolution_button.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

// Braces would build the vector from an initializer list, whose elements can only be copied, so
// the element is moved in instead.
std::vector<Element> one(Element e) {
    std::vector<Element> out;
    out.push_back(std::move(e));
    return out;
}

TEST(ProgressView, FollowsItsSourceEveryFrameWhileShown) {
    // The source reads this shared value on each call, so the test changes what the view shows by
    // assigning through the pointer, without touching the widget.
    auto shown = std::make_shared<std::optional<std::pair<std::string, float>>>(std::pair{"Baking", 1.5f});
    const ProgressSource source =
        std::make_shared<const std::function<std::optional<std::pair<std::string, float>>(GlobalState*)>>(
            [shown](GlobalState*) { return *shown; });
    Harness h([source] { return one(Element(std::make_unique<ProgressView>(source, px(120)))); });
    // Both helpers look their element up again on each call, so no reference is kept across frames
    // that may change the children.
    auto label_of = [&] { return h.widget<Label>({0, 0, 0}).text(); };
    auto bar = [&]() -> Element& { return h.element({0, 0, 1}); };
    EXPECT_EQ(label_of(), "Baking");
    EXPECT_EQ(dynamic_cast<ProgressBar&>(*bar().widget).fraction(), 1.0f) << "clamped";
    EXPECT_EQ(bar().size.w, px(120));
    EXPECT_EQ(h.element({0, 0, 0}).size.w, px(120));

    *shown = std::pair{"Unwrapping", -0.2f};
    // Two frames run between changing the source and checking the result, both here and after the
    // reset.
    h.frame();
    h.frame();
    EXPECT_EQ(label_of(), "Unwrapping");
    EXPECT_EQ(dynamic_cast<ProgressBar&>(*bar().widget).fraction(), 0.0f);

    // An empty optional means that there is nothing to report, and the view then has no children
    // at all.
    shown->reset();
    h.frame();
    h.frame();
    EXPECT_TRUE(h.element({0}).children.empty());
}

// Holds the arguments of the last call to the opener. The zeros stay if it was never called.
struct Opened {
    std::uint32_t width = 0, height = 0;
    std::uint64_t id = 0;
};

// The function shares ownership of the record, so the record lives as long as any button that
// holds the opener. The layer it pushes has an empty root, which is enough to count it and check
// its name.
ResolutionOpener opener(std::shared_ptr<Opened> opened) {
    return std::make_shared<const std::function<Effects(std::uint32_t, std::uint32_t, const ValueSettings&)>>(
        [opened](std::uint32_t w, std::uint32_t h, const ValueSettings& s) {
            *opened = {w, h, s.record.id};
            LayerDesc desc;
            desc.name = "resolution_selector";
            desc.root = std::make_unique<EmptyWidget>();
            return Effects::push_layer(desc);
        });
}

TEST(ResolutionButton, ShowsTheSizeAndATapOpensTheSelector) {
    auto opened = std::make_shared<Opened>();
    ValueSettings settings;
    // An arbitrary id that shows up again in the record, proving that the button hands its own
    // settings to the opener.
    settings.record.id = 77;
    // The builder captures settings and opened by reference, so both are declared before the
    // harness and outlive it.
    Harness h([&] { return one(Element(std::make_unique<ResolutionButton>(settings, 2048, 1024, opener(opened)))); });
    const auto& button = h.widget<ResolutionButton>({0});
    EXPECT_EQ(button.text(), "2048 x 1024");
    const Length inset = h.app.theme()->inset({{0, 256}});
    // Eleven characters of 8 px give 88 px, and the line is 16 px high. The inset is added on both
    // sides of each direction.
    EXPECT_EQ(h.element({0}).size, (Size{px(11 * 8) + 2 * inset, px(16) + 2 * inset}));
    h.frame();
    ASSERT_FALSE(h.host.measurer.drawn.empty());
    EXPECT_EQ(h.host.measurer.drawn.back().text, "2048 x 1024");

    h.click(10, 10);
    h.frame();
    ASSERT_EQ(h.app.layers().size(), 2u);
    EXPECT_EQ(h.layer(1).desc.name, "resolution_selector");
    EXPECT_EQ(opened->width, 2048u);
    EXPECT_EQ(opened->height, 1024u);
    EXPECT_EQ(opened->id, 77u);
}

TEST(ResolutionButton, WithoutASelectorATapIsNotHandled) {
    // With a null opener the tap must neither call it nor push a layer, so only the base layer
    // remains.
    Harness h([] { return one(Element(std::make_unique<ResolutionButton>(ValueSettings{}, 512, 512, nullptr))); });
    h.click(10, 10);
    h.frame();
    EXPECT_EQ(h.app.layers().size(), 1u);
}

TEST(IconButton, ShowsTheGlyphAndMarksTheToggledState) {
    Effects click = Effects::message(text_message("click"));
    const Color color = 0xFF2060A0;
    Harness h([&] {
        std::vector<Element> out;
        // Three cases of the button: toggled, not toggled, and an icon index beyond the table.
        // Each gets its own clone of the click effect.
        out.push_back(Button::icon_only(0, true, color, click.clone()));
        out.push_back(Button::icon_only(0, false, color, click.clone()));
        out.push_back(Button::icon_only(100000, false, color, click.clone()));
        return out;
    });
    Element& toggled = h.element({0});
    const auto& behaviour = dynamic_cast<ButtonBehavior&>(*toggled.widget);
    EXPECT_EQ(behaviour.highlight.kind, kHighlightSurface);
    EXPECT_FALSE(behaviour.shortcut);
    EXPECT_EQ(h.widget<Label>({0, 0}).text(), "\xEE\x97\x94") << "U+E5D4, the first icon of the table";
    EXPECT_EQ(h.widget<Label>({2, 0}).text(), "") << "an index past the table shows nothing";

    // The mark of the toggled state is a decoration in the first hook list. The size is asserted
    // before the list is indexed, and the button that is not toggled has an empty list.
    ASSERT_EQ(toggled.hooks[0].size(), 1u);
    const auto& mark = dynamic_cast<StyleDecoration&>(*toggled.hooks[0][0]);
    // The channels 20, 60 and A0 halve to 10, 30 and 50, in hexadecimal.
    EXPECT_EQ(mark.style().fill, 0x7F103050u) << "half of each colour channel, alpha 0x7F";
    EXPECT_EQ(mark.style().border, color);
    EXPECT_EQ(mark.style().border_width, 2 * kPixel);
    EXPECT_TRUE(h.element({1}).hooks[0].empty());

    // The mark's corners are the theme's.
    Painter p;
    // The decoration is painted alone with its own painter at scale 1, so the radius in the shape
    // can be compared directly with the theme's radius in pixels.
    p.begin(h.app.theme().get(), 1.0f, std::nullopt);
    p.enter_element(toggled);
    toggled.hooks[0][0]->paint(p);
    ASSERT_EQ(p.output().shapes.size(), 1u);
    EXPECT_EQ(p.output().shapes[0].style_geom & 0xFF,
              static_cast<std::uint32_t>(h.app.theme()->data().corner_radius / kPixel));

    // Clicks the middle of the toggled button, converted from Length units to pixels. Being
    // toggled does not stop it from sending its message, which arrives once.
    const Element& first = h.element({0});
    h.click(static_cast<float>(first.position.x + first.size.w / 2) / kPixel,
            static_cast<float>(first.position.y + first.size.h / 2) / kPixel);
    h.frame();
    EXPECT_EQ(h.messages(), std::vector<std::string>{"click"});
}

}  // namespace
}  // namespace tv::toolkit::widgets
