#pragma once

// The theme: colours, strokes and spacing that every standard widget asks
// for by role and visual state instead of holding colours of its own. All
// hover, pressed and disabled shades derive from a few grey levels, so a whole
// dark or light look is one small record. Two records exist (dark and light);
// the refresh picks one from the settings and rewrites its accent colour and
// spacing units in place, so every holder of the shared record sees the new
// values at once.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "toolkit/units.h"

namespace tv::toolkit {

// 0xAARRGGBB, premultiplied by alpha.
using Color = std::uint32_t;

constexpr Color opaque_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | (static_cast<Color>(r) << 16) | (static_cast<Color>(g) << 8) | b;
}
constexpr Color opaque_grey(std::uint8_t g) { return opaque_rgb(g, g, g); }
constexpr std::uint8_t red(Color c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t green(Color c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t blue(Color c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t alpha(Color c) { return static_cast<std::uint8_t>(c >> 24); }

// Each channel times `factor`, clamped to 0..255 and truncated.
Color scale_color(Color color, float factor);

// The shape record's colour form: RGBA with red in the lowest byte.
constexpr std::uint32_t to_shape_rgba(Color c) {
    return red(c) | (static_cast<std::uint32_t>(green(c)) << 8) | (static_cast<std::uint32_t>(blue(c)) << 16) |
           (static_cast<std::uint32_t>(alpha(c)) << 24);
}

enum class VisualState : std::uint8_t { Disabled = 0, Normal = 1, Hover = 2, Pressed = 3 };

struct SurfaceStyle {
    Color fill = 0;
    Color border = 0;
    Length corner_radius = 0;
    Length border_width = 0;
    Length shadow_size = 0;
    Length shadow_offset = 0;
    friend bool operator==(const SurfaceStyle&, const SurfaceStyle&) = default;
};

enum class OutlineKind : std::uint8_t { None = 0, AccentOutline, AccentTint, MutedFill, Orange, LightBlue, Blue };

// Kinds: 0 ghost, 1 panel, 2 bordered panel, 3 control, 4 outline (level is
// an OutlineKind), 5 and above custom.
struct SurfaceRole {
    std::uint8_t kind = 0;
    std::uint8_t level = 0;
    SurfaceStyle custom;
};

// Kinds: 0 control grey, 1 accent, 2 text level, 3 text level by table,
// 4 outline colour (level is an OutlineKind), 5 and above custom.
struct ContentRole {
    std::uint8_t kind = 0;
    std::uint8_t level = 0;
    Color custom = 0;
};

struct ThemeData {
    Color accent = 0;
    Color panel_background = 0;
    Color background = 0;
    Color muted_text = 0;
    Color muted_border = 0;
    std::array<std::uint8_t, 4> panel_levels{};    // read as signed bytes
    std::array<std::uint8_t, 4> control_levels{};  // read as signed bytes
    std::array<std::uint8_t, 4> text_levels{};
    std::array<std::uint8_t, 4> spacings{};  // whole pixels
    Length corner_radius = 0;
    Length padding_unit = 0;
    Length inset_unit = 0;
};

ThemeData dark_theme_data();
ThemeData light_theme_data();

class Theme {
public:
    explicit Theme(ThemeData data) : data_(data) {}

    const ThemeData& data() const { return data_; }
    ThemeData& data() { return data_; }

    // The fill of panel level 0 in the normal state is dark (r + g + b < 384).
    bool is_dark() const;
    SurfaceStyle color(const SurfaceRole& role, VisualState state) const;
    std::optional<SurfaceStyle> outline_style(OutlineKind kind) const;
    Color content_color(const ContentRole& role, VisualState state) const;
    // Spacing step 0..3 (larger counts as 3) in 1/256 px.
    Length spacing(std::uint8_t step) const;
    // Small step lookups that widgets use to pick sizes and text styles.
    static std::uint8_t step_size_class(std::uint8_t step);
    static std::uint8_t step_text_style(std::uint8_t step);
    static std::uint8_t step_icon_style(std::uint8_t step);
    // base + factor * unit / 256, or the unit itself without a pair.
    Length padding(std::optional<std::pair<Length, Length>> base_factor = std::nullopt) const;
    Length inset(std::optional<std::pair<Length, Length>> base_factor = std::nullopt) const;
    Length line_width(std::optional<std::pair<Length, Length>> base_factor = std::nullopt) const;

private:
    SurfaceStyle normal_color(const SurfaceRole& role, VisualState state) const;
    Color normal_content(const ContentRole& role, VisualState state) const;

    ThemeData data_;
};

// What the refresh reads from the application state.
enum class ThemeVariant : std::uint8_t { Dark, Light, System };
enum class ThemeSpacing : std::uint8_t { Compact = 0, Default = 1, Spacious = 2 };
enum class AccentStage : std::uint8_t { Retopology, Unwrap, Bake };

struct ThemeInputs {
    // Absent while the settings are being written.
    std::optional<ThemeVariant> variant;
    ThemeSpacing spacing = ThemeSpacing::Default;
    bool system_dark = false;
    // The stage of the active viewport; absent when no viewport is active.
    std::optional<AccentStage> active_stage;
};

struct ThemeRecords {
    std::shared_ptr<Theme> dark = std::make_shared<Theme>(dark_theme_data());
    std::shared_ptr<Theme> light = std::make_shared<Theme>(light_theme_data());
};

struct BackgroundGreys {
    Color first = 0;
    Color second = 0;
    bool light = false;
};

// Picks the record in force, rewrites its spacing units and accent colour,
// and returns another reference to it.
std::shared_ptr<Theme> themed_accent_style(ThemeRecords& records, const ThemeInputs& inputs);

// The same refresh, plus the two background greys the viewport clears with.
BackgroundGreys apply_theme_colors(ThemeRecords& records, const ThemeInputs& inputs);

}  // namespace tv::toolkit
