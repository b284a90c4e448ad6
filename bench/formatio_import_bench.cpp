// Importing OBJ, binary and ASCII STL, GLB, glTF and binary FBX with our
// readers and the loader's checks, beside assimp's raw import of the same
// files in the same run (when it is installed), ending with a table of
// ratios. Two kinds of input: generated grids of 100k, 1M and 5M triangles,
// written once into a private temporary folder before any timing, and a
// real multi-mesh GLB and binary FBX from Debian's assimp-testmodels, with
// assimp's own exports of the GLB to the other formats (files written by
// other tools), the package's files written by Blender, and Blender's own
// exports of CGAL's sample meshes, 89k to 1.2M triangles, when
// scripts/make-bench-meshes has written them (the run says so when it has
// not). The grids also
// come as glTF and GLB in the form exporters write: several primitives and
// materials, normals, UVs and 16-bit indices. Also the 1M grid's arrays built into an edit mesh, the step an
// edit-mesh import adds, and the 5M grid read and made a ready target
// (validation, repair, clusters and ray hierarchy), as importing a target
// does.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <time.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fbx_fixture.h"
#include "formatio/import/import_queue.h"
#include "formatio/import/load_scene.h"
#include "formatio/import/mesh_build.h"
#include "peer_ratio.h"
#include "support/temp_folder.h"

#ifdef TV_HAVE_ASSIMP
#include <assimp/scene.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#endif

namespace {

namespace fs = std::filesystem;
namespace fx = tv::test_support::fbx;

// Grid sides by size: 2 * (side - 1)^2 triangles.
struct GridSize {
    const char* label;
    std::uint32_t side;
};
constexpr GridSize kGridSizes[] = {{"100k", 225}, {"1M", 708}, {"5M", 1582}};
// The 1M grid, also the edit-mesh case's input.
constexpr std::uint32_t kEditMeshSide = 708;

std::uint64_t grid_triangles(std::uint32_t side) { return 2ull * (side - 1) * (side - 1); }

struct Grid {
    std::vector<float> positions;  // xyz per vertex
    std::vector<std::uint32_t> triangles;
};

Grid make_grid(std::uint32_t side) {
    Grid grid;
    grid.positions.reserve(std::size_t{side} * side * 3);
    grid.triangles.reserve(grid_triangles(side) * 3);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            grid.positions.insert(grid.positions.end(),
                                  {float(x) * 0.01f, float(y) * 0.01f, float((x * 7 + y * 3) % 11) * 0.001f});
    for (std::uint32_t y = 0; y + 1 < side; ++y)
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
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
        fmt::format_to(std::back_inserter(text), "v {} {} {}\n", g.positions[i], g.positions[i + 1],
                       g.positions[i + 2]);
    for (std::size_t i = 0; i < g.triangles.size(); i += 3)
        fmt::format_to(std::back_inserter(text), "f {} {} {}\n", g.triangles[i] + 1, g.triangles[i + 1] + 1,
                       g.triangles[i + 2] + 1);
    save(path, text);
}

void write_stl(const Grid& g, const fs::path& path) {
    std::string bytes(80, '\0');
    put<std::uint32_t>(bytes, static_cast<std::uint32_t>(g.triangles.size() / 3));
    for (std::size_t i = 0; i < g.triangles.size(); i += 3) {
        for (float n : {0.0f, 0.0f, 1.0f}) put(bytes, n);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) put(bytes, g.positions[g.triangles[i + k] * 3 + c]);
        put<std::uint16_t>(bytes, 0);
    }
    save(path, bytes);
}

void write_stl_ascii(const Grid& g, const fs::path& path) {
    std::string text = "solid grid\n";
    auto out = std::back_inserter(text);
    for (std::size_t i = 0; i < g.triangles.size(); i += 3) {
        text += "facet normal 0 0 1\nouter loop\n";
        for (int k = 0; k < 3; ++k) {
            const float* p = &g.positions[std::size_t{g.triangles[i + k]} * 3];
            fmt::format_to(out, "vertex {} {} {}\n", p[0], p[1], p[2]);
        }
        text += "endloop\nendfacet\n";
    }
    text += "endsolid grid\n";
    save(path, text);
}

