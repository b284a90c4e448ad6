#pragma once

// The cage's UV layout (island ids and UV vertices) brought up to date after
// an edit by redoing only what the edit reached. CagePasses keeps a compact
// copy of the connectivity and seams the last pass saw; the next pass
// compares the mesh with it, block by block on the pool, and renumbers only
// the faces and vertices whose inputs changed. The result is what the whole
// passes write (Mesh::compute_uv_island_ids cut to 16 bits in fdata.uv_islands,
// fdata.islands resized, Mesh::build_uv_vertices in vdata.uv_vertices), bit
// for bit; where the copy cannot vouch for that (the first pass, removals and
// other shrinking edits, large changes, damaged loops or rotations, UV
// vertices that this pass did not write) the whole passes run.

#include <cstdint>
#include <memory>

#include "editmesh/mesh.h"

namespace tv::editmesh {

class CagePasses {
public:
    CagePasses();
    CagePasses(CagePasses&&) noexcept;
    CagePasses& operator=(CagePasses&&) noexcept;
    ~CagePasses();

    // Rewrites mesh.fdata.uv_islands (resized to the face count),
    // mesh.fdata.islands (resized to the island count, new entries 0) and
    // mesh.vdata.uv_vertices. Does not note a change of the mesh.
    void update_uv_layout(Mesh& mesh);

    // Whether the last update_uv_layout redid only the edit's neighbourhood.
    bool last_update_was_local() const { return last_local_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool last_local_ = false;
};

}  // namespace tv::editmesh
