#include "target/internal/occlusion.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/target_shapes.h"
#include "target/target_bvh.h"

namespace tv::target {
namespace {

// A large square in the plane z = 0 seen from z = 10 looking down -z.
struct WallView {
    Target wall = test_support::mesh_target({test_support::square_piece(0, 100)});
    OcclusionTestParams params;

    WallView() {
        rebuild_missing_bvhs(wall);
        params.eye = {0, 0, 10};
        params.view_direction = {0, 0, -1};
    }
};

TEST(IsPointOccluded, AgainstAWallAtZEqualsZero) {
    WallView view;
    Target& wall = view.wall;
    OcclusionTestParams& params = view.params;
    struct Row {
        const char* name;
        Vec3 point;
        float ray_bias;
        float depth_bias;
        bool with_target;
        bool occluded;
    };
    const std::vector<Row> rows = {
        {"no target, in front", {0, 0, -5}, 0, 0, false, false},
        {"no target, behind the eye", {0, 0, 20}, 0, 0, false, false},
        {"at the eye", {0, 0, 10}, 0, 0, true, false},
        {"beside the eye (c = 0)", {5, 0, 10}, 0, 0, true, true},
        {"behind the eye", {0, 0, 11}, 0, 0, true, true},
        {"on the surface", {0, 0, 0}, 0, 0, true, false},
        {"in front of the surface", {1, 2, 1}, 0, 0, true, false},
        {"behind the surface", {0, 0, -1}, 0, 0, true, true},
        // h = 10, d = 11: hidden unless the tolerance reaches 1.
        {"behind, tolerance exactly the gap", {0, 0, -1}, 1.0f, 0, true, false},
        {"behind, tolerance a little short", {0, 0, -1}, 0.99f, 0, true, true},
        {"behind, depth bias covers the gap", {0, 0, -1}, 0, 1.0f, true, false},
        {"no hit: beyond the wall's edge", {1000, 0, -1}, 0, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        params.ray_bias = row.ray_bias;
        params.depth_bias = row.depth_bias;
        EXPECT_EQ(is_point_occluded(params, row.with_target ? &wall.data : nullptr, row.point), row.occluded);
    }
}

TEST(IsPointOccluded, ToleranceGrowsAsTheRayLeansAway) {
    // Points at depth 11 (1 behind the wall), with a depth bias of 1: along
    // the view axis the gap along the ray is 1, and the tolerance is 1; on a
    // leaning ray the gap grows with 1/c and so does the tolerance.
    WallView view;
    Target& wall = view.wall;
    OcclusionTestParams& params = view.params;
    params.depth_bias = 1.01f;
    for (const float x : {0.0f, 5.0f, 11.0f, 30.0f}) {
        EXPECT_FALSE(is_point_occluded(params, &wall.data, {x, 0, -1})) << x;
    }
    params.depth_bias = 0.9f;
    for (const float x : {0.0f, 5.0f, 11.0f, 30.0f}) {
        EXPECT_TRUE(is_point_occluded(params, &wall.data, {x, 0, -1})) << x;
    }
}

}  // namespace
}  // namespace tv::target
