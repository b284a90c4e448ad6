/*
 * Turns a bare triangle target and a camera into a fill request, and a request into the fitted
 * view that the pipeline's stages work on. The result of the first function can be passed to the
 * second, which renders the depth image, rebuilds the edit mesh, joins them into a view and fits
 * it, without running any later stage. The two share no state.
 */
#include "inference/patch/patch_stages.h"

#include <utility>

#include "editmesh/mesh_bvh.h"
#include "inference/patch/internal/patch_pipeline.h"
#include "inference/patch/internal/patch_view.h"

namespace tv::inference::patch {

std::expected<requests::FillRequestParameters, std::string> triangle_target_request(
    std::vector<base::Vec3> corners, std::vector<std::uint32_t> triangles, const document::Camera& camera,
    std::int32_t viewport) {
    if (triangles.size() % 3 != 0) return std::unexpected("target triangles come in threes");
    // Checked while corners still holds its positions, since the build below moves them out. An
    // empty triangle list passes both checks.
    for (const std::uint32_t v : triangles)
        if (v >= corners.size()) return std::unexpected("target triangle index out of range");
    std::vector<document::TargetPieceBvh> pieces(1);
    pieces[0].bvh = editmesh::MeshBvh::build({.positions = std::make_shared<std::vector<base::Vec3>>(std::move(corners)),
                                              .indices = std::make_shared<std::vector<std::uint32_t>>(std::move(triangles))});
    requests::FillRequestParameters request;
    request.camera = camera;
    request.viewport_width = request.viewport_height = viewport;
    request.target = std::make_shared<const std::vector<document::TargetPieceBvh>>(std::move(pieces));
    return request;
}

std::optional<segmentation::SegmentationView> fitted_request_view(const requests::FillRequestParameters& request,
                                                                  const editmesh::Mesh& mesh,
                                                                  const std::vector<document::Guide>& guides,
                                                                  const PatchPipelineParams& params) {
    // Nothing sets this flag, so an empty result means a failed rendering or fitting, not a
    // cancelled one.
    const std::atomic<bool> cancel{false};
    auto image = render_depth_image(request.camera, request.viewport_width, request.viewport_height,
                                    request.target.get(), cancel);
    if (!image) return std::nullopt;
    auto view = patch_view(std::move(*image), rebuild_edit_mesh(mesh), request, guides);
    if (!fit_to_pipeline_view(view, params)) return std::nullopt;
    return view;
}

}  // namespace tv::inference::patch
