#include "update_test_support.h"

#include <utility>

#include "editmesh/symmetry.h"

namespace tv::document::test_support {

Object object_with(editmesh::Mesh mesh) {
    Object o;
    o.editmesh.source_mesh = std::move(mesh);
    o.editmesh.symmetry = Symmetry{};
    o.working_symmetry = Symmetry{};
    o.snap_settings.rt_symmetry = false;
    o.snap_settings.rt_target = false;
    return o;
}

}  // namespace tv::document::test_support
