// Export of a 1M-triangle mesh with four textures: the STL, OBJ and GLB
// writers (the GLB embeds the four textures as PNG) and each texture format
// on its own, built in memory; then whole export requests that plan, build
// the scenes and write every file into a folder.

#include <benchmark/benchmark.h>

#include <cmath>

#include "formatio/export/export_request.h"
#include "formatio/export/gltf_writer.h"
#include "formatio/export/obj_writer.h"
#include "formatio/export/stl_writer.h"
#include "formatio/export/texture_image.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"

namespace tv::formatio {
namespace {

// An n x n grid of quads, each cut into two triangles, with per-corner UVs
// and normals: 2 n^2 triangles.
MeshArrays triangle_grid(std::uint32_t n) {
    MeshArrays mesh;
    mesh.name = "Grid";
    const std::uint32_t side = n + 1;
    mesh.positions.reserve(std::size_t(side) * side);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            mesh.positions.push_back({float(x) / float(n), float(y) / float(n), 0.1f * std::sin(float(x + y))});
        }
    }
    std::vector<base::Vec2> uvs;
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
            for (std::uint32_t v : {a, b, c, a, c, d}) {
                mesh.indices.push_back(v);
                uvs.push_back({mesh.positions[v].x, mesh.positions[v].y});
            }
            mesh.face_sizes.insert(mesh.face_sizes.end(), {3, 3});
        }
    }
    mesh.normals = std::vector<base::Vec3>(mesh.indices.size(), base::Vec3{0, 0, 1});
    mesh.uvs = std::move(uvs);
    mesh.material_indices = std::vector<std::uint32_t>(mesh.face_sizes.size(), 0);
    return mesh;
}

SceneImage gradient(std::uint32_t size, int seed) {
    SceneImage image;
    image.name = "Texture " + std::to_string(seed);
    image.width = image.height = size;
    image.pixels.resize(std::size_t(size) * size);
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const float u = float(x) / float(size), v = float(y) / float(size);
            image.pixels[x + std::size_t(size) * y] = {u, v, 0.5f + 0.5f * std::sin(float(seed) + 20 * u * v), 1};
        }
    }
    image.color_space = ColorSpace::Srgb;
    return image;
}

constexpr std::uint32_t kGrid = 708;  // 1,002,528 triangles

// Built once per texture size; the timed loops only write.
const Scene& scene(std::uint32_t texture_size) {
    static std::uint32_t built_size = 0;
    static Scene cached;
    if (cached.meshes.empty()) cached.meshes = {triangle_grid(kGrid)};
    if (built_size != texture_size) {
        cached.images.clear();
        for (int i = 0; i < 4; ++i) cached.images.push_back(gradient(texture_size, i));
        SceneMaterial material;
        material.roughness = 1.0f;
        material.base_color_texture = 0;
        material.normal_texture = 1;
        material.occlusion_texture = 2;
        material.emissive_texture = 3;
        cached.materials = {material};
        built_size = texture_size;
    }
    return cached;
}

void BM_WriteStl(benchmark::State& state) {
    const Scene& s = scene(16);
    for (auto _ : state) benchmark::DoNotOptimize(stl::write_binary(s));
    state.SetItemsProcessed(state.iterations() * 2 * kGrid * kGrid);
}
BENCHMARK(BM_WriteStl)->Unit(benchmark::kMillisecond);

void BM_WriteObj(benchmark::State& state) {
    const Scene& s = scene(16);
    for (auto _ : state) benchmark::DoNotOptimize(obj::write_scene(s, "grid.mtl"));
    state.SetItemsProcessed(state.iterations() * 2 * kGrid * kGrid);
}
BENCHMARK(BM_WriteObj)->Unit(benchmark::kMillisecond);

