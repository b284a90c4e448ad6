#pragma once

// The view a fill request is solved in: the depth image of the target seen
// through the request's camera at a quarter of the viewport's size, and a
// compact copy of the edit mesh, put together into the segmentation's view.

#include <atomic>
#include <cstdint>
#include <expected>
#include <vector>

#include "base/vec.h"
#include "editmesh/mesh.h"
#include "inference/patch/patch_stages.h"
#include "inference/requests/fill_request_parameters.h"
#include "inference/segmentation/segmentation.h"
#include "solver/topology.h"

namespace tv::inference::patch {

using TargetPieces = std::vector<document::TargetPieceBvh>;

// Row-major, row 0 at the top. Per pixel: the distance from the ray's origin
// to the nearest hit facing the camera, +infinity where the ray hits
// nothing, -infinity where the nearest hit faces away.
struct DepthImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<float> depth;
};

enum class DepthRenderStop : std::uint8_t { TooSmall, Cancelled };

// One ray per pixel of the quarter-size image, through the same pixel rays
// the viewport uses. The cancel flag is read at the start of every row and
// after the last one. TooSmall when a side is below one pixel (nothing is
// cast). `target` may be null: no hits.
std::expected<DepthImage, DepthRenderStop> render_depth_image(const document::Camera& camera,
                                                              std::int32_t viewport_width, std::int32_t viewport_height,
                                                              const TargetPieces* target,
                                                              const std::atomic<bool>& cancel);

// The depth one ray gives (see DepthImage).
float cast_depth(const TargetPieces* target, base::Vec3 origin, base::Vec3 direction);

// The snapshot's vertices in index order, then its faces in index order,
// each as the heads of its half-edge loop; faces of fewer than three
// vertices and faces the topology refuses are left out.
struct RebuiltMesh {
    solver::Topology topology;
    std::vector<base::Vec3> positions;
};
RebuiltMesh rebuild_edit_mesh(const editmesh::Mesh& snapshot);

solver::Camera solver_camera(const document::Camera& camera);

// The segmentation's view of a request: the image, the rebuilt mesh, the
// camera, the symmetry (mirror tolerance twice the snap threshold), the
// guides.
segmentation::SegmentationView patch_view(DepthImage image, RebuiltMesh mesh,
                                          const inference::requests::FillRequestParameters& parameters,
                                          const std::vector<document::Guide>& guides);

}  // namespace tv::inference::patch
