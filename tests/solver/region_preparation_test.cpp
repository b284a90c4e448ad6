#include "solver/region_preparation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace tv::solver {
namespace {

using base::Vec2;

// A triangle A B C (edges A->B, B->C, C->A) with face 1 inside and face 0
// outside; `entries` marks the edges that lie on the edit mesh's boundary.
RegionMap triangle_map(std::uint16_t inside_region, std::array<bool, 3> entries) {
    RegionMap map;
    map.vertices = {{{0.2f, 0.2f}}, {{0.8f, 0.2f}}, {{0.5f, 0.8f}}};
    for (std::uint32_t e = 0; e < 3; ++e) {
        map.halfedges.push_back({.head = (e + 1) % 3});
        map.halfedges.push_back({.head = e});
        map.edge_points.emplace_back();
        map.boundary.push_back({entries[e], 2 * e});
    }
    auto link = [&](std::vector<std::uint32_t> loop, std::uint32_t face) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            map.halfedges[loop[i]].face = face;
            map.halfedges[loop[i]].next = loop[(i + 1) % loop.size()];
            map.halfedges[loop[i]].prev = loop[(i + loop.size() - 1) % loop.size()];
        }
        map.faces[face].loops.push_back(loop[0]);
    };
    map.faces = {{{}, 0}, {{}, inside_region}};
    link({1, 5, 3}, 0);
    link({0, 2, 4}, 1);
    return map;
}

Topology quad_mesh() {
    Topology mesh;
    for (int i = 0; i < 4; ++i) mesh.add_vertex();
    const std::uint32_t corners[4] = {0, 1, 2, 3};
    EXPECT_TRUE(mesh.add_face(corners));
    return mesh;
}

TEST(RegionBoundariesTest, MapWithoutAnchoredEdgesIsCopied) {
    RegionMap merged = triangle_map(1, {false, false, false});
    merged.edge_points[1] = {{0.6f, 0.5f}};
    auto map = build_region_boundaries(merged, {}, quad_mesh());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->edge_points, merged.edge_points);
    ASSERT_EQ(map->halfedges.size(), merged.halfedges.size());
    for (std::size_t h = 0; h < merged.halfedges.size(); ++h) {
        EXPECT_EQ(map->halfedges[h].head, merged.halfedges[h].head);
        EXPECT_EQ(map->halfedges[h].next, merged.halfedges[h].next);
        EXPECT_EQ(map->halfedges[h].face, merged.halfedges[h].face);
    }
    for (const BoundaryEntry& b : map->boundary) EXPECT_FALSE(b.on_boundary);
}

TEST(RegionBoundariesTest, AnchoredEdgeSplitsAtEveryBoundaryVertex) {
    // Edge A->B follows mesh vertices 0, 1, 2 along the quad's boundary;
    // edge B->C jumps across the quad from 2 to 0.
    RegionMap merged = triangle_map(1, {false, false, false});
    merged.edge_points[0] = {{0.5f, 0.2f}};
    MapAnchoring anchoring;
    anchoring.corners = {{true, 0}, {true, 2}, {false, 0}};
    anchoring.edge_paths = {std::vector<std::uint32_t>{0, 1, 2}, std::vector<std::uint32_t>{2, 0}, std::nullopt};
    const Topology mesh = quad_mesh();
    auto map = build_region_boundaries(merged, anchoring, mesh);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->vertices.size(), 4u);
    EXPECT_EQ(map->vertices[3].position, (Vec2{0.5f, 0.2f}));
    EXPECT_TRUE(map->vertices[3].anchored);
    EXPECT_EQ(map->vertices[3].mesh_vertex, 1u);
    ASSERT_EQ(map->edge_count(), 4u);
    EXPECT_EQ(map->halfedges[0].head, 3u);  // A -> new vertex
    EXPECT_EQ(map->halfedges[2].head, 1u);  // new vertex -> B
    ASSERT_TRUE(map->boundary[0].on_boundary && map->boundary[1].on_boundary);
    EXPECT_TRUE(mesh.is_boundary(map->boundary[0].mesh_halfedge));
    EXPECT_EQ(map->boundary[0].mesh_halfedge / 2, *mesh.find_edge(0, 1));
    EXPECT_EQ(map->boundary[1].mesh_halfedge / 2, *mesh.find_edge(1, 2));
    EXPECT_FALSE(map->boundary[2].on_boundary);  // 2 -> 0 is no mesh edge
    // The inside runs along the new edges' first half-edges in order, the
    // outside along their second half-edges in reverse.
    auto loop = [&](std::uint32_t face) {
        std::vector<std::uint32_t> out;
        std::uint32_t h = map->faces[face].loops.at(0);
        do {
            out.push_back(h);
            h = map->halfedges[h].next;
        } while (h != map->faces[face].loops[0] && out.size() <= map->halfedges.size());
        return out;
    };
    EXPECT_EQ(loop(1), (std::vector<std::uint32_t>{0, 2, 4, 6}));
    EXPECT_EQ(loop(0), (std::vector<std::uint32_t>{3, 1, 7, 5}));
}

