#pragma once

// The check that an edit log (editmesh/edit_log.h) names what changed.

#include <cstdint>
#include <string>

#include "editmesh/mesh.h"

namespace tv::test_support {

// What the check compares: every record and array, or what edits write,
// leaving out positions (moves are not logged) and what the update pass
// derives afterwards (corner normals, UV island ids, loop tags).
enum class Compared : std::uint8_t { Everything, Edits };

// Empty when `edits` (what the edit log listed while `before` became
// `after`) names every element whose record or data differs, the ones
// `after` gained included; else the first element it left out.
std::string unlisted_change(const editmesh::Mesh& before, const editmesh::Mesh& after,
                            const editmesh::MeshEdits& edits, Compared compared = Compared::Everything);

}  // namespace tv::test_support
