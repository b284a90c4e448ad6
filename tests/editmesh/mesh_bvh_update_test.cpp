// Updating a hierarchy after triangles were written again or appended
// (MeshBvh::update): every query answers
// what a build over the edited triangles answers, through edits that stay
// near their leaves, edits that land far away, appended triangles, moves of
// their vertices, repeats and undo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/sort_unique.h"
#include "editmesh/bvh_soup.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {
namespace mesh_bvh_update_test {

using bvh_testing::kInf;
using bvh_testing::Soup;

constexpr std::size_t kNoLimit = 1u << 30;

Soup copy_of(const Soup& soup) {
    Soup copy;
    *copy.positions = *soup.positions;
    *copy.indices = *soup.indices;
    return copy;
}

// The corners of triangle t as the soup holds them now.
std::array<Vec3, 3> corners_of(const Soup& soup, std::uint32_t t) {
    return {soup.corner(t, 0), soup.corner(t, 1), soup.corner(t, 2)};
}

// Rays down onto the grid and points around it: the updated hierarchy finds
// the hits and nearest points of a build over the soup as it is now, and
// names the triangles that lie there.
void expect_answers_of_a_build(const MeshBvh& updated, const Soup& soup, std::uint32_t seed) {
    const Soup fresh_soup = copy_of(soup);
    const MeshBvh fresh = bvh_testing::bvh_of(fresh_soup, std::nullopt, updated.has_coarse_leaves());
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coord(-4.0f, 40.0f);
    const Vec3 origin{14.0f, 17.0f, 9.0f};
    std::vector<Vec3> directions;
    for (int i = 0; i < 400; ++i) {
        const Vec3 from{coord(random), coord(random), 6.0f};
        const Vec3 direction = Vec3{coord(random), coord(random), -1.0f} - from;
        const auto hit = updated.traverse_ray(from, direction, kInf);
        const auto expected = fresh.traverse_ray(from, direction, kInf);
        ASSERT_EQ(hit.has_value(), expected.has_value()) << "ray " << i;
        ASSERT_EQ(updated.any_hit(from, direction, kInf).has_value(), expected.has_value()) << "ray " << i;
        if (expected) {
            EXPECT_NEAR(hit->t, expected->t, 1e-5f * std::max(1.0f, expected->t)) << "ray " << i;
            EXPECT_EQ(updated.hit_corners(*hit), corners_of(soup, hit->triangle)) << "ray " << i;
        }
        directions.push_back(Vec3{coord(random), coord(random), coord(random) * 0.1f} - origin);

        const Vec3 p{coord(random), coord(random), coord(random) * 0.2f};
        const auto near = updated.closest_point(p);
        const auto near_expected = fresh.closest_point(p);
        ASSERT_TRUE(near && near_expected);
        const float best = dot(p - near_expected->point, p - near_expected->point);
        EXPECT_NEAR(dot(p - near->point, p - near->point), best, 1e-5f * std::max(1.0f, best)) << "point " << i;
        const auto [a, b, c] = corners_of(soup, near->triangle);
        const Vec3 on = closest_point_on_triangle(p, a, b, c);
        EXPECT_NEAR(dot(p - on, p - on), best, 1e-4f * std::max(1.0f, best)) << "point " << i;
    }
    const std::vector<float> limits(directions.size(), 1.0f);
    std::vector<float> hits(directions.size(), std::nanf("")), expected_hits = hits;
    updated.any_hits(origin, directions, limits, hits);
    fresh.any_hits(origin, directions, limits, expected_hits);
    for (std::size_t i = 0; i < hits.size(); ++i)
        EXPECT_EQ(std::isnan(hits[i]), std::isnan(expected_hits[i])) << "batch ray " << i;
}

// A bent grid of 2n² triangles.
Soup bent_grid(std::uint32_t n) { return bvh_testing::grid_soup(n, n, 0.5f); }

struct Edit {
    std::string name;
    // Edits the soup; returns the triangles written again or appended.
    std::vector<std::uint32_t> (*apply)(Soup&, std::mt19937&);
};

std::uint32_t any_vertex(const Soup& s, std::mt19937& random) {
    return std::uniform_int_distribution<std::uint32_t>(0, std::uint32_t(s.positions->size() - 1))(random);
}

std::uint32_t any_triangle(const Soup& s, std::mt19937& random) {
    return std::uniform_int_distribution<std::uint32_t>(0, s.triangle_count() - 1)(random);
}

const std::vector<Edit>& edits() {
    static const std::vector<Edit> list = {
        {"corners turned, the same box",
         [](Soup& s, std::mt19937& random) {
             std::vector<std::uint32_t> out;
             for (int i = 0; i < 40; ++i) {
                 const std::uint32_t t = any_triangle(s, random);
                 std::rotate(s.indices->begin() + 3 * t, s.indices->begin() + 3 * t + 1, s.indices->begin() + 3 * t + 3);
                 out.push_back(t);
             }
             return out;
         }},
        {"triangles written across the grid",
         [](Soup& s, std::mt19937& random) {
             std::vector<std::uint32_t> out;
             for (int i = 0; i < 30; ++i) {
                 const std::uint32_t t = any_triangle(s, random);
                 for (int k = 0; k < 3; ++k) (*s.indices)[3 * t + k] = any_vertex(s, random);
                 out.push_back(t);
             }
             return out;
         }},
        {"triangles appended, some over new far vertices",
         [](Soup& s, std::mt19937& random) {
             std::vector<std::uint32_t> out;
             for (int i = 0; i < 25; ++i) {
                 out.push_back(s.triangle_count());
                 if (i % 3 == 0) {
                     const auto v = static_cast<std::uint32_t>(s.positions->size());
                     const float x = 36.0f + float(i);
                     s.positions->insert(s.positions->end(), {{x, -2.0f, 0.0f}, {x + 2.0f, -2.0f, 0.5f}, {x, 1.0f, 1.0f}});
                     s.indices->insert(s.indices->end(), {v, v + 1, v + 2});
                 } else {
                     s.indices->insert(s.indices->end(), {any_vertex(s, random), any_vertex(s, random), any_vertex(s, random)});
                 }
             }
             return out;
         }},
    };
    return list;
}

// Vertices of the triangles from `first` on moved: the moved triangles,
// those that name them.
std::vector<std::uint32_t> move_vertices_of(Soup& s, std::uint32_t first, std::mt19937& random) {
    std::uniform_real_distribution<float> offset(-2.0f, 2.0f);
    std::vector<std::uint32_t> moved;
    for (std::uint32_t t = first; t < s.triangle_count(); t += 2) moved.push_back((*s.indices)[3 * t]);
    base::sort_unique(moved);
    for (const std::uint32_t v : moved) (*s.positions)[v] = (*s.positions)[v] + Vec3{offset(random), offset(random), offset(random)};
    std::vector<std::uint32_t> out;
    for (std::uint32_t t = 0; t < s.triangle_count(); ++t)
        for (int k = 0; k < 3; ++k)
            if (std::binary_search(moved.begin(), moved.end(), (*s.indices)[3 * t + k])) out.push_back(t);
    return out;
}

TEST(MeshBvhUpdate, AnswersAsABuildThroughRepeatedEditsMovesAndUndo) {
    for (const bool coarse : {true, false}) {
        for (std::size_t e = 0; e < edits().size(); ++e) {
            SCOPED_TRACE(edits()[e].name + (coarse ? ", coarse leaves" : ", SAH"));
            Soup soup = bent_grid(32);
            const std::uint32_t built = soup.triangle_count();
            MeshBvh bvh = bvh_testing::bvh_of(soup, std::nullopt, coarse);
            std::mt19937 random(5 + std::uint32_t(e));
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                const std::vector<std::uint32_t> before = *soup.indices;
                // Each round also edits what the earlier rounds edited.
                std::vector<std::uint32_t> changed = edits()[e].apply(soup, random);
                const std::vector<std::uint32_t> again = edits()[(e + 1) % edits().size()].apply(soup, random);
                changed.insert(changed.end(), again.begin(), again.end());
                ASSERT_TRUE(bvh.update(changed, kNoLimit));
                expect_answers_of_a_build(bvh, soup, 10 * round + 1);
                // A drag of the edited triangles' corners refits both trees.
                ASSERT_TRUE(bvh.refit(move_vertices_of(soup, built / 2, random)));
                expect_answers_of_a_build(bvh, soup, 10 * round + 2);
                if (round == 1 && soup.triangle_count() == built) {
                    // Undo: the triangles as they were before the round.
                    *soup.indices = before;
                    ASSERT_TRUE(bvh.update(changed, kNoLimit));
                    expect_answers_of_a_build(bvh, soup, 10 * round + 3);
                }
            }
        }
    }
}

