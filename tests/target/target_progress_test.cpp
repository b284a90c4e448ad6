// Progress reports and cancel checks of the target build.

#include <cstdint>
#include <variant>

#include <gtest/gtest.h>

#include "support/progress_recorder.h"
#include "target/target_creation.h"

namespace tv::target {
namespace {

using test_support::ProgressRecorder;

// An n x n grid of quads with unshared corners (as STL gives them), so the
// build triangulates, welds and clusters.
MeshArrays unshared_grid(std::uint32_t n) {
    MeshArrays m;
    m.name = "Grid";
    m.vertices_unshared = true;
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const float fx = float(x), fy = float(y);
            const auto first = std::uint32_t(m.positions.size());
            m.positions.insert(m.positions.end(), {{fx, fy, 0}, {fx + 1, fy, 0}, {fx + 1, fy + 1, 0}, {fx, fy + 1, 0}});
            m.indices.insert(m.indices.end(), {first, first + 1, first + 2, first + 3});
            m.face_sizes.push_back(4);
        }
    }
    return m;
}

struct BuildCase {
    const char* name;
    std::uint64_t max_piece_triangles;
};

// One piece, and several pieces that report one by one.
constexpr BuildCase kBuilds[] = {{"one piece", kMaxPieceTriangles}, {"pieces", 200}};

TEST(TargetProgress, RisesFromZeroToOneOverABuild) {
    for (const BuildCase& build : kBuilds) {
        SCOPED_TRACE(build.name);
        ProgressRecorder recorder;
        TargetCreationOptions options{.max_piece_triangles = build.max_piece_triangles,
                                      .progress = recorder.progress()};
        const auto target = create_target(unshared_grid(40), options);
        ASSERT_TRUE(target.has_value());
        EXPECT_TRUE(recorder.rises_to_one());
        EXPECT_EQ(recorder.reports().front(), 0.0f);
        // Every phase reports, not only the end.
        EXPECT_GE(recorder.reports().size(), 6u);
    }
}

TEST(TargetProgress, ACancelMidWayStopsTheBuildWithoutATarget) {
    for (const BuildCase& build : kBuilds) {
        for (const float cancel_at : {0.0f, 0.3f, 0.6f}) {
            SCOPED_TRACE(testing::Message() << build.name << " at " << cancel_at);
            ProgressRecorder recorder(cancel_at);
            TargetCreationOptions options{.max_piece_triangles = build.max_piece_triangles,
                                          .progress = recorder.progress()};
            const auto target = create_target(unshared_grid(40), options);
            ASSERT_FALSE(target.has_value());
            EXPECT_TRUE(std::holds_alternative<BuildCancelled>(target.error().kind));
            EXPECT_EQ(target.error().message(), "mesh 'Grid': the build was cancelled");
            // It stops at the next check, which reports nothing more.
            EXPECT_EQ(recorder.reports_after_cancel(), 0u);
            EXPECT_LT(recorder.reports().back(), 1.0f);
        }
    }
}

}  // namespace
}  // namespace tv::target
