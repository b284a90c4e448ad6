// Learned borders from region fields: seeded flooding, merging at the
// threshold, and the fields of a rendered box cutting it at its edges.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <algorithm>
#include <map>
#include <set>

#include "inference/segmentation/segmentation.h"
#include "segmentation_fixtures.h"

namespace tv::inference::segmentation {
namespace segmentation_learned_test {

constexpr std::size_t kCells = static_cast<std::size_t>(kFieldGrid) * kFieldGrid;

// A square blob [64, 192) cut by a crease at column 128 of strength
// `crease`; each half has one distance peak.
fixtures::LearnedFieldsFixture creased_square(float crease) {
    fixtures::LearnedFieldsFixture fields{std::vector<float>(kCells, 0.0f), std::vector<float>(kCells, 0.0f), std::vector<std::uint8_t>(kCells, 1)};
    for (int y = 64; y < 192; ++y)
        for (int x = 64; x < 192; ++x) {
            const auto i = static_cast<std::size_t>(y * kFieldGrid + x);
            fields.background[i] = 0;
            const int cx = x < 128 ? 96 : 160;
            fields.distance[i] = std::max(0.0f, 1.0f - static_cast<float>(std::max(std::abs(x - cx), std::abs(y - 128))) / 32.0f);
            if (x == 128) fields.border[i] = crease;
        }
    return fields;
}

std::vector<float> square_depth() {
    std::vector<float> depth(kCells, std::numeric_limits<float>::infinity());
    for (int y = 64; y < 192; ++y)
        for (int x = 64; x < 192; ++x) depth[static_cast<std::size_t>(y * kFieldGrid + x)] = 5.0f;
    return depth;
}

std::size_t inner_borders(const LearnedBorders& borders) {
    std::size_t count = 0;  // borders strictly inside the square, off its outline
    for (int y = 70; y < 186; ++y)
        for (int x = 70; x < 186; ++x) count += borders[static_cast<std::size_t>(y * kFieldGrid + x)];
    return count;
}

TEST(LearnedBordersTest, CreaseSplitsTheSquareUnlessItIsWeakerThanTheThreshold) {
    struct Case {
        float crease;
        bool split;
    };
    for (const Case& c : {Case{1.0f, true}, Case{0.76f, true}, Case{0.74f, false}}) {
        SCOPED_TRACE(c.crease);
        const LearnedBorders borders = learned_borders(creased_square(c.crease), square_depth(), kFieldGrid, kFieldGrid, {});
        if (c.split) EXPECT_GE(inner_borders(borders), 116u);
        else EXPECT_EQ(inner_borders(borders), 0u);
    }
}

TEST(LearnedBordersTest, APeakSeedsARegionOnlyWhenItRisesThePeakHeightAboveItsPassToAHigherOne) {
    // The right half's peak lowered to `peak`, and joined to the left one
    // (height 1) by a ridge of height `ridge` that winds around the square:
    // the right peak rises peak - ridge
    // above its pass, and seeds its own region (the crease then splitting
    // the square) only when that is at least the peak height, 0.06.
    struct Case {
        float peak, ridge;
        bool split;
    };
    for (const Case& c : {Case{0.5f, 0.0f, true}, Case{0.05f, 0.0f, false}, Case{0.5f, 0.40f, true},
                          Case{0.5f, 0.46f, false}}) {
        SCOPED_TRACE(testing::Message() << "peak " << c.peak << ", ridge " << c.ridge);
        fixtures::LearnedFieldsFixture fields = creased_square(1.0f);
        for (std::size_t i = 0; i < kCells; ++i)
            if (i % kFieldGrid >= 128) fields.distance[i] *= c.peak;
        const auto raise = [&](int x, int y) {  // 5 cells wide, so that the fields' blur keeps its height
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    float& v = fields.distance[static_cast<std::size_t>((y + dy) * kFieldGrid + x + dx)];
                    v = std::max(v, c.ridge);
                }
        };
        // Down, right, up past both peaks' rows, right across the crease and
        // down to the right peak: no one raster scan follows it.
        for (int y = 128; y <= 175; ++y) raise(96, y);
        for (int x = 96; x <= 108; ++x) raise(x, 175);
        for (int y = 80; y <= 175; ++y) raise(108, y);
        for (int x = 108; x <= 160; ++x) raise(x, 80);
        for (int y = 80; y <= 128; ++y) raise(160, y);
        const LearnedBorders borders = learned_borders(fields, square_depth(), kFieldGrid, kFieldGrid, {});
        if (c.split) EXPECT_GE(inner_borders(borders), 100u);
        else EXPECT_LT(inner_borders(borders), 100u);
    }
}

TEST(LearnedBordersTest, NoForegroundOrWrongSizesGiveNoBorders) {
    fixtures::LearnedFieldsFixture empty{std::vector<float>(kCells, 0.0f), std::vector<float>(kCells, 0.0f), std::vector<std::uint8_t>(kCells, 1)};
    const LearnedBorders none = learned_borders(empty, square_depth(), kFieldGrid, kFieldGrid, {});
    EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
    fixtures::LearnedFieldsFixture short_fields = creased_square(1.0f);
    short_fields.border.pop_back();
    const LearnedBorders wrong = learned_borders(short_fields, square_depth(), kFieldGrid, kFieldGrid, {});
    EXPECT_EQ(std::count(wrong.begin(), wrong.end(), 1), 0);
}

TEST(LearnedBordersTest, RegionBelowTheMinimumAreaLosesItsSeed) {
    // A third peak in the 5 x 5 corner of the left half, fenced by a strong
    // border: 25 cells, fewer than 48, so its seed goes and the left half
    // floods over it; with a minimum of 1 it stays a region of its own.
    fixtures::LearnedFieldsFixture fields = creased_square(1.0f);
    for (int y = 64; y < 70; ++y)
        for (int x = 64; x < 70; ++x) {
            const auto i = static_cast<std::size_t>(y * kFieldGrid + x);
            if (x == 69 || y == 69) fields.border[i] = 1.0f;
            else fields.distance[i] = 2.0f;
        }
    auto corner_borders = [&](std::uint64_t min_area) {
        LearnedRegionParams params;
        params.min_region_area = min_area;
        const LearnedBorders borders = learned_borders(fields, square_depth(), kFieldGrid, kFieldGrid, params);
        std::size_t count = 0;  // off the square's own left and top outline
        for (int y = 65; y < 80; ++y)
            for (int x = 65; x < 80; ++x) count += borders[static_cast<std::size_t>(y * kFieldGrid + x)];
        return count;
    };
    EXPECT_EQ(corner_borders(48), 0u);
    EXPECT_GT(corner_borders(1), 0u);
}

// The fields a trained network aims at for a rendered solid: B = exp(-d^2/2)
// and D = d / (the largest d of the face), with d the pixel distance to the
// nearest face border or background.
fixtures::LearnedFieldsFixture ideal_fields(const fixtures::RenderedView& rendered) {
    const LearnedBorders borders = fixtures::face_borders(rendered);
    std::vector<int> d(kCells, -1);
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < kCells; ++i)
        if (rendered.faces[i] < 0 || borders[i]) {
            d[i] = 0;
            queue.push_back(i);
        }
    while (!queue.empty()) {
        const std::size_t p = queue.front();
        queue.pop_front();
        const int x = static_cast<int>(p % kFieldGrid), y = static_cast<int>(p / kFieldGrid);
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= kFieldGrid || ny[k] >= kFieldGrid) continue;
            const auto q = static_cast<std::size_t>(ny[k] * kFieldGrid + nx[k]);
            if (d[q] < 0) {
                d[q] = d[p] + 1;
                queue.push_back(q);
            }
        }
    }
    std::map<std::int32_t, int> largest;
    for (std::size_t i = 0; i < kCells; ++i) largest[rendered.faces[i]] = std::max(largest[rendered.faces[i]], d[i]);
    fixtures::LearnedFieldsFixture fields{std::vector<float>(kCells), std::vector<float>(kCells), std::vector<std::uint8_t>(kCells)};
    for (std::size_t i = 0; i < kCells; ++i) {
        fields.background[i] = rendered.faces[i] < 0 ? 1 : 0;
        fields.border[i] = std::exp(-0.5f * static_cast<float>(d[i] * d[i]));
        const int m = largest[rendered.faces[i]];
        fields.distance[i] = rendered.faces[i] < 0 || m == 0 ? 0.0f : static_cast<float>(d[i]) / static_cast<float>(m);
    }
    return fields;
}

