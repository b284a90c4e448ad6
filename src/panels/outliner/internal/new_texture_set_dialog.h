#pragma once

// The dialog that creates a texture set: a name field, the resolution (a
// button that opens the resolution selector, up to 8192 x 8192), and
// "Create", which posts CreateTextureSet with the name as typed (an empty
// name too) and the resolution, then closes. The name and the resolution
// live in the dialog's widget and survive rebuilds of its layer; the field
// and the selector send their edits to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appstate/document_controller.h"
#include "panels/editors/resolution_selector.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widget.h"

namespace tv::panels::outliner {

inline constexpr Resolution kNewTextureSetResolution = {1024, 1024};

// An edit sent by the dialog's controls to the dialog.
struct NewTextureSetEdit final : toolkit::Message {
    enum class Kind : std::uint8_t { NameEdited, ResolutionPicked };
    NewTextureSetEdit(Kind kind, std::string name, Resolution size) : kind(kind), name(std::move(name)), size(size) {}
    Kind kind;
    std::string name;  // NameEdited
    Resolution size;   // ResolutionPicked
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<NewTextureSetEdit>(*this); }
};

class NewTextureSetDialog final : public toolkit::Widget {
public:
    struct Draft {
        std::string name;
        Resolution size = kNewTextureSetResolution;
    };

    explicit NewTextureSetDialog(Draft draft) : draft_(std::move(draft)) {}

    const Draft& draft() const { return draft_; }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<NewTextureSetDialog>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    toolkit::Effects handle_message(toolkit::Message& m) override;
    std::any retained_state() const override { return draft_; }
    void restore_state(std::any state) override;
    // Learns the key of its layer on the first frame: the resolution
    // selector opens in a layer of its own and names this one to answer.
    void notify(toolkit::EventContext& ctx, toolkit::Element& self) override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Escape closes the dialog without a change.
    bool key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) override;

private:
    Draft draft_;
    std::uint64_t layer_key_ = 0;  // 0: this layer, until the first frame
};

// The layer "texture_set_create" with a dialog at "New Texture Set" (in the
// UI language), 1024 x 1024.
toolkit::LayerDesc new_texture_set_layer(const appstate::Translate& translate);
toolkit::Effects open_new_texture_set_dialog(const appstate::Translate& translate);

}  // namespace tv::panels::outliner
