/*
 * Checks that validate_geometry and validate_target accept well-formed targets and turn down
 * malformed ones with an error text that points at the fault. Failing geometry cases start from a
 * fresh good_geometry() and break it through edit() or a direct write. A table drives most of
 * them; separate tests cover a poisoned regions lock, the piece number put before a geometry error
 * and the limit on the piece count.
 */
#include "target/validate.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::target {
namespace {

// A strip of three triangles over five vertices, in two clusters (2 + 1),
// with uvs, colors, regions and one hidden triangle: every field in use.
TargetGeometry good_geometry() {
    TargetGeometry g;
    g.positions = SharedArray<Vec3>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}});
    g.indices = SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3, 1, 4, 2});
    // uvs go by triangle corner, 3 * 3 = 9, while colors go by vertex, 5.
    g.uvs = SharedArray<Vec2>(std::vector<Vec2>(9));
    g.colors = SharedArray<Rgb8>(std::vector<Rgb8>(5));
    // Each cluster gives its triangle count, visible count and first triangle, then its bounds.
    // The first holds triangles 0 and 1 with one visible, the second triangle 2 alone.
    g.clusters = SharedArray<TargetCluster>({{2, 1, 0, {0, 0, 0}, {1, 1, 0}}, {1, 1, 2, {1, 0, 0}, {2, 1, 0}}});
    g.triangle_hidden = BitVec(3);
    g.triangle_hidden.set(1, true);
    // The count is kept beside the bits and must match them.
    g.triangle_hidden_count = 1;
    g.triangle_component = SharedArray<std::uint8_t>({0, 0, 0});
    g.replace_regions_block({{1}, {1}, {2}});
    return g;
}

// Gives the array's vector for change in place, so a corruption can alter its length as well as
// its elements.
template <class T>
std::vector<T>& edit(SharedArray<T>& array) {
    return array.make_mutable();
}

struct Corruption {
    const char* name;
    std::function<void(TargetGeometry&)> apply;
    const char* expected;  // a part of the failure text
};

TEST(ValidateGeometry, GoodGeometryAndEmptyGeometryPass) {
    EXPECT_TRUE(validate_geometry(good_geometry()).has_value());
    // No triangles: no clusters, 0 hidden bits in 0 words, no components.
    EXPECT_TRUE(validate_geometry(TargetGeometry{}).has_value());
    // Absent uvs and colors are fine; so is an empty regions list.
    TargetGeometry g = good_geometry();
    g.uvs.reset();
    g.colors.reset();
    g.replace_regions_block({});
    EXPECT_TRUE(validate_geometry(g).has_value());
}

