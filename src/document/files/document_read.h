#pragma once

// Reading a document file: the extension check, then the bytes, plain or
// inside a zstd stream (told apart by the first four bytes), decoded as one
// Document in map or array form with bare numbers accepted for the one-
// element settings, and validated (validate.h) before it is returned.
//
// The read builds a new model and never touches the caller's: on any
// failure the open document stays as it was. The file is streamed (64 KiB
// buffer, zstd decoded on the fly), never held whole.

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "codec/reader.h"
#include "codec/source.h"
#include "document/document_error.h"
#include "document/model.h"

namespace tv::document {

inline constexpr std::string_view kDocumentExtension = "tv3";

// The extension as the check sees it: the text after the last "." of the
// file name, when the name exists, is not "..", and has a "." after its
// first character; nothing otherwise.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// Extensions are compared ASCII case-insensitively everywhere a file is
// recognised (open, drop, save target), so "Scene.TV3" is a document
// wherever one is expected.
bool same_extension(std::string_view a, std::string_view b);
// Whether `path` has an extension (as file_extension sees it) equal to
// `extension` under that rule.
bool has_extension(const std::filesystem::path& path, std::string_view extension);

// Reads the document at `source`. Errors: InvalidFileExtension (no
// extension: empty text; another one, compared by same_extension: the
// extension found), FileNotFound (no bytes: missing or empty file),
// FileCorrupted (the first read fails), CompressionError (the zstd decoder
// cannot be set up), DeserializationError (decoding or validation failed;
// the reason is in the error's detail). Logs "Document Read {}" and the
// read time on standard output, extension faults on standard error.
std::expected<Model, DocumentError> read_document(const std::filesystem::path& source,
                                                  std::string_view document_extension = kDocumentExtension);

// Every byte of `source` up to its end (interrupted reads retried); an
// out-of-memory IoError (over_budget) once more than `limit` bytes arrive.
std::expected<std::vector<std::uint8_t>, codec::IoError> read_all(codec::ByteSource& source,
                                                                  std::uint64_t limit = codec::kNoMemoryBudget);

struct DecodeOptions {
    bool scalar_form_allowed = true;  // bare numbers for one-element settings (document files)
    // The size of the input as stored (a compressed file's size), which
    // sets the decode's memory budget (codec::memory_budget_for).
    std::uint64_t input_bytes = 0;
};

// Decodes one Document from `source` (bytes after it are ignored) and
// validates it. DeserializationError with the reason in the detail, also
// when the decoded values would pass the memory budget.
std::expected<Model, DocumentError> decode_document(codec::ByteSource& source, DecodeOptions options = {});
std::expected<Model, DocumentError> decode_document(std::span<const std::uint8_t> bytes, DecodeOptions options = {});

}  // namespace tv::document
