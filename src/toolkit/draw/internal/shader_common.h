#pragma once

#include <string_view>

namespace tv::toolkit::draw::internal {

// Shape and clip records, bindings of groups 0 and 1, and the distance and
// clip helpers every toolkit program shares.
std::string_view shader_common();

}  // namespace tv::toolkit::draw::internal
