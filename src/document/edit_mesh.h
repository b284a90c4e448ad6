#pragma once

// The stored edit mesh of an object: the half-edge mesh the user edits, the
// free build points, the mirror frame and the per-object retopology
// settings. The field-name arrays list each record's stored fields in file
// order (the order of array-form files and of map keys); some names are
// misspelt on purpose because files carry them that way.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/vec.h"
#include "document/enums.h"
#include "document/property.h"
#include "editmesh/mesh.h"
#include "editmesh/symmetry.h"

namespace tv::document {

using Vec2 = base::Vec2;
using Vec3 = base::Vec3;
// The mirror frame and options of an edit mesh (editmesh/symmetry.h).
using Symmetry = editmesh::Symmetry;

// The symmetry of a new edit mesh: identity axes with the translation
// (0.01, 0, 0); no axis enabled; UV policies SymmetryX, SymmetryY, Overlap;
// snap threshold 0.01. The inverse is given literally, not computed, so
// that it is bit-stable.
constexpr Symmetry default_symmetry() {
    Symmetry s;
    s.local_space = {
        {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.01f, 0.0f, 0.0f, 1.0f}}};
    s.local_space_inv = {
        {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {-0.01f, 0.0f, 0.0f, 1.0f}}};
    s.axis_enabled = {false, false, false};
    s.uv_policy = {SymmetryUVPolicy::SymmetryX, SymmetryUVPolicy::SymmetryY, SymmetryUVPolicy::Overlap};
    s.snap_threshold = 0.01f;
    return s;
}

inline constexpr std::array<std::string_view, 5> kSymmetryFieldNames = {"local_space", "local_space_inv",
                                                                        "axis_enabled", "uv_policy", "snap_threshold"};

// The most subdivision levels the preview is built with; the level field
// offers 1 to 3. Each level multiplies the faces by about four, so a larger
// count from a file would exhaust memory.
inline constexpr std::uint32_t kMaxSubdivisionLevels = 3;

// Per-object retopology and preview settings. Each field carries a property
// id (document/property.h); a default record draws 7 ids in field order.
struct EditmeshSettings {
    Property<RtEditmeshOcclusionMode> rt_occlusion_mode{RtEditmeshOcclusionMode::Automatic};
    Property<float> rt_depth_threshold{0.01f};  // stored as a one-element array
    Property<bool> rt_subdiv_enabled{false};
    Property<std::uint32_t> rt_subdiv_count{1u};  // stored as a one-element array
    Property<RtEditmeshSubdivScheme> rt_subdiv_scheme{RtEditmeshSubdivScheme::CatmullClark};
    Property<bool> rt_subdiv_target_snap{false};
    Property<bool> uv_rectangular_grids{true};

    friend bool operator==(const EditmeshSettings&, const EditmeshSettings&) = default;
};

inline constexpr std::array<std::string_view, 7> kEditmeshSettingsFieldNames = {
    "rt_occlusion_mode", "rt_depth_threshold",    "rt_subdiv_enabled",   "rt_subdiv_count",
    "rt_subdiv_scheme",  "rt_subdiv_target_snap", "uv_rectangular_grids"};

struct EditMesh {
    editmesh::Mesh source_mesh;      // the edited half-edge mesh
    std::vector<Vec3> build_points;  // free points placed by the build tools; not mesh vertices
    Symmetry symmetry = default_symmetry();
    EditmeshSettings settings;

    // An empty mesh, no build points, the default symmetry and settings (7
    // fresh property ids).
    EditMesh() = default;
    EditMesh(EditMesh&&) noexcept = default;
    EditMesh& operator=(EditMesh&&) noexcept = default;
    // Meshes are large: copies are made on purpose, with clone().
    EditMesh(const EditMesh&) = delete;
    EditMesh& operator=(const EditMesh&) = delete;
    ~EditMesh() = default;

    // A deep copy; the settings draw fresh property ids.
    EditMesh clone() const;

    friend bool operator==(const EditMesh&, const EditMesh&) = default;
};

inline constexpr std::array<std::string_view, 4> kEditMeshFieldNames = {"source_mesh", "build_points", "symmetry",
                                                                        "settings"};

// The stored records of editmesh::Mesh and its parts, in file order.
inline constexpr std::array<std::string_view, 5> kMeshFieldNames = {"topology", "vdata", "edata", "fdata", "hdata"};
inline constexpr std::array<std::string_view, 3> kTopologyFieldNames = {"vcon", "fcon", "hcon"};
inline constexpr std::array<std::string_view, 3> kVertexDataContainerFieldNames = {"positions", "cage_offsets",
                                                                                   "flags"};
inline constexpr std::array<std::string_view, 1> kEdgeDataContainerFieldNames = {"flags"};
inline constexpr std::array<std::string_view, 4> kFaceDataContainerFieldNames = {"loop_tags", "uv_islands", "islands",
                                                                                 "flags"};
inline constexpr std::array<std::string_view, 3> kHalfedgeDataContainerFieldNames = {"uvs", "normal", "flags"};

}  // namespace tv::document
