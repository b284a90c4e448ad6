/*
 * Walks the element trees of a laid-out window and turns what it finds into lines of text. From
 * each layer's root, visit descends with the visible area and the enclosing controls, records
 * every pointer target it can see in Walk::controls and writes label, number field and window
 * faults straight into Walk::faults. Overlaps need the complete list of controls, so window_faults
 * looks for them after the walk, while controls_over uses that list alone and drops the faults.
 * Controls refer to one another by index into the list, which only grows.
 */
#include "panels/support/window_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/scroll_view.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels::testing {
namespace {

using toolkit::Element;
using toolkit::Length;
using toolkit::Rect;

// Half a pixel of slack: boxes are placed in 1/256 px and rounded.
constexpr Length kSlack = toolkit::kPixel / 2;

// The label checks use the whole `box`, while the window, overlap and covering checks use
// `visible`, so that a row half scrolled away is not blamed for its hidden half.
struct Control {
    Rect box;
    Length padding = 0;                  // a button's room between its edges and its face
    Rect visible;                        // the part inside every scroll view around it
    std::string name;                    // its first text, else its widget's kind
    std::vector<std::size_t> ancestors;  // indices of the controls around it
};

struct Walk {
    const toolkit::TextMeasurer& measurer;
    const toolkit::Theme* theme;
    Rect window;
    std::vector<Control> controls;
    std::vector<std::string> faults;
};

// Empty when the common part is at most half a pixel in either direction: spans of 0 to 100 px and
// 99.6 to 150 px share 0.4 px and count as apart. A box without width or height thus meets
// nothing.
std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    const Length x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const Length x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 - x0 <= kSlack || y1 - y0 <= kSlack) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
           inner.x + inner.w <= outer.x + outer.w + kSlack && inner.y + inner.h <= outer.y + outer.h + kSlack;
}

// Depth first, in child order. A label ends the search of its own branch even when its text is
// empty, and the parent then goes on to the next child.
std::string first_text(const Element& e) {
    if (const auto* label = dynamic_cast<const toolkit::widgets::Label*>(e.widget.get())) return label->text();
    for (const Element& child : e.children) {
        if (std::string text = first_text(child); !text.empty()) return text;
    }
    return {};
}

std::string describe(const Rect& r) {
    return fmt::format("{},{} {}x{}", r.x / toolkit::kPixel, r.y / toolkit::kPixel, r.w / toolkit::kPixel,
                       r.h / toolkit::kPixel);
}

std::string name_of(const Element& e) {
    std::string text = first_text(e);
    return text.empty() ? widget_kind(typeid(*e.widget)) : text;
}

void check_label(Walk& walk, const toolkit::widgets::Label& label, const Rect& box,
                 const std::optional<std::size_t>& control, const Rect& clip) {
    // Past this line the intersection of `box` and `clip` has a value, which the last check
    // dereferences.
    if (label.text().empty() || !intersect(box, clip)) return;
    const Length width = label.full_width(walk.measurer);
    if (width > box.w + kSlack) {
        walk.faults.push_back(fmt::format("'{}' is cut: {} px of text in a {} px box", label.text(),
                                          width / toolkit::kPixel, box.w / toolkit::kPixel));
    }
    const Length padding = control ? walk.controls[*control].padding : 0;
    // The text needs the padding on both sides: 90 px of text with 8 px of padding asks for 106
    // px, too much for a 100 px button although the text alone would fit.
    if (control && width + 2 * padding > walk.controls[*control].box.w + kSlack) {
        walk.faults.push_back(fmt::format("'{}' touches the edges of its button: {} px of text in a {} px button",
                                          label.text(), width / toolkit::kPixel,
                                          walk.controls[*control].box.w / toolkit::kPixel));
    }
    // A label that a scroll view shows only in part reaches no further than
    // what is seen of it.
    if (control && !inside(*intersect(box, clip), walk.controls[*control].box)) {
        walk.faults.push_back(fmt::format("'{}' reaches out of its control ({} in {})", label.text(), describe(box),
                                          describe(walk.controls[*control].box)));
    }
}

