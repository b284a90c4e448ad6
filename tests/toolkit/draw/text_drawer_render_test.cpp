// The program's text drawer in a laid-out layer: labels in English,
// Japanese and Chinese, a Japanese paragraph wrapped to its width, icon
// widgets of the three sizes with a missing name's fallback, and the
// contextual menu button, drawn by the toolkit renderer in both themes.

#include <gtest/gtest.h>

#include "app_frame_render.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/fixtures.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/icon.h"
#include "toolkit/widgets/text_block.h"

namespace tv::toolkit::draw::text_drawer_render_test {
namespace {

constexpr std::uint32_t kWidth = 240;
constexpr std::uint32_t kHeight = 260;

// Layout works in Length units, kPixel of them to a pixel, so pixel counts are converted here
// before they go into a Size.
constexpr Length px(int v) { return v * kPixel; }

// Hands the app the same drawer that later paints, so layout measures text with the runs and icon
// sizes that end up on screen. It keeps a reference, so the drawer has to outlive the host.
class DrawerHost final : public toolkit::testing::Host {
public:
    explicit DrawerHost(const TextMeasurer& drawer) : drawer_(drawer) {}
    const TextMeasurer* text_measurer() const override { return &drawer_; }

private:
    const TextMeasurer& drawer_;
};

Element icon_row() {
    Element row = Element::container(ContainerKind::Row);
    row.children.push_back(widgets::icon("app::export"));
    // The last argument is the size class: 1 here and 2 on the next icon, while the others keep
    // the default.
    row.children.push_back(widgets::icon("tool::knife", {2, 0, 0}, 1));
    row.children.push_back(widgets::icon("app::share", {1, 0, 0}, 2));
    row.children.push_back(widgets::icon("nope::missing"));
    Element menu = widgets::contextual_menu_button({});
    menu.preferred_size = Size{px(28), px(28)};
    row.children.push_back(std::move(menu));
    return row;
}

std::vector<Element> sample() {
    Element column = Element::container(ContainerKind::Column);
    column.children.push_back(widgets::label("Export settings"));
    column.children.push_back(widgets::label("書き出しの設定", 2));
    column.children.push_back(widgets::label("导出设置 · 顶点 1,204"));
    Element paragraph(
        std::make_unique<widgets::Paragraph>("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。",
                                             true));
    // 200 px is narrower than the 240 px window, which forces this sentence onto several lines.
    paragraph.preferred_size = Size{px(200), 0};
    column.children.push_back(std::move(paragraph));
    column.children.push_back(icon_row());
    std::vector<Element> out;
    // Moved in rather than listed in braces, because an initializer list would have to copy the
    // element.
    out.push_back(std::move(column));
    return out;
}

// Member order matters: the drawer is built on the resources, the host on the drawer and the app
// on the host, and destruction runs the other way. Reordering them would bind references to
// members not yet constructed.
struct Sample {
    ToolkitResources resources{1.0f};
    AtlasTextDrawer drawer{text::default_style_table(1.0f), resources};
    DrawerHost host{drawer};
    App app{host};

    explicit Sample(bool dark) {
        host.theme_inputs.variant = dark ? ThemeVariant::Dark : ThemeVariant::Light;
        app.set_window_size(Size{px(kWidth), px(kHeight)});
        ::testing::internal::CaptureStderr();  // the missing icon's report
        app.open_layer(toolkit::testing::layer_of(sample));
        // Long enough for every shape to finish animating in.
        double now = 0.0;
        // 120 steps of 1/30 s advance a made-up clock to 4 seconds, so the picture doesn't depend
        // on how fast the machine runs.
        for (int i = 0; i < 120; ++i) app.update_frame(now += 1.0 / 30.0);
        ::testing::internal::GetCapturedStderr();
    }
};

// Builds a fresh Sample per call, so the two themes share no animation state or resources. The
// renderer gets the same resources the drawer was built on, since that is where the glyphs and
// icons the shapes point at are kept.
test_support::Image render(bool dark) {
    Sample sample(dark);
    return testing::render_app_frame(sample.app, sample.resources, kWidth, kHeight);
}

TEST(TextDrawerRender, LatinJapaneseChineseAndIconsInTheDarkThemeLookLikeTheReference) {
    // TV_DRAW_REFERENCES has to be a string literal from the build, as it is joined to the file
    // name by literal concatenation.
    test_support::expect_matches_reference(render(true), TV_DRAW_REFERENCES "/text_drawer_dark.png");
}

TEST(TextDrawerRender, LatinJapaneseChineseAndIconsInTheLightThemeLookLikeTheReference) {
    test_support::expect_matches_reference(render(false), TV_DRAW_REFERENCES "/text_drawer_light.png");
}

}  // namespace
}  // namespace tv::toolkit::draw::text_drawer_render_test
