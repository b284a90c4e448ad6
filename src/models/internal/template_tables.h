#pragma once

// The tables of a template that come from its build mesh (face edges and
// vertices, vertex neighbours, edge rings, the corner total). Apart from
// the builder so that tests can hand it a damaged topology.

#include <expected>

#include "editmesh/topology.h"
#include "models/patch_template.h"

namespace tv::models::internal {

// Appends to `tpl`'s face_edges, face_vertices, vertex_neighbours and
// edge_rings and adds to its corner_total. BrokenTopology when a face loop,
// a rotation or a ring does not close within its bound.
std::expected<void, TemplateRejection> fill_mesh_tables(PatchTemplate& tpl, const editmesh::Topology& mesh);

}  // namespace tv::models::internal
