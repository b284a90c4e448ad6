#pragma once

// Filling the "%{name}" placeholders of a text template (catalog texts and
// their English fallbacks) with values.

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tv::base {

// Replaces each "%{name}" in `text_template` whose name equals one of the
// first min(names, values) `names` by the value of the first equal name.
// Unknown, unclosed and abandoned placeholders stay as written; a "%"
// inside an open placeholder abandons it and may open a new one. Inserted
// values are not scanned again, so a value that holds "%{...}" (a user's
// object name) is shown as it is.
std::string fill_placeholders(std::string_view text_template, std::span<const std::string_view> names,
                              std::span<const std::string_view> values);

// The same with (name, value) pairs; a name is written without "%{" and "}".
std::string fill_placeholders(std::string_view text_template,
                              std::span<const std::pair<std::string_view, std::string>> values);

}  // namespace tv::base
