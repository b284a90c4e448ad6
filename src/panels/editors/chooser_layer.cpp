/*
 * Sets up the layer that choosing pop-ups open in and closes it on Escape.
 */
#include "panels/editors/internal/chooser_layer.h"

namespace tv::panels {

namespace {
constexpr std::uint32_t kEscapeKey = 41;
constexpr toolkit::Color kChooserBackdrop = 0x66000000u;
}  // namespace

toolkit::LayerDesc chooser_layer(std::string name, std::unique_ptr<toolkit::Widget> root) {
    toolkit::LayerDesc desc;
    desc.name = std::move(name);
    desc.root = std::move(root);
    desc.placement = toolkit::Placement::Centred;
    desc.backdrop = true;
    desc.backdrop_color = kChooserBackdrop;
    desc.blocking = toolkit::PointerBlocking::CloseOnOutsidePress;
    return desc;
}

bool close_on_escape(toolkit::EventContext& ctx, const toolkit::KeyEvent& key) {
    // Returning false leaves releases, other keys and other deliveries unhandled here.
    if (key.released || key.code != kEscapeKey || key.delivery != toolkit::KeyEvent::Delivery::Walk) return false;
    ctx.apply_effects(toolkit::Effects::close_own_layer());
    return true;
}

std::optional<std::vector<toolkit::Element>> EscapeClosingRoot::view(const toolkit::UpdateContext&) {
    std::vector<toolkit::Element> out;
    // Hands out a clone because view() can run many times: moving content_ out would leave the
    // next call, and the copy constructor, with a null pointer.
    out.emplace_back(content_->clone_box());
    return out;
}

}  // namespace tv::panels
