#pragma once

// How Topology::validate runs its per-element passes. The public entry picks
// by size; tests force one path to compare both on the same mesh.

#include "editmesh/topology.h"

namespace tv::editmesh::internal {

enum class Execution {
    Automatic,  // serial below 16384 half-edges / 4096 faces, parallel from there
    Serial,
    Parallel,
};

ValidationResult validate(const Topology& topology, Execution execution);

}  // namespace tv::editmesh::internal
