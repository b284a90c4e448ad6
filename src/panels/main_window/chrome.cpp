/*
 * Builds the small layout elements that the main screen's panels are assembled from, and answers
 * questions about handedness, stage and split that decide where they go. The builders hand back
 * elements by value and keep no state, so the caller adds children and changes settings
 * afterwards. The queries read the application state afresh on each call and fall back to a fixed
 * answer when settings or viewport are unavailable. In a split layout, content is wrapped in a
 * two-part widget that measures and places its children itself.
 */
#include "panels/main_window/chrome.h"

#include <algorithm>
#include <cmath>

#include "toolkit/layout.h"

namespace tv::panels::chrome {
namespace {

// `kind` must be Row or Column: the cast to LinearContainer is unchecked. With a base of 0 the gap
// comes from the theme factor alone, so a factor of 0 leaves no gap.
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
    // A failed borrow is an expected case, not an error: the layout falls back to left-handed for
    // that call.
    if (!settings) return true;
    return (**settings).system.layout_handeness.value == settings::LayoutHandedness::Left;
}

std::uint8_t handed_side(const appstate::AppState& app) { return left_handed(app) ? 0 : 2; }

std::uint8_t active_stage_byte(const appstate::AppState& app) {
    // The bounds check also covers an empty viewport list, where index 0 is already out of range.
    if (app.active_viewport >= app.viewports.size()) return document::stage_byte(document::Stage::Retopology);
    return app.viewports[app.active_viewport].stage;
}

document::Stage active_stage(const appstate::AppState& app) { return document::stage_of_byte(active_stage_byte(app)); }

const document::ViewportDistribution& current_distribution(const appstate::AppState& app) {
    document::StageGroup group = document::StageGroup::Retopology;
    if (app.active_viewport < app.viewports.size()) {
        group = document::stage_group(document::stage_of_byte(app.viewports[app.active_viewport].stage));
    }
    // The result refers into `app`, so it must not outlive the state it was taken from.
    return app.model.viewport_layout.distributions[document::group_index(group)];
}

bool split_layout(const appstate::AppState& app) {
    return current_distribution(app).layout == document::ViewportDistributionLayout::HorizontalSplit;
}

namespace {

// Two parts across: the first takes half of the width, or `least` when
// that is more (never more than all), the second the rest; both take the
// whole height. With `swap` the first sits at the end.
class FirstViewportHalves final : public toolkit::Widget {
public:
    FirstViewportHalves(toolkit::Length least, bool swap) : least_(least), swap_(swap) {}

    std::unique_ptr<toolkit::Widget> clone_box() const override {
        return std::make_unique<FirstViewportHalves>(*this);
    }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override {
        toolkit::ElementSettings s;
        s.feedback = false;
        return s;
    }
    void layout_children(const toolkit::LayoutContext&, Element& self, int axis, bool distribute) override {
        if (!distribute) {
            // Reports `least_` across and 0 down without asking the children, so wide content
            // cannot enlarge the split.
            const toolkit::Length least = axis == 0 ? least_ : 0;
            (axis == 0 ? self.measured_min.w : self.measured_min.h) = least;
            (axis == 0 ? self.measured_pref.w : self.measured_pref.h) = least;
            self.set_extent(axis, least);
            return;
        }
        const toolkit::Length s = self.extent(axis);
        for (std::size_t i = 0; i < self.children.size(); ++i) {
            // With `least_` 600, a width of 1400 gives 700 and 700, 1000 gives 600 and 400, and
            // 500 gives 500 and 0. The outer min keeps the second part from going negative; an odd
            // unit goes to the second part.
            const toolkit::Length first = std::min(s, std::max(s / 2, least_));
            self.children[i].set_extent(axis, axis == 1 ? s : i == 0 ? first : s - first);
        }
    }
    void place_children(const toolkit::LayoutContext&, Element& self) override {
        if (self.children.size() != 2) return;
        Element& first = self.children[0];
        Element& second = self.children[1];
        // Offsets come from the sizes set when distributing, so placement has to follow layout on
        // both axes.
        first.offset = {swap_ ? second.size.w : 0, 0};
        second.offset = {swap_ ? 0 : first.size.w, 0};
    }

private:
    toolkit::Length least_;
    bool swap_;
};

}  // namespace

Element over_first_viewport(const appstate::AppState& app, Element content, toolkit::Length least) {
    if (!split_layout(app)) return content;
    Element halves(std::make_unique<FirstViewportHalves>(least, app.document_side.panels.stage_swap));
    // The widget measures just `least` wide and 0 tall, so it relies on expansion to fill the
    // window.
    halves.expand[0] = halves.expand[1] = true;
    halves.children.push_back(std::move(content));
    // An empty column stands in for the second viewport. It must come second, since sizes go by
    // index, and placement does nothing unless there are exactly two children.
    halves.children.push_back(Element::container(toolkit::ContainerKind::Column));
    return halves;
}

toolkit::Color scaled_color(toolkit::Color color, float factor) {
    toolkit::Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float channel = static_cast<float>((color >> shift) & 0xFFu) * factor;
        // Rounds, then clamps before shifting, so an overflowing channel cannot spill into its
        // neighbour: 200 at factor 1.5 is 300 and becomes 255, while 101 at 0.5 is 50.5 and
        // becomes 51. A negative factor gives 0.
        out |= static_cast<toolkit::Color>(std::clamp(std::lround(channel), 0L, 255L)) << shift;
    }
    return out;
}

}  // namespace tv::panels::chrome
