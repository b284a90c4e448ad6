/*
 * Sizes and places an element tree. For each axis layout_tree first measures from the leaves up,
 * storing preferred and least extents in the elements, then hands out the real extents from the
 * root down; the horizontal axis is finished before the vertical one, so heights can depend on
 * widths. place_tree then turns the extents into offsets. The grid and flow containers carry their
 * column count and line breaks from the width pass to the height pass and the placing, so the
 * order of these steps matters.
 */
#include "toolkit/layout.h"

#include <algorithm>
#include <limits>

#include "toolkit/internal/scratch_stack.h"
#include "toolkit/theme.h"

namespace tv::toolkit {
namespace {

Length clamp_length(std::int64_t v) {
    return static_cast<Length>(
        std::clamp<std::int64_t>(v, std::numeric_limits<Length>::lowest(), std::numeric_limits<Length>::max()));
}

Length axis_of(const Size& s, int axis) { return axis == 0 ? s.w : s.h; }
void set_axis(Point& p, int axis, Length v) { (axis == 0 ? p.x : p.y) = v; }
void set_axis(Size& s, int axis, Length v) { (axis == 0 ? s.w : s.h) = v; }

// Writes the size as well as the two measurements: a root that does not fill the window keeps it,
// and a child without a preference falls back to it. The measurements stay apart because handing
// out extents overwrites the size.
void set_measured(Element& e, int axis, std::int64_t pref, std::int64_t min) {
    set_axis(e.size, axis, clamp_length(pref));
    set_axis(e.measured_pref, axis, clamp_length(pref));
    set_axis(e.measured_min, axis, clamp_length(min));
}

// Children are returned before their parent, in child order.
template <class Fn>
void visit_postorder(Element& root, Fn&& fn) {
    internal::ScratchStack<std::pair<Element*, bool>> scratch;
    std::vector<std::pair<Element*, bool>>& stack = scratch.get();
    stack.emplace_back(&root, false);
    while (!stack.empty()) {
        // Copied out of the stack, since the pop and the pushes below would leave a reference
        // dangling.
        auto [e, visited] = stack.back();
        stack.pop_back();
        if (visited) {
            fn(*e);
            continue;
        }
        // Each element is pushed twice: this second entry lies beneath its children and so comes
        // up once all of them are done. The children go on in reverse, which leaves the first on
        // top.
        stack.emplace_back(e, true);
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.emplace_back(&*it, false);
    }
}

}  // namespace

// The largest of three sources wins: the widget's own extent, the size requested on the element
// and what its children measured. The last is why children must be measured before their parent.
Length preferred_of(const LayoutContext& ctx, const Element& child, int axis) {
    Length p = child.widget ? child.widget->preferred_extent(ctx, axis) : 0;
    if (child.preferred_size) p = std::max(p, axis_of(*child.preferred_size, axis));
    return std::max(p, axis_of(child.measured_pref, axis));
}

Length minimum_of(const LayoutContext& ctx, const Element& child, int axis) {
    Length m = child.widget ? child.widget->min_extent(ctx, axis) : 0;
    if (child.min_size) m = std::max(m, axis_of(*child.min_size, axis));
    return std::max(m, axis_of(child.measured_min, axis));
}

// The factor is in 1/256 of the theme's padding unit: base 256, factor 128 and a unit of 512 give
// 256 + 256 = 512. Without a theme only the base counts.
Length container_gap(const LayoutContext& ctx, Length base, Length factor) {
    const Length unit = ctx.theme ? ctx.theme->data().padding_unit : 0;
    return clamp_length(base + static_cast<std::int64_t>(factor) * unit / 256);
}

// The default: a stack, every child sharing the own box.
void Widget::layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) {
    if (!distribute) {
        Length hi = 0, lo = 0;
        for (const Element& c : self.children) {
            const Length m = minimum_of(ctx, c, axis);
            lo = std::max(lo, m);
            // The preferred extent is kept at or above the minimum, child by child.
            hi = std::max({hi, preferred_of(ctx, c, axis), m});
        }
        set_measured(self, axis, hi, lo);
        return;
    }
    const Length available = self.extent(axis);
    for (Element& c : self.children) {
        Length size;
        if (c.expand[axis]) {
            size = available;
        } else {
            const Length pref = preferred_of(ctx, c, axis);
            // A preference is capped by the box, while a child without one keeps its present
            // extent, capped likewise.
            size = pref > 0 ? std::min(available, pref) : std::min(available, c.extent(axis));
        }
        // The minimum is applied last and beats the box: with 100 available, a preference of 120
        // and a minimum of 110, the child gets 110 and overhangs its parent.
        c.set_extent(axis, std::max(size, minimum_of(ctx, c, axis)));
    }
}

