// The depth image of a fill request and the compact edit mesh (see the
// header). Rays are the viewport's own pixel rays, so the depth image lines
// up with what the user sees.

#include "inference/patch/internal/patch_view.h"

#include <cmath>
#include <limits>

#include "base/normalize.h"
#include "base/small_vector.h"
#include "document/update/camera_math.h"

namespace tv::inference::patch {
namespace {

// Prepares the inputs of a patch fill: a quarter-size depth image cast against the target pieces,
// an edit mesh rebuilt from a snapshot, and the segmentation view that joins both with the
// request's settings. render_depth_image calls cast_depth for each pixel, and patch_view takes the
// finished image and mesh by value and moves their buffers into the view. A stored depth has three
// meanings that readers must tell apart: a distance for a front-facing hit, minus infinity for a
// back-facing one and plus infinity for a miss.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The hit triangle's unit normal (Q - P) x (R - P), from the arrays the
// hierarchy was built over.
base::Vec3 triangle_normal(const editmesh::MeshBvh& bvh, std::uint32_t triangle) {
    const std::span<const base::Vec3> positions = bvh.positions();
    const std::span<const std::uint32_t> indices = bvh.indices();
    const std::size_t at = std::size_t{triangle} * 3;
    // A triangle number past the index array yields a zero normal. Its dot product with a finite
    // direction is 0, which cast_depth counts as facing away.
    if (at + 2 >= indices.size()) return {};
    const auto corner = [&](std::size_t k) {
        const std::uint32_t v = indices[at + k];
        return v < positions.size() ? positions[v] : base::Vec3{};
    };
    return base::normalize_or_zero(base::cross(corner(1) - corner(0), corner(2) - corner(0)));
}

}  // namespace

std::int32_t quarter_size(std::int32_t viewport_side) {
    // The cast truncates, so a side of 1023 gives 255, and a side of 3 gives 0, which
    // render_depth_image rejects as TooSmall.
    return static_cast<std::int32_t>(static_cast<float>(viewport_side) * 0.25f);
}

float cast_depth(const TargetPieces* target, base::Vec3 origin, base::Vec3 direction) {
    if (target == nullptr) return kInfinity;
    float best_t = kInfinity;
    float depth = kInfinity;
    for (const document::TargetPieceBvh& piece : *target) {
        const auto hit = piece.bvh.traverse_ray(origin, direction, kInfinity);
        // Written as a negated less-than so that a NaN t is dropped too. On a tie the earlier
        // piece stays: hits at 5, 3 and 3 keep the second piece's result.
        if (!hit || !(hit->t < best_t)) continue;
        best_t = hit->t;
        // The nearest hit alone decides the depth, even when it faces away: a front face at 4
        // behind a back face at 2 ends as minus infinity. The stored value is the distance from
        // the origin to the hit point, so it does not depend on the length of the direction.
        const float facing = base::dot(triangle_normal(piece.bvh, hit->triangle), direction);
        // A NaN product counts as facing away.
        depth = facing < 0.0f ? base::vector_length(hit->point - origin) : -kInfinity;
    }
    return depth;
}

std::expected<DepthImage, DepthRenderStop> render_depth_image(const document::Camera& camera,
                                                              std::int32_t viewport_width, std::int32_t viewport_height,
                                                              const TargetPieces* target,
                                                              const std::atomic<bool>& cancel) {
    const std::int32_t width = quarter_size(viewport_width), height = quarter_size(viewport_height);
    if (width < 1 || height < 1) return std::unexpected(DepthRenderStop::TooSmall);
    DepthImage image{width, height,
                     std::vector<float>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    for (std::int32_t j = 0; j < height; ++j) {
        // Polled once per row, so a cancel waits for at most one row of casts.
        if (cancel.load()) return std::unexpected(DepthRenderStop::Cancelled);
        for (std::int32_t i = 0; i < width; ++i) {
            // The size and the indices both belong to the reduced image and must stay in the same
            // units, or the rays would no longer spread over the whole view.
            const document::Ray ray =
                document::pixel_ray(camera, width, height, static_cast<float>(i), static_cast<float>(j));
            image.depth[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)] =
                cast_depth(target, ray.origin, ray.direction);
        }
    }
    // Catches a cancel that arrives during the last row, after the loop's final poll.
    if (cancel.load()) return std::unexpected(DepthRenderStop::Cancelled);
    return image;
}

RebuiltMesh rebuild_edit_mesh(const editmesh::Mesh& snapshot) {
    RebuiltMesh rebuilt;
    const editmesh::Topology& source = snapshot.topology;
    // Each source vertex is added, in index order, because the face loop below copies corner
    // numbers without a remap table. Skipping one would shift the later corners onto wrong
    // vertices.
    for (std::uint32_t v = 0; v < source.vertex_count(); ++v) {
        rebuilt.topology.add_vertex();
        rebuilt.positions.push_back(v < snapshot.vdata.positions.size() ? snapshot.vdata.positions[v] : base::Vec3{});
    }
    base::SmallVector<std::uint32_t, 8> corners;
    for (std::uint32_t f = 0; f < source.face_count(); ++f) {
        corners.clear();
        const editmesh::HalfEdgeId start = source.fcon[f];
        editmesh::HalfEdgeId h = start;
        // Bounded by the half-edge count: a damaged loop that never closes ends.
        for (std::uint32_t steps = 0; steps < source.halfedge_count() && source.is_halfedge(h); ++steps) {
            corners.push_back(source.hcon[h].vertex);
            h = source.hcon[h].next;
            // Tested after the advance, so the starting corner is collected once: a triangle gives
            // three corners, not four.
            if (h == start) break;
        }
        // Dropped faces leave no gap, so face numbers can differ from the snapshot's even though
        // vertex numbers carry over.
        if (corners.size() < 3) continue;
        (void)rebuilt.topology.add_face(corners.span());
    }
    return rebuilt;
}

solver::Camera solver_camera(const document::Camera& camera) {
    return {.projection_kind = camera.projection.kind == document::ProjectionKind::Orthographic ? 1u : 0u,
            .projection = camera.projection.value,
            .position = camera.position,
            .forward = camera.forward,
            .up = camera.up,
            .near_plane = camera.near,
            .far_plane = camera.far};
}

segmentation::SegmentationView patch_view(DepthImage image, RebuiltMesh mesh,
                                          const inference::requests::FillRequestParameters& parameters,
                                          const std::vector<document::Guide>& guides) {
    segmentation::SegmentationView view;
    view.width = image.width;
    view.height = image.height;
    view.depth = std::move(image.depth);
    view.camera = solver_camera(parameters.camera);
    view.mesh = std::move(mesh.topology);
    view.mesh_positions = std::move(mesh.positions);
    view.depth_tolerance = parameters.depth_tolerance;
    // A guide without points still gets an empty stroke, so stroke k belongs to guide k.
    for (const document::Guide& guide : guides) {
        std::vector<base::Vec3>& stroke = view.guides.emplace_back();
        for (const document::GuidePoint& point : guide.points) stroke.push_back(point.position);
    }
    view.local_space = parameters.symmetry_frame;
    view.mirror_axes = parameters.mirror_axes;
    // Twice the snap threshold: a threshold of 0.01 gives a mirror tolerance of 0.02.
    view.mirror_tolerance = 2.0f * parameters.snap_threshold;
    return view;
}

}  // namespace tv::inference::patch
