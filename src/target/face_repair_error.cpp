/*
 * Builds the one-line text of a repair error from left to right: mesh name, face number if there
 * is one, then a reason chosen by the alternative the variant holds, with contour errors worded by
 * their own function.
 */
#include "target/face_repair_error.h"

#include <fmt/format.h>

namespace tv::target {

std::string contour_error_text(const ContourError& error) {
    switch (error.kind) {
        case ContourError::Kind::NonFinite: return "contour has non-finite positions";
        case ContourError::Kind::NonPlanar: return "repeated-vertex contour is not planar";
        case ContourError::Kind::CrossingEdges: return "contour edges cross";
        case ContourError::Kind::OverlappingEdges: return "contour edge passes through another corner";
        case ContourError::Kind::AmbiguousCorner:
            return fmt::format("cannot unambiguously preserve attributes at corner {}", error.corner);
        case ContourError::Kind::EmptyInterior: return "non-collinear contour has no filled interior";
        case ContourError::Kind::InvalidProjection: return "contour cannot be projected consistently";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "unknown contour error";
}

std::string FaceRepairError::message() const {
    std::string text = fmt::format("mesh '{}'", mesh_name);
    // Tests presence, not value, so index 0 still prints as ", face #0".
    if (face_index) text += fmt::format(", face #{}", *face_index);
    text += ": ";
    if (const auto* contour = std::get_if<ContourError>(&kind)) {
        text += contour_error_text(*contour);
    } else if (std::holds_alternative<InvalidMesh>(kind)) {
        text += "invalid mesh arrays or positions";
    } else if (std::holds_alternative<BuildCancelled>(kind)) {
        text += "the build was cancelled";
    } else {
        // Only ConflictingCornerAttributes is left here; an alternative added to the variant would
        // also get this text unless tested above.
        text += "redundant corners have conflicting attributes";
    }
    return text;
}

}  // namespace tv::target
