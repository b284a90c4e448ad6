/*
 * Derives a desktop scale from text, in two stages: the Xft.dpi value is taken as a string out of
 * an X resource listing, then GDK_SCALE and that listing are turned into a factor. A usable
 * GDK_SCALE wins, otherwise the dpi is divided by 96, and 1 is the answer when neither can be
 * used.
 */
#include "platform/sdl/desktop_scale.h"

#include <gtest/gtest.h>

namespace tv::platform::sdl {
namespace {

constexpr const char* kResources2x = "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n";

TEST(DesktopScale, ReadsXftDpiFromTheResourceDatabase) {
    EXPECT_EQ(xft_dpi(kResources2x), "192");
    // Blanks on both sides of the value are dropped, and a space separates as well as a tab.
    EXPECT_EQ(xft_dpi("Xft.dpi: 144  \n"), "144");
    EXPECT_EQ(xft_dpi("Xft.dpi:\t120"), "120");  // the last line without its newline
    // The key has to match whole: a longer key with the same start and a wildcard entry both count
    // as absent.
    EXPECT_EQ(xft_dpi("Xft.dpis:\t192\n*dpi:\t192\nXft.antialias:\t1\n"), std::nullopt);
    EXPECT_EQ(xft_dpi(""), std::nullopt);
}

TEST(DesktopScale, GdkScaleGoesBeforeXftDpiAndBadValuesAreIgnored) {
    struct Row {
        const char* name;
        std::optional<std::string> gdk_scale;
        std::optional<std::string> resources;
        float scale;
    };
    // For example 120.0 / 96 = 1.25. "2x" beside 96 dpi gives 1, not 2, so a number with a tail is
    // rejected whole. 96000 dpi would be a factor of 1000, refused just like GDK_SCALE 1000.
    const Row rows[] = {
        {"nothing set", std::nullopt, std::nullopt, 1.0f},
        {"96 dpi", std::nullopt, "Xft.dpi:\t96\n", 1.0f},
        {"192 dpi", std::nullopt, kResources2x, 2.0f},
        {"144 dpi", std::nullopt, "Xft.dpi:\t144\n", 1.5f},
        {"fractional dpi", std::nullopt, "Xft.dpi:\t120.0\n", 1.25f},
        {"no dpi among the resources", std::nullopt, "Xft.antialias:\t1\n", 1.0f},
        {"GDK_SCALE alone", "2", std::nullopt, 2.0f},
        {"GDK_SCALE over Xft.dpi", "1", kResources2x, 1.0f},
        {"GDK_SCALE 3 over 192 dpi", "3", kResources2x, 3.0f},
        {"empty GDK_SCALE falls back to Xft.dpi", "", kResources2x, 2.0f},
        {"GDK_SCALE not a number", "two", kResources2x, 2.0f},
        {"GDK_SCALE with a tail", "2x", "Xft.dpi:\t96\n", 1.0f},
        {"GDK_SCALE zero", "0", kResources2x, 2.0f},
        {"GDK_SCALE negative", "-2", std::nullopt, 1.0f},
        {"GDK_SCALE infinite", "inf", std::nullopt, 1.0f},
        {"GDK_SCALE not a number at all", "nan", std::nullopt, 1.0f},
        {"GDK_SCALE absurdly large", "1000", std::nullopt, 1.0f},
        {"Xft.dpi not a number", std::nullopt, "Xft.dpi:\thigh\n", 1.0f},
        {"Xft.dpi zero", std::nullopt, "Xft.dpi:\t0\n", 1.0f},
        {"Xft.dpi negative", std::nullopt, "Xft.dpi:\t-192\n", 1.0f},
        {"Xft.dpi empty", "", "Xft.dpi:\n", 1.0f},
        {"Xft.dpi far too large", std::nullopt, "Xft.dpi:\t96000\n", 1.0f},
        {"both bad", "x", "Xft.dpi:\t-1\n", 1.0f},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(scale_from_settings({row.gdk_scale, row.resources}), row.scale) << row.name;
    }
}

}  // namespace
}  // namespace tv::platform::sdl
