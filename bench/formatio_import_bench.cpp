// Importing a 1M-triangle grid from OBJ, binary STL, GLB and binary FBX
// with our readers and the loader's checks, beside assimp reading the same
// files in the same run (when it is installed). The files are written once
// into a private temporary folder before any timing. Also the same grid's
// arrays built into an edit mesh, the step an edit-mesh import adds.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fbx_fixture.h"
#include "formatio/import/load_scene.h"
#include "formatio/import/mesh_build.h"
#include "support/temp_folder.h"

#ifdef TV_HAVE_ASSIMP
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#endif

namespace {

namespace fs = std::filesystem;
namespace fx = tv::test_support::fbx;

// A 708 x 708 vertex grid: 2 * 707^2 = 999,698 triangles.
constexpr std::uint32_t kSide = 708;
constexpr std::uint64_t kTriangles = 2ull * (kSide - 1) * (kSide - 1);

struct Grid {
    std::vector<float> positions;  // xyz per vertex
    std::vector<std::uint32_t> triangles;
};

Grid make_grid() {
    Grid grid;
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x)
            grid.positions.insert(grid.positions.end(),
                                  {float(x) * 0.01f, float(y) * 0.01f, float((x * 7 + y * 3) % 11) * 0.001f});
    for (std::uint32_t y = 0; y + 1 < kSide; ++y)
        for (std::uint32_t x = 0; x + 1 < kSide; ++x) {
            const std::uint32_t a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
            grid.triangles.insert(grid.triangles.end(), {a, b, d, a, d, c});
        }
    return grid;
}

void save(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <class T>
void put(std::string& out, T value) {
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    out.append(b, sizeof(T));
}

void write_obj(const Grid& g, const fs::path& path) {
    std::string text;
    for (std::size_t i = 0; i < g.positions.size(); i += 3)
        text += fmt::format("v {} {} {}\n", g.positions[i], g.positions[i + 1], g.positions[i + 2]);
    for (std::size_t i = 0; i < g.triangles.size(); i += 3)
        text += fmt::format("f {} {} {}\n", g.triangles[i] + 1, g.triangles[i + 1] + 1, g.triangles[i + 2] + 1);
    save(path, text);
}

void write_stl(const Grid& g, const fs::path& path) {
    std::string bytes(80, '\0');
    put<std::uint32_t>(bytes, static_cast<std::uint32_t>(kTriangles));
    for (std::size_t i = 0; i < g.triangles.size(); i += 3) {
        for (float n : {0.0f, 0.0f, 1.0f}) put(bytes, n);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) put(bytes, g.positions[g.triangles[i + k] * 3 + c]);
        put<std::uint16_t>(bytes, 0);
    }
    save(path, bytes);
}

void write_glb(const Grid& g, const fs::path& path) {
    const std::size_t position_bytes = g.positions.size() * 4, index_bytes = g.triangles.size() * 4;
    std::string json = fmt::format(
        R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
        R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}},"indices":1}}]}}],)"
        R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3","min":[0,0,0],"max":[8,8,1]}},)"
        R"({{"bufferView":1,"componentType":5125,"count":{},"type":"SCALAR"}}],)"
        R"("bufferViews":[{{"buffer":0,"byteOffset":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],)"
        R"("buffers":[{{"byteLength":{}}}]}})",
        g.positions.size() / 3, g.triangles.size(), position_bytes, position_bytes, index_bytes,
        position_bytes + index_bytes);
    while (json.size() % 4) json += ' ';
    std::string bin(reinterpret_cast<const char*>(g.positions.data()), position_bytes);
    bin.append(reinterpret_cast<const char*>(g.triangles.data()), index_bytes);
    std::string out;
    put<std::uint32_t>(out, 0x46546C67);
    put<std::uint32_t>(out, 2);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    put<std::uint32_t>(out, static_cast<std::uint32_t>(json.size()));
    put<std::uint32_t>(out, 0x4E4F534A);
    out += json;
    put<std::uint32_t>(out, static_cast<std::uint32_t>(bin.size()));
    put<std::uint32_t>(out, 0x004E4942);
    out += bin;
    save(path, out);
}

void write_fbx(const Grid& g, const fs::path& path) {
    fx::MeshSpec mesh;
    mesh.model_name = "Grid";
    mesh.vertices.assign(g.positions.begin(), g.positions.end());
    mesh.polygons.reserve(g.triangles.size());
    for (std::size_t i = 0; i < g.triangles.size(); ++i)
        mesh.polygons.push_back(i % 3 == 2 ? ~std::int64_t{g.triangles[i]} : std::int64_t{g.triangles[i]});
    const auto bytes = fx::write_binary(fx::scene({mesh}), {.version = 7400, .compress_arrays = true});
    save(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Written on first use, removed at exit.
const tv::test_support::TempFolder& files() {
    static const tv::test_support::TempFolder folder;
    static const bool written = [] {
        const Grid grid = make_grid();
        write_obj(grid, folder / "grid.obj");
        write_stl(grid, folder / "grid.stl");
        write_glb(grid, folder / "grid.glb");
        write_fbx(grid, folder / "grid.fbx");
        return true;
    }();
    (void)written;
    return folder;
}

void import_ours(benchmark::State& state, const char* name) {
    const fs::path path = files() / name;
    for (auto _ : state) {
        auto meshes = tv::formatio::load_scene_file(path, {});
        if (!meshes) state.SkipWithError(meshes.error().text.c_str());
        benchmark::DoNotOptimize(meshes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTriangles));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

// Validation, vertex merge, face repair, manifold splits, half-edge build
// and seam marking of the 1M-triangle grid with one UV per corner.
void edit_mesh_from_arrays(benchmark::State& state) {
    const Grid grid = make_grid();
    tv::target::MeshArrays arrays;
    for (std::size_t i = 0; i < grid.positions.size(); i += 3)
        arrays.positions.push_back({grid.positions[i], grid.positions[i + 1], grid.positions[i + 2]});
    arrays.indices = grid.triangles;
    arrays.face_sizes.assign(kTriangles, 3);
    arrays.uvs.emplace();
    for (std::uint32_t v : grid.triangles) arrays.uvs->push_back({arrays.positions[v].x, arrays.positions[v].y});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<tv::target::MeshArrays> input{arrays};
        state.ResumeTiming();
        auto mesh = tv::formatio::mesh_from_mesh_arrays(std::move(input));
        if (!mesh) state.SkipWithError(tv::formatio::display_text(mesh.error()).c_str());
        benchmark::DoNotOptimize(mesh);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTriangles));
}

#ifdef TV_HAVE_ASSIMP
void import_assimp(benchmark::State& state, const char* name) {
    const fs::path path = files() / name;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path.string(), 0);
        if (!scene) state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTriangles));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}
#endif

void register_all() {
    for (const char* name : {"grid.obj", "grid.stl", "grid.glb", "grid.fbx"}) {
        benchmark::RegisterBenchmark(fmt::format("import_ours/{}", name).c_str(), import_ours, name)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
#ifdef TV_HAVE_ASSIMP
        benchmark::RegisterBenchmark(fmt::format("import_assimp/{}", name).c_str(), import_assimp, name)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
#endif
    }
    benchmark::RegisterBenchmark("edit_mesh_from_arrays/grid", edit_mesh_from_arrays)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

const bool registered = (register_all(), true);

}  // namespace
