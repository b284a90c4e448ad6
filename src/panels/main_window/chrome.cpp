#include "panels/main_window/internal/chrome.h"

#include <algorithm>
#include <cmath>

#include "toolkit/layout.h"

namespace tv::panels::chrome {
namespace {

Element linear(toolkit::ContainerKind kind, toolkit::Length gap_factor, bool reverse) {
    Element e = Element::container(kind);
    auto& container = static_cast<toolkit::LinearContainer&>(*e.widget);
    container.spacing_base = 0;
    container.spacing_factor = gap_factor;
    container.reverse = reverse;
    return e;
}

}  // namespace

Element row(toolkit::Length gap_factor, bool reverse) {
    return linear(toolkit::ContainerKind::Row, gap_factor, reverse);
}

Element column(toolkit::Length gap_factor) { return linear(toolkit::ContainerKind::Column, gap_factor, false); }

Element grid(std::uint64_t columns, toolkit::Length gap_factor) {
    Element e = Element::container(toolkit::ContainerKind::GridColumns, columns);
    auto& container = static_cast<toolkit::GridContainer&>(*e.widget);
    container.spacing_base = 0;
    container.spacing_factor = gap_factor;
    return e;
}

Element frame(std::uint8_t kind, std::uint8_t level) { return frame(kind, level, {0, 256}); }

Element frame(std::uint8_t kind, std::uint8_t level, toolkit::widgets::LengthPair padding) {
    return Element(std::make_unique<toolkit::widgets::Frame>(toolkit::SurfaceRole{kind, level, {}}, padding));
}

Element divider() {
    Element e(std::make_unique<toolkit::widgets::SeparatorLine>(toolkit::widgets::LengthPair{0, 0},
                                                               toolkit::widgets::LengthPair{toolkit::kPixel, 0},
                                                               toolkit::ContentRole{2, 3, 0}, false, true));
    e.expand[0] = true;
    return e;
}

Element sized(Element e, int width, int height) {
    const toolkit::Size size{width * toolkit::kPixel, height * toolkit::kPixel};
    e.preferred_size = size;
    e.min_size = size;
    return e;
}

Element aligned(Element e, std::uint8_t x, std::uint8_t y) {
    e.align[0] = x;
    e.align[1] = y;
    return e;
}

bool left_handed(const appstate::AppState& app) {
    const auto settings = app.settings.settings().try_borrow();
    if (!settings) return true;
    return (**settings).system.layout_handeness.value == settings::LayoutHandedness::Left;
}

std::uint8_t handed_side(const appstate::AppState& app) { return left_handed(app) ? 0 : 2; }

std::uint8_t active_stage_byte(const appstate::AppState& app) {
    if (app.active_viewport >= app.viewports.size()) return document::stage_byte(document::Stage::Retopology);
    return app.viewports[app.active_viewport].stage;
}

document::Stage active_stage(const appstate::AppState& app) { return document::stage_of_byte(active_stage_byte(app)); }

toolkit::Color scaled_color(toolkit::Color color, float factor) {
    toolkit::Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float channel = static_cast<float>((color >> shift) & 0xFFu) * factor;
        out |= static_cast<toolkit::Color>(std::clamp(std::lround(channel), 0L, 255L)) << shift;
    }
    return out;
}

}  // namespace tv::panels::chrome
