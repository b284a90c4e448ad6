// A bake exported as OBJ and as GLB in every image format and texture
// layout, read back by an independent reader (sample_export.py: Python with
// numpy and PIL): every face must find, at its own exported UVs, the texels
// the bake gave it, in the colour, normal and occlusion maps of both UDIM
// tiles, and its normal map decoded in the file's own tangent frames (the
// GLB's tangents, MikkTSpace of the OBJ's normals and UVs) must point where
// the target's normals do.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bake/bake_scenes.h"
#include "formatio/export/document_fixtures.h"
#include "formatio/export/export_request.h"
#include "formatio/export/export_request_support.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tv::bake {
namespace {

namespace fs = std::filesystem;
using document::SceneFormat;
using document::TextureSetOuput;

constexpr std::int32_t kResolution = 32;
// Target colours: red climbs along x over both squares, green along y.
constexpr float kRedFrom = 0.0f, kRedTo = 4.0f;
// The bowl's height: kBowl y².
constexpr float kBowl = 0.45f;

target::Rgb8 ramp(float x, float y) {
    const auto byte = [](float t) {
        return static_cast<std::uint8_t>(std::lround(255.0f * std::clamp(t, 0.0f, 1.0f)));
    };
    return {byte((x - kRedFrom) / (kRedTo - kRedFrom)), byte(y), 60};
}

target::TargetGeometry shifted(target::TargetGeometry piece, float dx, float dy) {
    std::vector<base::Vec3> moved(piece.positions.begin(), piece.positions.end());
    for (auto& p : moved) p = {p.x + dx, p.y + dy, p.z};
    piece.positions = target::SharedArray<base::Vec3>(std::move(moved));
    return piece;
}

// A bowl that rises along y only, so that its normals do not read the same
// upside down; shifted to x = `x`.
target::TargetGeometry bowl(float x) {
    return shifted(test::height_field(
                       24, 1.0f, 0.5f, [](float, float y) { return kBowl * y * y; },
                       [x](float px, float py) { return ramp(px + x, py); }),
                   x, 0.0f);
}

// A roof over the far half of the bowl, which darkens the occlusion there;
// farther from the cage than the bowl, so the cage never projects onto it.
target::TargetGeometry roof(float x) {
    return shifted(test::height_field(2, 4.0f, 0.0f, [](float, float) { return 1.05f; }), x - 1.0f, 0.5f);
}

// Square A over tile (0, 0) at x in [0, 1], square B over tile (1, 1) at
// x in [3, 4]: a tile offset in both u and v.
struct Square {
    const char* name;
    float x;
    base::Vec2 uv_origin;
};
constexpr Square kSquares[] = {{"A", 0.0f, {0, 0}}, {"B", 3.0f, {1, 1}}};

editmesh::Mesh cage(const Square& square) {
    return test::uv_square(6, {square.x, 0, 0.5f}, 1.0f, square.uv_origin, 1.0f);
}

// An edit mesh and the target pieces it is baked from.
struct Baked {
    std::string name;
    editmesh::Mesh cage;
    std::vector<target::TargetGeometry> targets;
};

std::vector<Baked> squares() {
    std::vector<Baked> out;
    for (const Square& square : kSquares) out.push_back({square.name, cage(square), {bowl(square.x), roof(square.x)}});
    return out;
}

document::TextureSet baked_set(const std::vector<Baked>& baked, document::TextureSet set) {
    std::vector<BakeObjectInput> objects;
    for (const Baked& b : baked) objects.push_back(test::object(b.cage.clone(), b.targets));
    const auto task = test::run_bake(std::move(objects), set);
    if (task) set.baked_udims.assign(task->udims().begin(), task->udims().end());
    return set;
}

document::Model exported_model(const std::vector<Baked>& baked, const document::TextureSet& set,
                               const formatio::test::Settings& settings) {
    std::vector<document::Object> objects;
    for (const Baked& b : baked) {
        document::Object object;
        object.name = b.name;
        object.texture_set_index = 0;
        object.editmesh.source_mesh = b.cage.clone();
        object.preview_mesh = b.cage.clone();
        objects.push_back(std::move(object));
    }
    std::vector<document::TextureSet> sets;
    sets.push_back(set);
    return formatio::test::model(std::move(objects), std::move(sets), settings);
}

// The bake's tiles as the sampler reads them (raw texels, row 0 at the
// tile's lowest v), what the scene says its maps hold (`described`), and
// every target piece in one OBJ, which the sampler projects onto along the
// file's own normals.
fs::path write_truth(const std::vector<Baked>& baked, const document::TextureSet& set, nlohmann::json described,
                     const fs::path& folder) {
    nlohmann::json truth = std::move(described);
    truth["resolution"] = {set.resolution[0], set.resolution[1]};
    for (const document::CpuUdim& udim : set.baked_udims) {
        const int number = 1001 + udim.tile[0] + 10 * udim.tile[1];
        const std::pair<const char*, const std::optional<document::Texture>*> maps[] = {{"color", &udim.color},
                                                                                        {"normal",
                                                                                         &udim.tangent_normal},
                                                                                        {"occlusion", &udim.occlusion}};
        for (const auto& [name, texture] : maps) {
            if (!*texture) continue;
            const std::string file = fmt::format("truth_{}_{}.raw", number, name);
            test_support::write_file(folder / file, (*texture)->data);
            truth["tiles"][std::to_string(number)][name] = file;
        }
    }
    std::string obj;
    std::size_t first = 1;
    for (const Baked& b : baked) {
        for (const target::TargetGeometry& piece : b.targets) {
            for (const base::Vec3& p : piece.positions) obj += fmt::format("v {} {} {}\n", p.x, p.y, p.z);
            const auto& i = piece.indices;
            for (std::size_t t = 0; t + 2 < i.size(); t += 3)
                obj += fmt::format("f {} {} {}\n", first + i[t], first + i[t + 1], first + i[t + 2]);
            first += piece.positions.size();
        }
    }
    std::ofstream(folder / "target.obj") << obj;
    truth["normal_direction"]["target"] = "target.obj";
    std::ofstream(folder / "truth.json") << truth.dump(1);
    return folder / "truth.json";
}

// How far the normals decoded in the files' own frames may stray from the
// target's: a correct export strays 0.4 degrees at the median and 0.6 at
// the 95th percentile here, from the bytes' rounding; the wrong handedness
// strays 8 to 50 degrees.
nlohmann::json decoded_within() { return {{"median_degrees", 0.75}, {"p95_degrees", 1.5}}; }

struct Row {
    const char* folder;
    SceneFormat scene;
    TextureSetOuput textures;
    document::ImageFormat image;
    document::TopologyProcessing topology;
    std::size_t faces_per_map;  // faces the sampler must check in each map
    bool shared = false;        // through Share instead of into a folder
};

// Exports `baked` once per row and has the sampler read every file against
// the truth; each file's line must name `faces_per_map` faces for each map
// the set bakes, and every one of their triangles decoded in its frame.
void export_and_sample(const std::vector<Baked>& baked, const document::TextureSet& set,
                       const nlohmann::json& described, std::span<const Row> rows) {
    test_support::TempFolder root;
    std::vector<std::string> args{TV_PYTHON, std::string(TV_BAKE_TESTS_DIR) + "/sample_export.py",
                                  write_truth(baked, set, described, root.path()).string()};
    for (const Row& row : rows) {
        formatio::test::Settings settings;
        settings.scene_format = row.scene;
        settings.textures = row.textures;
        settings.image_format = row.image;
        settings.topology = row.topology;
        const document::Model model = exported_model(baked, set, settings);
        const fs::path folder = root / row.folder;
        fs::create_directory(folder);
        base::Notifications notifications;
        formatio::test::FakePlatform platform;
        const std::string scene = std::string("Export.") + (row.scene == SceneFormat::Gltf ? "glb" : "obj");
        formatio::handle_export(model, notifications, platform,
                                {row.shared ? std::nullopt : std::optional(folder), std::nullopt, false});
        for (const auto& n : notifications.snapshot()) {
            if (n.kind == base::NotificationKind::Failure) ADD_FAILURE() << row.folder << ": " << n.text;
        }
        if (row.shared) {
            // The one GLB is offered as it is, from a private folder of its own.
            ASSERT_EQ(platform.shared.size(), 1u) << row.folder;
            fs::copy_file(platform.shared[0], folder / scene);
            fs::remove_all(platform.shared[0].parent_path());
        }
        args.push_back((folder / scene).string());
    }
    const int status = test_support::run_program_to_file(args, root / "report.txt");
    const std::string report = test_support::read_text(root / "report.txt");
    ASSERT_NE(status, -1) << "python3 could not be started";
    EXPECT_EQ(status, 0) << "has scripts/setup installed python3-pil?\n" << report;
    const document::BakeSettings& bakes = set.bake_settings;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t n = rows[i].faces_per_map;
        // An OBJ keeps its quads, which the sampler splits in two.
        const bool quads = rows[i].scene == SceneFormat::WavefrontObj &&
                           rows[i].topology == document::TopologyProcessing::Original;
        const std::string counts =
            fmt::format("color={} normal={} occlusion={} frame={} ", bakes.bake_color.value ? n : 0,
                        bakes.bake_normal.value ? n : 0, bakes.bake_occlusion.value ? n : 0, quads ? 2 * n : n);
        const std::size_t at = report.find(args[3 + i] + " faces=");
        ASSERT_NE(at, std::string::npos) << rows[i].folder << ":\n" << report;
        const std::string line = report.substr(at, report.find('\n', at) - at);
        EXPECT_NE(line.find(counts), std::string::npos) << line;
    }
}

