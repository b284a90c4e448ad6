/*
 * Copies and resets objects through hand-written field lists, so a field missing from a list keeps
 * its default in a copy and its old value after a reset.
 */
#include "document/object.h"

#include <atomic>

namespace tv::document {

EditMesh EditMesh::clone() const {
    EditMesh copy;
    copy.source_mesh = source_mesh.clone();
    copy.build_points = build_points;
    copy.symmetry = symmetry;
    copy.settings = settings;
    return copy;
}

Object Object::clone() const {
    // The guides, edge anchor and seam revision stay at their defaults in the copy.
    Object copy;
    copy.name = name;
    copy.visibility_mute = visibility_mute;
    copy.visibility_solo = visibility_solo;
    copy.editmesh = editmesh.clone();
    copy.target = target;
    copy.snap_settings = snap_settings;
    copy.texture_set_index = texture_set_index;
    copy.import_frame = import_frame;
    copy.token = token;
    copy.effective_visibility = effective_visibility;
    copy.changes = changes;
    copy.working_symmetry = working_symmetry;
    copy.inference = inference;
    copy.highlight_time = highlight_time;
    copy.highlight_color = highlight_color;
    return copy;
}

void Object::reset_after_read() {
    token = std::make_shared<const ObjectToken>();
    effective_visibility = false;
    changes = ObjectChanges{};
    working_symmetry = default_symmetry();
    inference = ObjectInferenceState{};
    highlight_time = 0.0f;
}

std::uint64_t fresh_pass_log_start() {
    // 2^32 passes apart: no log lives that long.
    static std::atomic<std::uint64_t> next{1};
    // The first call returns 1 and the second 4294967297, so a remembered serial of 0 lies outside
    // both logs. Relaxed order is enough, as only distinct values matter.
    return next.fetch_add(std::uint64_t{1} << 32, std::memory_order_relaxed);
}

}  // namespace tv::document
