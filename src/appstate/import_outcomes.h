#pragma once

// Imports as the user drives them: a file is read in the background and
// queued for the import dialog; a confirmed entry is built in the
// background; the frame update applies both outcomes on the main thread.

#include <filesystem>
#include <optional>

#include "formatio/import/import_queue.h"

namespace tv::appstate {

class AppState;

// Starts reading `path` on the state's import queue.
void start_import_read(AppState& state, const std::filesystem::path& path,
                       std::optional<formatio::ImportOptions> options);

// Takes the oldest queued entry and starts building its objects, after any
// file still being read. Refused (the entry stays queued, its dialog shown)
// while an earlier confirmed import is being built, while a
// new-document import waits for its document or while the document
// controller is busy. Answers whether a build started.
bool start_import_build(AppState& state);

// Empties the state's import outbox: read entries join the import queue,
// failures are notified, built objects become one "Import Mesh" step of
// the document or, for a new document, wait for it.
void apply_import_outcomes(AppState& state);

}  // namespace tv::appstate