TEST(BakeExport, EveryFaceSamplesItsOwnTexelsAtItsExportedUvs) {
    using document::ImageFormat;
    using document::TopologyProcessing;
    // 36 quads per square; the single textures hold tile (0, 0) alone.
    const Row rows[] = {
        {"obj-udims-png", SceneFormat::WavefrontObj, TextureSetOuput::Udims, ImageFormat::Png,
         TopologyProcessing::Original, 72},
        {"obj-linked-jpg", SceneFormat::WavefrontObj, TextureSetOuput::SingleExtermalTexture, ImageFormat::Jpg,
         TopologyProcessing::Triangulated, 72},
        {"obj-linked-tiff", SceneFormat::WavefrontObj, TextureSetOuput::SingleExtermalTexture, ImageFormat::Tiff,
         TopologyProcessing::Original, 36},
        {"obj-linked-exr", SceneFormat::WavefrontObj, TextureSetOuput::SingleExtermalTexture, ImageFormat::Exr,
         TopologyProcessing::Original, 36},
        {"glb-bundled-png", SceneFormat::Gltf, TextureSetOuput::SingleBundledTexture, ImageFormat::Png,
         TopologyProcessing::Original, 72},
        {"glb-linked-jpg", SceneFormat::Gltf, TextureSetOuput::SingleExtermalTexture, ImageFormat::Jpg,
         TopologyProcessing::Original, 72},
        {"glb-udims-png", SceneFormat::Gltf, TextureSetOuput::Udims, ImageFormat::Png, TopologyProcessing::Original,
         144},
        {"glb-shared", SceneFormat::Gltf, TextureSetOuput::SingleBundledTexture, ImageFormat::Png,
         TopologyProcessing::Triangulated, 72, true},
    };
    const std::vector<Baked> baked = squares();
    const document::TextureSet set = baked_set(
        baked, test::texture_set(kResolution, true, true, true, 64, document::OcclusionDenoise::Quality, 2));
    ASSERT_EQ(set.baked_udims.size(), 2u);
    const nlohmann::json described = {
        {"color_ramp", {{"red", {kRedFrom, kRedTo}}, {"green", {0.0, 1.0}}}},
        {"normal_tilt", {{"direction", {0, 1, 0}}, {"from", 0.0}, {"curvature", kBowl}}},
        {"normal_direction", decoded_within()}};
    export_and_sample(baked, set, described, rows);
}

