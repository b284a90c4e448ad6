#pragma once

// The single-line text input: caret placement by tap, select-all by double
// tap, selection by dragging, keyboard editing, the platform's input method
// (marked text) and the clipboard. After every handled key or text event it
// reports its whole text through an optional change callback.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/text_edit.h"

namespace tv::toolkit::widgets {

using TextCallback = std::shared_ptr<const std::function<MessagePtr(const std::string&)>>;

class TextField final : public Widget {
public:
    TextField(std::string text, std::string placeholder, std::uint64_t max_length = UINT64_MAX);

    std::optional<ElementAddress> change_target;
    TextCallback callbacks[3];  // the third reports changes
    SurfaceRole background{3, 0, {}};
    LengthPair padding{0, 256};
    Align align = Align::Start;
    std::uint8_t style = 0;
    // Takes the focus when its layer opens (its text then selected), so a
    // dialog built around the field takes typing at once.
    bool focus_on_open = false;

    TextEditState& edit() { return state_; }
    const TextEditState& edit() const { return state_; }
    const std::string& last_reported() const { return last_reported_; }
    // The grapheme boundary nearest to x (element px), for a field `width`
    // wide, as a character index.
    std::uint64_t index_at_point(const TextMeasurer& m, const Theme& theme, float x, Length width) const;

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<TextField>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override;
    std::any retained_state() const override { return state_; }
    void restore_state(std::any state) override;
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    void place_children(const LayoutContext& ctx, Element& self) override;
    PointerResponse pointer(EventContext& ctx, const PointerEvent& e) override;
    bool tap(EventContext& ctx, const GestureEvent& g) override;
    bool key(EventContext& ctx, const KeyEvent& k) override;
    bool text_input(EventContext& ctx, TextEvent& e) override;
    void focus_gained(EventContext& ctx) override;
    void focus_lost(EventContext& ctx) override;
    std::uint8_t cursor() const override { return 2; }
    void draw(Painter& p, DrawState state) override;

private:
    // False when the key is ignored.
    bool edit_key(EventContext& ctx, const KeyEvent& k);
    void report(EventContext& ctx);
    Length text_x(const TextMeasurer& m, const Theme& theme, Length width, std::string_view shown) const;
    // Recomputes the grapheme boundaries of the text and their x.
    void refresh_stops(const TextMeasurer& m) const;
    // The x of the boundary at or before character `index`.
    Length x_of(std::uint64_t index) const;
    void scroll_to_caret(Length inner_width);
    void draw_visible_text(Painter& p, Length x, Length y, Length inner, Color color) const;

    TextEditState state_;
    std::string last_reported_;
    // Scratch of the last measurement, kept to reuse its storage.
    mutable GraphemeStops stops_;
    mutable std::vector<Length> stop_x_;
    Length scroll_ = 0;  // how far text wider than the field is shifted left
    Size size_;
    Point origin_;  // absolute, from the last paint
};

}  // namespace tv::toolkit::widgets
