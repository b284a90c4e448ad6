// The numeric keypad of a cage offset with a typed entry, and the name modal
// after an empty name was refused, each laid out by the panel device with the
// program's text drawer and drawn by the toolkit renderer in the smallest
// window the program supports, in the dark and the light theme.

#include <gtest/gtest.h>

#include "panels/editors/internal/keypad_editors.h"
#include "panels/editors/text_input_modal.h"
#include "panels/support/panel_device.h"
#include "panels/support/program_text.h"
#include "support/png_image.h"
#include "toolkit/widgets/keypad.h"

namespace tv::panels::keypadtext_render_test {
namespace {

constexpr std::uint32_t kWidth = 900;
constexpr std::uint32_t kHeight = 600;
constexpr std::uint32_t kReturn = 40;

#define TV_KEYPADTEXT_REFERENCES TV_PANEL_REFERENCES "/../editors/references"

struct Scene {
    testing::ProgramText text;
    testing::PanelDevice device;

    explicit Scene(bool dark)
        : device({.width = static_cast<int>(kWidth),
                  .height = static_cast<int>(kHeight),
                  .dark = dark,
                  .measurer = &text.drawer}) {}

    test_support::Image render() {
        device.wait(1.0);
        return text.frame(device.app(), kWidth, kHeight);
    }
};

test_support::Image keypad(bool dark) {
    Scene scene(dark);
    scene.device.open_layer(toolkit::widgets::keypad_layer(
        toolkit::widgets::NumericKeypad(cage_offset_settings(0, 0.25f), toolkit::widgets::KeypadMode::Decimal)));
    for (std::uint32_t code : {30u, 31u, 55u, 34u}) scene.device.key(code);  // 1 2 . 5
    return scene.render();
}

test_support::Image name_modal(bool dark) {
    Scene scene(dark);
    auto confirm = std::make_shared<const std::function<toolkit::MessagePtr(const std::string&)>>(
        [](const std::string&) -> toolkit::MessagePtr { return nullptr; });
    scene.device.open_layer(text_input_modal_layer("Texture Set Name", "  ", confirm));
    scene.device.key(kReturn);
    return scene.render();
}

TEST(KeypadTextRender, TheKeypadWithATypedEntryLooksLikeTheReference) {
    test_support::expect_matches_reference(keypad(true), TV_KEYPADTEXT_REFERENCES "/keypadtext_keypad_dark.png");
    test_support::expect_matches_reference(keypad(false), TV_KEYPADTEXT_REFERENCES "/keypadtext_keypad_light.png");
}

TEST(KeypadTextRender, TheNameModalRefusingAnEmptyNameLooksLikeTheReference) {
    test_support::expect_matches_reference(name_modal(true), TV_KEYPADTEXT_REFERENCES "/keypadtext_name_dark.png");
    test_support::expect_matches_reference(name_modal(false), TV_KEYPADTEXT_REFERENCES "/keypadtext_name_light.png");
}

}  // namespace
}  // namespace tv::panels::keypadtext_render_test
