#pragma once

// The contour rings of the Poly Contour tool: the closed ring around a
// limb-like part of the target under a screen position, resampling rings to
// a vertex count, and the band of quads joining two rings.
//
// The ring is found without any user input beyond the point: the middle of
// the limb under the pointer is where the view ray enters and leaves the
// target; the limb's axis is the direction around which the target's
// distance from that middle varies least (read from a small cube map of
// distances); the ring is cast around that axis and laid back onto the
// surface. Every query reads the object's target hierarchies only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "document/model.h"
#include "editmesh/preview_patch.h"

namespace tv::tools {

// Points of a ring as contour_ring_at finds it.
inline constexpr std::size_t kContourRingPoints = 64;

struct LimbAxis {
    base::Vec3 centre;
    base::Vec3 axis;  // unit
};

// One refinement of the limb's middle and axis from `centre`: none when the
// object has no target hierarchy.
std::optional<LimbAxis> find_limb_axis(const document::Object& object, base::Vec3 centre);

// The closed ring of 64 points around the limb under pixel (x, y) of a
// width x height view through `camera`; none when the view ray does not
// pass through the target or any ray around the axis misses it.
std::optional<std::vector<base::Vec3>> contour_ring_at(const document::Object& object, const document::Camera& camera,
                                                       std::uint32_t width, std::uint32_t height, float x, float y);

// n points evenly spaced by arc length along the closed ring, the first at
// its first point. A copy for n or the ring's size below 2, equal sizes or
// a ring of no length; empty for an empty ring.
std::vector<base::Vec3> resample_closed_ring(std::span<const base::Vec3> points, std::size_t n);

// Twice the ring's signed area as a vector about its centroid: it points to
// the side from which the ring runs counter-clockwise. Zero below 3 points.
base::Vec3 ring_area_vector(std::span<const base::Vec3> points);

// The band of quads from ring `a` to ring `b` (both of n points): `b` is
// reversed when it runs the other way round than `a` seen along the band,
// and rotated so that its points lie nearest a's; the quads all face the
// same way whichever sense `b` had. The patch holds a's points, then b's
// (as aligned), as new vertices. Empty for rings of different or fewer than
// 3 points.
editmesh::PreviewPatch contour_band(std::span<const base::Vec3> a, std::vector<base::Vec3> b);

// The band a click makes around the limb at `ring` (n points): one row of
// n quads about as long as they are wide, its two rings half a quad either
// side of `ring` along the limb, laid onto the target. Empty below 3
// points, for a ring of no area or an object without a target hierarchy.
editmesh::PreviewPatch contour_click_band(const document::Object& object, std::span<const base::Vec3> ring);

}  // namespace tv::tools