void Widget::place_children(const LayoutContext&, Element& self) {
    for (Element& c : self.children) {
        for (int axis = 0; axis < 2; ++axis) {
            const Length room = self.extent(axis) - c.extent(axis);
            // Room is negative for a child larger than its parent. The shift then rounds down, -3
            // to -2, and the child hangs over both sides; aligned to the end it hangs over the
            // start.
            const Length v = c.align[axis] == 1 ? (room >> 1) : c.align[axis] == 2 ? room : 0;
            set_axis(c.offset, axis, v);
        }
    }
}

std::optional<ElementSettings> LinearContainer::element_settings(const UpdateContext&) const {
    ElementSettings s;
    s.feedback = false;
    return s;
}

// Along the main axis children add up with the gaps between them; across it the largest child
// decides. Distribution across caps each child at the box but not below its minimum, and
// distribution along gives the filling children what the others leave.
void LinearContainer::layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) {
    const int main = vertical_ ? 1 : 0;
    const std::int64_t n = static_cast<std::int64_t>(self.children.size());
    const std::int64_t gaps = n > 1 ? container_gap(ctx, spacing_base, spacing_factor) * (n - 1) : 0;
    if (!distribute) {
        std::int64_t pref = 0, min = 0;
        for (const Element& c : self.children) {
            const std::int64_t m = minimum_of(ctx, c, axis);
            const std::int64_t p = std::max<std::int64_t>(preferred_of(ctx, c, axis), m);
            if (axis == main) {
                pref += p;
                min += m;
            } else {
                pref = std::max(pref, p);
                min = std::max(min, m);
            }
        }
        if (axis == main) set_measured(self, axis, pref + gaps, min + gaps);
        else set_measured(self, axis, pref, min);
        return;
    }
    const Length s = self.extent(axis);
    if (axis != main) {
        for (Element& c : self.children) {
            if (c.expand[axis]) {
                c.set_extent(axis, s);
                continue;
            }
            const Length p = preferred_of(ctx, c, axis);
            c.set_extent(axis, std::max(std::min(s, p >= 1 ? p : c.extent(axis)), minimum_of(ctx, c, axis)));
        }
        return;
    }
    std::int64_t expanding = 0;
    // May turn negative when the gaps and the fixed children need more than the box has.
    std::int64_t left = static_cast<std::int64_t>(s) - gaps;
    for (const Element& c : self.children) {
        if (c.expand[axis]) {
            ++expanding;
            continue;
        }
        const Length p = preferred_of(ctx, c, axis);
        left -= p >= 1 ? p : c.extent(axis);
    }
    // The filling children share what is left equally, but none gets less
    // than its minimum (a label and its button's padding): those that need
    // more than the share take their minimum, and the others share the rest.
    // The share only falls as children drop out, so this settles within as
    // many rounds as there are children.
    const auto needs_more = [&](const Element& c, std::int64_t share) {
        return c.expand[axis] && minimum_of(ctx, c, axis) > share;
    };
    std::int64_t share = expanding > 0 ? left / expanding : 0;
    // Without room for every minimum they all share alike, as before.
    bool floored = left >= 1 && expanding > 1;
    // With 300 left and minimums of 150, 80 and 20, the share starts at 100. The first child drops
    // out and the share falls to 150 / 2 = 75; then the second does too and it falls to 70. The
    // next round changes nothing, so the children get 150, 80 and 70.
    for (std::int64_t round = 0; floored && round < expanding; ++round) {
        std::int64_t rest = left, sharing = expanding;
        for (const Element& c : self.children) {
            if (!needs_more(c, share)) continue;
            rest -= minimum_of(ctx, c, axis);
            --sharing;
        }
        // Fails when no child is left to share, or when the sharers would get less than one unit
        // each. The minimums are then dropped: 100 left for minimums of 80 and 60 gives both 50.
        floored = sharing >= 1 && rest >= sharing;
        if (!floored || rest / sharing == share) break;
        share = rest / sharing;
    }
    for (Element& c : self.children) {
        if (floored && needs_more(c, share)) {
            c.set_extent(axis, minimum_of(ctx, c, axis));
            continue;
        }
        if (c.expand[axis] && expanding > 0) {
            // With nothing left over, a filling child falls back to its minimum. Otherwise the
            // division's remainder stays unused: 100 among three gives 33 each.
            c.set_extent(axis, left >= 1 ? clamp_length(floored ? share : left / expanding)
                                         : std::max<Length>(0, minimum_of(ctx, c, axis)));
            continue;
        }
        const Length p = preferred_of(ctx, c, axis);
        // The same length that was subtracted from the space left above; the two must agree or the
        // filling children get a wrong share.
        if (p >= 1) c.set_extent(axis, p);
    }
}

