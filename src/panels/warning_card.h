#pragma once

// The card that tells the user why the current stage cannot do its job and
// offers the next step ("Empty Scene", "No Target Mesh", ...): a bordered
// frame with a title, one line of explanation and a button per action.

#include <string>
#include <vector>

#include "toolkit/effects.h"
#include "toolkit/element.h"

namespace tv::panels {

struct NoticeAction {
    toolkit::Effects effects;  // applied when the button is pressed
    std::string label;
};

struct NoticeCard {
    std::string title;  // also the card's identity
    std::string body;
    std::vector<NoticeAction> actions;  // buttons, in order; may be empty

    // A card without actions.
    static NoticeCard make(std::string title, std::string body);
    // Drops any actions and leaves exactly this one.
    NoticeCard&& with_action(toolkit::Effects effects, std::string label) &&;
};

// The card as an element: a frame with the title's identity key, outlined
// with the theme's border colour and radius, holding a column of the title,
// the body in the secondary text style (first lines only) and one button
// per action.
toolkit::Element build_warning_card(NoticeCard card);

}  // namespace tv::panels
