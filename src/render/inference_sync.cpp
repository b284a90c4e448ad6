/*
 * Turns an object's ready fill preview and guide polylines into overlay arrays and uploads them
 * when either has changed. The overlay sync compares the slot's remembered generation and guides
 * with the object's, and on a difference flattens the document data, builds the arrays and
 * replaces the GPU data. Predicted seams take a separate path with their own state, keyed by
 * generation and mesh revision.
 */
#include "render/inference_sync.h"

#include "document/update/fill_preview.h"
#include "document/inference_prediction.h"

namespace tv::render {
namespace {

std::vector<FillFace> fill_faces(const document::InferencePreview& preview) {
    std::vector<FillFace> faces;
    if (!preview.faces) return faces;
    faces.reserve(preview.faces->size());
    for (std::size_t f = 0; f < preview.faces->size(); ++f) {
        const document::SolutionFace& face = (*preview.faces)[f];
        // A face past the end of the tag list gets 0. The two tags are packed low byte first:
        // 0x0302 becomes {2, 3}.
        const std::uint16_t tags = f < preview.loop_tags.size() ? preview.loop_tags[f] : 0;
        faces.push_back({.patch = face.patch,
                         .corner_count = face.vertex_count,
                         .loop_tags = {static_cast<std::uint8_t>(tags & 0xFFu), static_cast<std::uint8_t>(tags >> 8)}});
    }
    return faces;
}

}  // namespace

InferenceOverlayArrays inference_overlay_of(const document::Object& object) {
    std::vector<std::vector<base::Vec3>> polylines;
    polylines.reserve(object.inference_guides.size());
    for (const document::Guide& guide : object.inference_guides) {
        std::vector<base::Vec3>& line = polylines.emplace_back();
        line.reserve(guide.points.size());
        for (const document::GuidePoint& point : guide.points) line.push_back(point.position);
    }
    const std::vector<GuidePolyline> guides(polylines.begin(), polylines.end());

    const document::InferencePreview* preview = document::ready_preview(object.inference.preview);
    // Without a usable preview the guides are still drawn, so this passes a null fill instead of
    // returning empty arrays.
    if (preview == nullptr || !preview->points || !preview->corners) return build_inference_overlay(nullptr, guides);
    // Existing edit-mesh vertices (point tag 0) seed the waves; predicted
    // points spread from them.
    std::vector<std::uint32_t> kinds;
    kinds.reserve(preview->points->size());
    for (const document::PreviewPoint& point : *preview->points) kinds.push_back(point.is_new() ? 1u : 0u);
    const std::vector<FillFace> faces = fill_faces(*preview);
    const FillPreviewInput fill{.positions = preview->positions,
                                .kinds = kinds,
                                .faces = faces,
                                .corners = *preview->corners};
    return build_inference_overlay(&fill, guides);
}

void sync_seam_prediction_of(SeamPredictionGpu& state, const document::Object& object, const GpuUpload& upload) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    // The seam prediction argument is evaluated on every call, even when the key is unchanged.
    sync_seam_prediction(state, {.generation = object.inference.generation, .mesh = mesh.revision()}, mesh,
                         document::seam_prediction_of(object), upload);
}

void sync_inference_overlay(InferenceOverlaySlot& slot, const document::Object& object, const GpuUpload& upload) {
    // A fresh slot has no generation, which equals no number, so the first call builds. Guides are
    // compared by content because they can change while the generation stays.
    if (slot.generation == object.inference.generation && slot.guides == object.inference_guides) return;
    slot.gpu = create_inference_overlay_gpu(inference_overlay_of(object), upload);
    // Recorded only after the build, so a build that throws is tried again on the next call.
    slot.generation = object.inference.generation;
    slot.guides = object.inference_guides;
}

}  // namespace tv::render
