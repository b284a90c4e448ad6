#pragma once

// The error vocabulary of UV unwrapping and island packing. It lives with the
// edit mesh because building the islands (UvIslands::build) is the first step
// of every unwrap and pack, and the UV subsystem reports the same values.
// Each value's diagnostic text is its name.

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::editmesh {

enum class PackerError : std::uint8_t {
    EmptyInput,
    InvalidDimensions,
    InvalidPackingRectangle,
    MalformedTopology,
    DegenerateIsland,
    AllocationSizeOverflow,
    Cancelled,
    UnsupportedBackendOption,
    GpuFailure,
    InternalFailure,
    SearchExhausted,
};

std::string_view message(PackerError error);

// An island of a pack request that cannot be prepared.
struct PackerInputError {
    std::uint64_t island_index = 0;
    PackerError error = PackerError::EmptyInput;

    friend bool operator==(const PackerInputError&, const PackerInputError&) = default;
};

// "PackerInputError { island_index: 3, error: DegenerateIsland }".
std::string message(const PackerInputError& error);

enum class UnwrapErrorKind : std::uint8_t {
    Cancelled,
    InvalidFaceIndex,
    BrokenInputFace,
    BrokenInputTopology,
    UnwrapNoBoundaries,
    IslandInvalidFaceMask,
    IslandInvalidUVVertexGeneration,
    IslandBrokenUVVertexMap,
    SolverConstaintsFailure,
    SolverMatrixBuildFailure,
    SolverFactorizationFailure,
    SolverQrBuildFailure,
    PackerEmptyInput,
    PackerGpuError,
    PackerInternalError,
    PackerInput,  // carries `packer_input`
};

struct UnwrapError {
    UnwrapErrorKind kind = UnwrapErrorKind::Cancelled;
    PackerInputError packer_input;  // kind PackerInput only

    // Implicit: most values carry no data.
    UnwrapError(UnwrapErrorKind k) : kind(k) {}  // NOLINT(google-explicit-constructor)
    static UnwrapError packer(PackerInputError input) {
        UnwrapError error(UnwrapErrorKind::PackerInput);
        error.packer_input = input;
        return error;
    }

    friend bool operator==(const UnwrapError&, const UnwrapError&) = default;
};

// The variant's name; for PackerInput the name followed by the
// PackerInputError text in parentheses.
std::string message(const UnwrapError& error);

}  // namespace tv::editmesh
