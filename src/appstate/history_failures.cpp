/*
 * Runs an undo or redo and posts a failure notice if a step that could not be replayed is left on
 * its list.
 */
#include "appstate/internal/history_failures.h"

#include <algorithm>

#include <fmt/format.h>

#include "document/document_error.h"

namespace tv::appstate {

void replay_and_notify(document::History& history, document::Model& model, Replay replay, std::size_t steps,
                       base::Notifications& notifications,
                       const std::function<std::string(std::string_view)>& translate) {
    const bool undo = replay == Replay::Undo;
    // A reference to the live list, so its size after the replay tells how many steps left it.
    const auto& from = undo ? history.undo_steps() : history.redo_steps();
    // With 5 steps asked for and 3 on the list, 3 are wanted; if the replay fails with 1 left,
    // only 2 were replayed and the notice is due.
    const std::size_t wanted = std::min(steps, from.size());
    const std::size_t before = from.size();
    const auto result = undo ? history.undo(model, steps) : history.redo(model, steps);
    // A step that failed stops the passes early and stays where it was.
    if (result || before - from.size() == wanted || from.empty()) return;
    const std::string_view key = undo ? "document.history.undo.failed" : "document.history.redo.failed";
    const document::DocumentError& error = result.error();
    // The failed step is still last on its list, so back() names it.
    std::string detail = fmt::format("{}: {}", from.back()->description(), document::message(error));
    if (!error.detail.empty()) detail += fmt::format(" ({})", error.detail);
    notifications.add_failure(translate ? translate(key) : std::string(key), std::move(detail));
}

}  // namespace tv::appstate
