/*
 * Builds the log text by indexing kDocumentErrorNames with the kind's value, so enumerators and
 * names must stay in the same order.
 */
#include "document/document_error.h"

#include "base/debug_text.h"

#include <fmt/format.h>

namespace tv::document {

std::string message(const DocumentError& error) {
    const std::string_view name = kDocumentErrorNames[static_cast<std::size_t>(error.kind)];
    if (error.kind == DocumentErrorKind::InvalidFileExtension) {
        return fmt::format("{}({})", name, base::debug_quoted(error.text));
    }
    return std::string(name);
}

}  // namespace tv::document
