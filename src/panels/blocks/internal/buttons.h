#pragma once

// The buttons every panel builds: one element holding the toolkit's button
// behaviour with the caller's click Effects, padding of one theme unit, no
// keyboard shortcut, and a face that says how much the button stands out.
// Texts are shown as given (first line only); translating them is the
// caller's business. None of the buttons carries an identity except
// `with_name`.

#include <string_view>

#include "toolkit/effects.h"
#include "toolkit/element.h"

namespace tv::panels {

struct Button {
    // The emphasised button: fills the width, its label centred.
    static toolkit::Element make(std::string_view label, toolkit::Effects click);
    // The same with the plain face.
    static toolkit::Element make_alt(std::string_view label, toolkit::Effects click);
    // Plain face, at least 60 px high: the icon over the label.
    static toolkit::Element with_icon(std::string_view label, std::string_view icon, toolkit::Effects click);
    // Plain face, its natural size: the "app::close" icon.
    static toolkit::Element close(toolkit::Effects click);
    // A dialog's button row entry: emphasised, filling the width, never
    // narrower than 120 px.
    static toolkit::Element dialog(std::string_view label, toolkit::Effects click);
    // Emphasised, filling the width, the icon over the label with no gap;
    // its identity is made from the whole label.
    static toolkit::Element make_with_name(std::string_view label, std::string_view icon, toolkit::Effects click);
};

// The button faces the builders use.
inline constexpr std::uint8_t kEmphasisedFace = 3;
inline constexpr std::uint8_t kPlainFace = 0;

}  // namespace tv::panels
