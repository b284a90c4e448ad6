#include "inference/segmentation/segmentation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "inference/segmentation/framebuffer.h"
#include "segmentation_fixtures.h"

namespace tv::inference::segmentation {
namespace segmentation_test {

using fixtures::Solid;

bool is_region(std::uint16_t id) { return id >= 1 && id <= kMaxRegionId; }

// Per region id, how many of its pixels show each fixture face.
std::map<std::uint16_t, std::map<std::int32_t, std::size_t>> faces_per_region(const RegionSegmentation& seg,
                                                                              const fixtures::RenderedView& rendered) {
    std::map<std::uint16_t, std::map<std::int32_t, std::size_t>> out;
    for (std::size_t i = 0; i < seg.regions.size(); ++i)
        if (is_region(seg.regions[i])) ++out[seg.regions[i]][rendered.faces[i]];
    return out;
}

struct SolidCase {
    const char* name;
    Solid solid;
    std::size_t regions;
};

TEST(SegmentationFixtureTest, EachVisibleFaceOfASolidBecomesOneRegion) {
    const SolidCase cases[] = {{"box", Solid::Box, 3}, {"cylinder", Solid::Cylinder, 2}, {"L prism", Solid::LPrism, 5}};
    for (const SolidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::RenderedView rendered = fixtures::render_solid(c.solid, 256, 256);
        std::atomic<bool> cancel{false};
        auto seg = segment_regions(rendered.view, {}, fixtures::face_borders(rendered), cancel);
        ASSERT_TRUE(seg);
        const auto regions = faces_per_region(*seg, rendered);
        EXPECT_EQ(regions.size(), c.regions);
        std::set<std::int32_t> dominant_faces;
        for (const auto& [id, faces] : regions) {
            std::size_t total = 0, best = 0;
            std::int32_t best_face = -1;
            for (const auto& [face, count] : faces) {
                total += count;
                if (count > best) best = count, best_face = face;
            }
            EXPECT_GE(best * 10, total * 9) << "region " << id << " mixes faces";
            dominant_faces.insert(best_face);
        }
        EXPECT_EQ(dominant_faces.size(), regions.size());
    }
}

}  // namespace segmentation_test
}  // namespace tv::inference::segmentation