TEST(LearnedBordersTest, IdealFieldsOfTheBoxCutItIntoItsThreeFaces) {
    const fixtures::RenderedView rendered = fixtures::render_solid(fixtures::Solid::Box, kFieldGrid, kFieldGrid);
    const LearnedBorders borders =
        learned_borders(ideal_fields(rendered), rendered.view.depth, kFieldGrid, kFieldGrid, {});
    std::atomic<bool> cancel{false};
    auto seg = segment_regions(rendered.view, {}, borders, cancel);
    ASSERT_TRUE(seg);
    std::map<std::uint16_t, std::map<std::int32_t, std::size_t>> regions;
    for (std::size_t i = 0; i < kCells; ++i)
        if (seg->regions[i] >= 1 && seg->regions[i] <= kMaxRegionId) ++regions[seg->regions[i]][rendered.faces[i]];
    EXPECT_EQ(regions.size(), 3u);
    std::set<std::int32_t> dominant;
    for (const auto& [id, faces] : regions) {
        auto best = std::max_element(faces.begin(), faces.end(), [](auto& a, auto& b) { return a.second < b.second; });
        dominant.insert(best->first);
    }
    EXPECT_EQ(dominant.size(), 3u);
}

TEST(NormalFeaturesTest, EachFlatFaceHasOneFeaturePairAndAHeadOnFaceIsCentred) {
    const fixtures::RenderedView rendered = fixtures::render_solid(fixtures::Solid::Box, 128, 128);
    const std::vector<NormalFeature> features = normal_features(rendered.view, {});
    ASSERT_EQ(features.size(), rendered.faces.size());
    const LearnedBorders borders = fixtures::face_borders(rendered);
    std::map<std::int32_t, std::map<std::pair<int, int>, std::size_t>> per_face;
    for (std::size_t i = 0; i < features.size(); ++i) {
        EXPECT_EQ(features[i].covered, rendered.faces[i] >= 0);
        const std::size_t x = i % 128, y = i / 128;
        // Away from face borders and the silhouette, where one-sided steps mix faces.
        bool inner = rendered.faces[i] >= 0 && x > 0 && y > 0 && x < 127 && y < 127;
        for (std::size_t j : {i - 1, i + 1, i - 128, i + 128, i - 129, i - 127, i + 127, i + 129})
            inner = inner && rendered.faces[j] == rendered.faces[i] && !borders[j];
        if (inner) ++per_face[rendered.faces[i]][{features[i].feature0, features[i].feature1}];
    }
    ASSERT_EQ(per_face.size(), 3u);
    std::set<std::pair<int, int>> pairs;
    for (const auto& [face, counts] : per_face) {
        EXPECT_LE(counts.size(), 3u) << "face " << face;  // rounding may split a value in two
        pairs.insert(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
    }
    EXPECT_EQ(pairs.size(), 3u);

    const fixtures::RenderedView head_on = fixtures::render_solid(fixtures::Solid::Box, 128, 128, base::Vec3{0.0f, 0.0f, 4.5f});
    const NormalFeature centre = normal_features(head_on.view, {})[64 * 128 + 64];
    EXPECT_TRUE(centre.covered);
    EXPECT_EQ(centre.feature0, 128);
    EXPECT_EQ(centre.feature1, 128);
}

}  // namespace segmentation_learned_test
}  // namespace tv::inference::segmentation