// The glTF document of the grid's two accessors over one buffer, held in
// the GLB's binary chunk or in the file `uri` beside a .gltf.
std::string gltf_json(const Grid& g, std::string_view buffer_uri) {
    const std::size_t position_bytes = g.positions.size() * 4, index_bytes = g.triangles.size() * 4;
    const std::string uri = buffer_uri.empty() ? "" : fmt::format(R"("uri":"{}",)", buffer_uri);
    return fmt::format(
        R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
        R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}},"indices":1}}]}}],)"
        R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3","min":[0,0,0],"max":[16,16,1]}},)"
        R"({{"bufferView":1,"componentType":5125,"count":{},"type":"SCALAR"}}],)"
        R"("bufferViews":[{{"buffer":0,"byteOffset":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],)"
        R"("buffers":[{{{}"byteLength":{}}}]}})",
        g.positions.size() / 3, g.triangles.size(), position_bytes, position_bytes, index_bytes, uri,
        position_bytes + index_bytes);
}

std::string gltf_buffer(const Grid& g) {
    std::string bin(reinterpret_cast<const char*>(g.positions.data()), g.positions.size() * 4);
    bin.append(reinterpret_cast<const char*>(g.triangles.data()), g.triangles.size() * 4);
    return bin;
}

void write_glb_bytes(std::string json, const std::string& bin, const fs::path& path);

void write_glb(const Grid& g, const fs::path& path) { write_glb_bytes(gltf_json(g, {}), gltf_buffer(g), path); }

void write_gltf(const Grid& g, const fs::path& path) {
    const std::string bin_name = path.stem().string() + ".bin";
    save(path, gltf_json(g, bin_name));
    save(path.parent_path() / bin_name, gltf_buffer(g));
}

// The grid as an exporter such as Blender writes it: one primitive per
// band of rows, each with its own vertices (the band's edge rows repeated),
// normals, UVs, 16-bit indices and one of four materials.
struct RichGltf {
    std::string json;
    std::string bin;
};

constexpr std::uint32_t kRichMaterials = 4;

RichGltf rich_gltf(const Grid& g, std::string_view buffer_uri) {
    const std::uint32_t side = static_cast<std::uint32_t>(std::lround(std::sqrt(g.positions.size() / 3.0)));
    const std::uint32_t band_rows = std::max(1u, 65535u / side - 1);  // vertices per band fit 16 bits
    RichGltf out;
    std::string views, accessors, primitives;
    auto view = [&](std::size_t offset, std::size_t length, int target) {
        if (!views.empty()) views += ',';
        views += fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":{},"target":{}}})", offset, length, target);
    };
    std::uint32_t view_count = 0, primitive_count = 0;
    for (std::uint32_t y0 = 0; y0 + 1 < side; y0 += band_rows) {
        const std::uint32_t y1 = std::min(side - 1, y0 + band_rows);  // last row, inclusive
        const std::uint32_t rows = y1 - y0 + 1, count = rows * side;
        const std::size_t start = out.bin.size();
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                const float* p = &g.positions[(std::size_t{y} * side + x) * 3];
                out.bin.append(reinterpret_cast<const char*>(p), 12);
            }
        const std::size_t normal_start = out.bin.size();
        for (std::uint32_t v = 0; v < count; ++v)
            for (float n : {0.0f, 0.0f, 1.0f}) put(out.bin, n);
        const std::size_t uv_start = out.bin.size();
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                put(out.bin, float(x) / float(side - 1));
                put(out.bin, float(y) / float(side - 1));
            }
        const std::size_t index_start = out.bin.size();
        for (std::uint32_t y = 0; y + 1 < rows; ++y)
            for (std::uint32_t x = 0; x + 1 < side; ++x) {
                const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
                for (std::uint32_t i : {a, b, d, a, d, c}) put<std::uint16_t>(out.bin, static_cast<std::uint16_t>(i));
            }
        const std::size_t index_count = (out.bin.size() - index_start) / 2;
        while (out.bin.size() % 4) out.bin += '\0';
        view(start, normal_start - start, 34962);
        view(normal_start, uv_start - normal_start, 34962);
        view(uv_start, index_start - uv_start, 34962);
        view(index_start, index_count * 2, 34963);
        const std::uint32_t v = view_count;
        view_count += 4;
        if (!accessors.empty()) accessors += ',';
        accessors += fmt::format(
            R"({{"bufferView":{},"componentType":5126,"count":{},"type":"VEC3","min":[0,0,0],"max":[16,16,1]}},)"
            R"({{"bufferView":{},"componentType":5126,"count":{},"type":"VEC3"}},)"
            R"({{"bufferView":{},"componentType":5126,"count":{},"type":"VEC2"}},)"
            R"({{"bufferView":{},"componentType":5123,"count":{},"type":"SCALAR"}})",
            v, count, v + 1, count, v + 2, count, v + 3, index_count);
        if (!primitives.empty()) primitives += ',';
        primitives +=
            fmt::format(R"({{"attributes":{{"POSITION":{},"NORMAL":{},"TEXCOORD_0":{}}},"indices":{},"material":{}}})",
                        v, v + 1, v + 2, v + 3, primitive_count++ % kRichMaterials);
    }
    std::string materials;
    for (std::uint32_t m = 0; m < kRichMaterials; ++m)
        materials +=
            fmt::format(R"({}{{"name":"Material.{:03}","pbrMetallicRoughness":{{"baseColorFactor":[0.8,0.8,0.8,1]}}}})",
                        m ? "," : "", m);
    const std::string uri = buffer_uri.empty() ? "" : fmt::format(R"("uri":"{}",)", buffer_uri);
    out.json = fmt::format(
        R"({{"asset":{{"generator":"bench","version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],)"
        R"("nodes":[{{"mesh":0,"name":"Grid"}}],"materials":[{}],"meshes":[{{"name":"Grid","primitives":[{}]}}],)"
        R"("accessors":[{}],"bufferViews":[{}],"buffers":[{{{}"byteLength":{}}}]}})",
        materials, primitives, accessors, views, uri, out.bin.size());
    return out;
}

