#pragma once

// Layout: four passes per layer (measure x children first, distribute x
// parents first, the same for y), then each container places its children
// and absolute positions follow. Lengths are 1/256 px throughout; every
// division guards its divisor, so empty containers and zero counts lay out
// as zero instead of failing.

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/element.h"

namespace tv::toolkit {

// A row or a column.
class LinearContainer final : public Widget {
public:
    explicit LinearContainer(bool vertical) : vertical_(vertical) {}

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<LinearContainer>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override;
    void layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) override;
    void place_children(const LayoutContext& ctx, Element& self) override;

    // Gap = base + factor * padding_unit / 256 (the theme's padding length).
    Length spacing_base = 0;
    Length spacing_factor = 256;
    // When present, only these children are placed, in this order. Shared
    // with copies.
    std::shared_ptr<std::vector<std::uint32_t>> order;
    std::uint8_t cross_align = 0;  // 0 start, 1 centre, 2 end
    bool reverse = false;

private:
    bool vertical_;
};

// Uniform cells, `count` columns (or rows).
class GridContainer final : public Widget {
public:
    GridContainer(std::uint64_t count, bool by_rows) : count(count), by_rows(by_rows) {}

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<GridContainer>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override;
    void layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) override;
    void place_children(const LayoutContext& ctx, Element& self) override;

    Length spacing_base = 0;
    Length spacing_factor = 256;
    std::uint64_t count;
    bool by_rows;
    bool keep_count = false;
    // Of a grid of columns: `count` is the most columns, and a width too
    // narrow for them puts the cells on more rows instead; measured alone
    // it needs no more than one cell's width.
    bool fewer_columns_when_narrow = false;

private:
    // The columns chosen by the last distribution of the width (0: none
    // yet), which the height and the placing follow.
    std::uint64_t fitted_columns_ = 0;
    std::uint64_t cells_per_line(std::uint64_t n) const;
};

// Children side by side in lines, like words: a child that would reach past
// the own width starts the next line. Each child keeps its preferred width,
// or the own width where that is less (but never less than its minimum); a
// line is as tall as its tallest child, and a child that fills the height
// fills its line's. Measured alone it asks for one line, and at least the
// widest child's minimum.
class FlowContainer final : public Widget {
public:
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<FlowContainer>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override;
    void layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) override;
    void place_children(const LayoutContext& ctx, Element& self) override;

    // The gap between children and between lines, as LinearContainer's.
    Length spacing_base = 0;
    Length spacing_factor = 256;

private:
    // The first child of each line after the first, as the last
    // distribution of the width broke them.
    std::vector<std::size_t> line_breaks_;
    void break_lines(const LayoutContext& ctx, Element& self, Length gap);
};

// Preferred and minimum extents of a child along an axis, as containers see
// them.
Length preferred_of(const LayoutContext& ctx, const Element& child, int axis);
Length minimum_of(const LayoutContext& ctx, const Element& child, int axis);

// The gap of a container: base + factor * padding_unit / 256.
Length container_gap(const LayoutContext& ctx, Length base, Length factor);

// Runs the four sizing passes. With `fill_window` the root takes the
// window's size before each distribution.
void layout_tree(Element& root, const LayoutContext& ctx, Size window, bool fill_window);

// Lets every container place its children, then sets absolute positions
// with the root at `origin`.
void place_tree(Element& root, const LayoutContext& ctx, Point origin);

}  // namespace tv::toolkit