TEST(RegionBoundariesTest, BrokenInputsAreErrorsNotHangs) {
    RegionMap endless = triangle_map(1, {false, false, false});
    endless.halfedges[4].next = 2;  // 0 -> 2 -> 4 -> 2 -> ... never back to 0
    RegionMap stray = triangle_map(1, {false, false, false});
    stray.faces[1].loops[0] = 99;
    RegionMap infinite = triangle_map(1, {false, false, false});
    infinite.vertices[1].position.x = std::numeric_limits<float>::infinity();
    for (const RegionMap* map : {&endless, &stray, &infinite}) {
        auto result = build_region_boundaries(*map, {}, quad_mesh());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, PatchSolverErrorKind::PlanarMap);
    }
    EXPECT_EQ(debug_text(build_region_boundaries(infinite, {}, quad_mesh()).error()),
              "PlanarMap(InvalidGeometry(\"vertex position must be finite\"))");
    EXPECT_FALSE(prepare_patch_regions(endless));
}

struct PrepareCase {
    const char* name;
    RegionMap map;
    PreparedRegion inside;
};

TEST(PatchRegionPreparationTest, FillableAndClosedFaces) {
    RegionMap separated = triangle_map(1, {true, true, false});
    separated.faces[0].region = kSeparatorRegion;
    RegionMap holed = triangle_map(1, {true, true, true});
    holed.faces[1].loops.push_back(holed.faces[1].loops[0]);
    const PrepareCase cases[] = {
        {"closed by the mesh boundary", triangle_map(1, {true, true, true}), {1, 1}},
        {"open towards the void face", triangle_map(1, {true, true, false}), {1, 0}},
        {"closed by a separator face", separated, {1, 1}},
        {"region 0, closed", triangle_map(0, {true, true, true}), {1, 1}},
        {"region 0, open", triangle_map(0, {true, false, false}), {0, 0}},
        {"void region", triangle_map(kVoidRegion, {true, true, true}), {0, 0}},
        {"two loops", holed, {0, 0}},
    };
    for (const PrepareCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto regions = prepare_patch_regions(c.map);
        ASSERT_TRUE(regions);
        ASSERT_EQ(regions->size(), 2u);
        EXPECT_EQ((*regions)[0].fill, 0);  // face 0, void or separator, is never filled
        EXPECT_EQ((*regions)[1].fill, c.inside.fill);
        EXPECT_EQ((*regions)[1].closed, c.inside.closed);
    }
    EXPECT_TRUE(prepare_patch_regions(RegionMap{})->empty());
}

