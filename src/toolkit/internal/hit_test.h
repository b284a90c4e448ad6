#pragma once

// Hit testing: the path of the innermost element under a point that a
// predicate accepts. Later children lie on top, so they are tried first; a
// point on the shared edge of two children hits the later one. A disabled
// element under the point ends the search with itself, so it hides what
// lies below it.

#include <optional>

#include "toolkit/element.h"

namespace tv::toolkit {

enum class HitTarget : std::uint8_t {
    Pointer,  // interaction not 0
    Focus,    // focusable with interaction 1
};

bool accepts(const Element& element, HitTarget target);

// `x`, `y` in absolute 1/256 px. The path is relative to `root`.
std::optional<ElementPath> hit_path(Element& root, Length x, Length y, HitTarget target);

}  // namespace tv::toolkit