void LinearContainer::place_children(const LayoutContext& ctx, Element& self) {
    const int main = vertical_ ? 1 : 0;
    const int cross = 1 - main;
    const Length gap = container_gap(ctx, spacing_base, spacing_factor);
    const Length cross_size = self.extent(cross);
    // Summed in 64 bits and clamped only when stored, so a very long list does not wrap around.
    std::int64_t running = 0;
    auto place = [&](Element& c) {
        set_axis(c.offset, main, clamp_length(running));
        const Length room = cross_size - c.extent(cross);
        set_axis(c.offset, cross, cross_align == 2 ? room : cross_align == 1 ? room / 2 : 0);
        running += static_cast<std::int64_t>(c.extent(main)) + gap;
    };
    const std::size_t n = self.children.size();
    if (!order) {
        for (std::size_t k = 0; k < n; ++k) place(self.children[reverse ? n - 1 - k : k]);
        return;
    }
    // An explicit order may name a child twice or name one that does not exist; such entries are
    // skipped without taking space. A child missing from the order keeps the offset it had.
    std::vector<bool> seen(n, false);
    const std::vector<std::uint32_t>& list = *order;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::uint32_t i = list[reverse ? list.size() - 1 - k : k];
        if (i >= n || seen[i]) continue;
        seen[i] = true;
        place(self.children[i]);
    }
}

std::optional<ElementSettings> GridContainer::element_settings(const UpdateContext&) const {
    ElementSettings s;
    s.feedback = false;
    return s;
}

// With count 5 and 3 children a line has 3 cells, or 5 under keep_count; fitted columns can only
// lower that. Callers return early for no children or a zero count, so the result they divide by
// is at least 1.
std::uint64_t GridContainer::cells_per_line(std::uint64_t n) const {
    const std::uint64_t full = keep_count || n >= count ? count : n;
    return fitted_columns_ > 0 ? std::min(full, fitted_columns_) : full;
}

namespace {

// The most cells of `pitch` that fit `width` with their gaps; one where
// not even one does, which squeezes the cells least.
std::uint64_t fitting_cells(std::uint64_t most, std::int64_t pitch, std::int64_t gap, std::int64_t width) {
    // Tries counts downwards: at most 5 cells of 100 with gaps of 10 in a width of 350 need 540,
    // then 430, then 320, so 3 fit.
    for (std::uint64_t k = most; k > 1; --k) {
        const auto cells = static_cast<std::int64_t>(k);
        if (cells * pitch + (cells - 1) * gap <= width) return k;
    }
    return 1;
}

}  // namespace

