// Fill requests over real, curved targets: guide outlines drawn on the
// surface bound what is proposed.

#include <gtest/gtest.h>

#include "curved_fixtures.h"
#include "document/update/fill_preview.h"
#include "inference/patch/patch_request.h"

namespace tv::inference::patch {
namespace curved_fill_test {

using base::Vec3;

struct Answer {
    std::shared_ptr<const document::InferencePreview> preview;
    std::string failure;
};

Answer answer(const editmesh::Mesh& mesh, const appstate::FillRequestParameters& parameters,
              const std::vector<document::Guide>& guides) {
    std::atomic<bool> cancel{false};
    auto request = fixtures::fill_request(mesh.clone(), parameters, guides);
    const service::InferenceOutcome outcome = answer_patch_request(request, cancel);
    if (const auto* p = std::get_if<appstate::InferencePrediction>(&outcome))
        return {std::static_pointer_cast<const document::InferencePreview>(p->payload), {}};
    if (const auto* f = std::get_if<appstate::InferenceResponse::Failure>(&outcome)) return {nullptr, f->text};
    return {nullptr, "(nothing proposed)"};
}

// A quad lying on the target at the given corners (counter-clockwise seen
// from outside).
editmesh::Mesh quad_at(std::array<Vec3, 4> corners) {
    editmesh::Mesh mesh;
    for (Vec3 p : corners) mesh.add_vertex(p);
    const std::array<editmesh::VertexId, 4> quad = {0, 1, 2, 3};
    (void)mesh.add_face(quad);
    return mesh;
}

TEST(CurvedFill, FourGuidesAroundARectangleOnFandiskBoundTheFill) {
    const fixtures::OffMesh fandisk = fixtures::read_off("fandisk.off");
    ASSERT_FALSE(fandisk.positions.empty()) << "fandisk.off";
    // Fandisk's flat top (y = 0.511 once normalised), seen from above and
    // at a slant.
    const float top = 0.5111f;
    for (const Vec3 eye : {Vec3{0.3f, 4.0f, 0.0f}, Vec3{0.3f, 2.6f, 2.6f}}) {
    SCOPED_TRACE(eye.z > 0.0f ? "seen at 45 degrees" : "seen from above");
    appstate::FillRequestParameters parameters = fixtures::front_parameters(1024, 1024);
    parameters.camera = fixtures::looking(eye, {0.3f, top, 0.0f}, {0.0f, 0.0f, -1.0f});
    parameters.target = fixtures::target_of(fandisk);
    const float x0 = 0.15f, x1 = 0.55f, z0 = -0.3f, z1 = 0.3f;
    const auto side = [&](float ax, float az, float bx, float bz) {
        return fixtures::surface_stroke(fandisk, eye, {ax, top, az}, {bx, top, bz});
    };
    const std::vector<document::Guide> rectangle = {side(x0, z0, x1, z0), side(x1, z0, x1, z1),
                                                    side(x1, z1, x0, z1), side(x0, z1, x0, z0)};
    for (const auto& g : rectangle) ASSERT_GT(g.points.size(), 10u);
    const struct Row {
        const char* name;
        editmesh::Mesh mesh;
    } rows[] = {
        {"no edit mesh", editmesh::Mesh{}},
        {"a quad beside the rectangle",
         quad_at({Vec3{-0.4f, top, 0.15f}, Vec3{-0.1f, top, 0.15f}, Vec3{-0.1f, top, -0.15f}, Vec3{-0.4f, top, -0.15f}})},
        {"a quad against the rectangle's side",
         quad_at({Vec3{x0 - 0.3f, top, 0.15f}, Vec3{x0, top, 0.15f}, Vec3{x0, top, -0.15f}, Vec3{x0 - 0.3f, top, -0.15f}})},
    };
    for (const Row& row : rows)
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(ahead ? "predict ahead" : "guides only");
        parameters.skip_learned_fields = !ahead;
        const Answer got = answer(row.mesh, parameters, rectangle);
        if (got.preview == nullptr || got.preview->face_count() == 0) {
            ADD_FAILURE() << "no proposal: " << got.failure;
            continue;
        }
        const float m = 0.05f;  // the guides' own width in the depth image
        std::size_t outside = 0;
        for (const Vec3 p : got.preview->positions)
            if (p.x < x0 - m || p.x > x1 + m || p.z < z0 - m || p.z > z1 + m) ++outside;
        EXPECT_EQ(outside, 0u) << "of " << got.preview->positions.size() << " proposed points";
    }
    }
}

}  // namespace curved_fill_test
}  // namespace tv::inference::patch
