/*
 * Checks the colours, lengths and refresh of a theme against literal values. The first tests ask
 * two constant themes, one dark and one light, for surface styles and content colours by role and
 * visual state, so the expected numbers hang on the default theme data. The last two tests start
 * from fresh records and inputs instead: the inputs pick the dark or the light record, accent and
 * spacing end up in it, and the caller gets a shared pointer to that same record. Cases in one
 * table share their records, so a later case also has to overwrite what an earlier one left.
 */
#include "toolkit/theme.h"

#include <gtest/gtest.h>

namespace tv::toolkit {
namespace {

// The bytes are widened to Color before the shift; a plain std::uint8_t would be promoted to int,
// where a value of 128 or more moved up by 24 bits does not fit in 32 bits.
constexpr Color argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (Color{a} << 24) | (Color{r} << 16) | (Color{g} << 8) | b;
}

const Theme kDark{dark_theme_data()};
const Theme kLight{light_theme_data()};

// Both themes move by 10 per state, in opposite directions: the dark control goes 40, 50, 60 and
// the light one 210, 200, 190. A shared sign would fail half of the table.
TEST(Theme, ControlGreysShiftAwayFromTheirSign) {
    const SurfaceRole control{.kind = 3, .level = 0};
    struct Case {
        const Theme* theme;
        VisualState state;
        std::uint8_t grey;
    };
    const Case cases[] = {
        {&kDark, VisualState::Normal, 40},   {&kDark, VisualState::Hover, 50},   {&kDark, VisualState::Pressed, 60},
        {&kLight, VisualState::Normal, 210}, {&kLight, VisualState::Hover, 200}, {&kLight, VisualState::Pressed, 190},
    };
    for (const Case& c : cases) {
        // The grey goes through int because a std::uint8_t would be streamed as a character.
        EXPECT_EQ(c.theme->color(control, c.state).fill, opaque_grey(c.grey)) << int(c.state) << " " << int(c.grey);
    }
}

TEST(Theme, SurfaceRolesByKindAndLevel) {
    // The style is compared as a whole, fill first and border second. Here the border is 12 above
    // the fill, 32 against 20, and level 2 below keeps that gap with 42 against 30.
    EXPECT_EQ(kDark.color({.kind = 1, .level = 0}, VisualState::Normal),
              (SurfaceStyle{opaque_grey(20), opaque_grey(32), 1280 + 1280, 256, 3840, 1024}));
    EXPECT_EQ(kDark.color({.kind = 1, .level = 2}, VisualState::Normal),
              (SurfaceStyle{opaque_grey(30), opaque_grey(42), 1280, 256, 0, 0}));
    // Levels above 3 read level 3; only levels 0 and 2 have a border.
    EXPECT_EQ(kDark.color({.kind = 1, .level = 9}, VisualState::Normal),
              (SurfaceStyle{opaque_grey(35), 0, 1280, 0, 0, 0}));
    EXPECT_EQ(kLight.color({.kind = 1, .level = 0}, VisualState::Normal).border, opaque_grey(228));
    // Bordered panels: 32 lighter over a dark fill, 32 darker over a light one.
    EXPECT_EQ(kDark.color({.kind = 2}, VisualState::Normal).border, opaque_grey(52));
    EXPECT_EQ(kLight.color({.kind = 2}, VisualState::Normal).border, opaque_grey(208));
    EXPECT_EQ(kDark.color({.kind = 0}, VisualState::Normal), SurfaceStyle{});
    EXPECT_EQ(kDark.color({.kind = 0}, VisualState::Hover).fill, argb(0xB2, 28, 28, 28));
    EXPECT_EQ(kDark.color({.kind = 0}, VisualState::Pressed).fill, argb(0xB2, 52, 52, 52));
    // These channels equal the accent (200, 100, 20) at 15 percent: 30, 15 and 3, with an alpha of
    // 38, which is 0x26.
    EXPECT_EQ(kDark.color({.kind = 4, .level = 2}, VisualState::Normal).fill, argb(0x26, 0x1E, 0x0F, 0x03));
    EXPECT_EQ(kDark.color({.kind = 4, .level = 0}, VisualState::Normal), SurfaceStyle{});
}

TEST(Theme, DisabledKeepsAlphaAndTakesTheMutedColours) {
    EXPECT_EQ(kDark.color({.kind = 0}, VisualState::Disabled), SurfaceStyle{});
    const SurfaceStyle panel = kDark.color({.kind = 1, .level = 0}, VisualState::Disabled);
    EXPECT_EQ(panel.fill, opaque_grey(20));
    EXPECT_EQ(panel.border, opaque_grey(38));
    EXPECT_EQ(kDark.color({.kind = 3}, VisualState::Disabled).fill, opaque_grey(26));
    // A copy takes the change, since kDark is constant and shared with the other tests.
    Theme half = kDark;
    // Kind 1 content follows the accent, so the alpha of 128 reaches the result, while red, green
    // and blue give way to a muted grey of 80.
    half.data().accent = argb(128, 100, 50, 10);
    // (80 * 128 / 255) truncated = 40
    EXPECT_EQ(half.content_color({.kind = 1}, VisualState::Disabled), argb(128, 40, 40, 40));
}

TEST(Theme, ContentColours) {
    EXPECT_EQ(kDark.content_color({.kind = 0}, VisualState::Hover), opaque_grey(50));
    EXPECT_EQ(kDark.content_color({.kind = 2, .level = 7}, VisualState::Pressed), opaque_grey(220));
    EXPECT_EQ(kDark.content_color({.kind = 3, .level = 2}, VisualState::Normal), opaque_grey(200));
    // Accent (200, 100, 20) sums to 320: brighter on hover.
    EXPECT_EQ(kDark.content_color({.kind = 1}, VisualState::Hover), opaque_rgb(210, 110, 30));
    EXPECT_EQ(kDark.content_color({.kind = 4, .level = 5}, VisualState::Normal), opaque_rgb(100, 180, 255));
    EXPECT_TRUE(kDark.is_dark());
    EXPECT_FALSE(kLight.is_dark());
    EXPECT_EQ(kDark.spacing(2), 16 * 256);
    // The pair is a fixed length plus a factor in 256ths of the padding unit: 512 / 256 = 2 units
    // of 1280, plus 100, makes 2660.
    EXPECT_EQ(kDark.padding(std::pair{100, 512}), 100 + 2 * 1280);
}

// System follows the flag in third place, while a missing variant gives the dark theme even with
// that flag false. The third case meets the light record after the second has set its accent, and
// the fourth meets the dark one after the first, so a stale accent would show.
TEST(ThemeRefresh, VariantSpacingAndAccent) {
    ThemeRecords records;
    struct Case {
        const char* name;
        ThemeInputs inputs;
        bool dark;
        BackgroundGreys greys;
        Color accent;
    };
    const Case cases[] = {
        {"system dark",
         {ThemeVariant::System, ThemeSpacing::Default, true, AccentStage::Bake},
         true,
         {opaque_grey(0), opaque_grey(30), false},
         opaque_rgb(30, 130, 30)},
        {"system light",
         {ThemeVariant::System, ThemeSpacing::Default, false, AccentStage::Unwrap},
         false,
         {opaque_grey(180), opaque_grey(170), true},
         opaque_rgb(200, 100, 0)},
        {"no active viewport",
         {ThemeVariant::Light, ThemeSpacing::Default, false, std::nullopt},
         false,
         {opaque_grey(180), opaque_grey(170), true},
         opaque_rgb(20, 100, 200)},
        {"settings being written",
         {std::nullopt, ThemeSpacing::Spacious, false, AccentStage::Retopology},
         true,
         {opaque_grey(0), opaque_grey(30), false},
         opaque_rgb(20, 100, 200)},
    };
    for (const Case& c : cases) {
        const BackgroundGreys greys = apply_theme_colors(records, c.inputs);
        EXPECT_EQ(greys.first, c.greys.first) << c.name;
        EXPECT_EQ(greys.second, c.greys.second) << c.name;
        EXPECT_EQ(greys.light, c.greys.light) << c.name;
        const auto theme = themed_accent_style(records, c.inputs);
        // Pointers are compared, not contents: the call must hand out the record itself, not an
        // equal copy.
        EXPECT_EQ(theme.get(), c.dark ? records.dark.get() : records.light.get()) << c.name;
        EXPECT_EQ(theme->data().accent, c.accent) << c.name;
    }
}

TEST(ThemeRefresh, SpacingChangesOnlyTheRecordInUse) {
    ThemeRecords records;
    ThemeInputs inputs{ThemeVariant::Dark, ThemeSpacing::Compact};
    themed_accent_style(records, inputs);
    EXPECT_EQ(records.dark->data().padding_unit, 1024);
    EXPECT_EQ(records.dark->data().inset_unit, 512);
    inputs.spacing = ThemeSpacing::Spacious;
    const auto first = themed_accent_style(records, inputs);
    EXPECT_EQ(records.dark->data().padding_unit, 1536);
    EXPECT_EQ(records.dark->data().inset_unit, 2560);
    EXPECT_EQ(records.light->data().padding_unit, 1280);
    // The count already includes `first`, so a second call with the same inputs may add just one
    // owner, `second`. A rebuilt record would change the pointer, and a reference kept elsewhere
    // would raise the count further.
    const long count = records.dark.use_count();
    const auto second = themed_accent_style(records, inputs);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(records.dark.use_count(), count + 1);
}

}  // namespace
}  // namespace tv::toolkit
