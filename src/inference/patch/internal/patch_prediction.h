#pragma once

// A solved fill request as the application shows it: the solution's points
// (edit-mesh vertices of the snapshot, or new positions) and faces become
// the fill preview the viewport draws and the Pencil accepts patch by patch.

#include <expected>
#include <memory>

#include "document/update/fill_preview.h"
#include "editmesh/mesh.h"
#include "solver/solution_topology.h"

namespace tv::inference::patch {

// The preview of `solution` over the snapshot it was solved on: its
// topology (faces reversed into the edit mesh's orientation), the quad-ring
// tags of the snapshot carried into the new quads, triangles for drawing and
// picking. Fails when a point names no snapshot vertex or a face cannot be
// added; `learned_fields_skipped` is kept as the producer flag.
std::expected<std::shared_ptr<const document::InferencePreview>, document::PreviewBuildError> fill_preview(
    const editmesh::Mesh& snapshot, const solver::SolutionTopology& solution, bool learned_fields_skipped);

}  // namespace tv::inference::patch
