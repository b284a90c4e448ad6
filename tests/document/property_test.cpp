#include "document/property.h"

#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "document/model.h"

namespace tv::document {
namespace {

// Ids of one record, in field order.
std::vector<std::uint64_t> ids_of(const SnapSettings& s) {
    return {s.rt_target.id(), s.rt_symmetry.id(), s.rt_target_geometry.id(),
            s.uv2d_grid.id(), s.uv2d_pixel.id(),  s.uv2d_pixel_mode.id()};
}

TEST(PropertyIds, ARecordDrawsOneIdPerFieldInFieldOrder) {
    const SnapSettings s;
    const std::vector<std::uint64_t> ids = ids_of(s);
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[0] + i);
    // The default model draws the 10 display settings, then the 8 export
    // fields.
    const Model m = default_model();
    EXPECT_EQ(m.export_configuration.export_source.id(), m.viewport_layout.settings.bake_wireframe_opacity.id() + 1);
    EXPECT_EQ(m.export_configuration.texture_format.id(), m.export_configuration.export_source.id() + 7);
    // A new texture set draws its own id before its bake settings' six.
    const TextureSet t;
    EXPECT_EQ(t.bake_settings.bake_normal.id(), t.id.value() + 1);
    EXPECT_EQ(t.bake_settings.sharp_edge_threshold.id(), t.id.value() + 6);
}

TEST(PropertyIds, CopiesDrawFreshIdsMovesKeepThemEqualityIgnoresThem) {
    SnapSettings original;
    const std::vector<std::uint64_t> before = ids_of(original);

    const SnapSettings copy = original;
    const std::vector<std::uint64_t> copied = ids_of(copy);
    std::set<std::uint64_t> all(before.begin(), before.end());
    all.insert(copied.begin(), copied.end());
    EXPECT_EQ(all.size(), 12u);
    EXPECT_EQ(copy, original);

    SnapSettings assigned;
    assigned = original;
    EXPECT_NE(assigned.rt_target.id(), original.rt_target.id());

    const SnapSettings moved = std::move(original);
    EXPECT_EQ(ids_of(moved), before);

    SnapSettings changed;
    changed.uv2d_grid = true;  // a value edit keeps the id
    EXPECT_NE(changed, SnapSettings{});
}

TEST(PropertyIds, SetIfIdStoresOnlyIntoTheMatchingSettingAndReportsChange) {
    BakeSettings b;
    const std::uint64_t id = b.occlusion_samples.id();
    EXPECT_FALSE(b.occlusion_samples.set_if_id(id + 1000, 64));
    EXPECT_EQ(b.occlusion_samples.value, 32u);
    EXPECT_TRUE(b.occlusion_samples.set_if_id(id, 64));
    EXPECT_EQ(b.occlusion_samples.value, 64u);
    EXPECT_FALSE(b.occlusion_samples.set_if_id(id, 64));  // same value: no change
    EXPECT_EQ(b.occlusion_samples.id(), id);
}

TEST(PropertyIds, ATextureSetCopyIsACloneWithFreshIds) {
    TextureSet t;
    t.name = "Head Texture Set";
    t.carried_values = {5, 6};
    t.baked_udims.push_back(CpuUdim{{1, 0}, Texture{1, 1, {1, 2, 3, 4}}, std::nullopt, std::nullopt});
    const TextureSet copy = t;
    EXPECT_EQ(copy, t);
    EXPECT_EQ(copy.carried_values, t.carried_values);
    EXPECT_NE(copy.id.value(), t.id.value());
    EXPECT_NE(copy.bake_settings.bake_color.id(), t.bake_settings.bake_color.id());
    // Stored fields only: the run-time list does not make two sets differ.
    TextureSet other = t;
    other.carried_values.clear();
    EXPECT_EQ(other, t);
}

}  // namespace
}  // namespace tv::document