void GridContainer::layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) {
    const std::uint64_t n = self.children.size();
    // Measuring still records zeros here, so that extents from earlier children do not linger.
    if (n == 0 || count == 0) {
        if (!distribute) set_measured(self, axis, 0, 0);
        return;
    }
    const Length gap = container_gap(ctx, spacing_base, spacing_factor);
    std::int64_t pmax = 0, mmax = 0;
    for (const Element& c : self.children) {
        const Length m = minimum_of(ctx, c, axis);
        pmax = std::max<std::int64_t>(pmax, std::max(preferred_of(ctx, c, axis), m));
        mmax = std::max<std::int64_t>(mmax, m);
    }
    // Columns fitted to the width: measured with all of them, chosen when
    // the width is given, and kept for the height and the placing.
    const bool fitting = fewer_columns_when_narrow && !by_rows && axis == 0;
    if (fitting) {
        // Reset before cells_per_line is asked, or the previous fit would cap the new one and the
        // columns could not grow back in a wider box.
        fitted_columns_ = 0;
        if (distribute) fitted_columns_ = fitting_cells(cells_per_line(n), pmax, gap, self.extent(0));
    }
    const std::uint64_t per_line = cells_per_line(n);
    // Rounded up without forming n + per_line - 1, which wraps for a huge
    // count and would leave zero lines to divide by.
    const std::uint64_t lines = n / per_line + (n % per_line != 0 ? 1 : 0);
    const int counting_axis = by_rows ? 1 : 0;
    // Along the counting axis there are as many cells as a line holds, along the other as many as
    // there are lines.
    const auto cells = static_cast<std::int64_t>(
        std::min<std::uint64_t>(axis == counting_axis ? per_line : lines, std::numeric_limits<Length>::max()));
    const std::int64_t gaps = (cells - 1) * gap;
    if (!distribute) {
        // A grid that fits its columns can shrink to a single one, so its least width is one
        // cell's minimum, not that of all columns.
        set_measured(self, axis, gaps + cells * pmax, fitting ? mmax : gaps + cells * mmax);
        return;
    }
    std::int64_t cell = std::max<std::int64_t>(0, self.extent(axis) - gaps) / cells;
    const bool stretch = axis == 0 && !by_rows;
    // Only the widths of a grid filled line by line stretch beyond the largest preference; other
    // cells stop there and leave the rest of the box empty. The minimum still wins afterwards.
    if (!stretch) cell = std::min(cell, pmax);
    cell = std::max(cell, mmax);
    for (Element& c : self.children) c.set_extent(axis, clamp_length(cell));
}

void GridContainer::place_children(const LayoutContext& ctx, Element& self) {
    const std::uint64_t n = self.children.size();
    if (n == 0 || count == 0) return;
    const std::uint64_t per_line = cells_per_line(n);
    const Length gap = container_gap(ctx, spacing_base, spacing_factor);
    std::int64_t pitch[2] = {0, 0};
    // The pitch is taken from the extents already handed out, so this has to run after both axes
    // are laid out.
    for (const Element& c : self.children) {
        for (int axis = 0; axis < 2; ++axis) pitch[axis] = std::max<std::int64_t>(pitch[axis], c.extent(axis));
    }
    pitch[0] += gap;
    pitch[1] += gap;
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto along = static_cast<std::int64_t>(i % per_line);
        const auto across = static_cast<std::int64_t>(i / per_line);
        // With 3 per line, child 5 has along 2 and across 1: column 2, row 1, or column 1, row 2
        // when filled by rows.
        const std::int64_t column = by_rows ? across : along;
        const std::int64_t row = by_rows ? along : across;
        self.children[i].offset = {clamp_length(column * pitch[0]), clamp_length(row * pitch[1])};
    }
}

std::optional<ElementSettings> FlowContainer::element_settings(const UpdateContext&) const {
    ElementSettings s;
    s.feedback = false;
    return s;
}

namespace {

// A child's width in a flow `width` wide.
Length flow_width(const LayoutContext& ctx, const Element& child, Length width) {
    const Length p = preferred_of(ctx, child, 0);
    return std::max(std::min(p >= 1 ? p : child.extent(0), width), minimum_of(ctx, child, 0));
}

}  // namespace

// Records the index of the first child of each line after the first. In a width of 300 with gaps
// of 10, three children of 140 reach 290 after two, and the third would need 440, so the break is
// at 2. Widths are set here as well, since the breaks depend on them.
void FlowContainer::break_lines(const LayoutContext& ctx, Element& self, Length gap) {
    line_breaks_.clear();
    const Length width = self.extent(0);
    std::int64_t running = 0;
    for (std::size_t i = 0; i < self.children.size(); ++i) {
        Element& c = self.children[i];
        c.set_extent(0, flow_width(ctx, c, width));
        // Index 0 never breaks, so a first child wider than the box does not leave an empty line
        // before it.
        if (i > 0 && running + gap + c.extent(0) > width) {
            line_breaks_.push_back(i);
            running = 0;
        } else if (i > 0) {
            running += gap;
        }
        running += c.extent(0);
    }
}

