#pragma once

// The notification of an undo or redo that failed. The history keeps the
// step (document/history/history.h); the user learns that it was not
// replayed and that it is still there.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/notifications.h"
#include "document/history/history.h"

namespace tv::document {
struct Model;
}

namespace tv::appstate {

enum class Replay : bool { Undo, Redo };

// Replays up to `steps` steps and, when one of them could not be replayed
// and stayed on its list, posts a failure naming it; `translate` (null: the
// keys themselves) gives the text. An inverse whose size could not be
// measured fails the replay too, but the step was done: that is left to the
// log.
void replay_and_notify(document::History& history, document::Model& model, Replay replay, std::size_t steps,
                       base::Notifications& notifications,
                       const std::function<std::string(std::string_view)>& translate);

}  // namespace tv::appstate
