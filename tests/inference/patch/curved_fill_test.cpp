// Fill requests over real, curved targets: guide outlines drawn on the
// surface bound what is proposed.

#include <gtest/gtest.h>

#include "curved_fixtures.h"
#include "document/update/camera_math.h"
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

// How many sides of proposed faces cross a guide as the camera sees them:
// their ends lie more than 2 px apart on the two sides of a guide segment
// and the segment's ends on the two sides of the face's side.
std::size_t sides_crossing_guides(const document::InferencePreview& preview, const std::vector<document::Guide>& guides,
                                  const appstate::FillRequestParameters& parameters) {
    const std::int32_t w = parameters.viewport_width, h = parameters.viewport_height;
    const document::Mat4 vp = document::view_projection(parameters.camera, w, h);
    const auto at = [&](Vec3 p) {
        const auto q = document::project_to_pixel(p, w, h, vp);
        return base::Vec2{q.x, q.y};
    };
    // Signed distance of p from the line through a and b.
    const auto side = [](base::Vec2 a, base::Vec2 b, base::Vec2 p) {
        const base::Vec2 d = b - a;
        const float length = std::hypot(d.x, d.y);
        return length > 0.0f ? (d.x * (p.y - a.y) - d.y * (p.x - a.x)) / length : 0.0f;
    };
    const auto apart = [](float u, float v) { return (u > 2.0f && v < -2.0f) || (u < -2.0f && v > 2.0f); };
    const editmesh::Topology& t = preview.topology;
    std::size_t crossing = 0;
    for (editmesh::HalfEdgeId e = 0; e < t.halfedge_count(); e += 2) {
        const base::Vec2 a = at(preview.positions[t.hcon[e].vertex]), b = at(preview.positions[t.hcon[e + 1].vertex]);
        bool crosses = false;
        for (const document::Guide& g : guides)
            for (std::size_t i = 0; i + 1 < g.points.size() && !crosses; ++i) {
                const base::Vec2 c = at(g.points[i].position), d = at(g.points[i + 1].position);
                crosses = apart(side(c, d, a), side(c, d, b)) && side(a, b, c) * side(a, b, d) < 0.0f;
            }
        crossing += crosses ? 1 : 0;
    }
    return crossing;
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
            {"a quad beside the rectangle", quad_at({Vec3{-0.4f, top, 0.15f}, Vec3{-0.1f, top, 0.15f},
                                                     Vec3{-0.1f, top, -0.15f}, Vec3{-0.4f, top, -0.15f}})},
            {"a quad against the rectangle's side", quad_at({Vec3{x0 - 0.3f, top, 0.15f}, Vec3{x0, top, 0.15f},
                                                             Vec3{x0, top, -0.15f}, Vec3{x0 - 0.3f, top, -0.15f}})},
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
                EXPECT_EQ(sides_crossing_guides(*got.preview, rectangle, parameters), 0u);
            }
    }
}

// A column of `rows` quads on the target under the screen-aligned box
// x0..x1 by y0..y1 (looking down -z from `eye`), its vertices where rays
// from the eye meet the surface; empty when a corner misses it.
editmesh::Mesh surface_column(const fixtures::OffMesh& target, Vec3 eye, float x0, float x1, float y0, float y1,
                              int rows) {
    editmesh::Mesh mesh;
    for (int r = 0; r <= rows; ++r)
        for (const float x : {x0, x1}) {
            const float y = y0 + (y1 - y0) * static_cast<float>(r) / static_cast<float>(rows);
            const auto hit = fixtures::surface_hit(target, eye, {x, y, 0.0f});
            if (!hit) return {};
            mesh.add_vertex(*hit);
        }
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rows); ++r) {
        const std::array<editmesh::VertexId, 4> quad = {2 * r, 2 * r + 1, 2 * r + 3, 2 * r + 2};
        (void)mesh.add_face(quad);
    }
    return mesh;
}

// A C of guides whose ends meet a column of quads on the cow's flank: the
// proposal fills between the C and the quads, and no proposed face reaches
// past the C.
TEST(CurvedFill, ACShapedGuideOnTheCowsFlankBoundsTheProposal) {
    const fixtures::OffMesh cow = fixtures::read_off("cow.off");
    ASSERT_FALSE(cow.positions.empty()) << "cow.off";
    const Vec3 eye{-0.1f, 0.15f, 4.0f};
    appstate::FillRequestParameters parameters = fixtures::front_parameters(1024, 1024);
    parameters.camera = fixtures::looking(eye, {-0.1f, 0.15f, 0.0f}, {0.0f, 1.0f, 0.0f});
    parameters.target = fixtures::target_of(cow);
    const editmesh::Mesh column = surface_column(cow, eye, -0.35f, -0.27f, -0.06f, 0.38f, 4);
    ASSERT_EQ(column.face_count(), 4u);
    // Screen-aligned points in the plane z = 0, cast from the eye.
    const float left = -0.26f, right = 0.08f, bottom = 0.05f, top = 0.27f;
    const auto leg = [&](float ax, float ay, float bx, float by) {
        return fixtures::surface_stroke(cow, eye, {ax, ay, 0.0f}, {bx, by, 0.0f}, 0.01f);
    };
    document::Guide c = leg(left, top, right, top);
    for (const auto& more : {leg(right, top, right, bottom), leg(right, bottom, left, bottom)})
        c.points.insert(c.points.end(), more.points.begin() + 1, more.points.end());
    ASSERT_GT(c.points.size(), 60u);
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "predict ahead" : "guides only");
        parameters.skip_learned_fields = !ahead;
        const Answer got = answer(column, parameters, {c});
        if (got.preview == nullptr || got.preview->face_count() == 0) {
            ADD_FAILURE() << "no proposal: " << got.failure;
            continue;
        }
        // Every proposed point seen from the eye lies inside the C (the
        // quads' side closing it), give or take the guide's width.
        const float m = 0.03f;
        std::size_t outside = 0;
        float farthest = -1.0f;
        for (const Vec3 p : got.preview->positions) {
            const float k = eye.z / (eye.z - p.z);  // onto the plane z = 0 along the eye's ray
            const float x = eye.x + (p.x - eye.x) * k, y = eye.y + (p.y - eye.y) * k;
            if (x < -0.35f - m || x > right + m || y < bottom - m || y > top + m) ++outside;
            farthest = std::max(farthest, x);
        }
        EXPECT_EQ(outside, 0u) << "of " << got.preview->positions.size() << " proposed points";
        EXPECT_GT(farthest, right - m) << "the proposal reaches the C's far side";
        EXPECT_EQ(sides_crossing_guides(*got.preview, {c}, parameters), 0u);
    }
}

}  // namespace curved_fill_test
}  // namespace tv::inference::patch
