#pragma once

// Documents for the codec tests, built in code: a model that uses every
// record and every optional shape (objects with a mesh target with regions
// and hidden triangles, a Gaussian-splat target and none; texture sets with
// baked tiles and without), and small byte helpers.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/model.h"
#include "target/target.h"

namespace tv::document::test_support {

// Two triangles over four vertices, with every optional array, two regions,
// triangle 1 hidden, one cluster.
//
//   3 --- 2
//   |   / |
//   | /   |
//   0 --- 1
inline target::TargetGeometry two_triangle_geometry() {
    target::TargetGeometry g;
    g.positions = target::SharedArray<target::Vec3>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    g.indices = target::SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
    g.uvs = target::SharedArray<target::Vec2>({{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
    g.colors = target::SharedArray<target::Rgb8>({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}});
    g.replace_regions_block({{70}, {513}});
    g.clusters = target::SharedArray<target::TargetCluster>({{2, 1, 0, {0, 0, 0}, {1, 1, 0}}});
    g.triangle_hidden = target::BitVec(2);
    g.triangle_hidden.set(1, true);
    g.triangle_hidden_count = 1;
    g.triangle_component = target::SharedArray<std::uint8_t>({0, 0});
    return g;
}

// A quad split into two faces, with non-zero attributes everywhere.
inline editmesh::Mesh two_face_mesh() {
    editmesh::Mesh mesh;
    mesh.add_vertex({0, 0, 0});
    mesh.add_vertex({1, 0, 0});
    mesh.add_vertex({1, 1, 0});
    mesh.add_vertex({0, 1, 0.5f});
    (void)mesh.add_face({0, 1, 2});
    (void)mesh.add_face({0, 2, 3});
    for (std::size_t i = 0; i < mesh.vdata.cage_offsets.size(); ++i) mesh.vdata.cage_offsets[i] = 0.125f * float(i);
    for (std::size_t i = 0; i < mesh.hdata.uvs.size(); ++i) {
        mesh.hdata.uvs[i] = {0.1f * float(i), 1.0f - 0.05f * float(i)};
        mesh.hdata.normal[i] = {0.25f, -0.5f};
    }
    mesh.vdata.flags[2] = 1;
    mesh.edata.flags[0] = 0x0a;
    mesh.fdata.loop_tags[1] = 0x0201;
    mesh.fdata.islands = {1, 0};
    return mesh;
}

inline Texture texture(std::uint32_t width, std::uint32_t height, std::uint32_t texel_bytes, std::uint8_t seed) {
    Texture t;
    t.width = width;
    t.height = height;
    t.data.resize(std::size_t{width} * height * texel_bytes);
    for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return t;
}

// Three objects (mesh target, Gaussian splat, none), two texture sets (one
// with two baked tiles), an active object and a changed layout and export
// configuration.
inline Model rich_model() {
    Model model = default_model();

    Object cube;
    cube.name = "Cube";
    cube.editmesh.source_mesh = two_face_mesh();
    cube.editmesh.build_points = {{1, 2, 3}, {-4, 5.5f, 0}};
    cube.editmesh.symmetry.axis_enabled = {true, false, true};
    cube.editmesh.symmetry.uv_policy[2] = SymmetryUVPolicy::ShiftSpace;
    cube.editmesh.settings.rt_subdiv_count = 300u;
    cube.editmesh.settings.rt_depth_threshold = 0.25f;
    cube.editmesh.settings.rt_subdiv_scheme = RtEditmeshSubdivScheme::Linear;
    cube.target = target::Target{target::TargetMeshPieces{}};
    cube.target->pieces()->push_back(two_triangle_geometry());
    cube.snap_settings.rt_target_geometry = SnapTargetGeomety::Edge;
    cube.snap_settings.uv2d_pixel_mode = SnapUVPixel::Center;
    cube.texture_set_index = 0;
    model.objects.push_back(std::move(cube));

    Object splat;
    splat.name = "Spl\xC3\xA4t \"quoted\"";
    splat.visibility_mute = true;
    splat.target = target::Target{target::GaussSplat{}};
    splat.texture_set_index = 1;
    model.objects.push_back(std::move(splat));

    Object plain;
    plain.visibility_solo = true;
    model.objects.push_back(std::move(plain));

    TextureSet skin;
    skin.name = "Skin";
    skin.resolution = {2, 3};
    skin.uv_pattern_divisions = {4, 200};
    skin.multi_object_mode = MultiObjectMode::TextureSetGroup;
    skin.padding = 4;
    skin.pack_settings.effort = SearchEffort::Extra;
    skin.pack_settings.allow_flips = true;
    skin.bake_settings.occlusion_samples = 64u;
    skin.bake_settings.sharp_edge_threshold = 0.75f;
    CpuUdim tile;
    tile.tile = {1001, -1};
    tile.color = texture(2, 3, 4, 1);
    tile.occlusion = texture(2, 3, 1, 2);
    skin.baked_udims.push_back(tile);
    CpuUdim second;
    second.tile = {1002, 0};
    second.tangent_normal = texture(2, 3, 4, 3);
    skin.baked_udims.push_back(second);
    model.texture_sets.push_back(skin);
    model.texture_sets.push_back(TextureSet{});

    model.active_object = 1;
    model.viewport_layout.distributions[1] = {ViewportDistributionLayout::HorizontalSplit,
                                              ViewportDistributionContent::Preview, true};
    model.viewport_layout.shared_camera.camera_scene_split.camera.projection = {ProjectionKind::Orthographic, 3.5f};
    model.viewport_layout.settings.bake_display_mode = BakeDisplayMode::Occlusion;
    model.viewport_layout.settings.target_surface_contrast = -0.5f;
    model.export_configuration.texture_set_output = TextureSetOuput::SingleExtermalTexture;
    model.export_configuration.apply_symmetry = false;
    return model;
}

using Bytes = std::vector<std::uint8_t>;

// A text's bytes (for keys and names in golden byte strings).
inline Bytes str(std::string_view text) { return {text.begin(), text.end()}; }

// The runs one after the other: join({{0x81, 0xa5}, str("model")}).
inline bool starts_with(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

inline Bytes join(std::initializer_list<Bytes> runs) {
    Bytes out;
    for (const Bytes& run : runs) out.insert(out.end(), run.begin(), run.end());
    return out;
}

}  // namespace tv::document::test_support
