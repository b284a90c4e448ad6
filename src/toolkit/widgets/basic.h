#pragma once

// The passive building blocks of panels: a themed surface that pads its
// children, a one-line label, and a separator line. Colours and lengths are
// asked of the theme at layout and paint time, so a theme change restyles
// them without a rebuild.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/element.h"
#include "toolkit/painter.h"
#include "toolkit/theme.h"
#include "toolkit/widgets/text_layout_cache.h"

namespace tv::toolkit::widgets {

using LengthPair = std::pair<Length, Length>;  // (base, factor) of a theme unit

// A line from (x1, y1) to (x2, y2) relative to the element, `width` in
// 1/256 px; one shape of the current identity scope.
void push_line(Painter& p, Point a, Point b, Color color, Length width);
// A disc of `radius` centred at `centre` relative to the element.
void push_circle(Painter& p, Point centre, Length radius, Color color);
// One line of text with its top-left corner at `at`; nothing when no text
// drawer is set or the style is unknown.
void draw_text(Painter& p, Point at, std::string_view text, std::uint8_t style, Color color);
// One line of text centred in the element (halved by arithmetic shift).
void draw_centred_text(Painter& p, std::string_view text, std::uint8_t style, Color color);
// The line height of a text style; 0 without a measurer or for an unknown
// style.
Length line_height(const TextMeasurer* measurer, std::uint8_t style);

// A padded surface behind its children. A blocking frame is a modal
// backdrop: it takes every pointer press that reaches it and, as its
// layer's modal element, keeps keys and shortcuts from what lies under it.
class Frame final : public Widget {
public:
    Frame(SurfaceRole role, LengthPair padding, bool blocking = false)
        : role_(role), padding_(padding), blocking_(blocking) {}

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Frame>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override;
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override;
    void layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) override;
    void place_children(const LayoutContext& ctx, Element& self) override;
    PointerResponse pointer(EventContext&, const PointerEvent&) override;
    void draw(Painter& p, DrawState state) override;

private:
    bool has_fill() const { return role_.kind != 0 || role_.custom.fill != 0; }
    Length padding(const LayoutContext& ctx) const;

    SurfaceRole role_;
    LengthPair padding_;
    bool blocking_;
};

// Stacked layout with padding p (frames and buttons): children share the
// box inside the padding and are aligned in it.
void padded_layout(const LayoutContext& ctx, Element& self, int axis, bool distribute, Length p);
void padded_place(Element& self, Length p);

enum class Align : std::uint8_t { Start = 0, Centre = 1, End = 2 };

class Label final : public Widget {
public:
    // Only the first line of `text` is kept.
    explicit Label(std::string_view text, std::uint8_t text_role = 1, ContentRole color = {2, 0, 0});

    Label& align(Align h, Align v) {
        align_h_ = h;
        align_v_ = v;
        return *this;
    }
    Label& fit_to_width(bool fit) {
        fit_ = fit;
        return *this;
    }
    const std::string& text() const { return *text_; }
    // The text's width on one line, also when the box is narrower (a label
    // fitted to its width shows a shortened text then).
    Length full_width(const TextMeasurer& m) const;

    // Copies share the text and the cached layouts.
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Label>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return ElementSettings{.draws = true};
    }
    std::any retained_state() const override { return RetainedText{text_, cache_}; }
    // Takes over the previous label's layouts when its text is the same.
    void restore_state(std::any state) override { take_over_layouts(state, text_, cache_); }
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    void draw(Painter& p, DrawState state) override;

    // The longest prefix of whole characters whose width fits `width`.
    static std::string_view fitting_prefix(const TextMeasurer& m, std::string_view text, std::uint8_t style,
                                           Length width);

private:
    std::uint8_t style() const;

    std::shared_ptr<const std::string> text_;
    // Measuring is const; the cache only remembers what it measured.
    mutable CachedTextLayout cache_;
    Align align_h_ = Align::Start;
    Align align_v_ = Align::Start;
    ContentRole color_;
    std::uint8_t text_role_;
    bool fit_ = false;
};

class SeparatorLine final : public Widget {
public:
    SeparatorLine(LengthPair min_length, LengthPair thickness, ContentRole color, bool vertical, bool extend)
        : min_length_(min_length), thickness_(thickness), color_(color), vertical_(vertical), extend_(extend) {}

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<SeparatorLine>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return ElementSettings{.draws = true};
    }
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    void draw(Painter& p, DrawState state) override;

private:
    LengthPair min_length_;
    LengthPair thickness_;
    ContentRole color_;
    bool vertical_;
    bool extend_;
};

// Convenience builders.
Element label(std::string_view text, std::uint8_t text_role = 1);
Element frame(SurfaceRole role, LengthPair padding, std::vector<Element> children);
// A bar of `color`, 4 px wide, as tall as its row.
Element color_swatch(Color color);

}  // namespace tv::toolkit::widgets
