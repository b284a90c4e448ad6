#include "actions/document_message.h"

#include <fmt/format.h>

#include "document/property.h"

namespace tv::actions {

namespace {

std::optional<formatio::ImportOptions> with_fresh_ids(const std::optional<formatio::ImportOptions>& options) {
    if (!options) return std::nullopt;
    formatio::ImportOptions copy = *options;
    for (formatio::ImportToggle* toggle :
         {&copy.as_edit_mesh, &copy.new_document, &copy.merge, &copy.strip_uvs, &copy.normalize_scale}) {
        toggle->id = document::next_property_id();
    }
    return copy;
}

}  // namespace

ImportPayload::ImportPayload(const ImportPayload& other) : options(with_fresh_ids(other.options)) {}

ImportPayload& ImportPayload::operator=(const ImportPayload& other) {
    if (this != &other) options = with_fresh_ids(other.options);
    return *this;
}

// The constructors copy and move by assigning to the default payload: the
// variant's own copy and move constructors would expand over every
// alternative a second time, and each alternative's access through the
// variant's nested unions grows with its position. Assigning over the first
// alternative, a plain value, builds what constructing would: copied import
// options draw fresh ids either way, and a valueless payload stays
// valueless. This file compiled in 20 s plain and 43 s sanitized with five
// expansions; with three, in 8.5 s and 12.5 s.
DocumentMessage::DocumentMessage() = default;
DocumentMessage::DocumentMessage(const DocumentMessage& other) : DocumentMessage() { *this = other; }
DocumentMessage::DocumentMessage(DocumentMessage&& other) noexcept : DocumentMessage() { *this = std::move(other); }
DocumentMessage& DocumentMessage::operator=(const DocumentMessage& other) = default;
DocumentMessage& DocumentMessage::operator=(DocumentMessage&& other) noexcept = default;
DocumentMessage::~DocumentMessage() = default;

std::unique_ptr<toolkit::Message> DocumentMessage::clone() const { return std::make_unique<DocumentMessage>(*this); }

std::string discriminant_text(const DocumentMessage& message) {
    return fmt::format("Discriminant({})", message.index());
}

}  // namespace tv::actions
