#pragma once

// The solver's error values and their debug texts ("Patch(EmptySearch)",
// "Mesh(TopologyFaceNonUniqueVertices)", "Cancelled").

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tv::solver {

// Why an edit of a half-edge mesh was refused.
enum class TopologyError : std::uint8_t {
    InvalidHandle,
    InvalidArguments,
    TopologyCorruption,
    TopologyComplexVertex,
    TopologyComplexEdge,
    TopologyFaceInvalidLinking,
    TopologyFaceNonUniqueVertices,
    TopologyMergeUnsupported,
};

std::string_view name(TopologyError error);

enum class PatchError : std::uint8_t {
    InvalidBoundary,
    EmptySearch,
    EmptyMapping,
    EmptyEvaluation,
    InvalidatedBestSolution,
};

std::string_view name(PatchError error);

enum class PlanarMapErrorKind : std::uint8_t {
    InvalidSize,
    ImageTooLarge,
    InvalidGeometry,
    InvalidHandle,
    InvalidArguments,
    TopologyIncomplete,
    TopologyCorruption,
    CapacityOverflow,
    RegionUnrepresentable,
    UnsupportedFormat,
    Io,
    Image,
};

// A raster or region-map failure. `width`/`height` belong to InvalidSize,
// `text` to InvalidGeometry, Io and Image.
struct PlanarMapError {
    PlanarMapErrorKind kind = PlanarMapErrorKind::InvalidHandle;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string text;
};

enum class PatchSolverErrorKind : std::uint8_t {
    Mesh,
    PlanarMap,
    Cancelled,
    InvalidInput,
    ComputationFailed,
    Patch,
};

// The one error of the patch pipeline's stages.
struct PatchSolverError {
    PatchSolverErrorKind kind = PatchSolverErrorKind::ComputationFailed;
    TopologyError mesh = TopologyError::InvalidHandle;  // kind Mesh
    PatchError patch = PatchError::InvalidBoundary;     // kind Patch
    PlanarMapError planar_map;                          // kind PlanarMap

    static PatchSolverError cancelled() { return {.kind = PatchSolverErrorKind::Cancelled}; }
    static PatchSolverError invalid_input() { return {.kind = PatchSolverErrorKind::InvalidInput}; }
    static PatchSolverError computation_failed() { return {.kind = PatchSolverErrorKind::ComputationFailed}; }
    static PatchSolverError from_mesh(TopologyError e) { return {.kind = PatchSolverErrorKind::Mesh, .mesh = e}; }
    static PatchSolverError from_patch(PatchError e) { return {.kind = PatchSolverErrorKind::Patch, .patch = e}; }
    static PatchSolverError from_planar_map(PlanarMapErrorKind kind, std::string text = {}) {
        PatchSolverError e{.kind = PatchSolverErrorKind::PlanarMap};
        e.planar_map.kind = kind;
        e.planar_map.text = std::move(text);
        return e;
    }

    friend bool operator==(const PatchSolverError& a, const PatchSolverError& b);
};

// "Cancelled", "Patch(EmptySearch)", "PlanarMap(InvalidGeometry(\"...\"))".
std::string debug_text(const PatchSolverError& error);

}  // namespace tv::solver
