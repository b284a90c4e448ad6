// Taking and comparing the inputs of an object's learned prediction.

#include "document/update/inference_inputs.h"

#include <cstring>

namespace tv::document {

namespace {

// Two absent arrays are the same, and one present without the other is a change. Present arrays
// are compared through shares_with, not element by element.
template <class T>
bool same_optional_array(const std::optional<target::SharedArray<T>>& a,
                         const std::optional<target::SharedArray<T>>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || a->shares_with(*b);
}

bool same_piece(const target::TargetGeometry& live, const target::TargetGeometry& taken) {
    return live.positions.shares_with(taken.positions) && live.indices.shares_with(taken.indices) &&
           live.clusters.shares_with(taken.clusters) && live.triangle_component.shares_with(taken.triangle_component) &&
           same_optional_array(live.uvs, taken.uvs) && same_optional_array(live.colors, taken.colors) &&
           live.triangle_hidden == taken.triangle_hidden;
}

bool same_target(const std::optional<target::Target>& live, const std::optional<target::Target>& taken) {
    if (live.has_value() != taken.has_value()) return false;
    if (!live) return true;
    // Once both hold the same kind of target, a null piece list on the live side means the other
    // has none either, so the taken list can be read without its own check.
    if (live->data.index() != taken->data.index()) return false;
    const target::TargetMeshPieces* live_pieces = live->pieces();
    const target::TargetMeshPieces* taken_pieces = taken->pieces();
    if (!live_pieces) return true;  // a Gaussian splat target holds nothing
    if (live_pieces->size() != taken_pieces->size()) return false;
    // Pieces are matched by index, so the same pieces in a different order count as a change.
    for (std::size_t i = 0; i < live_pieces->size(); ++i) {
        if (!same_piece((*live_pieces)[i], (*taken_pieces)[i])) return false;
    }
    return true;
}

// Compares bits, not values: 0.0 and -0.0 differ, while a NaN equals an identical NaN. The empty
// case is kept from memcmp because an empty vector's data may be null.
bool same_positions(const std::vector<Vec3>& live, const std::vector<Vec3>& taken) {
    return live.size() == taken.size() &&
           (live.empty() || std::memcmp(live.data(), taken.data(), live.size() * sizeof(Vec3)) == 0);
}

}  // namespace

// Each field taken here has its counterpart in same_inference_inputs; an input added to one must
// be added to the other, or its changes go unnoticed.
InferenceInputs inference_inputs(const Object& object) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    return InferenceInputs{.token = object.token,
                           .mesh_revision = mesh.revision(),
                           .positions = mesh.vdata.positions,
                           .guides = object.inference_guides,
                           .symmetry = object.editmesh.symmetry,
                           .target = object.target};
}

// Positions are compared besides the revision because moving vertices alone leaves the revision as
// it was. The short-circuit order puts the token and revision first, so a topology change is found
// before the positions are read.
bool same_inference_inputs(const Object& object, const InferenceInputs& inputs) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    return object.token == inputs.token && mesh.revision() == inputs.mesh_revision &&
           same_positions(mesh.vdata.positions, inputs.positions) && object.inference_guides == inputs.guides &&
           object.editmesh.symmetry == inputs.symmetry && same_target(object.target, inputs.target);
}

}  // namespace tv::document
