/*
 * Names the types of two value slots and builds a boxed number field from a property descriptor,
 * setting the exponential flag on the finished widget before handing ownership to the caller.
 */
#include "panels/editors/internal/value_slots.h"

namespace tv::panels {

std::string_view u32_value_type_name() { return "std::array<std::uint32_t, 1>"; }

std::string_view string_value_type_name() { return "std::string"; }

std::unique_ptr<toolkit::widgets::NumberField> property_number_field(
    const PropertyDescriptor<std::uint32_t>& descriptor, std::optional<toolkit::ElementAddress> target,
    bool exponential) {
    auto field = std::make_unique<toolkit::widgets::NumberField>(property_value_settings(descriptor, target));
    field->exponential = exponential;
    return field;
}

}  // namespace tv::panels
