// Fill requests beside a small grid of quads on the elephant's body with no
// guides: what is proposed grows from the grid's open sides. The learned
// borders continue the grid's sides past its corners and cut out a region
// diagonally off a corner, which meets the grid at that corner only.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "curved_fixtures.h"
#include "document/update/fill_preview.h"
#include "inference/patch/patch_request.h"
#include "render/inference_overlay.h"

namespace tv::inference::patch {
namespace curved_grid_fill_test {

using base::Vec3;

// A grid of cols x rows quads on the target under the screen-aligned box
// x0..x1 by y0..y1 in the plane z = 0 (looking down -z from `eye`); empty
// when a corner misses the target.
editmesh::Mesh surface_grid(const fixtures::OffMesh& target, Vec3 eye, float x0, float x1, float y0, float y1,
                            std::uint32_t cols, std::uint32_t rows) {
    editmesh::Mesh mesh;
    for (std::uint32_t r = 0; r <= rows; ++r)
        for (std::uint32_t c = 0; c <= cols; ++c) {
            const float x = x0 + (x1 - x0) * static_cast<float>(c) / static_cast<float>(cols);
            const float y = y0 + (y1 - y0) * static_cast<float>(r) / static_cast<float>(rows);
            const auto hit = fixtures::surface_hit(target, eye, {x, y, 0.0f});
            if (!hit) return {};
            mesh.add_vertex(*hit);
        }
    const auto id = [cols](std::uint32_t c, std::uint32_t r) { return r * (cols + 1) + c; };
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) {
            const std::array<editmesh::VertexId, 4> quad = {id(c, r), id(c + 1, r), id(c + 1, r + 1), id(c, r + 1)};
            (void)mesh.add_face(quad);
        }
    return mesh;
}

std::shared_ptr<const document::InferencePreview> proposal(const editmesh::Mesh& mesh,
                                                           const inference::requests::FillRequestParameters& p) {
    std::atomic<bool> cancel{false};
    const service::InferenceOutcome outcome = answer_patch_request(fixtures::fill_request(mesh.clone(), p), cancel);
    if (const auto* got = std::get_if<document::InferencePrediction>(&outcome))
        return std::static_pointer_cast<const document::InferencePreview>(got->payload);
    return nullptr;
}

struct PatchSummary {
    std::size_t faces = 0;
    std::size_t grid_sides = 0;  // face sides that are sides of the grid
    std::size_t existing = 0;    // corners at grid vertices
};

// Per patch: its faces and how many of their sides run along the grid.
std::map<std::uint16_t, PatchSummary> patches_of(const document::InferencePreview& preview,
                                                 const editmesh::Mesh& grid) {
    std::set<std::pair<editmesh::VertexId, editmesh::VertexId>> grid_sides;
    for (editmesh::HalfEdgeId e = 0; e < grid.topology.halfedge_count(); ++e) {
        const editmesh::VertexId a = grid.topology.hcon[e].vertex, b = grid.topology.hcon[e ^ 1u].vertex;
        grid_sides.insert({std::min(a, b), std::max(a, b)});
    }
    std::map<std::uint16_t, PatchSummary> out;
    const auto& points = *preview.points;
    const auto& corners = *preview.corners;
    std::size_t first = 0;
    for (const document::SolutionFace& face : *preview.faces) {
        PatchSummary& s = out[face.patch];
        ++s.faces;
        for (std::size_t j = 0; j < face.vertex_count; ++j) {
            const auto& p = points[corners[first + j]];
            const auto& q = points[corners[first + (j + 1) % face.vertex_count]];
            if (!p.is_new()) ++s.existing;
            if (p.is_new() || q.is_new()) continue;
            if (grid_sides.contains({std::min(p.vertex, q.vertex), std::max(p.vertex, q.vertex)})) ++s.grid_sides;
        }
        first += face.vertex_count;
    }
    return out;
}

TEST(CurvedGridFill, ProposalsBesideAGridOnTheElephantGrowFromItsSides) {
    const fixtures::OffMesh elephant = fixtures::read_off("elephant.off");
    ASSERT_FALSE(elephant.positions.empty()) << "elephant.off";
    const Vec3 eye{0.0f, -0.2f, 4.0f};
    inference::requests::FillRequestParameters parameters = fixtures::front_parameters(1024, 1024);
    parameters.camera = fixtures::looking(eye, {0.0f, -0.2f, 0.0f}, {0.0f, 1.0f, 0.0f});
    parameters.target = fixtures::target_of(elephant);
    const editmesh::Mesh grid = surface_grid(elephant, eye, -0.1f, 0.1f, -0.3f, -0.15f, 3, 2);
    ASSERT_EQ(grid.face_count(), 6u);
    // Without learned fields and guides nothing bounds a region: only
    // "predict ahead" proposes.
    parameters.skip_learned_fields = false;
    const auto got = proposal(grid, parameters);
    ASSERT_NE(got, nullptr) << "a proposal beside the grid";
    ASSERT_GT(got->face_count(), 0u);
    for (const auto& [patch, s] : patches_of(*got, grid)) {
        SCOPED_TRACE(testing::Message() << "patch " << patch << " of " << s.faces << " faces");
        EXPECT_GT(s.grid_sides, 0u) << "the patch grows from a side of the grid, not from its corner only ("
                                    << s.existing << " corners at grid vertices)";
    }
}

}  // namespace curved_grid_fill_test
}  // namespace tv::inference::patch