TEST(PatchRegionPreparationTest, GuideStrokesKeepOpenFacesTheyCutOff) {
    // The inside is open across edge C->A (towards the void face 0).
    const RegionMap map = triangle_map(1, {true, true, false});
    const std::int32_t size = 100;
    auto mark_along_ca = [&](std::initializer_list<float> fractions) {
        std::vector<std::uint8_t> marks(size * size, 0);
        const Vec2 c{0.5f, 0.8f}, a{0.2f, 0.2f};
        for (float t : fractions) {
            const Vec2 p = c + (a - c) * t;
            marks[static_cast<std::size_t>(std::lround(p.y * size) * size + std::lround(p.x * size))] = 1;
        }
        return marks;
    };
    struct GuideCase {
        const char* name;
        std::vector<std::uint8_t> marks;
        bool fill;
    };
    const GuideCase cases[] = {
        {"no stroke near", mark_along_ca({}), false},
        {"stroke along the whole edge", mark_along_ca({0.25f, 0.5f, 0.75f}), true},
        {"stroke touching the edge once", mark_along_ca({0.25f}), true},
    };
    for (const GuideCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto regions = prepare_patch_regions(map);
        ASSERT_TRUE(regions);
        ASSERT_TRUE(refine_patch_regions(map, *regions, GuideMask{c.marks, size, size}));
        EXPECT_EQ((*regions)[1].fill, c.fill);
    }
    auto regions = prepare_patch_regions(map);
    ASSERT_TRUE(regions && refine_patch_regions(map, *regions, std::nullopt));
    EXPECT_EQ((*regions)[1].fill, 0);  // without a guide: fillable and closed only
}

// The triangle with a side of the edit mesh's boundary standing in the outer
// face from corner C: the mesh shows in the view, the inside meets it at C
// only.
RegionMap triangle_touching_mesh_at_a_corner() {
    RegionMap map = triangle_map(1, {false, false, false});
    map.vertices.push_back({{0.5f, 0.95f}});
    map.halfedges.push_back({.head = 3, .face = 0});
    map.halfedges.push_back({.head = 2, .face = 0});
    map.edge_points.emplace_back();
    map.boundary.push_back({true, 6});
    const std::uint32_t loop[] = {1, 5, 6, 7, 3};
    for (std::size_t i = 0; i < 5; ++i) {
        map.halfedges[loop[i]].next = loop[(i + 1) % 5];
        map.halfedges[loop[i]].prev = loop[(i + 4) % 5];
    }
    return map;
}

// A fill off a mesh corner between two fills beside the mesh stays (the
// eight regions around a quad on the box in segmentation_test); here the
// ones that stand off the corner alone.
TEST(PatchRegionPreparationTest, AFillOffAMeshCornerNeedsTheFillsBesideTheMesh) {
    // Face 1 meets the mesh at corner C only; face 0 holds a side of it.
    const RegionMap corner = triangle_touching_mesh_at_a_corner();
    const RegionMap beside = triangle_map(1, {false, true, false});
    const struct {
        const char* name;
        const RegionMap& map;
        SlotKind neighbour;
        SlotKind got;
    } cases[] = {
        {"beside a region left unfilled", corner, SlotKind::Skipped, SlotKind::Skipped},
        {"leaning on one fill alone", corner, SlotKind::Filled, SlotKind::Skipped},
        {"leaning on nothing", corner, SlotKind::NotFilled, SlotKind::Skipped},
        {"a side on the mesh itself", beside, SlotKind::Skipped, SlotKind::Filled},
        {"no mesh in the view", triangle_map(1, {false, false, false}), SlotKind::Skipped, SlotKind::Filled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RegionSlot> slots(2);
        slots[0].kind = c.neighbour;
        slots[1].kind = SlotKind::Filled;
        ASSERT_TRUE(drop_fills_off_mesh_corners(c.map, slots));
        EXPECT_EQ(slots[1].kind, c.got);
        EXPECT_EQ(slots[0].kind, c.neighbour);
    }
    std::vector<RegionSlot> too_few(1);
    EXPECT_FALSE(drop_fills_off_mesh_corners(corner, too_few));
}

}  // namespace
}  // namespace tv::solver