void FlowContainer::layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) {
    const Length gap = container_gap(ctx, spacing_base, spacing_factor);
    const std::size_t n = self.children.size();
    if (axis == 0) {
        if (distribute) {
            break_lines(ctx, self, gap);
            return;
        }
        // The preferred width puts all children on one line; the least width is the largest
        // minimum, as each child could have a line of its own.
        std::int64_t pref = n > 1 ? static_cast<std::int64_t>(gap) * static_cast<std::int64_t>(n - 1) : 0, min = 0;
        for (const Element& c : self.children) {
            const Length m = minimum_of(ctx, c, 0);
            pref += std::max(preferred_of(ctx, c, 0), m);
            min = std::max<std::int64_t>(min, m);
        }
        // A width measured again is broken into lines again.
        line_breaks_.clear();
        set_measured(self, 0, pref, min);
        return;
    }
    // Line by line: the tallest child's preferred and least heights.
    std::vector<std::pair<std::int64_t, std::int64_t>> lines;
    std::size_t next_break = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The breaks are in ascending order, so one cursor keeps pace with the children. They come
        // from the width pass, which must have run before heights are asked for.
        if (i == 0 || (next_break < line_breaks_.size() && line_breaks_[next_break] == i)) {
            if (i > 0) ++next_break;
            lines.emplace_back(0, 0);
        }
        const Element& c = self.children[i];
        const Length m = minimum_of(ctx, c, 1);
        lines.back().first = std::max<std::int64_t>(lines.back().first, std::max(preferred_of(ctx, c, 1), m));
        lines.back().second = std::max<std::int64_t>(lines.back().second, m);
    }
    if (!distribute) {
        const std::int64_t gaps =
            lines.size() > 1 ? static_cast<std::int64_t>(gap) * static_cast<std::int64_t>(lines.size() - 1) : 0;
        std::int64_t pref = gaps, min = gaps;
        for (const auto& [p, m] : lines) {
            pref += p;
            min += m;
        }
        set_measured(self, 1, pref, min);
        return;
    }
    next_break = 0;
    std::size_t line = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (next_break < line_breaks_.size() && line_breaks_[next_break] == i) {
            ++next_break;
            ++line;
        }
        Element& c = self.children[i];
        // A line keeps its preferred height whatever height the container was given. An expanding
        // child fills its line, not the container.
        const Length tall = clamp_length(lines[line].first);
        const Length p = preferred_of(ctx, c, 1);
        const Length h = c.expand[1] ? tall : std::min(tall, p >= 1 ? p : c.extent(1));
        c.set_extent(1, std::max(h, minimum_of(ctx, c, 1)));
    }
}

void FlowContainer::place_children(const LayoutContext& ctx, Element& self) {
    const Length gap = container_gap(ctx, spacing_base, spacing_factor);
    std::int64_t x = 0, y = 0, line_height = 0;
    std::size_t next_break = 0;
    for (std::size_t i = 0; i < self.children.size(); ++i) {
        Element& c = self.children[i];
        if (next_break < line_breaks_.size() && line_breaks_[next_break] == i) {
            ++next_break;
            // The finished line's height comes from the extents its children were given, so the
            // next line starts one gap below its tallest child.
            y += line_height + gap;
            x = 0;
            line_height = 0;
        }
        c.offset = {clamp_length(x), clamp_length(y)};
        x += static_cast<std::int64_t>(c.extent(0)) + gap;
        line_height = std::max<std::int64_t>(line_height, c.extent(1));
    }
}

// Children must be measured before a parent adds them up, and a parent needs its final extent
// before it divides it, hence the two walks in opposite directions.
void layout_tree(Element& root, const LayoutContext& ctx, Size window, bool fill_window) {
    for (int axis = 0; axis < 2; ++axis) {
        visit_postorder(root, [&](Element& e) {
            if (e.widget) e.widget->layout_children(ctx, e, axis, false);
        });
        // Between the walks, so that the window's extent replaces the measured one before the root
        // divides it among its children.
        if (fill_window) root.set_extent(axis, axis_of(window, axis));
        visit_preorder(root, [&](Element& e) {
            if (e.widget) e.widget->layout_children(ctx, e, axis, true);
        });
    }
}

void place_tree(Element& root, const LayoutContext& ctx, Point origin) {
    visit_preorder(root, [&](Element& e) {
        if (e.widget) e.widget->place_children(ctx, e);
    });
    // No parent places the root, so its offset is cleared and the origin alone decides where the
    // tree starts.
    root.offset = {};
    place_absolute(root, origin);
}

}  // namespace tv::toolkit
