// The answer to a fill request, on the worker thread: render the depth
// image, rebuild the edit mesh, run the pipeline, turn the solution into the
// ready fill preview. Every way of not finding a patch gives the one failure
// text; a set cancel flag always gives Cancelled.

#include "inference/patch/patch_request.h"

#include <string>

#include "base/log.h"
#include "inference/fill_model_search.h"
#include "inference/fill_scoring.h"
#include "inference/patch/internal/patch_pipeline.h"
#include "inference/patch/internal/patch_prediction.h"
#include "inference/patch/internal/patch_view.h"
#include "inference/requests/fill_request_parameters.h"
#include "models/patch_template.h"

namespace tv::inference::patch {
namespace {

constexpr const char* kNoPatchText = "Patch inference failed to produce a valid mesh";

// The models, loaded on the first fill request of the program run. A model
// that does not load is reported once (by its loader) and stays missing:
// without templates no request can be solved, without the region-field
// network requests are solved without learned borders.
struct LoadedModels {
    PatchModels models;
    bool templates_loaded = false;
};

const LoadedModels& loaded_models() {
    static const LoadedModels loaded = [] {
        LoadedModels out;
        if (auto templates = models::load_template_library()) {
            out.models.templates = std::move(*templates);
            out.templates_loaded = true;
        }
        if (const auto& net = embedded_region_field_net()) out.models.region_field = &*net;
        out.models.fill_model = &embedded_search_fill_model();
        return out;
    }();
    return loaded;
}

service::InferenceOutcome no_patch(const std::atomic<bool>& cancel) {
    if (cancel.load()) return inference::requests::InferenceResponse::Cancelled{};
    base::log_info("[InferenceService] {}", kNoPatchText);
    return inference::requests::InferenceResponse::Failure{kNoPatchText};
}

}  // namespace

service::InferenceOutcome answer_patch_request(const inference::requests::InferenceRequest& request,
                                               const std::atomic<bool>& cancel) {
    base::log_info("[InferenceService] Prociessing request");
    const auto* parameters = static_cast<const inference::requests::FillRequestParameters*>(request.parameters.get());
    if (parameters == nullptr || !request.mesh) return no_patch(cancel);

    auto image = render_depth_image(parameters->camera, parameters->viewport_width, parameters->viewport_height,
                                    parameters->target.get(), cancel);
    if (!image) {
        if (image.error() == DepthRenderStop::Cancelled) return inference::requests::InferenceResponse::Cancelled{};
        return no_patch(cancel);
    }
    RebuiltMesh mesh = rebuild_edit_mesh(*request.mesh);
    if (cancel.load()) return inference::requests::InferenceResponse::Cancelled{};
    static const std::vector<document::Guide> kNoGuides;
    segmentation::SegmentationView view =
        patch_view(std::move(*image), std::move(mesh), *parameters, request.guides ? *request.guides : kNoGuides);

    const LoadedModels& loaded = loaded_models();
    if (!loaded.templates_loaded) return no_patch(cancel);
    PatchPipelineParams params = pipeline_params(*parameters);
    use_learned_fill_ranking(params.solver);
    auto solution = run_patch_inference(std::move(view), params, loaded.models, cancel);
    if (!solution) return no_patch(cancel);
    base::log_info("[InferenceService] Solution received");

    auto preview = fill_preview(*request.mesh, *solution, parameters->skip_learned_fields);
    if (!preview) return no_patch(cancel);
    // A view with no region to fill (no open loop, no guide) solves to no
    // faces: there is nothing to propose and nothing went wrong, so the
    // user hears nothing (the request is not sent again until the mesh,
    // the guides or the view change).
    if ((*preview)->face_count() == 0) {
        base::log_info("[InferenceService] Nothing to propose");
        return inference::requests::InferenceResponse::Cancelled{};
    }
    base::log_info("[InferenceService] Mesh extracted");
    return document::InferencePrediction{document::InferenceKind::Fill, std::move(*preview)};
}

}  // namespace tv::inference::patch
