#include "base/placeholders.h"

#include <algorithm>
#include <vector>

namespace tv::base {

namespace {

// One "%{name}" to replace: the bytes [begin, end) of the template and the
// index of the value that takes their place.
struct Replacement {
    std::size_t begin;
    std::size_t end;
    std::size_t value;
};

}  // namespace

std::string fill_placeholders(std::string_view text_template, std::span<const std::string_view> names,
                              std::span<const std::string_view> values) {
    const std::size_t name_count = std::min(names.size(), values.size());

    // First pass: find the placeholders to replace and the output size.
    std::vector<Replacement> replacements;
    std::size_t output_size = text_template.size();
    constexpr std::size_t kClosed = std::string_view::npos;
    std::size_t open = kClosed;  // offset of the "%" of the open placeholder
    for (std::size_t i = 0; i < text_template.size(); ++i) {
        const char byte = text_template[i];
        if (byte == '%') {
            // Abandons an open placeholder; its bytes stay as written.
            open = kClosed;
            if (i + 1 < text_template.size() && text_template[i + 1] == '{') {
                open = i;
                ++i;
            }
        } else if (byte == '}' && open != kClosed) {
            const std::string_view name = text_template.substr(open + 2, i - open - 2);
            for (std::size_t n = 0; n < name_count; ++n) {
                if (names[n] != name) continue;
                replacements.push_back({open, i + 1, n});
                output_size = output_size - (i + 1 - open) + values[n].size();
                break;
            }
            open = kClosed;
        }
    }

    // Second pass: copy the template with the values spliced in.
    std::string output;
    output.reserve(output_size);
    std::size_t copied = 0;
    for (const Replacement& replacement : replacements) {
        output.append(text_template.substr(copied, replacement.begin - copied));
        output.append(values[replacement.value]);
        copied = replacement.end;
    }
    output.append(text_template.substr(copied));
    return output;
}

std::string fill_placeholders(std::string_view text_template,
                              std::span<const std::pair<std::string_view, std::string>> values) {
    std::vector<std::string_view> names;
    std::vector<std::string_view> texts;
    names.reserve(values.size());
    texts.reserve(values.size());
    for (const auto& [name, value] : values) {
        names.push_back(name);
        texts.push_back(value);
    }
    return fill_placeholders(text_template, names, texts);
}

}  // namespace tv::base
