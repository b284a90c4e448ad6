// The Poly Contour ring under the pointer on a limb of 1M target triangles
// (a tube of 1000 x 500 quads): two rays through the limb, ten axis
// refinements of 384 cube-map rays each, the 64 ring rays and three
// closest-point passes. It runs for every hover frame over free target and
// every drag event. Goal: under 2 ms.

#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "document/update/update_pass.h"
#include "support/target_shapes.h"
#include "tools/poly_contour_ring.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace {

constexpr std::uint32_t kSegments = 1000;
constexpr std::uint32_t kRows = 500;

// An open tube of radius 0.5 around the y axis from y = -2 to 2.
target::Target limb_target() {
    const auto at = [](std::uint32_t row, std::uint32_t segment) {
        const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment) / kSegments;
        const float y = -2.0f + 4.0f * static_cast<float>(row) / kRows;
        return target::Vec3{0.5f * std::cos(angle), y, 0.5f * std::sin(angle)};
    };
    std::vector<target::Vec3> corners;
    corners.reserve(std::size_t{kSegments} * kRows * 6);
    for (std::uint32_t r = 0; r < kRows; ++r) {
        for (std::uint32_t s = 0; s < kSegments; ++s) {
            const auto a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
            corners.insert(corners.end(), {a, b, c, a, c, d});
        }
    }
    return test_support::mesh_target({test_support::triangle_piece(corners)});
}

void BM_ContourRingUnderPointer(benchmark::State& state) {
    document::Object object;
    object.target = limb_target();
    document::build_target_bvhs(object);
    const document::Camera camera = harness::camera_looking_at_origin({0.0f, 0.0f, 8.0f});
    bool found = true;
    for (auto _ : state) {
        const auto ring = contour_ring_at(object, camera, 1920, 1080, 960.0f, 500.0f);
        found = found && ring.has_value();
        benchmark::DoNotOptimize(ring);
    }
    if (!found) state.SkipWithError("the pointer found no ring");
}
BENCHMARK(BM_ContourRingUnderPointer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv::tools
