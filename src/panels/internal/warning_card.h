#pragma once

// The card that tells the user why the current stage cannot do its job and
// offers the next step ("Empty Scene", "No Target Mesh", ...): a bordered
// frame with a title, one line of explanation and a button per action.

#include <string>
#include <vector>

#include "appstate/document_controller.h"
#include "panels/panel_texts.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"

namespace tv::panels {

// Texts are in English; a non-empty key is the catalog key the text is
// shown translated by.
struct NoticeAction {
    toolkit::Effects effects;  // applied when the button is pressed
    std::string label;
    std::string_view label_key;
};

struct NoticeCard {
    std::string title;  // also the card's identity
    std::string body;
    std::vector<NoticeAction> actions;  // buttons, in order; may be empty
    std::string_view title_key;
    std::string_view body_key;

    // A card without actions.
    static NoticeCard make(std::string title, std::string body);
    static NoticeCard make(PanelText title, PanelText body);
    // Drops any actions and leaves exactly this one.
    NoticeCard&& with_action(toolkit::Effects effects, std::string label) &&;
    NoticeCard&& with_action(toolkit::Effects effects, PanelText label) &&;
};

// The card as an element: a frame with the title's identity key, outlined
// with the theme's border colour and radius, holding a column of the title,
// the body in the secondary text style (first lines only) and one button
// per action. Texts with a key are shown translated by `translate`.
// The body wraps at `body_width` px at most (the toolbar's notice column
// less the card's padding).
inline constexpr int kNoticeBodyWidth = 320;
toolkit::Element build_warning_card(NoticeCard card, const appstate::Translate& translate = {},
                                    int body_width = kNoticeBodyWidth);

}  // namespace tv::panels
