#pragma once

// Multi-line text widgets: a paragraph wrapped to its width, and a
// fixed-width grid of characters (logs, tables of numbers).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/widgets/basic.h"

namespace tv::toolkit::widgets {

class Paragraph final : public Widget {
public:
    Paragraph(std::string_view text, bool wrap, std::uint8_t text_role = 1, ContentRole color = {2, 0, 0})
        : text_(std::make_shared<const std::string>(text)), wrap_(wrap), color_(color), text_role_(text_role) {}

    const std::string& text() const { return *text_; }

    Paragraph& align(Align h, Align v) {
        align_h_ = h;
        align_v_ = v;
        return *this;
    }

    // A wrapping paragraph asks for no more than `width` (its whole text on
    // one line otherwise), so that a long text wraps in a narrow column
    // instead of widening it.
    Paragraph& prefer_at_most(Length width) {
        preferred_cap_ = width;
        return *this;
    }

    // The lines of the text, broken at line feeds and, with a width, at the
    // last space that keeps a line within it (a word longer than the width
    // gets a line of its own).
    static std::vector<std::string_view> lines(const TextMeasurer& m, std::string_view text, std::uint8_t style,
                                               std::optional<Length> width);

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Paragraph>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return ElementSettings{.draws = true};
    }
    std::any retained_state() const override { return RetainedText{text_, cache_}; }
    void restore_state(std::any state) override { take_over_layouts(state, text_, cache_); }
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override;
    void layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) override;
    void draw(Painter& p, DrawState state) override;

private:
    std::uint8_t style() const { return Theme::step_text_style(text_role_); }
    Size extent(const TextMeasurer& m, std::optional<Length> width) const;
    SharedTextLayout layout(const TextMeasurer& m, std::optional<Length> width) const;

    std::optional<Length> width_;  // from the last layout pass
    std::optional<Length> preferred_cap_;
    std::shared_ptr<const std::string> text_;
    mutable CachedTextLayout cache_;
    Align align_h_ = Align::Start;
    Align align_v_ = Align::Start;
    bool wrap_;
    ContentRole color_;
    std::uint8_t text_role_;
};

class TextGrid final : public Widget {
public:
    TextGrid(std::string text, std::size_t columns, std::uint8_t style, ContentRole color = {2, 0, 0})
        : text_(std::move(text)), columns_(std::max<std::size_t>(columns, 1)), style_(style), color_(color) {}

    // Rows of printable characters: a row ends at a line feed or after the
    // column limit. C0 and C1 control characters take no cell.
    std::vector<std::vector<std::string_view>> rows() const;

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<TextGrid>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return ElementSettings{.draws = true};
    }
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    void draw(Painter& p, DrawState state) override;

private:
    std::string text_;
    std::size_t columns_;
    std::uint8_t style_;
    ContentRole color_;
};

}  // namespace tv::toolkit::widgets
