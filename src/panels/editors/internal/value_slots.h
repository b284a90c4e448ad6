#pragma once

// Ties the toolkit's value widgets (the dragged number field and slider,
// and the keypad they open) to a property descriptor: their begin, change
// and end callbacks become PropertyChange messages of the matching phase,
// addressed to the application or to one element. A value that is no
// finite number of the property's type is never sent.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "panels/blocks/internal/property_binding.h"
#include "toolkit/path.h"
#include "toolkit/widgets/value.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels {

// Which reports of a drag a value widget sends; a keypad's confirm is the
// end report.
struct ValueReports {
    bool begin = true;
    bool updates = true;
    bool end = true;
};

// The names of the value types of the unsigned and the text descriptors;
// shown to people, never used to look a value up.
std::string_view u32_value_type_name();
std::string_view string_value_type_name();

// `record.value` as a T, or nothing when it is not a finite value of T.
template <class T>
std::optional<T> property_value_of(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    if constexpr (std::is_same_v<T, float>) {
        const auto narrowed = static_cast<float>(value);
        return std::isfinite(narrowed) ? std::optional<T>(narrowed) : std::nullopt;
    } else {
        const double whole = std::trunc(value);
        if (whole < 0 || whole > static_cast<double>(UINT32_MAX)) return std::nullopt;
        return static_cast<T>(whole);
    }
}

// The callback that turns a widget's value into a PropertyChange of `phase`.
template <class T>
toolkit::widgets::ValueCallback property_change_callback(ChangePhase phase) {
    return std::make_shared<const std::function<toolkit::MessagePtr(const toolkit::widgets::ValueRecord&)>>(
        [phase](const toolkit::widgets::ValueRecord& record) -> toolkit::MessagePtr {
            const std::optional<T> value = property_value_of<T>(record.value);
            if (!value) return nullptr;
            return std::make_unique<appstate::PropertyChange>(record.id, std::any(*value),
                                                              static_cast<std::uint8_t>(phase));
        });
}

// The settings of a value widget editing `descriptor`: its value, id and
// limits, and a callback for each report asked for.
template <class T>
toolkit::widgets::ValueSettings property_value_settings(const PropertyDescriptor<T>& descriptor,
                                                        std::optional<toolkit::ElementAddress> target,
                                                        ValueReports reports = {}) {
    toolkit::widgets::ValueSettings s;
    s.target = target;
    s.record.value = static_cast<double>(descriptor.cell.value);
    s.record.id = descriptor.cell.id;
    if (descriptor.minimum) s.record.minimum.fixed = static_cast<double>(*descriptor.minimum);
    if (descriptor.maximum) s.record.maximum.fixed = static_cast<double>(*descriptor.maximum);
    if (reports.begin) s.callbacks[0] = property_change_callback<T>(ChangePhase::Begin);
    if (reports.updates) s.callbacks[1] = property_change_callback<T>(ChangePhase::Update);
    if (reports.end) s.callbacks[2] = property_change_callback<T>(ChangePhase::End);
    return s;
}

// A number field for an unsigned property: a drag right raises it by one
// every 10 px, or doubles it every 100 px when `exponential`; a double tap
// opens the keypad.
std::unique_ptr<toolkit::widgets::NumberField> property_number_field(
    const PropertyDescriptor<std::uint32_t>& descriptor, std::optional<toolkit::ElementAddress> target,
    bool exponential);

}  // namespace tv::panels
