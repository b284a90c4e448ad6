/*
 * Turns error values into short debug texts and compares two solver errors. A kind's numeric value
 * picks its name from a table, and debug_text wraps that name in its category, so a patch error
 * reads "Patch(EmptySearch)". Comparison also lets the kind decide which payload counts.
 */
#include "solver/errors.h"

#include <array>

#include <fmt/format.h>

namespace tv::solver {

// The enum value is the table index, with no range check. The strings must stay in declaration
// order, and a new enumerator needs its string at the same position.
std::string_view name(TopologyError error) {
    static constexpr std::array<std::string_view, 8> names = {
        "InvalidHandle",
        "InvalidArguments",
        "TopologyCorruption",
        "TopologyComplexVertex",
        "TopologyComplexEdge",
        "TopologyFaceInvalidLinking",
        "TopologyFaceNonUniqueVertices",
        "TopologyMergeUnsupported",
    };
    return names[static_cast<std::size_t>(error)];
}

std::string_view name(PatchError error) {
    static constexpr std::array<std::string_view, 5> names = {
        "InvalidBoundary", "EmptySearch", "EmptyMapping", "EmptyEvaluation", "InvalidatedBestSolution",
    };
    return names[static_cast<std::size_t>(error)];
}

namespace {

std::string planar_map_text(const PlanarMapError& error) {
    // Indexed by PlanarMapErrorKind, so the order follows that enum too.
    static constexpr std::array<std::string_view, 12> names = {
        "InvalidSize",
        "ImageTooLarge",
        "InvalidGeometry",
        "InvalidHandle",
        "InvalidArguments",
        "TopologyIncomplete",
        "TopologyCorruption",
        "CapacityOverflow",
        "RegionUnrepresentable",
        "UnsupportedFormat",
        "Io",
        "Image",
    };
    std::string_view n = names[static_cast<std::size_t>(error.kind)];
    switch (error.kind) {
        // The size prints as a nested pair, for example "InvalidSize((640, 480))".
        case PlanarMapErrorKind::InvalidSize: return fmt::format("{}(({}, {}))", n, error.width, error.height);
        case PlanarMapErrorKind::InvalidGeometry: return fmt::format("{}(\"{}\")", n, error.text);
        case PlanarMapErrorKind::Io:
        case PlanarMapErrorKind::Image: return fmt::format("{}({})", n, error.text);
        default: return std::string(n);
    }
}

}  // namespace

// Payloads that do not belong to the kind are ignored: two Cancelled errors are equal whatever
// their mesh or patch fields hold. For PlanarMap all four fields are compared, even those its
// inner kind does not use.
bool operator==(const PatchSolverError& a, const PatchSolverError& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case PatchSolverErrorKind::Mesh: return a.mesh == b.mesh;
        case PatchSolverErrorKind::Patch: return a.patch == b.patch;
        case PatchSolverErrorKind::PlanarMap:
            return a.planar_map.kind == b.planar_map.kind && a.planar_map.text == b.planar_map.text &&
                   a.planar_map.width == b.planar_map.width && a.planar_map.height == b.planar_map.height;
        default: return true;
    }
}

std::string debug_text(const PatchSolverError& error) {
    switch (error.kind) {
        case PatchSolverErrorKind::Mesh: return fmt::format("Mesh({})", name(error.mesh));
        case PatchSolverErrorKind::PlanarMap: return fmt::format("PlanarMap({})", planar_map_text(error.planar_map));
        case PatchSolverErrorKind::Cancelled: return "Cancelled";
        case PatchSolverErrorKind::InvalidInput: return "InvalidInput";
        case PatchSolverErrorKind::ComputationFailed: return "ComputationFailed";
        case PatchSolverErrorKind::Patch: return fmt::format("Patch({})", name(error.patch));
    }
    // Reached only if kind holds a value outside the enumerators, since each of them returns
    // above.
    return "ComputationFailed";
}

}  // namespace tv::solver
