#pragma once

// What widget handlers hand back instead of changing the application: an
// Effects record of application messages, messages addressed to elements,
// follow-ups that open or close layers, and platform requests. The event
// context applies it after the handler returns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/path.h"
#include "toolkit/units.h"

namespace tv::toolkit {

// An application message of any type. Messages are copied through clone()
// because buttons keep a prototype Effects and hand out copies per click.
class Message {
public:
    virtual ~Message() = default;
    virtual std::unique_ptr<Message> clone() const = 0;
};
using MessagePtr = std::unique_ptr<Message>;

// A message for one element, delivered during the frame update's drain. A
// layer key of 0 addresses the path in the sending handler's own layer.
class ElementMessage final : public Message {
public:
    ElementMessage(MessagePtr payload, ElementAddress address) : payload_(std::move(payload)), address_(address) {}
    std::unique_ptr<Message> clone() const override;

    MessagePtr& payload() { return payload_; }
    const ElementAddress& address() const { return address_; }

private:
    MessagePtr payload_;
    ElementAddress address_;
};

struct LayerDesc;

struct Anchor {
    Point point;
    Size size;
};

struct FollowUp {
    enum class Kind : std::uint8_t { OpenLayer = 0, LayerEvent = 1, CloseOwnLayer = 2 };
    Kind kind = Kind::OpenLayer;
    std::optional<Anchor> anchor;      // open layer
    std::shared_ptr<LayerDesc> layer;  // open layer; a private copy
    std::uint8_t event = 1;            // layer event: 1 = close
    std::uint64_t target_key = 0;      // layer event
    // Open layer without an anchor: anchor it at the box of the element
    // whose effects opened it (a pop-up beside its button).
    bool anchor_at_source = false;
};

// Requests that the platform layer carries out (file dialogs, links). The
// toolkit only carries them; their meaning belongs to the platform layer.
struct PlatformRequest {
    enum class Kind : std::uint8_t { OpenFile = 0, SaveFile = 1, Other2, Other3, Other4, OpenUrl = 5 };
    Kind kind = Kind::OpenUrl;
    std::vector<std::string> texts;
    std::shared_ptr<void> shared;  // callbacks and values, shared by copies
};

struct Effects {
    std::vector<MessagePtr> messages;
    std::vector<ElementMessage> element_messages;
    std::vector<FollowUp> follow_ups;
    std::vector<PlatformRequest> platform_requests;

    static Effects message(MessagePtr message);
    static Effects push_layer(const LayerDesc& layer);
    // Opens `layer` anchored at the box of the element that hands it out.
    static Effects push_layer_beside(const LayerDesc& layer);
    static Effects close_own_layer();
    static Effects open_url(std::string url);

    // Deep copy: messages and layers are copied, shared callbacks shared.
    Effects clone() const;
    bool empty() const {
        return messages.empty() && element_messages.empty() && follow_ups.empty() && platform_requests.empty();
    }
};

}  // namespace tv::toolkit
