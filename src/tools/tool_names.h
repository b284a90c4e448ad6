#pragma once

// The names a tool is shown by: its long name (which also identifies its
// toolbar button) and the short label under the button's icon, per stage
// and tool kind, with the catalog key the label is translated by. Kinds 0 to 4 are the tools every stage shares.

#include <optional>
#include <string_view>

#include "tools/tool_context.h"

namespace tv::tools {

struct ToolName {
    std::string_view name;
    std::string_view label;
    std::string_view label_key;  // the label's translation catalog key
};

// None for a kind the stage does not have (retopology kinds 14 and 15, and
// everything past the stage's last kind).
std::optional<ToolName> tool_name(ToolStage stage, std::uint8_t tool);

}  // namespace tv::tools
