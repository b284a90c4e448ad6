// Guide strokes bound the regions the fill proposes: a closed outline of
// guides (or one stroke round it, also one closed by the target's edge), or
// a C-shaped guide whose ends meet the edit mesh, encloses the only region
// filled, also when the hand-drawn ends stop a little short.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "inference/segmentation/segmentation.h"
#include "segmentation_fixtures.h"

namespace tv::inference::segmentation {
namespace segmentation_guides_test {

using base::Vec3;
using fixtures::Solid;

bool is_region(std::uint16_t id) { return id >= 1 && id <= kMaxRegionId; }

// Points from a to b on the box's front face (z = 1), 0.05 apart or closer.
std::vector<Vec3> stroke(base::Vec2 a, base::Vec2 b) {
    std::vector<Vec3> points;
    constexpr int kSteps = 20;
    for (int i = 0; i <= kSteps; ++i) {
        const float t = static_cast<float>(i) / kSteps;
        points.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 1.0f});
    }
    return points;
}

std::vector<Vec3> joined(std::initializer_list<std::vector<Vec3>> pieces) {
    std::vector<Vec3> out;
    for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

struct Box2 {
    float x0, x1, y0, y1;
    bool holds(Vec3 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

// A quad across the whole width of the box's front face, y 0.2 to 0.5.
void add_strip_across(SegmentationView& view) {
    view.mesh_positions = {{-0.999f, 0.2f, 1}, {0.999f, 0.2f, 1}, {0.999f, 0.5f, 1}, {-0.999f, 0.5f, 1}};
    for (int i = 0; i < 4; ++i) view.mesh.add_vertex();
    const std::uint32_t corners[4] = {0, 1, 2, 3};
    (void)view.mesh.add_face(corners);
}

TEST(SegmentationGuides, TheRegionTheGuidesEncloseIsTheOneFilled) {
    // The box's front face head-on, a quad in its middle (x, y in -0.5..0.5)
    // unless a row says otherwise; the outline lies right of it.
    const float g = 0.03f;  // the outline's corners left open by this much
    const struct Row {
        const char* name;
        void (*mesh)(SegmentationView&);  // none: no edit mesh
        std::vector<std::vector<Vec3>> guides;
        Box2 filled;  // the region the guides enclose
    } rows[] = {
        {"a closed rectangle of four guides, corners left open",
         fixtures::add_front_quad,
         {stroke({0.6f + g, -0.4f}, {0.9f - g, -0.4f}), stroke({0.9f, -0.4f + g}, {0.9f, 0.4f - g}),
          stroke({0.9f - g, 0.4f}, {0.6f + g, 0.4f}), stroke({0.6f, 0.4f - g}, {0.6f, -0.4f + g})},
         Box2{0.6f, 0.9f, -0.4f, 0.4f}},
        {"the same rectangle with no edit mesh",
         nullptr,
         {stroke({0.6f + g, -0.4f}, {0.9f - g, -0.4f}), stroke({0.9f, -0.4f + g}, {0.9f, 0.4f - g}),
          stroke({0.9f - g, 0.4f}, {0.6f + g, 0.4f}), stroke({0.6f, 0.4f - g}, {0.6f, -0.4f + g})},
         Box2{0.6f, 0.9f, -0.4f, 0.4f}},
        {"a C whose ends stop short of the quad",
         fixtures::add_front_quad,
         {joined({stroke({0.58f, 0.3f}, {0.85f, 0.3f}), stroke({0.85f, 0.3f}, {0.85f, -0.3f}),
                  stroke({0.85f, -0.3f}, {0.58f, -0.3f})})},
         Box2{0.5f, 0.85f, -0.3f, 0.3f}},
        {"one stroke round the rectangle, its end short of its start, no edit mesh",
         nullptr,
         {joined({stroke({0.6f, -0.4f}, {0.9f, -0.4f}), stroke({0.9f, -0.4f}, {0.9f, 0.4f}),
                  stroke({0.9f, 0.4f}, {0.6f, 0.4f}), stroke({0.6f, 0.4f}, {0.6f, -0.4f + 2 * g})})},
         Box2{0.6f, 0.9f, -0.4f, 0.4f}},
        // Outside the C the face is closed off too, by the strip, the
        // face's edges and the C itself: it still is no region to fill.
        {"a C below a strip across the face",
         add_strip_across,
         {joined({stroke({-0.6f, 0.18f}, {-0.6f, -0.5f}), stroke({-0.6f, -0.5f}, {0.6f, -0.5f}),
                  stroke({0.6f, -0.5f}, {0.6f, 0.18f})})},
         Box2{-0.6f, 0.6f, -0.5f, 0.2f}},
        // A loop round bare surface whose right side lies off the face: the
        // face's edge closes it there, and the guides run along most of the
        // rest; the region inside is filled on its own.
        {"a loop past the face's edge, no edit mesh",
         nullptr,
         {joined({stroke({0.6f, -0.4f}, {1.2f, -0.4f}), stroke({1.2f, -0.4f}, {1.2f, 0.4f}),
                  stroke({1.2f, 0.4f}, {0.6f, 0.4f}), stroke({0.6f, 0.4f}, {0.6f, -0.4f})})},
         Box2{0.6f, 1.0f, -0.4f, 0.4f}},
        // Beyond a guide across the face the surface meets the edit mesh
        // nowhere: only the band between the strip and the guide is filled
        // (with the slivers beside the strip's ends).
        {"a guide across the face below a strip",
         add_strip_across,
         {stroke({-0.99f, -0.3f}, {0.99f, -0.3f})},
         Box2{-1.0f, 1.0f, -0.3f, 0.5f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 256, 256, Vec3{0.0f, 0.0f, 4.5f});
        if (row.mesh) row.mesh(rendered.view);
        rendered.view.guides = row.guides;
        std::atomic<bool> cancel{false};
        auto chain = segment_view(rendered.view, {}, std::nullopt, cancel);
        ASSERT_TRUE(chain) << solver::debug_text(chain.error());
        std::set<std::uint16_t> filled;
        for (std::size_t f = 0; f < chain->layout.map.faces.size(); ++f)
            if (chain->layout.regions[f].fill) filled.insert(chain->layout.map.faces[f].region);
        // The guide lines themselves (a few pixels wide) join the region
        // beside them; anything farther out is a leak.
        const Box2 near{row.filled.x0 - 0.06f, row.filled.x1 + 0.06f, row.filled.y0 - 0.06f,
                        row.filled.y1 + 0.06f};
        std::size_t inside = 0, outside = 0;
        for (std::size_t i = 0; i < chain->segmentation.regions.size(); ++i) {
            const std::uint16_t id = chain->segmentation.regions[i];
            if (!is_region(id) || !filled.contains(id)) continue;
            ++(near.holds(rendered.points[i]) ? inside : outside);
        }
        EXPECT_EQ(filled.size(), 1u);
        EXPECT_GT(inside, 1000u) << "the enclosed region is filled";
        EXPECT_EQ(outside, 0u) << "nothing beyond the guides is filled";
    }
}

}  // namespace segmentation_guides_test
}  // namespace tv::inference::segmentation
