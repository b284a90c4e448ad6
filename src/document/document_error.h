#pragma once

// The error of document save and read. Its text, as logs print it, is the
// variant name; InvalidFileExtension adds the extension it found in
// parentheses as a quoted string.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv::document {

enum class DocumentErrorKind : std::uint8_t {
    FileSystemPermissionDenied,
    FileWriteFailed,
    FileNotFound,
    FileCorrupted,
    FileExtensionError,
    FileVersioningError,
    CompressionError,
    SerializationError,
    DeserializationError,
    InvalidFileExtension,
    // A write failed because the file system is full (or the user's quota
    // is used up): what the user can act on by freeing space.
    NoSpaceLeft,
};

inline constexpr std::array<std::string_view, 11> kDocumentErrorNames = {
    "FileSystemPermissionDenied", "FileWriteFailed",      "FileNotFound",     "FileCorrupted",
    "FileExtensionError",         "FileVersioningError",  "CompressionError", "SerializationError",
    "DeserializationError",       "InvalidFileExtension", "NoSpaceLeft",
};

struct DocumentError {
    DocumentErrorKind kind = DocumentErrorKind::DeserializationError;
    // InvalidFileExtension: the extension found (empty when there was none).
    std::string text;
    // Why, for logs and tests (for example the field a decoded document got
    // wrong). Not part of the error's text.
    std::string detail;

    static DocumentError deserialization(std::string detail) {
        return {DocumentErrorKind::DeserializationError, {}, std::move(detail)};
    }

    friend bool operator==(const DocumentError&, const DocumentError&) = default;
};

// "DeserializationError", or "InvalidFileExtension(\"TV3\")" with the text
// escaped as a quoted string.
std::string message(const DocumentError& error);

}  // namespace tv::document
