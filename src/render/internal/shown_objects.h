#pragma once

// The objects a viewport draws: the visible ones whose GPU state the sync
// has built.

#include <algorithm>
#include <cstddef>

#include "render/viewport_render.h"

namespace tv::render {

template <class Visit>
void for_each_shown_object(const ViewportRenderInputs& in, Visit&& visit) {
    const std::size_t count = std::min(in.model.objects.size(), in.scene.objects.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!in.model.objects[i].effective_visibility) continue;
        if (!in.scene.objects[i].object_bind_group) continue;
        visit(i, in.scene.objects[i]);
    }
}

}  // namespace tv::render
