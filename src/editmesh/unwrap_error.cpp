/*
 * Turns packing and unwrapping errors into diagnostic text by using each enumerator's number as an
 * index into a name table, the packer text nesting inside the unwrap text.
 */
#include "editmesh/unwrap_error.h"

#include <array>

#include <fmt/format.h>

namespace tv::editmesh {

std::string_view message(PackerError error) {
    // Entries must keep the declaration order of PackerError: DegenerateIsland has value 4 and
    // finds the fifth name.
    static constexpr std::array<std::string_view, 11> kNames = {
        "EmptyInput",        "InvalidDimensions",        "InvalidPackingRectangle",
        "MalformedTopology", "DegenerateIsland",         "AllocationSizeOverflow",
        "Cancelled",         "UnsupportedBackendOption", "GpuFailure",
        "InternalFailure",   "SearchExhausted",
    };
    const auto index = static_cast<std::size_t>(error);
    // A number outside the enum gives the type's name instead of reading past the table. Either
    // view refers to a string literal, so it outlives the call.
    return index < kNames.size() ? kNames[index] : std::string_view("PackerError");
}

std::string message(const PackerInputError& error) {
    // Doubled braces are fmt's escape for literal ones.
    return fmt::format("PackerInputError {{ island_index: {}, error: {} }}", error.island_index, message(error.error));
}

std::string message(const UnwrapError& error) {
    // Indexed by UnwrapErrorKind, so a kind inserted there needs its name at the same position
    // here.
    static constexpr std::array<std::string_view, 16> kNames = {
        "Cancelled",
        "InvalidFaceIndex",
        "BrokenInputFace",
        "BrokenInputTopology",
        "UnwrapNoBoundaries",
        "IslandInvalidFaceMask",
        "IslandInvalidUVVertexGeneration",
        "IslandBrokenUVVertexMap",
        "SolverConstaintsFailure",
        "SolverMatrixBuildFailure",
        "SolverFactorizationFailure",
        "SolverQrBuildFailure",
        "PackerEmptyInput",
        "PackerGpuError",
        "PackerInternalError",
        "PackerInput",
    };
    const auto index = static_cast<std::size_t>(error.kind);
    const std::string_view name = index < kNames.size() ? kNames[index] : std::string_view("UnwrapError");
    // Other kinds leave packer_input at its default, which would mislead if printed.
    if (error.kind == UnwrapErrorKind::PackerInput) return fmt::format("{}({})", name, message(error.packer_input));
    return std::string(name);
}

}  // namespace tv::editmesh