// `clip` and `ancestors` are copies, so what one element changes reaches its own subtree and not
// its siblings.
void visit(Walk& walk, const Element& e, Rect clip, std::vector<std::size_t> ancestors) {
    if (!e.widget) return;
    const Rect box = e.rect();
    const std::optional<Rect> visible = intersect(box, clip);
    // An element with no width or height has no visible part either, yet its children may have a
    // size, so the walk goes on through it.
    if (!visible && e.size.w > 0 && e.size.h > 0) return;  // scrolled out of sight
    if (const auto* label = dynamic_cast<const toolkit::widgets::Label*>(e.widget.get())) {
        check_label(walk, *label, box, ancestors.empty() ? std::nullopt : std::optional<std::size_t>(ancestors.back()),
                    clip);
    }
    if (const auto* field = dynamic_cast<const toolkit::widgets::NumberField*>(e.widget.get()); field && visible) {
        const std::string shown = fmt::format("{}", field->value());
        const Length width = walk.measurer.measure(shown, field->style).width;
        if (width > box.w + kSlack) {
            walk.faults.push_back(fmt::format("'{}' spills out of its number field: {} px of text in a {} px box",
                                              shown, width / toolkit::kPixel, box.w / toolkit::kPixel));
        }
    }
    if (e.settings.interaction > 0 && visible) {
        if (!inside(*visible, walk.window))
            walk.faults.push_back(fmt::format("outside the window: '{}' at {}", name_of(e), describe(*visible)));
        const auto* button = dynamic_cast<const toolkit::widgets::ButtonBehavior*>(e.widget.get());
        const Length padding = button && walk.theme ? walk.theme->padding(button->padding) : 0;
        // Stored with the controls above it before its own index joins the list, so a control is
        // never its own ancestor.
        walk.controls.push_back({box, padding, *visible, name_of(e), ancestors});
        ancestors.push_back(walk.controls.size() - 1);
    }
    // `visible` is already cut by the outer clip, so nested scroll views narrow the area step by
    // step.
    if (dynamic_cast<const toolkit::widgets::ScrollView*>(e.widget.get()) && visible) clip = *visible;
    for (const Element& child : e.children) visit(walk, child, clip, ancestors);
}

bool nested(const Control& a, std::size_t a_index, const Control& b, std::size_t b_index) {
    return std::ranges::find(a.ancestors, b_index) != a.ancestors.end() ||
           std::ranges::find(b.ancestors, a_index) != b.ancestors.end();
}

Walk walk_window(PanelDevice& device, const toolkit::TextMeasurer& measurer, std::size_t first_layer = 0) {
    Walk walk{measurer,
              device.app().theme().get(),
              Rect{0, 0, device.width() * toolkit::kPixel, device.height() * toolkit::kPixel},
              {},
              {}};
    const auto& layers = device.app().layers();
    for (std::size_t i = first_layer; i < layers.size(); ++i) {
        // The first clip reaches far beyond the window on all sides; if it were the window's own
        // box, it would cut off just the parts that visit has to report as outside. Each layer
        // starts without ancestors, so controls of different layers never count as nested, and one
        // lying over the other is an overlap.
        if (layers[i]->root) visit(walk, *layers[i]->root, Rect{-(1 << 28), -(1 << 28), 1 << 29, 1 << 29}, {});
    }
    return walk;
}

}  // namespace

std::vector<std::string> controls_over(PanelDevice& device, const toolkit::TextMeasurer& measurer,
                                       const Rect& keep_clear, const Rect& allowed) {
    const Walk walk = walk_window(device, measurer);
    std::vector<std::string> out;
    for (const Control& c : walk.controls) {
        if (!c.ancestors.empty() || !intersect(c.visible, keep_clear) || inside(c.visible, allowed)) continue;
        out.push_back(fmt::format("'{}' covers the second viewport at {}", c.name, describe(c.visible)));
    }
    return out;
}

std::vector<std::string> window_faults(PanelDevice& device, const toolkit::TextMeasurer& measurer,
                                       std::size_t first_layer) {
    Walk walk = walk_window(device, measurer, first_layer);
    // Only the outermost pair is told: a panel over another's button is one
    // fault, not one for each row of the panel.
    const std::size_t n = walk.controls.size();
    // Filled completely before anything is reported, since the second pass also asks about pairs
    // with ancestors. Only cells with i < j are set, which is why `overlaps` sorts its two
    // indices.
    std::vector<char> overlapping(n * n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (nested(walk.controls[i], i, walk.controls[j], j)) continue;
            if (intersect(walk.controls[i].visible, walk.controls[j].visible)) overlapping[i * n + j] = 1;
        }
    }
    const auto overlaps = [&](std::size_t a, std::size_t b) {
        return overlapping[std::min(a, b) * n + std::max(a, b)] != 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!overlaps(i, j)) continue;
            const Control& a = walk.controls[i];
            const Control& b = walk.controls[j];
            // Say panel 0 holds row 1 and both lie over button 2. Pair (0, 2) is reported; for
            // pair (1, 2) ancestor 0 already overlaps 2, so it is dropped.
            const bool outer_told = std::ranges::any_of(a.ancestors, [&](std::size_t k) { return overlaps(k, j); }) ||
                                    std::ranges::any_of(b.ancestors, [&](std::size_t k) { return overlaps(i, k); });
            if (outer_told) continue;
            walk.faults.push_back(fmt::format("'{}' overlaps '{}' ({} and {})", a.name, b.name, describe(a.visible),
                                              describe(b.visible)));
        }
    }
    return walk.faults;
}

}  // namespace tv::panels::testing
