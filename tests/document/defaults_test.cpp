// The values of new records, as every new object, texture set and document
// starts, and the stored names that files depend on.

#include <cstring>

#include <gtest/gtest.h>

#include "document/model.h"

namespace tv::document {
namespace {

// Copies the bytes of a float into an integer, which is a well-defined way to see its exact bits.
// Comparing floats with == would miss a changed sign on zero, since -0.0f == 0.0f.
std::uint32_t bits_of(float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(Defaults, NewObject) {
    const Object o;
    EXPECT_EQ(o.name, "Object");
    EXPECT_FALSE(o.visibility_mute);
    EXPECT_FALSE(o.visibility_solo);
    // Target and texture set start as absent optionals, so a new object does not refer to texture
    // set 0 by accident.
    EXPECT_FALSE(o.target.has_value());
    EXPECT_FALSE(o.texture_set_index.has_value());
    EXPECT_EQ(o.editmesh.source_mesh.vertex_count(), 0u);
    EXPECT_TRUE(o.editmesh.build_points.empty());
    EXPECT_TRUE(o.effective_visibility);
    EXPECT_EQ(o.changes, ObjectChanges{});
    // The comparison with ObjectChanges{} would hold whatever its defaults were, so the flags are
    // also checked one by one: a new object starts with its preview, render data and topology
    // marked as changed.
    EXPECT_TRUE(o.changes.preview_stale && o.changes.render_data_stale && o.changes.topology_changed);

    const SnapSettings& s = o.snap_settings;
    // Target and symmetry snapping start switched on, while both UV snaps below start off.
    EXPECT_TRUE(s.rt_target.value);
    EXPECT_TRUE(s.rt_symmetry.value);
    EXPECT_EQ(s.rt_target_geometry.value, SnapTargetGeomety::Face);
    EXPECT_FALSE(s.uv2d_grid.value);
    EXPECT_FALSE(s.uv2d_pixel.value);
    EXPECT_EQ(s.uv2d_pixel_mode.value, SnapUVPixel::Corner);
}

TEST(Defaults, NewEditMeshSymmetryAndSettings) {
    const EditMesh m;
    const Symmetry& sym = m.symmetry;
    // Columns in stored order: three identity axes, then the translation.
    EXPECT_EQ(sym.local_space[3][0], 0.01f);
    // The inverse is written out as its own literal, so its translation must be kept at the
    // negative of the one in local_space.
    EXPECT_EQ(sym.local_space_inv[3][0], -0.01f);
    // Covers the three axis columns with all four rows, so the last row must be zero there. The
    // translation column is left out because it differs from identity in its first entry.
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(sym.local_space[c][r], c == r ? 1.0f : 0.0f);
            EXPECT_EQ(sym.local_space_inv[c][r], c == r ? 1.0f : 0.0f);
        }
    }
    EXPECT_EQ(sym.local_space[3][3], 1.0f);
    EXPECT_EQ(sym.axis_enabled, (std::array<bool, 3>{false, false, false}));
    // The third axis breaks the pattern of the first two: it defaults to Overlap, not to a mirror
    // policy of its own.
    EXPECT_EQ(sym.uv_policy, (std::array<SymmetryUVPolicy, 3>{SymmetryUVPolicy::SymmetryX, SymmetryUVPolicy::SymmetryY,
                                                              SymmetryUVPolicy::Overlap}));
    EXPECT_EQ(sym.snap_threshold, 0.01f);
    // No negative zero sneaks into the literal inverse.
    EXPECT_EQ(bits_of(sym.local_space_inv[3][1]), 0u);

