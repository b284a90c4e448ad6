#pragma once

// A 64-bit digest of what a mesh's UV layout depends on: the connectivity
// arrays and the seam marks. Background work (unwraps, packs, bakes) records
// it when it starts and compares it before writing results back, so a result
// never lands on a mesh whose faces or islands changed in the meantime.
// Positions, selection and UVs are not part of it.

#include <cstdint>

#include "editmesh/mesh.h"

namespace tv::editmesh {

// Equal meshes give equal digests; any change to a half-edge record, a face
// or vertex handle, the element counts or an edge's seam bit changes it
// (up to hash collisions). Cost: one pass over the connectivity arrays.
std::uint64_t topology_fingerprint(const Mesh& mesh);

}  // namespace tv::editmesh