void write_glb_bytes(std::string json, const std::string& bin, const fs::path& path) {
    while (json.size() % 4) json += ' ';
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

void write_rich_glb(const Grid& g, const fs::path& path) {
    const RichGltf rich = rich_gltf(g, {});
    write_glb_bytes(rich.json, rich.bin, path);
}

void write_rich_gltf(const Grid& g, const fs::path& path) {
    const std::string bin_name = path.stem().string() + ".bin";
    const RichGltf rich = rich_gltf(g, bin_name);
    save(path, rich.json);
    save(path.parent_path() / bin_name, rich.bin);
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

// The grid's files by format, with the writer of each. ASCII STL has no
// 5M case: it would take over a gigabyte of disk.
struct GridFormat {
    const char* file;
    void (*write)(const Grid&, const fs::path&);
    bool at_5m;
};
constexpr GridFormat kGridFormats[] = {
    {"obj", write_obj, true},
    {"stl", write_stl, true},
    {"ascii.stl", write_stl_ascii, false},
    {"glb", write_glb, true},
    {"gltf", write_gltf, true},
    {"fbx", write_fbx, true},
    {"rich.glb", write_rich_glb, true},
    {"rich.gltf", write_rich_gltf, true},
};

const tv::test_support::TempFolder& folder() {
    static const tv::test_support::TempFolder temp;
    return temp;
}

// A grid's file, written on its first use (so that a filtered run writes
// only what it reads), removed at exit.
fs::path grid_file(const GridSize& size, const GridFormat& format) {
    static std::map<std::uint32_t, Grid> grids;
    static std::map<fs::path, bool> written;
    const fs::path path = folder() / fmt::format("grid{}.{}", size.label, format.file);
    if (!written[path]) {
        auto it = grids.find(size.side);
        if (it == grids.end()) it = grids.emplace(size.side, make_grid(size.side)).first;
        format.write(it->second, path);
        written[path] = true;
    }
    return path;
}

void import_ours(benchmark::State& state, const std::function<fs::path()>& file) {
    const fs::path path = file();
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        auto meshes = tv::formatio::load_scene_file(path, {});
        if (!meshes) {
            state.SkipWithError(meshes.error().text.c_str());
            break;
        }
        triangles = 0;
        for (const auto& mesh : *meshes) triangles += mesh.face_sizes.size();
        benchmark::DoNotOptimize(meshes);
    }
    state.counters["polygons"] = static_cast<double>(triangles);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

// Validation, vertex merge, face repair, manifold splits, half-edge build
// and seam marking of the 1M-triangle grid with one UV per corner.
void edit_mesh_from_arrays(benchmark::State& state) {
    const Grid grid = make_grid(kEditMeshSide);
    tv::target::MeshArrays arrays;
    for (std::size_t i = 0; i < grid.positions.size(); i += 3)
        arrays.positions.push_back({grid.positions[i], grid.positions[i + 1], grid.positions[i + 2]});
    arrays.indices = grid.triangles;
    arrays.face_sizes.assign(grid_triangles(kEditMeshSide), 3);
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
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * grid_triangles(kEditMeshSide)));
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The whole import of a target: the file read, then each mesh checked and
// made a target, on the default pool (every CPU it may use). Freeing the
// targets afterwards is not timed, as in the target benchmark.
void import_to_target(benchmark::State& state, const std::function<fs::path()>& file) {
    const fs::path path = file();
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        auto meshes = tv::formatio::load_scene_file(path, {});
        if (!meshes) {
            state.SkipWithError(meshes.error().text.c_str());
            break;
        }
        std::vector<tv::document::Object> objects;
        for (auto& mesh : *meshes) {
            auto object = tv::formatio::import_objects_next(std::move(mesh), false, "grid");
            if (!object) {
                state.SkipWithError(tv::formatio::display_text(object.error()).c_str());
                break;
            }
            objects.push_back(std::move(*object));
        }
        benchmark::DoNotOptimize(objects);
        // Freeing the ready targets is not importing them.
        state.PauseTiming();
        objects.clear();
        state.ResumeTiming();
    }
    // The pool's threads, which a pinned run has fewer of than the machine.
    state.counters["threads"] = static_cast<double>(tv::bench::threads_of(tv::bench::kAllThreads));
    // Every thread's time, the pool's included, beside the calling thread's.
    state.counters["process_cpu_s"] =
        (process_cpu_seconds() - cpu_start) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// Names of the registered pairs, kept for the whole run (pairs point into it).
std::deque<std::string>& pair_names() {
    static std::deque<std::string> names;
    return names;
}

std::vector<tv::bench::PeerPair>& peer_pairs() {
    static std::vector<tv::bench::PeerPair> pairs;
    return pairs;
}

#ifdef TV_HAVE_ASSIMP
void import_assimp(benchmark::State& state, const std::function<fs::path()>& file) {
    const fs::path path = file();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path.string(), 0);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            break;
        }
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

