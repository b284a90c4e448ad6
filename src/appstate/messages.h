#pragma once

// The application messages the application state handles itself. Panels,
// key bindings and tools post them to the shared queue; the frame update
// hands each to AppState::handle_message.

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "settings/keymap.h"
#include "toolkit/effects.h"

namespace tv::appstate {

template <class Derived>
class CopyableMessage : public toolkit::Message {
public:
    std::unique_ptr<toolkit::Message> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

// A new value for the editable value `id`. The value's type must be the
// property's own (a float never sets a flag).
// Rebuilds every layer; posted by the shell after the frame update changed
// the document or the import queue without a message.
struct RefreshViews final : CopyableMessage<RefreshViews> {};

struct PropertyChange final : CopyableMessage<PropertyChange> {
    PropertyChange(std::uint64_t id, std::any value, std::uint8_t phase = 0)
        : id(id), value(std::move(value)), phase(phase) {}
    std::uint64_t id = 0;
    std::any value;
    // 0 begin, 1 update, 2 end: the begin and updates of a drag and its end
    // make one history step of a document setting.
    std::uint8_t phase = 0;
};

struct HistoryMessage final : CopyableMessage<HistoryMessage> {
    enum class Kind : std::uint8_t { Undo, Redo, Clear };
    HistoryMessage(Kind kind, std::uint64_t steps = 1) : kind(kind), steps(steps) {}
    Kind kind = Kind::Undo;
    std::uint64_t steps = 1;
};

struct DismissNotification final : CopyableMessage<DismissNotification> {
    explicit DismissNotification(std::uint64_t id) : id(id) {}
    std::uint64_t id = 0;
};

struct KeymapBindingChange final : CopyableMessage<KeymapBindingChange> {
    enum class Kind : std::uint8_t { Set, Clear, Reset };
    KeymapBindingChange(Kind kind, std::string command_id, settings::KeyBinding binding = {})
        : kind(kind), command_id(std::move(command_id)), binding(binding) {}
    Kind kind = Kind::Set;
    std::string command_id;
    settings::KeyBinding binding;  // Set only
};

}  // namespace tv::appstate
