/*
 * Builds and copies the effect records that handlers return. Each factory fills one list of an
 * otherwise empty record, and clone() duplicates a record so that a stored prototype can be handed
 * out repeatedly.
 */
#include "toolkit/effects.h"

#include "toolkit/layer.h"

namespace tv::toolkit {

std::unique_ptr<Message> ElementMessage::clone() const {
    // A null payload stays null in the copy.
    return std::make_unique<ElementMessage>(payload_ ? payload_->clone() : nullptr, address_);
}

Effects Effects::message(MessagePtr message) {
    Effects e;
    e.messages.push_back(std::move(message));
    return e;
}

Effects Effects::push_layer(const LayerDesc& layer) {
    Effects e;
    e.follow_ups.push_back({.kind = FollowUp::Kind::OpenLayer, .layer = std::make_shared<LayerDesc>(layer.clone())});
    return e;
}

Effects Effects::push_layer_beside(const LayerDesc& layer) {
    Effects e = push_layer(layer);
    e.follow_ups.back().anchor_at_source = true;
    return e;
}

Effects Effects::close_own_layer() {
    Effects e;
    e.follow_ups.push_back({.kind = FollowUp::Kind::CloseOwnLayer});
    return e;
}

Effects Effects::open_url(std::string url) {
    Effects e;
    e.platform_requests.push_back({.kind = PlatformRequest::Kind::OpenUrl, .texts = {std::move(url)}});
    return e;
}

Effects Effects::clone() const {
    Effects out;
    out.messages.reserve(messages.size());
    for (const MessagePtr& m : messages) out.messages.push_back(m ? m->clone() : nullptr);
    for (const ElementMessage& m : element_messages) {
        auto copy = m.clone();
        // clone() returns the base type, but the object is an ElementMessage, so the cast holds
        // and the value can be moved into the list.
        out.element_messages.push_back(std::move(static_cast<ElementMessage&>(*copy)));
    }
    for (const FollowUp& f : follow_ups) {
        FollowUp copy = f;
        // Copying the FollowUp copies only its shared pointer; without this clone both records
        // would refer to one LayerDesc.
        if (f.layer) copy.layer = std::make_shared<LayerDesc>(f.layer->clone());
        out.follow_ups.push_back(std::move(copy));
    }
    out.platform_requests = platform_requests;
    return out;
}

}  // namespace tv::toolkit
