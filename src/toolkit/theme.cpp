#include "toolkit/theme.h"

#include <algorithm>

namespace tv::toolkit {
namespace {

constexpr Color kOrange = opaque_rgb(200, 100, 20);
constexpr Color kLightBlue = opaque_rgb(100, 180, 255);
constexpr Color kBlue = opaque_rgb(100, 100, 255);

Color with_rgb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (static_cast<Color>(a) << 24) | (static_cast<Color>(r) << 16) | (static_cast<Color>(g) << 8) | b;
}

// A level read as a signed byte moves away from zero: dark greys get lighter
// on hover and press, light greys (negative as signed) get darker.
std::uint8_t shift_level(std::uint8_t level, int amount) {
    const auto v = static_cast<std::int8_t>(level);
    const int shifted = v >= 0 ? v + amount : v - amount;
    return static_cast<std::uint8_t>(shifted & 0xFF);
}

std::uint8_t state_shift(std::uint8_t level, VisualState state) {
    switch (state) {
        case VisualState::Normal: return level;
        case VisualState::Pressed: return shift_level(level, 20);
        default: return shift_level(level, 10);
    }
}

int rgb_sum(Color c) { return red(c) + green(c) + blue(c); }

// Keeps `color`'s alpha and takes `source`'s red, green and blue,
// premultiplied by that alpha.
Color recolor(Color color, Color source) {
    const unsigned a = alpha(color);
    auto channel = [a](std::uint8_t v) { return static_cast<std::uint8_t>(v * a / 255); };
    return with_rgb(static_cast<std::uint8_t>(a), channel(red(source)), channel(green(source)), channel(blue(source)));
}

Color adjust_rgb(Color c, int amount) {
    auto channel = [amount](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v + amount, 0, 255)); };
    return with_rgb(alpha(c), channel(red(c)), channel(green(c)), channel(blue(c)));
}

Length unit_length(Length unit, std::optional<std::pair<Length, Length>> base_factor) {
    if (!base_factor) return unit;
    const std::int64_t value = base_factor->first + static_cast<std::int64_t>(base_factor->second) * unit / 256;
    return static_cast<Length>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

Color scale_color(Color color, float factor) {
    auto channel = [factor](std::uint8_t v) {
        return base::saturating_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * factor, 0.0f, 255.0f));
    };
    return with_rgb(channel(alpha(color)), channel(red(color)), channel(green(color)), channel(blue(color)));
}

ThemeData dark_theme_data() {
    return ThemeData{
        .accent = opaque_rgb(200, 100, 20),
        .panel_background = opaque_grey(20),
        .background = opaque_grey(26),
        .muted_text = opaque_grey(80),
        .muted_border = opaque_grey(38),
        .panel_levels = {20, 25, 30, 35},
        .control_levels = {40, 50, 75, 90},
        .text_levels = {200, 150, 220, 220},
        .spacings = {12, 14, 16, 24},
        .corner_radius = 1280,
        .padding_unit = 1280,
        .inset_unit = 768,
    };
}

ThemeData light_theme_data() {
    return ThemeData{
        .accent = opaque_rgb(200, 100, 20),
        .panel_background = opaque_grey(240),
        .background = opaque_grey(235),
        .muted_text = opaque_grey(175),
        .muted_border = opaque_grey(220),
        .panel_levels = {240, 230, 230, 240},
        .control_levels = {210, 205, 190, 220},
        .text_levels = {40, 60, 20, 20},
        .spacings = {12, 14, 16, 24},
        .corner_radius = 1280,
        .padding_unit = 1280,
        .inset_unit = 768,
    };
}

bool Theme::is_dark() const {
    return rgb_sum(color(SurfaceRole{.kind = 1, .level = 0}, VisualState::Normal).fill) < 384;
}

std::optional<SurfaceStyle> Theme::outline_style(OutlineKind kind) const {
    SurfaceStyle style{.corner_radius = data_.corner_radius};
    switch (kind) {
        case OutlineKind::None: return std::nullopt;
        case OutlineKind::AccentOutline:
            style.border = data_.accent;
            style.border_width = 512;
            break;
        case OutlineKind::AccentTint:
            style.fill = scale_color(data_.accent, 0.15f);
            style.border = data_.accent;
            style.border_width = 512;
            break;
        case OutlineKind::MutedFill: style.fill = data_.background; break;
        case OutlineKind::Orange:
            style.border = kOrange;
            style.border_width = 1024;
            break;
        case OutlineKind::LightBlue:
            style.border = kLightBlue;
            style.border_width = 1024;
            break;
        default:
            style.border = kBlue;
            style.border_width = 1024;
            break;
    }
    return style;
}

