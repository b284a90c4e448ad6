#pragma once

// The two slow halves of an import as background tasks: reading the file
// (before the import dialog) and building its objects (after the user
// confirmed it). Neither touches the document: each leaves its outcome in
// an outbox that the main thread empties after the task finished.

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "document/task.h"
#include "formatio/import/import_queue.h"

namespace tv::formatio {

// A read entry for the import dialog, confirmed objects, or a failure.
using ImportOutcome = std::variant<PendingImport, ConfirmedImport, ImportFailure>;
// Filled and emptied on the main thread only.
using ImportOutbox = std::shared_ptr<std::vector<ImportOutcome>>;

// Title "Import", status "Reading <file>", in the language `lookup` gives
// (English for the texts it has none of).
std::unique_ptr<document::Task> read_import_task(std::filesystem::path path, std::optional<ImportOptions> options,
                                                 TextLookup lookup, ImportOutbox outbox);

// Title "Import", status "Building <file>", in the language `lookup` gives.
std::unique_ptr<document::Task> build_import_task(PendingImport entry, const TextLookup& lookup, ImportOutbox outbox);

}  // namespace tv::formatio
