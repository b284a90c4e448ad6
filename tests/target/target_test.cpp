#include "target/target.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::target {
namespace {

// Two triangles over four vertices, one cluster, regions 7 and 8.
TargetGeometry quad_geometry() {
    TargetGeometry g;
    g.positions = SharedArray<Vec3>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    g.indices = SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
    g.clusters = SharedArray<TargetCluster>({{2, 2, 0, {0, 0, 0}, {1, 1, 0}}});
    g.triangle_hidden = BitVec(2);
    g.triangle_component = SharedArray<std::uint8_t>({0, 0});
    g.replace_regions_block({{7}, {8}});
    return g;
}

TEST(TargetGeometry, CopySharesArraysAndRegionsAndClearsDirty) {
    TargetGeometry source = quad_geometry();
    source.regions_dirty = true;
    source.triangle_hidden.set(1, true);
    source.triangle_hidden_count = 1;

    TargetGeometry copy = source;
    EXPECT_TRUE(copy.positions.shares_with(source.positions));
    EXPECT_TRUE(copy.indices.shares_with(source.indices));
    EXPECT_TRUE(copy.clusters.shares_with(source.clusters));
    EXPECT_TRUE(copy.triangle_component.shares_with(source.triangle_component));
    EXPECT_TRUE(copy.shares_regions_with(source));
    EXPECT_FALSE(copy.regions_dirty.load());
    EXPECT_TRUE(source.regions_dirty.load());

    // The hidden bits are the copy's own.
    copy.triangle_hidden.set(0, true);
    EXPECT_FALSE(source.triangle_hidden.get(0));

    // Regions written through the copy are what the source sees.
    (*copy.write_regions())[0] = RegionID{42};
    EXPECT_EQ((*source.read_regions())[0], RegionID{42});
    EXPECT_TRUE(copy.regions_dirty.load());
}

TEST(TargetGeometry, ChangingASharedArrayCopiesItFirst) {
    TargetGeometry source = quad_geometry();
    TargetGeometry copy = source;
    copy.indices.make_mutable()[0] = 3;
    EXPECT_FALSE(copy.indices.shares_with(source.indices));
    EXPECT_EQ(source.indices[0], 0u);
    EXPECT_EQ(copy.indices[0], 3u);

    // The only holder changes in place.
    const std::uint32_t* before = copy.indices.span().data();
    copy.indices.make_mutable()[1] = 2;
    EXPECT_EQ(copy.indices.span().data(), before);
}

TEST(TargetGeometry, MovedFromGeometryStaysUsable) {
    TargetGeometry source = quad_geometry();
    TargetGeometry moved = std::move(source);
    EXPECT_EQ(moved.triangle_count(), 2u);
    // Reading the moved-from geometry must not crash.
    EXPECT_TRUE(source.read_regions()->size() <= 2u);  // NOLINT(bugprone-use-after-move)
}

TEST(TargetGeometry, HasRegionsWhenOnePerTriangle) {
    TargetGeometry g = quad_geometry();
    EXPECT_TRUE(g.has_regions());
    g.replace_regions_block({});
    EXPECT_FALSE(g.has_regions());
    g.replace_regions_block({{1}});
    EXPECT_FALSE(g.has_regions());
}

TEST(TargetGeometry, EqualityComparesStoredFieldsIncludingRegions) {
    const TargetGeometry a = quad_geometry();
    TargetGeometry b = quad_geometry();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, TargetGeometry(a));  // the same regions block: no double read lock
    b.replace_regions_block({{7}, {9}});
    EXPECT_NE(a, b);
    TargetGeometry c = quad_geometry();
    c.uvs = SharedArray<Vec2>(std::vector<Vec2>(6));
    EXPECT_NE(a, c);
}

// A writer that fails while holding the regions lock poisons it; the next
// reader or writer recovers instead of ending the program: the regions,
// possibly half-written, are dropped and the lock works again.
TEST(TargetGeometry, PoisonedRegionsAreClearedAndTheLockRecovers) {
    for (const bool through_write : {false, true}) {
        SCOPED_TRACE(through_write ? "write_regions" : "read_regions");
        TargetGeometry g = quad_geometry();
        const TargetGeometry copy = g;
        try {
            auto guard = g.write_regions();
            (*guard)[0] = RegionID{99};
            throw std::runtime_error("writer failed");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(g.regions_lock().is_poisoned());
        testing::internal::CaptureStderr();
        if (through_write) {
            EXPECT_TRUE(g.write_regions()->empty());
        } else {
            EXPECT_TRUE(g.read_regions()->empty());
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(through_write ? "Region RwLock poisoned in TargetGeometry::write_regions; regions cleared"
                                         : "Region RwLock poisoned in TargetGeometry::read_regions; regions cleared"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(g.regions_lock().is_poisoned());
        EXPECT_FALSE(copy.has_regions());  // the copy shares the recovered block
        g.write_regions().operator->()->assign(2, RegionID{5});
        EXPECT_TRUE(copy.has_regions());
    }
}

TEST(Target, GaussSplatHasNoPieces) {
    Target splat{GaussSplat{}};
    EXPECT_EQ(splat.pieces(), nullptr);
    Target mesh{TargetMeshPieces{quad_geometry()}};
    ASSERT_NE(mesh.pieces(), nullptr);
    EXPECT_EQ(mesh.pieces()->size(), 1u);
    EXPECT_NE(splat, mesh);
    EXPECT_EQ(kTargetDataVariantNames[splat.data.index()], "GaussSplat");
    EXPECT_EQ(kTargetDataVariantNames[mesh.data.index()], "Mesh");
}

}  // namespace
}  // namespace tv::target
