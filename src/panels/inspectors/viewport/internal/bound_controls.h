#pragma once

// Controls bound to one document property (a viewport display setting or an
// export choice): each shows the value copied at build time and posts a
// PropertyChange with the property's id; the application stores it. The
// inspectors rebuild them from the state at every rebuild, so they keep
// nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "appstate/document_controller.h"
#include "document/property.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/panel_texts.h"
#include "toolkit/element.h"

namespace tv::panels::bound {

// The descriptor of `property`: its id and value, the settings key it goes
// by and the default and limits the editors carry.
template <class T>
PropertyDescriptor<T> descriptor(const document::Property<T>& property, std::string_view key, T default_value,
                                 std::optional<T> minimum = std::nullopt, std::optional<T> maximum = std::nullopt) {
    PropertyDescriptor<T> d;
    d.default_value = std::make_shared<const std::function<T()>>([default_value] { return default_value; });
    d.minimum = minimum;
    d.maximum = maximum;
    d.key = key;
    d.cell = {property.id(), property.value};
    return d;
}

// A choice whose label goes through the catalog.
template <class T>
struct TextOption {
    PanelText text;
    T value;
};

// How an option list is laid out and marked.
struct ListLook {
    toolkit::ContainerKind layout = toolkit::ContainerKind::Column;
    std::uint64_t columns = 0;  // of a grid
    toolkit::SurfaceRole marker{3, 2, {}};
    std::optional<toolkit::SurfaceRole> frame = toolkit::SurfaceRole{3, 0, {}};
};

// An option list of the translated `options`; a pick goes through `binding`.
template <class T>
toolkit::Element option_list(const appstate::Translate& translate, std::span<const TextOption<T>> options,
                             PropertyBinding<T> binding, ListLook look = {}) {
    std::vector<OptionItem<T>> items;
    items.reserve(options.size());
    for (const TextOption<T>& option : options) {
        items.push_back(OptionItem<T>::owned(translated(translate, option.text), option.value));
    }
    auto selector = std::make_unique<OptionSelector<T>>(look.layout, std::move(items), std::move(binding));
    selector->columns = look.columns;
    selector->marker_role = look.marker;
    selector->frame_role = look.frame;
    return toolkit::Element(std::move(selector));
}

// A pick posts the document message `make(value)` returns.
template <class T>
PropertyBinding<T> message_binding(T current, std::function<toolkit::MessagePtr(T)> make) {
    auto callback = std::make_shared<const std::function<toolkit::Effects(T)>>(
        [make = std::move(make)](T value) { return toolkit::Effects::message(make(value)); });
    return CallbackBinding<T>{std::move(callback), current};
}

// `control` beside its translated label, over the panel's whole width;
// named by the English label.
toolkit::Element setting_row(const appstate::Translate& translate, PanelText label, toolkit::Element control);

// The on/off switch: a release flips it and posts the new value (end phase).
toolkit::Element toggle(const document::Property<bool>& property);

// The absolute slider between `minimum` and `maximum`: begin, updates and
// end while dragged.
toolkit::Element slider(const document::Property<float>& property, std::string_view key, float default_value,
                        float minimum, float maximum);

}  // namespace tv::panels::bound
