// Vertex openness: near 1 on a convex surface, less where the surface
// faces another part of itself.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inference/seam/seam_openness.h"
#include "seam_fixtures.h"

namespace tv::inference::seam {
namespace {

float openness_at(const editmesh::Mesh& mesh, const std::vector<float>& open, base::Vec3 where) {
    for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v) {
        const base::Vec3 d = mesh.vdata.positions[v] - where;
        if (base::dot(d, d) < 1e-8f) return open[v];
    }
    ADD_FAILURE() << "no vertex at " << where.x << ", " << where.y << ", " << where.z;
    return -1.0f;
}

// A sheet folded up by 90 degrees has its fold on the inside of the corner
// (its faces' normals look at each other): there half of each hemisphere
// meets the other half of the sheet, while its far edge sees only a little
// of the wall. Folded down, every vertex looks outward. A sphere is open
// everywhere.
TEST(SeamOpenness, HiddenWhereTheSurfaceFacesItself) {
    const editmesh::Mesh up = fixtures::folded_sheet(8, 90.0);
    const std::vector<float> up_open = vertex_openness(up.topology, up.vdata.positions);
    const float fold = openness_at(up, up_open, {0.5f, 0.5f, 0.0f});
    const float edge = openness_at(up, up_open, {0.0f, 0.5f, 0.0f});
    EXPECT_LT(fold, 0.75f);
    EXPECT_GT(fold, 0.25f);
    EXPECT_GT(edge, fold + 0.1f);
    EXPECT_LT(edge, 1.0f);

    struct Case {
        std::string name;
        editmesh::Mesh mesh;
    };
    Case open_cases[] = {{"sheet folded down", fixtures::folded_sheet(8, -90.0)}, {"sphere", fixtures::sphere(8)}};
    for (const Case& c : open_cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> open = vertex_openness(c.mesh.topology, c.mesh.vdata.positions);
        ASSERT_EQ(open.size(), c.mesh.vertex_count());
        EXPECT_GE(*std::min_element(open.begin(), open.end()), 0.99f);
    }
}

}  // namespace
}  // namespace tv::inference::seam
