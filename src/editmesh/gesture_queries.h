#pragma once

// What a stroke crossed: the faces under the samples of a stroke, as the
// stroke gestures of the retopology tools read it. The other gesture queries
// are members of Topology and Mesh (boundary half-edges and neighbours,
// shared faces, the ring mark).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/small_vector.h"
#include "base/vec.h"
#include "editmesh/topology.h"

namespace tv::editmesh {

// The face of one object's edit mesh under a screen point (pixels), or
// nothing when the point is off the mesh. The viewport binds its pick (pick
// buffer, or a ray cast against the object's triangle hierarchy) and the
// object into it.
using FaceUnderPointer = std::function<std::optional<FaceId>(float x, float y)>;

struct StrokeFaceCrossings {
    SmallVector<FaceId, 2> faces;  // the first two distinct faces hit, in order of first hit
    std::uint32_t changes = 0;     // moves onto a face, to another face, or off the mesh
};

// Walks the stroke's samples (screen points, in stroke order) and counts how
// often the face under the pointer changes: moving onto a face or onto
// another face counts one, as does leaving the mesh; staying on a face or
// off the mesh counts nothing. A stroke that starts on face A, moves onto B
// and leaves the mesh gives (A, B) and three changes. Precondition:
// `face_under` is set (asserted). One pick per sample.
StrokeFaceCrossings stroke_face_crossings(const FaceUnderPointer& face_under, std::span<const Vec2> samples);

}  // namespace tv::editmesh