// The mesh and four embedded textures of the given size.
void BM_WriteGlb(benchmark::State& state) {
    const Scene& s = scene(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(gltf::write_document(s, {}));
    state.SetItemsProcessed(state.iterations() * 2 * kGrid * kGrid);
}
BENCHMARK(BM_WriteGlb)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// Four textures of the given size in one format.
void BM_EncodeTextures(benchmark::State& state) {
    const Scene& s = scene(static_cast<std::uint32_t>(state.range(0)));
    const auto format = static_cast<TextureFormat>(state.range(1));
    for (auto _ : state) {
        for (const SceneImage& image : s.images) benchmark::DoNotOptimize(encode_texture_image(image, format));
    }
    state.SetItemsProcessed(state.iterations() * 4 * state.range(0) * state.range(0));
}
BENCHMARK(BM_EncodeTextures)
    ->ArgsProduct({{1024, 4096}, {0, 1, 2, 3}})
    ->ArgNames({"size", "format"})
    ->Unit(benchmark::kMillisecond);

// A document of a 708 x 708 quad grid (1,002,528 triangles once
// triangulated) on a texture set with 4K colour, normal and occlusion maps,
// and a small second object whose texture set has a 4K colour map: four 4K
// textures in all.
document::Texture texture_4k(std::uint32_t texel_bytes, int seed) {
    constexpr std::uint32_t kSize = 4096;
    document::Texture t;
    t.width = t.height = kSize;
    t.data.resize(std::size_t(kSize) * kSize * texel_bytes);
    for (std::size_t i = 0; i < t.data.size(); ++i) {
        const std::size_t texel = i / texel_bytes, x = texel % kSize, y = texel / kSize;
        t.data[i] = static_cast<std::uint8_t>((x * (seed + 1) + y * 3 + i % texel_bytes * 40) >> 4);
    }
    return t;
}

document::Model& export_document() {
    static document::Model model = [] {
        document::Model m;
        document::Object body;
        body.name = "Body";
        body.editmesh.source_mesh = test_support::grid(kGrid, kGrid);
        body.texture_set_index = 0;
        document::Object eyes;
        eyes.name = "Eyes";
        eyes.editmesh.source_mesh = test_support::grid(1, 1);
        eyes.texture_set_index = 1;
        m.objects.push_back(std::move(body));
        m.objects.push_back(std::move(eyes));
        document::TextureSet skin, iris;
        skin.name = "Skin";
        iris.name = "Iris";
        document::CpuUdim skin_tile, iris_tile;
        skin_tile.color = texture_4k(document::kColorTexelBytes, 0);
        skin_tile.tangent_normal = texture_4k(document::kColorTexelBytes, 1);
        skin_tile.occlusion = texture_4k(document::kOcclusionTexelBytes, 2);
        iris_tile.color = texture_4k(document::kColorTexelBytes, 3);
        skin.baked_udims.push_back(std::move(skin_tile));
        iris.baked_udims.push_back(std::move(iris_tile));
        m.texture_sets.push_back(std::move(skin));
        m.texture_sets.push_back(std::move(iris));
        auto& c = m.export_configuration;
        c.apply_symmetry = false;
        c.topology_processing = document::TopologyProcessing::Triangulated;
        c.object_grouping = document::ObjectGrouping::TextureSet;
        c.file_output = document::FileOutput::SingleFile;
        return m;
    }();
    return model;
}

struct NoDesktop : ExportPlatform {
    std::optional<std::filesystem::path> choose_folder() override { return std::nullopt; }
    std::expected<void, std::string> share_file(const std::filesystem::path&,
                                                std::shared_ptr<const base::PrivateFolder>) override {
        return {};
    }
};

// One whole export request into a folder: scene format (OBJ, GLB, STL) and
// texture format (PNG, JPEG, TIFF, EXR; GLB embeds its maps and takes PNG or
// JPEG only).
void BM_ExportRequest(benchmark::State& state) {
    document::Model& model = export_document();
    auto& c = model.export_configuration;
    c.scene_format = static_cast<document::SceneFormat>(state.range(0));
    c.texture_format = static_cast<document::ImageFormat>(state.range(1));
    c.texture_set_output = c.scene_format.value == document::SceneFormat::Gltf
                               ? document::TextureSetOuput::SingleBundledTexture
                               : document::TextureSetOuput::SingleExtermalTexture;
    test_support::TempFolder folder;
    base::Notifications notifications;
    NoDesktop desktop;
    for (auto _ : state) handle_export(model, notifications, desktop, {folder.path(), std::nullopt, false});
    // A finished export says where it wrote; only a failure stops the run.
    for (const auto& n : notifications.snapshot()) {
        if (n.kind == base::NotificationKind::Failure) return state.SkipWithError(n.text.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kGrid * kGrid);
}
BENCHMARK(BM_ExportRequest)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 3})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->ArgNames({"scene", "texture"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv::formatio
