// A bake exported as OBJ and as GLB in every image format and texture
// layout, read back by an independent reader (sample_export.py: Python with
// numpy and PIL): every face must find, at its own exported UVs, the texels
// the bake gave it, in the colour, normal and occlusion maps of both UDIM
// tiles.

#include <algorithm>
#include <cmath>
#include <fstream>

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

document::TextureSet baked_set() {
    std::vector<BakeObjectInput> objects;
    for (const Square& square : kSquares)
        objects.push_back(test::object(cage(square), {bowl(square.x), roof(square.x)}));
    document::TextureSet set =
        test::texture_set(kResolution, true, true, true, 64, document::OcclusionDenoise::Quality, 2);
    const auto task = test::run_bake(std::move(objects), set);
    if (task) set.baked_udims.assign(task->udims().begin(), task->udims().end());
    return set;
}

document::Model exported_model(const document::TextureSet& set, const formatio::test::Settings& settings) {
    std::vector<document::Object> objects;
    for (const Square& square : kSquares) {
        document::Object object;
        object.name = square.name;
        object.texture_set_index = 0;
        object.editmesh.source_mesh = cage(square);
        object.preview_mesh = cage(square);
        objects.push_back(std::move(object));
    }
    std::vector<document::TextureSet> sets;
    sets.push_back(set);
    return formatio::test::model(std::move(objects), std::move(sets), settings);
}

// The bake's tiles as the sampler reads them: raw texels, row 0 at the
// tile's lowest v.
fs::path write_truth(const document::TextureSet& set, const fs::path& folder) {
    nlohmann::json truth = {{"resolution", {kResolution, kResolution}},
                            {"color_ramp", {{"red", {kRedFrom, kRedTo}}, {"green", {0.0, 1.0}}}},
                            {"normal_tilt", {{"direction", {0, 1, 0}}, {"from", 0.0}, {"curvature", kBowl}}}};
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
    std::ofstream(folder / "truth.json") << truth.dump(1);
    return folder / "truth.json";
}

struct Row {
    const char* folder;
    SceneFormat scene;
    TextureSetOuput textures;
    document::ImageFormat image;
    document::TopologyProcessing topology;
    std::size_t faces_per_map;  // faces the sampler must check in each map
    bool shared = false;        // through Share instead of into a folder
};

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
    test_support::TempFolder root;
    std::vector<std::string> args{TV_PYTHON, std::string(TV_BAKE_TESTS_DIR) + "/sample_export.py", ""};
    const document::TextureSet set = baked_set();
    ASSERT_EQ(set.baked_udims.size(), 2u);
    args[2] = write_truth(set, root.path()).string();
    for (const Row& row : rows) {
        formatio::test::Settings settings;
        settings.scene_format = row.scene;
        settings.textures = row.textures;
        settings.image_format = row.image;
        settings.topology = row.topology;
        const document::Model model = exported_model(set, settings);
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
    // Each file's line names how many faces each map was checked on, so a
    // map the reader did not find cannot pass.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string counts = fmt::format("color={0} normal={0} occlusion={0}", rows[i].faces_per_map);
        const std::size_t at = report.find(args[3 + i] + " faces=");
        ASSERT_NE(at, std::string::npos) << rows[i].folder << ":\n" << report;
        const std::string line = report.substr(at, report.find('\n', at) - at);
        EXPECT_NE(line.find(counts), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tv::bake
