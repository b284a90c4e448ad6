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
