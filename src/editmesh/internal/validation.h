#pragma once

// How Topology::validate runs its per-element passes. The public entry picks
// by size; tests force one path to compare both on the same mesh.

#include "base/execution.h"
#include "editmesh/topology.h"

namespace tv::editmesh::internal {

// Automatic runs serially below 16384 half-edges / 4096 faces.
ValidationResult validate(const Topology& topology, base::Execution execution);

}  // namespace tv::editmesh::internal
