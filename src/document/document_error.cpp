#include "document/document_error.h"

#include <fmt/format.h>

namespace tv::document {
namespace {

// A quoted string with backslash escapes for the quote, the backslash and
// control characters.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string message(const DocumentError& error) {
    const std::string_view name = kDocumentErrorNames[static_cast<std::size_t>(error.kind)];
    if (error.kind == DocumentErrorKind::InvalidFileExtension) return fmt::format("{}({})", name, quoted(error.text));
    return std::string(name);
}

}  // namespace tv::document
