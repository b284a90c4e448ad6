#pragma once

// The modal that asks for a name (renaming an object or a texture set): a
// title, a one-line text field holding the current name, and Cancel and
// Confirm. The modal keeps its own copy of the text while the user types.
// Confirm trims the text and hands it to the caller's callback, whose
// message carries the rename, then closes the modal; an empty name is
// refused and the reason is shown in the modal, which stays open. Cancel
// and Escape only close it; Return confirms.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widget.h"

namespace tv::panels {

// Names are cut to this many characters while typed.
inline constexpr std::size_t kMaxNameCharacters = 120;

// The confirmed name to the message that applies it.
using NameCallback = std::shared_ptr<const std::function<toolkit::MessagePtr(const std::string&)>>;

// `text` without leading and trailing white space.
std::string trimmed_name(std::string_view text);

class TextInputModal final : public toolkit::Widget {
public:
    TextInputModal(std::string title, std::string text, NameCallback on_confirm);

    const std::string& text() const { return text_; }
    // Set when the last Confirm found no name to hand over.
    bool refused_empty() const { return refused_empty_; }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<TextInputModal>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    toolkit::Effects handle_message(toolkit::Message& m) override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    bool key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) override;

private:
    toolkit::Effects confirm();

    std::string title_;
    std::string text_;
    NameCallback on_confirm_;
    bool refused_empty_ = false;
};

// The modal in a layer named "string_input_modal", and the Effects that
// open that layer.
toolkit::LayerDesc text_input_modal_layer(std::string title, std::string text, NameCallback on_confirm);
toolkit::Effects open_text_input_modal(std::string title, std::string text, NameCallback on_confirm);

}  // namespace tv::panels
