#pragma once

// The error of mesh-array validation, face repair and contour triangulation.
// Its text names the mesh, the face when one is to blame, and the reason:
//   mesh 'Body', face #12: contour edges cross
//   mesh 'Body': invalid mesh arrays or positions

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tv::target {

// Why a face's outline could not be triangulated.
struct ContourError {
    enum class Kind : std::uint8_t {
        NonFinite,
        NonPlanar,
        CrossingEdges,
        OverlappingEdges,
        AmbiguousCorner,  // carries `corner`
        EmptyInterior,
        InvalidProjection,
    };
    Kind kind = Kind::NonFinite;
    std::uint32_t corner = 0;  // contour position; AmbiguousCorner only

    friend constexpr bool operator==(const ContourError&, const ContourError&) = default;
};

// "contour edges cross", "cannot unambiguously preserve attributes at corner 3", ...
std::string contour_error_text(const ContourError& error);

struct InvalidMesh {
    friend constexpr bool operator==(InvalidMesh, InvalidMesh) = default;
};
struct ConflictingCornerAttributes {
    friend constexpr bool operator==(ConflictingCornerAttributes, ConflictingCornerAttributes) = default;
};

// A target build stopped by its caller's cancel flag.
struct BuildCancelled {
    friend constexpr bool operator==(BuildCancelled, BuildCancelled) = default;
};

using FaceRepairErrorKind = std::variant<ContourError, InvalidMesh, ConflictingCornerAttributes, BuildCancelled>;

struct FaceRepairError {
    std::string mesh_name;
    std::optional<std::uint64_t> face_index;  // in the input face order; absent for InvalidMesh
    FaceRepairErrorKind kind;

    // "mesh '<name>'[, face #<i>]: <reason>"
    std::string message() const;

    friend bool operator==(const FaceRepairError&, const FaceRepairError&) = default;
};

}  // namespace tv::target
