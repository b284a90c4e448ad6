#pragma once

// The debug save: a one-file dump of the whole document for developers,
// the Document in array form (no field names) inside one zstd frame at level
// 19, at "dbg_output/debug_save.bin" under the working folder. Both
// directions are silent on failure (no message, nothing changed) and log
// their timings on success.

#include <expected>
#include <filesystem>
#include <string_view>

#include "document/document_error.h"
#include "document/model.h"

namespace tv::document {

inline constexpr std::string_view kDebugSavePath = "dbg_output/debug_save.bin";

// Writes the debug save. The folder is not created: without it nothing is
// written. The old file is replaced only once the new one is complete.
// Returns whether the file was written.
bool write_debug_save(const Model& model, const std::filesystem::path& path = kDebugSavePath);

// Reads a debug save (array or map form; document files compressed with
// zstd load too) and validates it. The result is a new model; the caller
// replaces its document with it (empty history) or, on failure, keeps its
// own unchanged. The error is for tests and logs; the debug load shows none.
std::expected<Model, DocumentError> load_debug_save(const std::filesystem::path& path = kDebugSavePath);

}  // namespace tv::document
