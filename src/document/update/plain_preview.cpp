/*
 * Hands out an independent copy of an object's preview in plain order, whether or not it is kept
 * in blocks.
 */
#include "document/update/update_pass.h"

#include "document/update/internal/preview_build_state.h"

namespace tv::document {

editmesh::Mesh plain_preview_mesh(const Object& o) {
    if (o.preview_build != nullptr && o.preview_build->blocks) return o.preview_build->blocks->plain_order(o.preview_mesh);
    return o.preview_mesh.clone();
}

}  // namespace tv::document