SurfaceStyle Theme::normal_color(const SurfaceRole& role, VisualState state) const {
    const auto level = std::min<std::uint8_t>(role.level, 3);
    auto panel_border = [](std::uint8_t v) { return opaque_grey(shift_level(v, 12)); };
    auto panel_zero = [&] {
        const std::uint8_t v = data_.panel_levels[0];
        return SurfaceStyle{.fill = opaque_grey(state_shift(v, state)),
                            .border = panel_border(v),
                            .corner_radius = data_.corner_radius + data_.padding_unit,
                            .border_width = 256,
                            .shadow_size = 3840,
                            .shadow_offset = 1024};
    };
    switch (role.kind) {
        case 0: {
            if (state == VisualState::Normal) return {};
            const std::uint8_t v = data_.control_levels[state == VisualState::Pressed ? 2 : 0];
            const auto g = base::saturating_cast<std::uint8_t>(std::min(v * 0.7f, 255.0f));
            return SurfaceStyle{.fill = with_rgb(0xB2, g, g, g), .corner_radius = data_.corner_radius};
        }
        case 1:
            if (level == 0) return panel_zero();
            if (level == 2) {
                const std::uint8_t v = data_.panel_levels[2];
                return SurfaceStyle{.fill = opaque_grey(state_shift(v, state)),
                                    .border = panel_border(v),
                                    .corner_radius = data_.corner_radius,
                                    .border_width = 256};
            }
            return SurfaceStyle{.fill = opaque_grey(state_shift(data_.panel_levels[level], state)),
                                .corner_radius = data_.corner_radius};
        case 2: {
            SurfaceStyle style = panel_zero();
            style.border = adjust_rgb(style.fill, rgb_sum(style.fill) < 384 ? 32 : -32);
            return style;
        }
        case 3:
            return SurfaceStyle{.fill = opaque_grey(state_shift(data_.control_levels[level], state)),
                                .corner_radius = data_.corner_radius};
        case 4:
            return outline_style(static_cast<OutlineKind>(std::min<std::uint8_t>(role.level, 6)))
                .value_or(SurfaceStyle{});
        default: return role.custom;
    }
}

SurfaceStyle Theme::color(const SurfaceRole& role, VisualState state) const {
    if (state != VisualState::Disabled) return normal_color(role, state);
    SurfaceStyle style = normal_color(role, VisualState::Normal);
    style.fill = recolor(style.fill, role.kind == 1 || role.kind == 2 ? data_.panel_background : data_.background);
    style.border = recolor(style.border, data_.muted_border);
    return style;
}

Color Theme::normal_content(const ContentRole& role, VisualState state) const {
    switch (role.kind) {
        case 0: return opaque_grey(state_shift(data_.control_levels[0], state));
        case 1: {
            if (state == VisualState::Normal) return data_.accent;
            const int amount = state == VisualState::Pressed ? 20 : 10;
            return adjust_rgb(data_.accent, rgb_sum(data_.accent) >= 384 ? -amount : amount);
        }
        case 2: return opaque_grey(data_.text_levels[std::min<std::uint8_t>(role.level, 3)]);
        case 3: {
            static constexpr std::uint8_t kTable[4] = {1, 1, 0, 2};
            return opaque_grey(data_.text_levels[kTable[std::min<std::uint8_t>(role.level, 3)]]);
        }
        case 4:
            switch (role.level) {
                case 0: return opaque_grey(200);
                case 1:
                case 2: return data_.accent;
                case 3: return 0;
                case 4: return kOrange;
                case 5: return kLightBlue;
                default: return kBlue;
            }
        default: return role.custom;
    }
}

Color Theme::content_color(const ContentRole& role, VisualState state) const {
    if (state != VisualState::Disabled) return normal_content(role, state);
    return recolor(normal_content(role, VisualState::Normal), role.kind == 0 ? data_.background : data_.muted_text);
}

Length Theme::spacing(std::uint8_t step) const { return data_.spacings[std::min<std::uint8_t>(step, 3)] * kPixel; }

std::uint8_t Theme::step_size_class(std::uint8_t step) { return step == 0 || step == 1 ? 0 : 1; }

std::uint8_t Theme::step_text_style(std::uint8_t step) {
    static constexpr std::uint8_t kTable[4] = {2, 0, 0, 1};
    return kTable[step & 3];
}

std::uint8_t Theme::step_icon_style(std::uint8_t step) {
    static constexpr std::uint8_t kTable[4] = {0, 1, 2, 2};
    return step > 3 ? 1 : kTable[step];
}

Length Theme::padding(std::optional<std::pair<Length, Length>> bf) const { return unit_length(data_.padding_unit, bf); }
Length Theme::inset(std::optional<std::pair<Length, Length>> bf) const { return unit_length(data_.inset_unit, bf); }
Length Theme::line_width(std::optional<std::pair<Length, Length>> bf) const {
    return unit_length(data_.padding_unit, bf);
}

namespace {

Color accent_for(const ThemeInputs& inputs) {
    if (!inputs.active_stage || *inputs.active_stage == AccentStage::Retopology) return opaque_rgb(20, 100, 200);
    if (*inputs.active_stage == AccentStage::Unwrap) return opaque_rgb(200, 100, 0);
    return opaque_rgb(30, 130, 30);
}

bool wants_dark(const ThemeInputs& inputs) {
    if (!inputs.variant) return true;
    switch (*inputs.variant) {
        case ThemeVariant::Dark: return true;
        case ThemeVariant::Light: return false;
        case ThemeVariant::System: return inputs.system_dark;
    }
    return true;
}

Theme& refresh(ThemeRecords& records, const ThemeInputs& inputs) {
    Theme& theme = wants_dark(inputs) ? *records.dark : *records.light;
    if (inputs.variant) {
        const auto step = static_cast<Length>(inputs.spacing);
        theme.data().padding_unit = step == 0 ? 1024 : 1536;
        theme.data().inset_unit = step * 1024 + 512;
    }
    theme.data().accent = accent_for(inputs);
    return theme;
}

}  // namespace

std::shared_ptr<Theme> themed_accent_style(ThemeRecords& records, const ThemeInputs& inputs) {
    Theme& theme = refresh(records, inputs);
    return &theme == records.dark.get() ? records.dark : records.light;
}

BackgroundGreys apply_theme_colors(ThemeRecords& records, const ThemeInputs& inputs) {
    refresh(records, inputs);
    if (wants_dark(inputs)) return {opaque_grey(0), opaque_grey(30), false};
    return {opaque_grey(180), opaque_grey(170), true};
}

}  // namespace tv::toolkit
