// The enum selector's list and the resolution selector open over a panel,
// laid out by the panel device with the program's text drawer and drawn by
// the toolkit renderer in the smallest window the program supports, in the
// dark and the light theme.

#include <gtest/gtest.h>

#include <string>

#include "panels/editors/internal/enum_selector.h"
#include "panels/editors/resolution_selector.h"
#include "panels/support/panel_device.h"
#include "panels/support/program_text.h"
#include "support/png_image.h"

namespace tv::panels::choosers_render_test {
namespace {

// The device lays out and the frame is drawn at this same size, so both must use these two
// constants.
constexpr std::uint32_t kWidth = 900;
constexpr std::uint32_t kHeight = 600;

enum class Effort : std::uint8_t { Fast = 0, Normal = 1, Thorough = 2, Extra = 3 };

// Builds the bar of the selector with Thorough, the third of four entries, as its current value.
// The binding is filled by hand with an id and that value, so no application setting is involved.
toolkit::Element effort_selector() {
    std::vector<OptionItem<Effort>> entries;
    entries.push_back(OptionItem<Effort>::text("Fast", Effort::Fast));
    entries.push_back(OptionItem<Effort>::text("Normal", Effort::Normal));
    entries.push_back(OptionItem<Effort>::text("Thorough", Effort::Thorough));
    entries.push_back(OptionItem<Effort>::text("Extra", Effort::Extra));
    AppBinding<Effort> binding;
    binding.descriptor.cell = {5, Effort::Thorough};
    toolkit::Element bar(std::make_unique<EnumSelector<Effort>>(std::move(entries), std::move(binding)));
    bar.min_size = toolkit::Size{200 * toolkit::kPixel, 0};
    return std::move(bar).with_id("effort");
}

// The order of the members matters: device is given the address of text.drawer, so text must be
// constructed before it and destroyed after it.
struct Scene {
    testing::ProgramText text;
    testing::PanelDevice device;

    explicit Scene(bool dark)
        : device({.width = static_cast<int>(kWidth),
                  .height = static_cast<int>(kHeight),
                  .dark = dark,
                  .measurer = &text.drawer}) {
        // The elements are made inside the builder, so every call returns a new selector and
        // nothing is shared between calls.
        device.open_elements("panel", [](appstate::AppState&) {
            std::vector<toolkit::Element> out;
            out.push_back(effort_selector());
            return out;
        });
    }

    test_support::Image render() {
        // Time passes before the picture is taken, so it is not drawn in the very moment after a
        // tap.
        device.wait(2.0);
        return text.frame(device.app(), kWidth, kHeight);
    }
};

test_support::Image enum_list(bool dark) {
    Scene scene(dark);
    scene.device.tap("effort");
    return scene.render();
}

// The preset tab (or the Custom one) at a width above the maximum, so the
// note shows.
test_support::Image resolution_selector(bool dark, bool custom = false) {
    Scene scene(dark);
    // The width of 10000 is above the maximum of 8192, while the height of 1024 is within it. The
    // confirm callback returns no message, which is enough because these scenes never press
    // Confirm.
    scene.device.open_layer(resolution_selector_layer(
        {.current = {10000, 1024},
         .maximum = {8192, 8192},
         .caller = std::nullopt,
         .on_confirm = std::make_shared<const std::function<toolkit::MessagePtr(Resolution)>>(
             [](Resolution) { return toolkit::MessagePtr{}; })}));
    // The tab exists only once the layer is open, so this tap has to follow open_layer.
    if (custom) scene.device.tap("Custom");
    return scene.render();
}

// TV_PANEL_REFERENCES is joined to the text after it at compile time, so it must be defined as a
// string literal. The name "enum_dark" leads to a file called choosers_enum_dark.png.
std::string reference(std::string_view name) {
    return std::string(TV_PANEL_REFERENCES "/../editors/references/choosers_") + std::string(name) + ".png";
}

TEST(ChoosersRender, TheEnumListInBothThemesLooksLikeTheReference) {
    // Each call builds its own scene, so the theme and the open list of one picture do not carry
    // over to the next.
    test_support::expect_matches_reference(enum_list(true), reference("enum_dark"));
    test_support::expect_matches_reference(enum_list(false), reference("enum_light"));
}

TEST(ChoosersRender, TheResolutionSelectorInBothThemesLooksLikeTheReference) {
    test_support::expect_matches_reference(resolution_selector(true), reference("resolution_dark"));
    test_support::expect_matches_reference(resolution_selector(false), reference("resolution_light"));
}

TEST(ChoosersRender, TheCustomSizeTabLooksLikeTheReference) {
    test_support::expect_matches_reference(resolution_selector(true, true), reference("resolution_custom_dark"));
}

}  // namespace
}  // namespace tv::panels::choosers_render_test