TEST(ValidateGeometry, EachCorruptionIsFoundAndNamed) {
    // With five vertices, index 5 is the first bad one, and 33 hidden bits need more than the one
    // word that 3 bits take. A triangle_count of 2^64 - 1 added to first_triangle 2 would wrap to
    // 1 in 64 bits and seem to end in range, so that row must fail on the count itself.
    const Corruption corruptions[] = {
        {"index count not a multiple of 3", [](TargetGeometry& g) { edit(g.indices).push_back(0); },
         "not a multiple of 3"},
        {"index past the vertices", [](TargetGeometry& g) { edit(g.indices)[7] = 5; }, "indices[7] is 5"},
        {"index all ones", [](TargetGeometry& g) { edit(g.indices)[0] = 0xFFFFFFFFu; }, "indices[0]"},
        {"one uv short", [](TargetGeometry& g) { edit(*g.uvs).pop_back(); }, "TargetGeometry.uvs"},
        {"uvs per vertex instead of per corner", [](TargetGeometry& g) { edit(*g.uvs).resize(5); },
         "TargetGeometry.uvs"},
        {"one color too many", [](TargetGeometry& g) { edit(*g.colors).push_back({}); }, "TargetGeometry.colors"},
        {"regions neither empty nor per triangle", [](TargetGeometry& g) { g.replace_regions_block({{1}}); },
         "TargetGeometry.regions"},
        {"hidden words short of size", [](TargetGeometry& g) { g.triangle_hidden.size = 33; }, "words for 33 bits"},
        {"hidden words beyond size", [](TargetGeometry& g) { g.triangle_hidden.bits.push_back(0); },
         "triangle_hidden has 2 words"},
        {"hidden size not the triangle count",
         [](TargetGeometry& g) {
             // Bit 1, the one set, still lies within size 2, so the hidden count stays right and
             // only the size disagrees with the three triangles.
             g.triangle_hidden.size = 2;
             g.triangle_hidden_count = 1;
         },
         "triangle_hidden.size is 2"},
        {"hidden count off", [](TargetGeometry& g) { g.triangle_hidden_count = 2; }, "triangle_hidden_count is 2"},
        {"component one short", [](TargetGeometry& g) { edit(g.triangle_component).pop_back(); }, "triangle_component"},
        {"cluster does not start at 0", [](TargetGeometry& g) { edit(g.clusters)[0].first_triangle = 1; },
         "clusters[0].first_triangle"},
        {"gap between clusters", [](TargetGeometry& g) { edit(g.clusters)[1].first_triangle = 3; },
         "clusters[1].first_triangle"},
        {"empty cluster", [](TargetGeometry& g) { edit(g.clusters)[1].triangle_count = 0; },
         "clusters[1].triangle_count"},
        {"cluster past the last triangle", [](TargetGeometry& g) { edit(g.clusters)[1].triangle_count = 2; },
         "ends past the last triangle"},
        {"cluster count wraps", [](TargetGeometry& g) { edit(g.clusters)[1].triangle_count = 0xFFFFFFFFFFFFFFFFull; },
         "clusters[1].triangle_count"},
        {"more visible than triangles", [](TargetGeometry& g) { edit(g.clusters)[0].visible_count = 3; },
         "visible_count"},
        {"clusters leave triangles out", [](TargetGeometry& g) { edit(g.clusters).pop_back(); },
         "clusters cover 2 triangles, expected 3"},
        {"oversized cluster",
         [](TargetGeometry& g) {
             // This cluster claims 8193 triangles. It also runs past the three that exist, yet the
             // size is the fault that must be reported.
             g.clusters = SharedArray<TargetCluster>({{kMaxClusterTriangles + 1, 0, 0, {}, {}}});
         },
         "not within 1 to 8192"},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        TargetGeometry g = good_geometry();
        c.apply(g);
        const auto result = validate_geometry(g);
        // error() may be read only on a failure, so a row that wrongly passes ends the test and
        // the rows after it do not run.
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().find(c.expected), std::string::npos) << result.error();
    }
}

TEST(ValidateGeometry, PoisonedRegionsAreAFailureNotAStop) {
    TargetGeometry g = good_geometry();
    // Puts the lock in the state a writer leaves when it throws while holding it.
    g.regions_lock().poison();
    const auto result = validate_geometry(g);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("poisoned"), std::string::npos);
}

TEST(ValidateTarget, NamesThePieceAndAcceptsGaussSplat) {
    EXPECT_TRUE(validate_target(Target{GaussSplat{}}).has_value());
    TargetGeometry bad = good_geometry();
    edit(bad.indices)[0] = 99;
    // The good piece comes first, so the prefix shows that pieces are numbered from 0.
    const Target target{TargetMeshPieces{good_geometry(), bad}};
    const auto result = validate_target(target);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().rfind("piece 1: ", 0), 0u) << result.error();
}

TEST(ValidateTarget, RefusesMorePiecesThanARayHitCanName) {
    // Default pieces are valid, so the count alone decides: 65536 pass and 65537 fail.
    Target target{TargetMeshPieces(kMaxTargetPieces)};
    EXPECT_TRUE(validate_target(target).has_value());
    target.pieces()->emplace_back();
    const auto result = validate_target(target);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Target has 65537 pieces, more than 65536");
}

}  // namespace
}  // namespace tv::target
