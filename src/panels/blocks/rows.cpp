/*
 * Assembles layout pieces by nesting containers, frames and labels from the inside out. stack_of
 * sets the gap of the rows and columns, and divider makes the visible lines as well as the
 * invisible one. Children are moved into their parents, so a child's expand flags are set before
 * the move or through children.back(). Identities are the very texts the caller passes, so rows
 * with equal texts get equal identities.
 */
#include "panels/blocks/internal/rows.h"

#include "panels/blocks/internal/text_labels.h"
#include "panels/element_presets.h"
#include "toolkit/layout.h"

namespace tv::panels {

namespace {

using toolkit::ContainerKind;
using toolkit::ContentRole;
using toolkit::Element;
using toolkit::SurfaceRole;
using toolkit::widgets::LengthPair;
using toolkit::widgets::SeparatorLine;

constexpr LengthPair kOneUnit{0, 256};
constexpr LengthPair kUnitAndHalf{0, 384};
constexpr SurfaceRole kPanelFrame{1, 2, {}};

void fill_both(Element& e) { e.expand[0] = e.expand[1] = true; }

Element divider(LengthPair length, LengthPair thickness, ContentRole color, bool vertical, bool inset) {
    return Element(std::make_unique<SeparatorLine>(length, thickness, color, vertical, !inset));
}

}  // namespace

// The gap can only be set through the concrete widget type; a container that is neither linear nor
// a grid keeps its own spacing and `gap` has no effect.
Element stack_of(ContainerKind kind, LengthPair gap, std::uint64_t data) {
    Element e = Element::container(kind, data);
    if (auto* linear = dynamic_cast<toolkit::LinearContainer*>(e.widget.get())) {
        linear->spacing_base = gap.first;
        linear->spacing_factor = gap.second;
    } else if (auto* grid = dynamic_cast<toolkit::GridContainer*>(e.widget.get())) {
        grid->spacing_base = gap.first;
        grid->spacing_factor = gap.second;
    }
    return e;
}

Element dialog_header(Element content) {
    Element row = stack_of(ContainerKind::Row, kOneUnit);
    fill_both(row);
    // The length is zero because expand[1] gives the bar its height. Its thickness is one pixel
    // plus one theme unit: 9 px when the unit is 8 px.
    Element bar = divider({0, 0}, {toolkit::kPixel, 256}, {4, 4, 0}, true, false);
    bar.expand[1] = true;
    fill_both(content);
    row.children.push_back(std::move(bar));
    row.children.push_back(std::move(content));
    return toolkit::widgets::frame(kPanelFrame, kOneUnit, {}).with_child(std::move(row));
}

Element property_row(std::string_view name, Element value, std::optional<Element> extra) {
    Element row = stack_of(ContainerKind::Row, kOneUnit);
    row.expand[0] = true;
    Element title = text_label(name);
    title.expand[0] = true;
    row.children.push_back(std::move(title));
    row.children.push_back(std::move(value));
    Element frame = toolkit::widgets::frame(kPanelFrame, kUnitAndHalf, {});
    frame.expand[0] = true;
    frame.with_id(name);
    if (!extra) return std::move(frame).with_child(std::move(row));
    // The column's gap applies on both sides of the divider, so `extra` starts two units and one
    // pixel below the row: 17 px with a unit of 8 px.
    Element column = stack_of(ContainerKind::Column, kOneUnit);
    fill_both(column);
    // Transparent: it only keeps the extra element a pixel further down.
    Element gap_line = divider({toolkit::kPixel, 384}, {toolkit::kPixel, 0}, {5, 0, 0}, false, true);
    gap_line.expand[0] = true;
    column.children.push_back(std::move(row));
    column.children.push_back(std::move(gap_line));
    column.children.push_back(std::move(*extra));
    return std::move(frame).with_child(std::move(column));
}

Element captioned_control(std::string_view caption, Element control) {
    // 128/256 is half a unit, which keeps the caption closer to its control than the one-unit gap
    // used between neighbours elsewhere.
    Element column = stack_of(ContainerKind::Column, {0, 128});
    column.expand[0] = true;
    column.with_id(caption);
    Element title = text_label(caption, {.color_level = 1, .font_style = 1});
    title.expand[1] = true;
    control.expand[0] = true;
    column.children.push_back(std::move(title));
    column.children.push_back(std::move(control));
    return column;
}

Element labeled_value_row(std::string_view label, Element value) {
    Element cell = toolkit::widgets::frame({0, 2, {}}, kOneUnit, {});
    cell.children.push_back(text_label(label, {.color_level = 1, .font_style = 1, .align_h = 2}));
    // The label must span the cell for its end alignment to show; at its natural width there would
    // be no room to align in.
    cell.children.back().expand[0] = true;
    fill_both(cell);
    // Both cells expand, and that is what shares the row's width between them; if only one did, it
    // would take all the spare width.
    fill_both(value);
    Element row = stack_of(ContainerKind::Row, kOneUnit);
    row.with_id(label);
    row.children.push_back(std::move(cell));
    row.children.push_back(std::move(value));
    return row;
}

Element centred_row(Element element) {
    Element row = stack_of(ContainerKind::Row, {0, 0});
    // The two equal spacers split the spare width: in a 300 px row, a 100 px element gets 100 px
    // on either side.
    row.children.push_back(spacer(true, true));
    row.children.push_back(std::move(element));
    row.children.push_back(spacer(true, true));
    return row;
}

Element separator() {
    Element line = divider({0, 256}, {toolkit::kPixel, 0}, {0, 0, 0}, false, true);
    line.expand[0] = true;
    return line;
}

Element panel() {
    Element frame = toolkit::widgets::frame(kPanelFrame, kUnitAndHalf, {});
    frame.expand[0] = true;
    return frame;
}

Element spaced_column() {
    Element column = stack_of(ContainerKind::Column, {0, 512});
    column.expand[0] = true;
    return column;
}

}  // namespace tv::panels
