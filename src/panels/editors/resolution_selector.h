#pragma once

// The pop-up in which the user picks a texture resolution: a "Preset" tab
// with square sizes up to the caller's maxima and a "Custom" tab with a
// width and a height field. "Confirm" hands the chosen size, cut to the
// maxima, to the caller's callback and closes the pop-up, so a second click
// sends nothing more. A size typed above the maxima is shown with a note
// that the maxima will be used. Escape or a press outside closes the pop-up
// without a change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/property_cell.h"
#include "toolkit/app.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widgets/value.h"

namespace tv::panels {

struct Resolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The preset list's pick, sent to the selector itself.
struct ResolutionPick final : toolkit::Message {
    explicit ResolutionPick(Resolution size) : size(size) {}
    Resolution size;
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<ResolutionPick>(size); }
};

// The caller's message for a confirmed size; null sends nothing.
using ResolutionConfirm = std::shared_ptr<const std::function<toolkit::MessagePtr(Resolution)>>;

struct ResolutionRequest {
    Resolution current;
    Resolution maximum;
    // Where the confirm message goes; without it, to the application.
    std::optional<toolkit::ElementAddress> caller;
    ResolutionConfirm on_confirm;
};

class ResolutionSelector final : public toolkit::Widget {
public:
    enum Tab : std::uint8_t { Preset = 0, Custom = 1 };

    explicit ResolutionSelector(ResolutionRequest request);

    Resolution size() const { return {width_.value, height_.value}; }
    std::uint8_t tab() const { return tab_.value; }
    // What "Confirm" sends: the size cut to the maxima.
    Resolution confirmed() const;
    // Whether a typed size is larger than the maxima allow.
    bool exceeds_maximum() const;

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<ResolutionSelector>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    // Takes the tab, width and height changes and the preset picks.
    toolkit::Effects handle_message(toolkit::Message& message) override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    bool key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) override;
    // Learns the key of its layer on the first frame and builds again: the
    // keypad of a size field lives in a layer of its own and has to name
    // this one to reach the selector.
    void notify(toolkit::EventContext& ctx, toolkit::Element& self) override;

private:
    // The selector is the root of its layer.
    toolkit::ElementAddress own_element() const;
    toolkit::Element tab_list() const;
    toolkit::Element preset_list() const;
    toolkit::Element custom_fields() const;
    toolkit::Element size_field(const base::PropertyCell<std::uint32_t>& cell) const;
    toolkit::Element confirm_button() const;

    ResolutionRequest request_;
    base::PropertyCell<std::uint32_t> width_;
    base::PropertyCell<std::uint32_t> height_;
    base::PropertyCell<std::uint8_t> tab_;
    std::uint64_t layer_key_ = 0;  // 0: this layer, until the first frame
};

// The pop-up layer "resolution_selector" around a selector at the caller's
// current size, on the "Preset" tab.
toolkit::LayerDesc resolution_selector_layer(ResolutionRequest request);

// The layer "resolution_selector" opened at the caller's current size, on
// the "Preset" tab.
toolkit::Effects open_resolution_selector(ResolutionRequest request);

// The end message of the width and height fields: the field's value as a
// whole number of pixels for the field's own cell; nothing for a value that
// is not a finite number.
toolkit::MessagePtr resolution_field_end_message(const toolkit::widgets::ValueRecord& record);

}  // namespace tv::panels