    const EditmeshSettings& e = m.settings;
    EXPECT_EQ(e.rt_occlusion_mode.value, RtEditmeshOcclusionMode::Automatic);
    // Compared by bits to fix the exact stored value; this pattern is the float nearest to 0.01.
    EXPECT_EQ(bits_of(e.rt_depth_threshold.value), 0x3C23D70Au);
    EXPECT_FALSE(e.rt_subdiv_enabled.value);
    // The count is already 1 while subdivision is off, so turning it on takes effect without
    // setting a count.
    EXPECT_EQ(e.rt_subdiv_count.value, 1u);
    EXPECT_EQ(e.rt_subdiv_scheme.value, RtEditmeshSubdivScheme::CatmullClark);
    EXPECT_FALSE(e.rt_subdiv_target_snap.value);
    EXPECT_TRUE(e.uv_rectangular_grids.value);
}

TEST(Defaults, NewTextureSet) {
    const TextureSet t;
    EXPECT_EQ(t.name, "Texture Set");
    EXPECT_TRUE(t.bake_settings.bake_normal.value);
    EXPECT_TRUE(t.bake_settings.bake_color.value);
    EXPECT_FALSE(t.bake_settings.bake_occlusion.value);
    EXPECT_EQ(t.bake_settings.occlusion_samples.value, 32u);
    EXPECT_EQ(t.bake_settings.occlusion_denoise.value, OcclusionDenoise::Quality);
    EXPECT_EQ(t.bake_settings.sharp_edge_threshold.value, 0.5f);
    EXPECT_EQ(t.pack_rect, (Rect{{0, 0}, {1, 1}}));
    EXPECT_EQ(t.resolution, (std::array<std::int32_t, 2>{1024, 1024}));
    EXPECT_EQ(t.uv_pattern_divisions, (std::array<std::uint8_t, 2>{4, 4}));
    EXPECT_EQ(t.multi_object_mode, MultiObjectMode::SingleObject);
    EXPECT_TRUE(t.baked_udims.empty());
    EXPECT_EQ(t.padding, 1u);
    // The expected value is filled by position, so reordering the bool members of PackSettings
    // would change what this line checks without a compile error.
    EXPECT_EQ(t.pack_settings, (PackSettings{false, false, false, SearchEffort::Normal, true}));
}

TEST(Defaults, DefaultModel) {
    const Model m = default_model();
    EXPECT_TRUE(m.objects.empty());
    EXPECT_TRUE(m.texture_sets.empty());
    EXPECT_FALSE(m.active_object.has_value());

    const SharedCamera& cams = m.viewport_layout.shared_camera;
    EXPECT_TRUE(cams.use_camera_scene_shared);
    // The shared camera and the split one must start out identical, so both go through the same
    // checks.
    for (const ViewportCamera3D* vc : {&cams.camera_scene_shared, &cams.camera_scene_split}) {
        EXPECT_EQ(vc->camera.position, (Vec3{0, 0, 5}));
        // From (0, 0, 5) this direction runs straight through the camera's origin point at (0, 0,
        // 0).
        EXPECT_EQ(vc->camera.forward, (Vec3{0, 0, -1}));
        EXPECT_EQ(vc->camera.up, (Vec3{0, 1, 0}));
        EXPECT_EQ(vc->camera.near, 0.01f);
        EXPECT_EQ(vc->camera.far, 100.0f);
        EXPECT_EQ(vc->camera.projection.kind, ProjectionKind::Perspective);
        // The angle is stored in radians, about 0.5585. Checking bits catches a conversion from
        // degrees that rounds differently in the last place.
        EXPECT_EQ(bits_of(vc->camera.projection.value), 0x3F0EFA35u);  // 32 degrees
        EXPECT_EQ(vc->origin, (Vec3{0, 0, 0}));
    }
    EXPECT_EQ(cams.camera_view2d.camera, (Camera2D{{0.5f, 0.5f}, {0, 1}, 1.5f}));

    const ViewportSettings& v = m.viewport_layout.settings;
    EXPECT_EQ(v.rt_editmesh_geometry_opacity.value, 0.5f);
    EXPECT_EQ(v.rt_editmesh_wire_thickness.value, 2.0f);
    EXPECT_FALSE(v.rt_target_show_vertex_colors.value);
    EXPECT_EQ(v.uv_island_id_color_pattern.value, UV3DColorPattern::IslandID);
    EXPECT_TRUE(v.uv_island_orientation_triangles.value);
    EXPECT_EQ(v.uv3d_editmesh_lighting.value, 0.5f);
    EXPECT_EQ(v.target_surface_contrast.value, 0.0f);
    EXPECT_EQ(v.bake_display_mode.value, BakeDisplayMode::Shaded);
    EXPECT_EQ(v.bake_mesh_target_display_mode.value, MeshTargetDisplayMode::Shaded);
    EXPECT_EQ(v.bake_wireframe_opacity.value, 0.5f);
    // All distributions in the layout must start with the same value, whatever their number.
    for (const ViewportDistribution& d : m.viewport_layout.distributions) {
        EXPECT_EQ(d, (ViewportDistribution{ViewportDistributionLayout::Single, ViewportDistributionContent::Primary,
                                           false}));
    }

    const ExportConfiguration& x = m.export_configuration;
    EXPECT_EQ(x.export_source.value, ExportSource::Scene);
    EXPECT_EQ(x.object_grouping.value, ObjectGrouping::TextureSet);
    EXPECT_TRUE(x.apply_symmetry.value);
    EXPECT_EQ(x.topology_processing.value, TopologyProcessing::Original);
    EXPECT_EQ(x.texture_set_output.value, TextureSetOuput::SingleBundledTexture);
    EXPECT_EQ(x.file_output.value, FileOutput::SingleFile);
    EXPECT_EQ(x.scene_format.value, SceneFormat::WavefrontObj);
    EXPECT_EQ(x.texture_format.value, ImageFormat::Png);
}

// Names files carry, misspellings included, and where they sit.
TEST(StoredNames, FieldNamesKeepFileSpellingAndOrder) {
    // The stored key lacks an r that the C++ member sharp_edge_threshold has. Correcting the
    // spelling here would change the names that files carry.
    EXPECT_EQ(kBakeSettingsFieldNames[5], "sharp_edge_theshold");
    // The index matters as well as the name, because the array form stores fields by position.
    // Index 4 is the last of the five Model fields behind the 0x95 byte of a debug save.
    EXPECT_EQ(kModelFieldNames[4], "export_configuration");
    EXPECT_EQ(kObjectFieldNames[3], "editmesh");
    EXPECT_EQ(kObjectFieldNames[6], "texture_set_index");
    EXPECT_EQ(kTextureSetFieldNames[4], "uv_pattern_divisions");
    EXPECT_EQ(kViewportSettingsFieldNames[4], "uv_island_orientation_triangles");
    // Compares the complete list, so adding, dropping or swapping a topology field is caught too.
    EXPECT_EQ(kTopologyFieldNames, (std::array<std::string_view, 3>{"vcon", "fcon", "hcon"}));
    EXPECT_EQ(kHalfedgeDataContainerFieldNames[1], "normal");
    EXPECT_EQ(kEditMeshFieldNames[0], "source_mesh");
    // Map-form keys are fixstr: every name is shorter than 32 bytes.
    for (std::string_view name : kViewportSettingsFieldNames) EXPECT_LT(name.size(), 32u);
    for (std::string_view name : kSharedCameraFieldNames) EXPECT_LT(name.size(), 32u);
    for (std::string_view name : kExportConfigurationFieldNames) EXPECT_LT(name.size(), 32u);
}

TEST(StoredNames, EnumNamesAndIndicesAreTheFileForm) {
    // Pairs each enumeration's stored type name, last variant name and variant count with the
    // expected ones. Checking the last name together with the count catches a variant that was
    // added or removed.
    struct Row {
        std::string_view type;
        std::string_view expected_type;
        std::string_view name_at_last;
        std::string_view expected_last;
        std::size_t count;
        std::size_t expected_count;
    };
    // The stored type name may differ from the C++ one: ProjectionKind is written as
    // "ProjectionType". Each index into kNames is one less than the expected count, so it reads
    // the last variant.
    const Row rows[] = {
        {EnumInfo<TextureSetOuput>::kTypeName, "TextureSetOuput", EnumInfo<TextureSetOuput>::kNames[3], "Udims",
         EnumInfo<TextureSetOuput>::kNames.size(), 4},
        {EnumInfo<SnapTargetGeomety>::kTypeName, "SnapTargetGeomety", EnumInfo<SnapTargetGeomety>::kNames[2], "Edge",
         EnumInfo<SnapTargetGeomety>::kNames.size(), 3},
        {EnumInfo<BakeDisplayMode>::kTypeName, "BakeDisplayMode", EnumInfo<BakeDisplayMode>::kNames[6], "Occlusion",
         EnumInfo<BakeDisplayMode>::kNames.size(), 7},
        {EnumInfo<SymmetryUVPolicy>::kTypeName, "SymmetryUVPolicy", EnumInfo<SymmetryUVPolicy>::kNames[3], "ShiftSpace",
         EnumInfo<SymmetryUVPolicy>::kNames.size(), 4},
        {EnumInfo<ProjectionKind>::kTypeName, "ProjectionType", EnumInfo<ProjectionKind>::kNames[1], "Orthographic",
         EnumInfo<ProjectionKind>::kNames.size(), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected_type);
        EXPECT_EQ(row.type, row.expected_type);
        EXPECT_EQ(row.name_at_last, row.expected_last);
        EXPECT_EQ(row.count, row.expected_count);
    }
    // The misspelt variant is the stored one, and the correctly spelt name in the next check is
    // unknown to the lookup and yields nullopt.
    EXPECT_EQ(variant_name(TextureSetOuput::SingleExtermalTexture), "SingleExtermalTexture");
    EXPECT_EQ(variant_from_name<TextureSetOuput>("SingleExternalTexture"), std::nullopt);
    // Names are looked up within their own enumeration.
    EXPECT_EQ(variant_from_name<SearchEffort>("Fast"), SearchEffort::Fast);
    EXPECT_EQ(variant_from_name<OcclusionDenoise>("Fast"), OcclusionDenoise::Fast);
    EXPECT_EQ(static_cast<int>(*variant_from_name<OcclusionDenoise>("Fast")), 1);
    // WorldNormal exists in two enumerations with different numbers, 2 and 5, so an index is only
    // meaningful together with its type.
    EXPECT_EQ(variant_from_name<MeshTargetDisplayMode>("WorldNormal"), MeshTargetDisplayMode::WorldNormal);
    EXPECT_EQ(static_cast<int>(MeshTargetDisplayMode::WorldNormal), 2);
    EXPECT_EQ(static_cast<int>(BakeDisplayMode::WorldNormal), 5);
    // The lookup is case-sensitive: "Fast" is found, "fast" is not.
    EXPECT_EQ(variant_from_name<SearchEffort>("fast"), std::nullopt);
    EXPECT_EQ(variant_from_index<SearchEffort>(3), SearchEffort::Extra);
    // SearchEffort has indices 0 to 3, so 4 is the first one outside. It gives nullopt and not an
    // enum value without a name.
    EXPECT_EQ(variant_from_index<SearchEffort>(4), std::nullopt);
}

}  // namespace
}  // namespace tv::document
