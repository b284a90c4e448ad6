#pragma once

// Pieces the outliner's rows and dialogs share: messages that name their
// object or texture set by identity (actions/targeted_message.h), the
// highlight and the hidden-row fill. The dialogs open in chooser layers
// (editors/chooser_layer.h) and close on Escape.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actions/targeted_message.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widgets/menu.h"

namespace tv::panels::outliner {

// A message built, when it is handled, from the positions the targets have
// then.
toolkit::MessagePtr targeted(actions::StableTargets targets, actions::TargetedBuild build);
toolkit::Effects post_targeted(actions::StableTargets targets, actions::TargetedBuild build);

// A document message about one object, e.g. post_for_object<ToggleObjectMute>.
template <class Alternative>
toolkit::Effects post_for_object(std::shared_ptr<const document::ObjectToken> token) {
    return post_targeted({.object = std::move(token)}, [](const actions::TargetPositions& at) {
        return actions::DocumentMessage(Alternative{{at.object}});
    });
}

template <class Alternative>
toolkit::Effects post_for_texture_set(std::uint64_t texture_set_id) {
    return post_targeted({.texture_set = texture_set_id}, [](const actions::TargetPositions& at) {
        return actions::DocumentMessage(Alternative{{at.texture_set}});
    });
}

// The accent of the theme at 15 % over a border of the accent: the mark of
// a set toggle and of the active object's row.
std::shared_ptr<toolkit::ElementHook> highlight_mark();
// The fill of a hidden object's row.
std::shared_ptr<toolkit::ElementHook> hidden_fill();

// A text face in colour level 1, font style 1, filling the width: the
// information lines of the rows.
toolkit::Element info_line(std::string_view text);

// Menu entries: one that hands `effects` to the frame and closes the menu,
// and a separator. Built in place: g++ 12 sees a false maybe-uninitialized
// use when a finished entry is moved into the vector.
void add_menu_action(std::vector<toolkit::widgets::MenuList::Entry>& entries, std::string text,
                     toolkit::Effects effects);
void add_menu_separator(std::vector<toolkit::widgets::MenuList::Entry>& entries);

// A button (padding one theme unit, no shortcut) of surface `face` around
// `content`, whose click hands over `click`.
toolkit::Element button_around(toolkit::Element content, toolkit::Effects click, std::uint8_t face);

// A fixed size in whole pixels on the axes given (0: free).
toolkit::Element fixed_size(toolkit::Element e, int width, int height);

}  // namespace tv::panels::outliner
