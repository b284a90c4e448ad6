#pragma once

// The pieces of a preview in blocks as the update pass leaves them, for
// the render tests: the base mirrored across x = 0 and the log of the
// preview's build.

#include <gtest/gtest.h>

#include "document/object.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/symmetry.h"

namespace tv::render::test {

inline editmesh::Mesh mirrored_across_x(const editmesh::Mesh& cage) {
    editmesh::Mesh base = cage.clone();
    editmesh::Symmetry symmetry;
    symmetry.axis_enabled = {true, false, false};
    symmetry.snap_threshold = 0.01f;
    EXPECT_TRUE(base.apply_symmetry(symmetry, true));
    return base;
}

// The log holding the build of `preview` alone.
inline document::PreviewRewriteLog log_of_build(const editmesh::BlockPreview& preview) {
    document::PreviewRewriteLog log;
    log.in_blocks = true;
    log.append(preview.rewritten());
    return log;
}

}  // namespace tv::render::test
