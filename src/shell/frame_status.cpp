/*
 * Reads the on/off switch from the environment and reports running totals after turns with
 * activity.
 */
#include "shell/internal/frame_status.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tv::shell {

FrameStatus FrameStatus::from_environment() {
    const char* value = std::getenv("TAVRILO_FRAME_STATUS");
    return FrameStatus(value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0");
}

std::optional<std::string> FrameStatus::end_turn() {
    // The exchange clears the mark, so a second call without new activity returns nothing.
    if (!is_on_ || !std::exchange(is_changed_, false)) return std::nullopt;
    return fmt::format("[FrameStatus] {} frames drawn, {} inputs taken", frames_, inputs_);
}

}  // namespace tv::shell
