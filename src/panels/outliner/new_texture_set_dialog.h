#pragma once

// The dialog that creates a texture set: a name field, six square
// resolutions from 128x128 to 4096x4096, and "Create", which posts
// CreateTextureSet with the name as typed (an empty name too) and the
// chosen side, then closes. The name and the choice live in the dialog's
// widget and survive rebuilds of its layer; the field and the option list
// send their edits to it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widget.h"

namespace tv::panels::outliner {

inline constexpr std::array<std::uint32_t, 6> kNewTextureSetSides = {128, 256, 512, 1024, 2048, 4096};
inline constexpr std::uint8_t kDefaultResolutionChoice = 3;

// An edit sent by the dialog's controls to the dialog.
struct NewTextureSetEdit final : toolkit::Message {
    enum class Kind : std::uint8_t { NameEdited, ResolutionPicked };
    NewTextureSetEdit(Kind kind, std::string name, std::uint8_t choice)
        : kind(kind), name(std::move(name)), choice(choice) {}
    Kind kind;
    std::string name;        // NameEdited
    std::uint8_t choice = 0;  // ResolutionPicked
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<NewTextureSetEdit>(*this); }
};

class NewTextureSetDialog final : public toolkit::Widget {
public:
    struct Draft {
        std::string name;
        std::uint8_t resolution_choice = kDefaultResolutionChoice;
    };

    explicit NewTextureSetDialog(Draft draft) : draft_(std::move(draft)) {}

    const Draft& draft() const { return draft_; }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<NewTextureSetDialog>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    toolkit::Effects handle_message(toolkit::Message& m) override;
    std::any retained_state() const override { return draft_; }
    void restore_state(std::any state) override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Escape closes the dialog without a change.
    bool key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) override;

private:
    Draft draft_;
};

// The layer "texture_set_create" with a dialog at "New Texture Set",
// 1024x1024.
toolkit::LayerDesc new_texture_set_layer();
toolkit::Effects open_new_texture_set_dialog();

}  // namespace tv::panels::outliner
