// The meshes are combined before repair so that one pass merges duplicate
// vertices across them; each mesh's face range is kept to name the culprit
// of a repair error in the user's terms (its mesh and its own face number).

#include "formatio/import/mesh_build.h"

#include <fmt/format.h>

#include "base/small_vector.h"
#include "formatio/import/mesh_arrays_ops.h"
#include "target/face_repair.h"
#include "target/manifold_repair.h"
#include "target/mesh_validation.h"

namespace tv::formatio {
namespace {

using target::FaceRepairError;
using target::MeshArrays;

std::string_view topology_error_name(editmesh::TopologyError error) {
    switch (error) {
        case editmesh::TopologyError::InvalidHandle: return "TopologyInvalidHandle";
        case editmesh::TopologyError::InvalidArguments: return "TopologyInvalidArguments";
        case editmesh::TopologyError::Corruption: return "TopologyCorruption";
        case editmesh::TopologyError::ComplexVertex: return "TopologyComplexVertex";
        case editmesh::TopologyError::ComplexEdge: return "TopologyComplexEdge";
        case editmesh::TopologyError::FaceInvalidLinking: return "TopologyFaceInvalidLinking";
        case editmesh::TopologyError::FaceNonUniqueVertices: return "TopologyFaceNonUniqueVertices";
        case editmesh::TopologyError::MergeUnsupported: return "TopologyMergeUnsupported";
    }
    return "TopologyError";
}

FaceRepairError invalid_mesh(std::string name) { return {std::move(name), std::nullopt, target::InvalidMesh{}}; }

// Faces [first, end) of the combined arrays came from the mesh `name`.
struct FaceRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::string name;
};

// Validates every mesh and appends it to the first; one range per mesh.
std::expected<MeshArrays, FaceRepairError> combine(std::vector<MeshArrays>& meshes, std::vector<FaceRange>* ranges) {
    MeshArrays combined;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        MeshArrays& mesh = meshes[i];
        if (auto valid = target::validate(mesh); !valid) return std::unexpected(std::move(valid.error()));
        const std::uint64_t first = combined.face_count();
        if (ranges) ranges->push_back({first, first + mesh.face_count(), mesh.name});
        if (i == 0) {
            combined = std::move(mesh);
        } else if (auto appended = append_owned(combined, std::move(mesh)); !appended) {
            return std::unexpected(invalid_mesh(meshes[i].name));
        }
    }
    return combined;
}

FaceRepairError in_input_terms(FaceRepairError error, const std::vector<FaceRange>& ranges) {
    if (!error.face_index) return error;
    for (const FaceRange& range : ranges)
        if (*error.face_index >= range.first && *error.face_index < range.end) {
            error.mesh_name = range.name;
            *error.face_index -= range.first;
            break;
        }
    return error;
}

// Adds the faces; the k-th half-edge of each new loop takes the face's k-th
// corner UV.
base::Status<editmesh::TopologyError> add_faces(editmesh::Mesh& mesh, const MeshArrays& arrays) {
    std::size_t corner = 0;
    for (std::uint16_t size : arrays.face_sizes) {
        base::SmallVector<editmesh::VertexId, 6> corners;
        for (std::size_t k = 0; k < size; ++k) corners.push_back(arrays.indices[corner + k]);
        auto face = mesh.add_face(std::span<const editmesh::VertexId>(corners.data(), corners.size()));
        if (!face) return std::unexpected(face.error());
        if (arrays.uvs) {
            const editmesh::HalfEdgeId first = mesh.topology.fcon[*face];
            editmesh::HalfEdgeId h = first;
            for (std::size_t k = 0; k < size; ++k) {
                mesh.hdata.uvs[h] = (*arrays.uvs)[corner + k];
                h = mesh.topology.hcon[h].next;
                if (h == first) break;
            }
        }
        corner += size;
    }
    return {};
}

}  // namespace

std::string display_text(const MeshBuildError& error) {
    if (const auto* repair = std::get_if<FaceRepairError>(&error)) return repair->message();
    if (const auto* topology = std::get_if<editmesh::TopologyError>(&error))
        return fmt::format("{} ({})", topology_error_name(*topology), editmesh::message(*topology));
    return std::get<CountOverflow>(error).text;
}

std::expected<MeshArrays, FaceRepairError> merge_all(std::vector<MeshArrays> meshes, std::string name) {
    auto merged = combine(meshes, nullptr);
    if (merged) merged->name = std::move(name);
    return merged;
}

std::expected<editmesh::Mesh, MeshBuildError> mesh_from_mesh_arrays(std::vector<MeshArrays> meshes) {
    std::vector<FaceRange> ranges;
    auto combined = combine(meshes, &ranges);
    if (!combined) return std::unexpected(std::move(combined.error()));
    MeshArrays& arrays = *combined;
    target::prepare_faces(arrays);
    if (auto repaired = target::repair_faces(arrays); !repaired)
        return std::unexpected(in_input_terms(std::move(repaired.error()), ranges));
    target::build_topology(arrays);
    if (auto counts = target::check_counts(arrays); !counts) return std::unexpected(CountOverflow{counts.error()});

    editmesh::Mesh mesh;
    for (const base::Vec3& p : arrays.positions) mesh.add_vertex(p);
    if (auto added = add_faces(mesh, arrays); !added) return std::unexpected(added.error());
    mark_seams_from_uv_discontinuities(mesh);
    return mesh;
}

}  // namespace tv::formatio