// A multi-mesh engine exported by COLLADA2GLTF, shipped by Debian's
// assimp-testmodels (scripts/setup installs it).
const fs::path kRealGlb = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// A binary FBX file written by a modelling tool, from the same package
// (assimp cannot read back its own binary FBX export).
const fs::path kRealFbx[] = {"/usr/share/assimp/models/FBX/spider.fbx"};

// Files written by Blender's exporters, from the same package.
const fs::path kBlenderFiles[] = {
    "/usr/share/assimp/models/glTF2/ClearCoat-glTF/ClearCoatTest.gltf",
    "/usr/share/assimp/models/glTF2/BoxTexcoords-glTF/boxTexcoords.gltf",
    "/usr/share/assimp/models/FBX/huesitos.fbx",
    "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx",
    "/usr/share/assimp/models/FBX/global_settings.fbx",
};

// Blender writes GLB as the glTF of its .gltf form with the buffer and the
// images in the binary chunk: the same, made here from those files.
const fs::path kBlenderGltfAsGlb[] = {
    "/usr/share/assimp/models/glTF2/ClearCoat-glTF/ClearCoatTest.gltf",
    "/usr/share/assimp/models/glTF2/BoxTexcoords-glTF/boxTexcoords.gltf",
};

// ASCII STL files written by modelling tools, from the same package.
const fs::path kRealAsciiStl[] = {"/usr/share/assimp/models/STL/Spider_ascii.stl"};

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path blender_glb(const fs::path& gltf) {
    const fs::path glb = folder() / gltf.filename().replace_extension(".glb").string();
    if (fs::exists(glb)) return glb;
    nlohmann::json document = nlohmann::json::parse(file_text(gltf));
    std::string bin;
    for (const auto& buffer : document["buffers"]) bin += file_text(gltf.parent_path() / buffer["uri"].get<std::string>());
    auto& views = document["bufferViews"];
    auto images = document.contains("images") ? document["images"] : nlohmann::json::array();
    for (auto& image : images) {
        if (!image.contains("uri")) continue;
        while (bin.size() % 4) bin += '\0';
        const std::string bytes = file_text(gltf.parent_path() / image["uri"].get<std::string>());
        views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
        bin += bytes;
        image.erase("uri");
        image["bufferView"] = views.size() - 1;
    }
    if (!images.empty()) document["images"] = images;
    while (bin.size() % 4) bin += '\0';
    document["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
    write_glb_bytes(document.dump(), bin, glb);
    return glb;
}

// The real file's copy in the other formats as assimp's exporter writes
// it, by exporter id and file name.
struct RealExport {
    const char* exporter;
    const char* file;
};
constexpr RealExport kRealExports[] = {{"obj", "engine.obj"},   {"stlb", "engine.stl"},
                                       {"stl", "engine_ascii.stl"}, {"gltf2", "engine.gltf"}};

fs::path real_file(const char* name) {
    static const bool exported = [] {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(kRealGlb.string(), 0);
        if (scene == nullptr) return false;
        Assimp::Exporter exporter;
        for (const RealExport& e : kRealExports)
            if (exporter.Export(scene, e.exporter, (folder() / e.file).string()) != AI_SUCCESS)
                std::fprintf(stderr, "assimp could not export %s: %s\n", e.file, exporter.GetErrorString());
        return true;
    }();
    (void)exported;
    return fs::path(name) == kRealGlb.filename() ? kRealGlb : folder() / name;
}

// Real exports of CGAL's sample meshes from Blender's own exporters, 89k to
// 1.2M triangles, written by scripts/make-bench-meshes (Blender is not a
// build dependency): TV_BENCH_MESHES, ~/.cache/tavrilo/bench-meshes without it.
constexpr const char* kBlenderExports[] = {"elephant", "fandisk", "man", "bunny"};

fs::path blender_exports_folder() {
    if (const char* folder = std::getenv("TV_BENCH_MESHES")) return folder;
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".cache/tavrilo/bench-meshes";
}
#endif

// Both sides run with the default minimum time: a per-benchmark setting
// would change the run names the ratio table looks up.
void register_pair(const std::string& label, std::function<fs::path()> file) {
    auto& names = pair_names();
    const std::string& ours = names.emplace_back("import_ours/" + label);
    benchmark::RegisterBenchmark(ours.c_str(), import_ours, file)->Unit(benchmark::kMillisecond);
#ifdef TV_HAVE_ASSIMP
    const std::string& peer = names.emplace_back("import_assimp/" + label);
    benchmark::RegisterBenchmark(peer.c_str(), import_assimp, file)->Unit(benchmark::kMillisecond);
    // Our loader bakes placements on the whole pool; assimp reads on the
    // calling thread.
    peer_pairs().push_back({ours.c_str(), peer.c_str(), tv::bench::kAllThreads, 1});
#endif
}

void register_all() {
    for (const GridSize& size : kGridSizes)
        for (const GridFormat& format : kGridFormats) {
            if (&size == &kGridSizes[2] && !format.at_5m) continue;
            register_pair(fmt::format("grid{}.{}", size.label, format.file),
                          [&size, &format] { return grid_file(size, format); });
        }
#ifdef TV_HAVE_ASSIMP
    if (fs::exists(kRealGlb)) {
        register_pair("real/engine.glb", [] { return real_file("2CylinderEngine.glb"); });
        for (const RealExport& e : kRealExports)
            register_pair(fmt::format("real/{}", e.file), [&e] { return real_file(e.file); });
    }
    for (const fs::path& fbx : kRealFbx)
        if (fs::exists(fbx))
            register_pair(fmt::format("real/{}", fbx.filename().string()), [&fbx] { return fbx; });
    for (const fs::path& file : kBlenderFiles)
        if (fs::exists(file))
            register_pair(fmt::format("blender/{}", file.filename().string()), [&file] { return file; });
    for (const fs::path& gltf : kBlenderGltfAsGlb)
        if (fs::exists(gltf))
            register_pair(fmt::format("blender/{}", gltf.filename().replace_extension(".glb").string()),
                          [&gltf] { return blender_glb(gltf); });
    const fs::path exports = blender_exports_folder();
    bool exports_missing = false;
    for (const char* name : kBlenderExports)
        for (const char* extension : {".gltf", ".glb", ".fbx"}) {
            const fs::path file = exports / (std::string(name) + extension);
            if (!fs::exists(file)) {
                exports_missing = true;
                continue;
            }
            register_pair(fmt::format("blender-export/{}", file.filename().string()), [file] { return file; });
        }
    if (exports_missing)
        std::fprintf(stderr, "Blender's exports are not all in %s: scripts/make-bench-meshes writes them\n",
                     exports.c_str());
    for (const fs::path& stl : kRealAsciiStl)
        if (fs::exists(stl))
            register_pair(fmt::format("real/{}", stl.filename().string()), [&stl] { return stl; });
#endif
    for (const char* format : {"stl", "obj"}) {
        const std::string& name = pair_names().emplace_back(fmt::format("import_to_target/grid5M.{}", format));
        const GridFormat& grid_format =
            *std::find_if(std::begin(kGridFormats), std::end(kGridFormats),
                          [&](const GridFormat& f) { return std::strcmp(f.file, format) == 0; });
        benchmark::RegisterBenchmark(name.c_str(), import_to_target,
                                     [&grid_format] { return grid_file(kGridSizes[2], grid_format); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    benchmark::RegisterBenchmark("edit_mesh_from_arrays/grid1M", edit_mesh_from_arrays)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

const bool registered = (register_all(), true);

}  // namespace

int main(int argc, char** argv) { return tv::bench::run_with_peers(argc, argv, peer_pairs()); }
