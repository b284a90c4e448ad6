#pragma once

// Cages and random cage edits for tests that follow a preview through a
// run of edits (the block preview and the derived data refreshed after it).

#include <cstdint>
#include <random>
#include <string>

#include "editmesh/mesh.h"
#include "editmesh/symmetry.h"

namespace tv::test_support {

// Mirrored across x = 0, and also across y = 0 when `both`.
editmesh::Symmetry mirror(bool both);

// The cage after symmetry (none, x, or x and y), as the preview build makes
// it.
editmesh::Mesh base_of(const editmesh::Mesh& cage, std::uint32_t axes);

// A grid standing on the plane x = 0 (its left border welds to the mirror),
// curved, with some sharp edges, seams and UVs.
editmesh::Mesh open_cage(std::uint32_t nx = 6, std::uint32_t ny = 5);

// A torus off the plane x = 0: the mirror does not weld.
editmesh::Mesh closed_cage(std::uint32_t nu, std::uint32_t nv);

// One random edit of the cage (a face added, split, removed or poked, an
// edge collapsed, a flag toggled, a vertex moved); false when it was
// refused or left a cage that cannot be subdivided (then the caller drops
// it). `name` says which.
bool random_edit(editmesh::Mesh& m, std::mt19937& rng, std::string& name);

}  // namespace tv::test_support