TEST(MeshBvhUpdate, FarTrianglesLeaveTheTreeAndNearOnesStay) {
    Soup soup = bent_grid(32);
    MeshBvh bvh = bvh_testing::bvh_of(soup, std::nullopt, true);
    const BvhNode root = bvh.nodes()[0];
    std::mt19937 random(3);
    ASSERT_TRUE(bvh.update(edits()[0].apply(soup, random), kNoLimit));
    EXPECT_EQ(bvh.side_triangle_count(), 0u);
    // A triangle stretched from one corner of the grid to the other would
    // stretch every box above its leaf.
    (*soup.indices)[0] = 0;
    (*soup.indices)[1] = 32;
    (*soup.indices)[2] = static_cast<std::uint32_t>(soup.positions->size() - 1);
    ASSERT_TRUE(bvh.update(std::vector<std::uint32_t>{0}, kNoLimit));
    EXPECT_EQ(bvh.side_triangle_count(), 1u);
    EXPECT_EQ(bvh.nodes()[0], root);
    expect_answers_of_a_build(bvh, soup, 4);
}

TEST(MeshBvhUpdate, RefusesPastTheSideLimitOrWhileShared) {
    Soup soup = bent_grid(16);
    MeshBvh bvh = bvh_testing::bvh_of(soup, std::nullopt, true);
    std::mt19937 random(9);
    const Soup before = copy_of(soup);
    const std::vector<std::uint32_t> appended = edits()[2].apply(soup, random);
    EXPECT_FALSE(bvh.update(appended, appended.size() - 1));
    // Unchanged: it answers as the build over the old triangles does, and
    // the appended ones are not found.
    *soup.indices = *before.indices;
    expect_answers_of_a_build(bvh, soup, 2);

    const std::vector<std::uint32_t> far = edits()[1].apply(soup, random);
    ASSERT_TRUE(bvh.update(far, kNoLimit));
    // Appended and then gone again: the side would name triangles past the
    // indices.
    ASSERT_TRUE(bvh.update(edits()[2].apply(soup, random), kNoLimit));
    const std::vector<std::uint32_t> longer = *soup.indices;
    soup.indices->resize(soup.indices->size() - 3);
    EXPECT_FALSE(bvh.update(far, kNoLimit));
    *soup.indices = longer;
    expect_answers_of_a_build(bvh, soup, 3);
    const MeshBvh copy = bvh;
    EXPECT_FALSE(bvh.update(far, kNoLimit));
    EXPECT_FALSE(bvh.refit(far));
}

}  // namespace mesh_bvh_update_test
}  // namespace tv::editmesh
