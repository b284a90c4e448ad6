#pragma once

// How a property editor is tied to its value: the descriptor of a property
// cell (its identity and value, with the default, limits and settings key
// the editors carry along), and where a change goes: a PropertyChange to the
// application, the same message to one element of a layer (a widget that
// keeps its own cells), or a shared callback's Effects.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "appstate/messages.h"
#include "base/property_cell.h"
#include "toolkit/effects.h"
#include "toolkit/path.h"

namespace tv::panels {

// The phase byte of a PropertyChange: a drag sends begin, updates and end;
// a single choice sends end alone.
enum class ChangePhase : std::uint8_t { Begin = 0, Update = 1, End = 2 };

template <class T>
struct PropertyDescriptor {
    std::uint8_t kind = 0;
    std::shared_ptr<const std::function<T()>> default_value;
    std::optional<T> minimum;
    std::optional<T> maximum;
    std::string_view key;  // the dotted settings key; static text
    base::PropertyCell<T> cell;
};

// The value lives in the application state.
template <class T>
struct AppBinding {
    PropertyDescriptor<T> descriptor;
};

// The value lives in the widget at `target`, which takes the change through
// its handle_message.
template <class T>
struct LayerBinding {
    PropertyDescriptor<T> descriptor;
    toolkit::ElementAddress target;
};

// The value is the caller's own; a change is whatever `callback` returns.
template <class T>
struct CallbackBinding {
    std::shared_ptr<const std::function<toolkit::Effects(T)>> callback;
    T current{};
};

template <class T>
using PropertyBinding = std::variant<AppBinding<T>, LayerBinding<T>, CallbackBinding<T>>;

template <class T>
T current_value(const PropertyBinding<T>& binding) {
    if (const auto* app = std::get_if<AppBinding<T>>(&binding)) return app->descriptor.cell.value;
    if (const auto* layer = std::get_if<LayerBinding<T>>(&binding)) return layer->descriptor.cell.value;
    return std::get<CallbackBinding<T>>(binding).current;
}

// What setting `value` in `phase` hands to the frame.
template <class T>
toolkit::Effects change_effects(const PropertyBinding<T>& binding, T value, ChangePhase phase) {
    toolkit::Effects out;
    const auto message = [&](std::uint64_t id) {
        return std::make_unique<appstate::PropertyChange>(id, std::any(value), static_cast<std::uint8_t>(phase));
    };
    if (const auto* app = std::get_if<AppBinding<T>>(&binding)) {
        out.messages.push_back(message(app->descriptor.cell.id));
    } else if (const auto* layer = std::get_if<LayerBinding<T>>(&binding)) {
        out.element_messages.emplace_back(message(layer->descriptor.cell.id), layer->target);
    } else if (const auto& callback = std::get<CallbackBinding<T>>(binding).callback; callback && *callback) {
        out = (*callback)(value);
    }
    return out;
}

}  // namespace tv::panels