// A curved edit mesh whose UVs are skewed and bent against every axis of
// it, over a bumpy target; "D" is "C" with its UVs mirrored, so that both
// handedness signs occur. Both islands share tile 1001.
constexpr std::int32_t kCurvedResolution = 128;

float swell(float x, float y) { return 0.12f * std::sin(2.1f * x + 0.4f) * std::cos(1.3f * y - 0.2f) + 0.08f * x * y; }

Baked curved(const char* name, float x0, bool mirrored) {
    editmesh::Mesh mesh = test::uv_square(16, {0, 0, 0}, 1.0f, {0, 0}, 1.0f);  // UV = (x, y)
    for (base::Vec2& uv : mesh.hdata.uvs) {
        const float u = 0.03f + 0.33f * uv.x + 0.1f * uv.y + 0.03f * std::sin(3.0f * uv.y);
        uv = {mirrored ? 1.0f - u : u, 0.05f + 0.12f * uv.x + 0.8f * uv.y};
    }
    for (base::Vec3& p : mesh.vdata.positions) p = {x0 + p.x, p.y, swell(p.x, p.y)};
    const auto bumps = [](float x, float y) {
        return swell(x, y) + 0.04f + 0.05f * std::sin(5.3f * x + 1.1f) * std::sin(3.7f * y + 0.5f);
    };
    return {name, std::move(mesh), {shifted(test::height_field(64, 1.0f, 0.1f, bumps), x0, 0.0f)}};
}

TEST(BakeExport, NormalMapsDecodedInTheFilesOwnTangentFramesPointLikeTheTarget) {
    using document::ImageFormat;
    using document::TopologyProcessing;
    // 256 quads per island, two islands in the one tile.
    const Row rows[] = {
        {"glb-bundled-png", SceneFormat::Gltf, TextureSetOuput::SingleBundledTexture, ImageFormat::Png,
         TopologyProcessing::Original, 1024},
        {"obj-linked-png", SceneFormat::WavefrontObj, TextureSetOuput::SingleExtermalTexture, ImageFormat::Png,
         TopologyProcessing::Original, 512},
        {"obj-linked-exr", SceneFormat::WavefrontObj, TextureSetOuput::SingleExtermalTexture, ImageFormat::Exr,
         TopologyProcessing::Triangulated, 1024},
        {"obj-udims-tiff", SceneFormat::WavefrontObj, TextureSetOuput::Udims, ImageFormat::Tiff,
         TopologyProcessing::Original, 512},
    };
    std::vector<Baked> baked;
    baked.push_back(curved("C", 0.0f, false));
    baked.push_back(curved("D", 3.0f, true));
    const document::TextureSet set =
        baked_set(baked, test::texture_set(kCurvedResolution, false, true, false, 16,
                                           document::OcclusionDenoise::Off, 2));
    ASSERT_EQ(set.baked_udims.size(), 1u);
    export_and_sample(baked, set, {{"normal_direction", decoded_within()}}, rows);
}

}  // namespace
}  // namespace tv::bake
