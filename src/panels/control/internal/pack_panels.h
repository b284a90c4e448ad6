#pragma once

// The two small panels of the pack stage that the Island Edit block opens,
// each the root of its own layer: the packing panel, which keeps a working
// copy of a texture set's packing settings, edits it locally and sends it
// with each "Pack" request; and the alignment panel with its two align
// buttons. Both close their own layer with their close button.

#include <cstdint>
#include <memory>

#include "document/texture_set.h"
#include "toolkit/effects.h"
#include "toolkit/layer.h"
#include "toolkit/path.h"
#include "toolkit/widget.h"

namespace tv::panels::control {

// A local edit of the packing panel's working copy.
struct PackPanelMessage final : toolkit::Message {
    enum Field : std::uint8_t { Effort = 0, AllowScale = 1, AllowRotation = 2, AllowFlips = 3, UseSymmetry = 4 };
    PackPanelMessage(std::uint8_t field, std::uint8_t value) : field(field), value(value) {}
    std::uint8_t field = 0;
    std::uint8_t value = 0;
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<PackPanelMessage>(*this); }
};

class UvPackingPanel final : public toolkit::Widget {
public:
    UvPackingPanel(std::uint64_t object, std::uint64_t texture_set, document::PackSettings settings)
        : object_(object), texture_set_(texture_set), settings_(settings) {}

    const document::PackSettings& settings() const { return settings_; }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<UvPackingPanel>(*this); }
    // Asks for notify, which tells the panel its layer's key.
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    // Applies a PackPanelMessage to the working copy; ignores anything else.
    toolkit::Effects handle_message(toolkit::Message& message) override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Learns the key of its layer, which the Search Effort list (in a layer
    // of its own) sends its pick to.
    void notify(toolkit::EventContext& ctx, toolkit::Element& self) override;

private:
    std::uint64_t object_;
    std::uint64_t texture_set_;
    document::PackSettings settings_;
    // The key of the panel's layer once it is known; the copies the layer
    // makes of the panel share it.
    std::shared_ptr<std::uint64_t> layer_key_ = std::make_shared<std::uint64_t>(0);
};

class IslandAlignmentPanel final : public toolkit::Widget {
public:
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<IslandAlignmentPanel>(); }
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
};

// The layers "pack_islands" and "align_islands", centred in the window.
toolkit::LayerDesc pack_islands_layer(std::uint64_t object, std::uint64_t texture_set,
                                      const document::PackSettings& settings);
toolkit::LayerDesc align_islands_layer();

}  // namespace tv::panels::control
