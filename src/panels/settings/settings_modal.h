#pragma once

// The settings modal: a fixed-size layer with the list of settings pages
// on the left and the chosen page on the right. It owns no settings: every
// rebuild reads them again through the shared handle, and every control on
// a page posts its change to the application state. A press on the dimmed
// backdrop closes it; there is no other way out and nothing to confirm.

#include <any>
#include <cstdint>
#include <memory>

#include "base/borrow_cell.h"
#include "settings/settings.h"
#include "toolkit/effects.h"
#include "toolkit/layer.h"
#include "toolkit/widget.h"

namespace tv::panels {

// The layer's name.
inline constexpr std::string_view kSettingsModalLayer = "settings_modal";
// The frame keeps this size whatever the page.
inline constexpr int kSettingsModalWidth = 600;
inline constexpr int kSettingsModalHeight = 400;

// Chooses the page the modal shows; posted by the page list to the modal.
struct SettingsPageChoice final : toolkit::Message {
    explicit SettingsPageChoice(std::uint64_t page) : page(page) {}
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<SettingsPageChoice>(page); }
    std::uint64_t page = 0;
};

class SettingsModal final : public toolkit::Widget {
public:
    SettingsModal(std::shared_ptr<base::BorrowCell<settings::Settings>> settings, std::uint64_t page)
        : settings_(std::move(settings)), page_(page) {}

    std::uint64_t page() const { return page_; }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<SettingsModal>(*this); }
    // Modal: while it is open, keys and shortcuts reach only the modal.
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override {
        return toolkit::ElementSettings{.modal = true};
    }
    void take_value(const toolkit::Message& value) override;
    toolkit::Effects handle_message(toolkit::Message& message) override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    std::any retained_state() const override;
    void restore_state(std::any state) override;

private:
    std::shared_ptr<base::BorrowCell<settings::Settings>> settings_;
    std::uint64_t page_ = 0;  // past the last page: no page shown
};

// The modal's layer, opened on `page`: centred, over a half-transparent
// black backdrop that keeps the pointer from the layers beneath and closes
// the modal when pressed.
toolkit::LayerDesc settings_modal_layer(std::shared_ptr<base::BorrowCell<settings::Settings>> settings,
                                        std::uint64_t page);

// Opens the settings modal on `page` (0 System, 1 Theme, 2 Navigation,
// 3 Interface, 4 Tools, 5 Keymap).
toolkit::Effects open_settings_modal(std::shared_ptr<base::BorrowCell<settings::Settings>> settings,
                                     std::uint64_t page);

}  // namespace tv::panels
