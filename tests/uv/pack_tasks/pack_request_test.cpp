/*
 * Builds small document models and checks how their objects become pack requests, and which packer
 * a request then gets. Requests are grouped by texture set, take their settings from the texture
 * set unless the caller hands in others, and give each island a rotation mode that lets it move or
 * holds it as an obstacle. An empty list means there is nothing to pack. The backend checks use a
 * GPU factory that fails and counts its calls, so they run alike with or without a GPU.
 */
#include "uv/pack_tasks/pack_request.h"

#include <gtest/gtest.h>

#include "uv/pack/pack_test_support.h"
#include "uv/pack_tasks/pack_tasks_test_support.h"

namespace tv::uv::pack_tasks {
namespace {

using pack::RotationMode;

// `model_with` takes the island count and the texture set index of each object. Objects 3 and 0
// share set 1, object 1 has set 0, and object 2 has none. Object 2 and the index 17, which no
// object has, drop out without an error.
TEST(PackRequests, OneRequestPerTextureSetOfTheGivenObjects) {
    document::Model model = test::model_with({2, 3, 1, 2}, {1, 0, std::nullopt, 1});
    // On a 256-pixel texture this gives 0.25 * 256 = 64, 0.5 * 256 = 128 and 0.4999 * 256 =
    // 127.97, which is cut to 127 and not rounded to 128.
    model.texture_sets[1].pack_rect = {{0.25f, 0.5f}, {0.5f, 0.4999f}};
    model.texture_sets[1].pack_settings = {.keep_scale = true,
                                           .keep_rotation = true,
                                           .allow_flips = true,
                                           .effort = document::SearchEffort::Extra,
                                           .use_symmetry = true};
    model.objects[3].editmesh.symmetry.axis_enabled = {true, true, false};  // SymmetryX, SymmetryY policies
    const std::vector<std::size_t> given = {3, 2, 1, 0, 17};
    const auto groups = group_objects_by_texture_set(model.objects, given);
    EXPECT_EQ(groups, (std::map<std::size_t, std::vector<std::size_t>>{{0, {1}}, {1, {3, 0}}}));

    const auto requests = build_pack_requests(model, given, false, std::nullopt);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request.islands.size(), 3u);
    const TextureSetRequest& second = requests[1];
    EXPECT_EQ(second.texture_set_index, 1u);
    ASSERT_EQ(second.request.islands.size(), 4u);
    EXPECT_EQ(second.request.packing_rect, (pack::PixelRect{64, 128, 128, 127}));  // truncated
    EXPECT_EQ(second.request.time_budget, std::chrono::seconds(180));
    // Two islands of object 3 and two of object 0 make the four, so index 0 belongs to object 3
    // and index 3 to object 0.
    EXPECT_EQ(second.request.pixel_padding, 2.0f);
    // Object 3 first (given order), with its symmetry; then object 0.
    EXPECT_EQ(second.sources[0].token, model.objects[3].token);
    EXPECT_EQ(second.sources[3].token, model.objects[0].token);
    EXPECT_EQ(second.request.islands[0].symmetry, pack::kSymmetryMirrorX | pack::kSymmetryMirrorY);
    EXPECT_EQ(second.request.islands[3].symmetry, 0u);
    for (const pack::PackInputIsland& island : second.request.islands) {
        EXPECT_EQ(island.rotation_mode, RotationMode::Keep);
        EXPECT_TRUE(island.keep_scale);
        EXPECT_FALSE(island.flips_forbidden);
    }
    // Without use_symmetry no island carries symmetry bits.
    document::PackSettings plain;
    plain.use_symmetry = false;
    // Settings passed in replace those stored in the texture set, which still ask for symmetry.
    // Index 1 is the request of texture set 1.
    EXPECT_EQ(build_pack_requests(model, given, false, plain)[1].request.islands[0].symmetry, 0u);
}

// A nonzero entry in `fdata.islands` marks a face as selected. One selected island among the given
// objects is enough to get requests for all their texture sets, where the unselected islands are
// fixed obstacles.
TEST(PackRequests, SelectedIslandsMoveAndTheRestStay) {
    document::Model model = test::model_with({3, 2, 2}, {0, 0, 1});
    const std::vector<std::size_t> given = {0, 1, 2};
    EXPECT_TRUE(build_pack_requests(model, given, true, std::nullopt).empty()) << "nothing selected";
    model.objects[0].editmesh.source_mesh.fdata.islands = {0, 1, 0};
    const auto requests = build_pack_requests(model, given, true, std::nullopt);
    ASSERT_EQ(requests.size(), 2u) << "every texture set of the given objects is packed";
    std::vector<RotationMode> modes;
    for (const auto& island : requests[0].request.islands) modes.push_back(island.rotation_mode);
    // Set 0 holds the three islands of object 0, then the two of object 1, and only island 1 of
    // object 0 is selected.
    EXPECT_EQ(modes, (std::vector<RotationMode>{RotationMode::Fixed, RotationMode::Free, RotationMode::Fixed,
                                                RotationMode::Fixed, RotationMode::Fixed}));
    for (const auto& island : requests[1].request.islands) EXPECT_EQ(island.rotation_mode, RotationMode::Fixed);
}

TEST(PackRequests, TargetsOneIslandOrOneTile) {
    document::Model model = test::model_with({3, 2, 2}, {0, 0, 1});
    const std::vector<std::size_t> given = {0, 1, 2};
    auto modes_of = [](const TextureSetRequest& r) {
        std::vector<RotationMode> modes;
        for (const auto& island : r.request.islands) modes.push_back(island.rotation_mode);
        return modes;
    };
    // One island: it alone moves, only its texture set takes part.
    const auto island = build_target_pack_requests(model, given, {PackTarget::Kind::Island, 1, 1}, std::nullopt);
    // The target names island 1 of object 1. Behind the three islands of object 0 it is the fifth
    // in the request, at index 4.
    ASSERT_EQ(island.size(), 1u);
    EXPECT_EQ(island[0].texture_set_index, 0u);
    EXPECT_EQ(modes_of(island[0]),
              (std::vector<RotationMode>{RotationMode::Fixed, RotationMode::Fixed, RotationMode::Fixed,
                                         RotationMode::Fixed, RotationMode::Free}));
    EXPECT_EQ(island[0].uv_offset, (base::Vec2{0, 0}));

    // One tile: the selected islands move, everything is seen from the tile's corner.
    EXPECT_TRUE(build_target_pack_requests(model, given, {PackTarget::Kind::Tile, 1012, 0}, std::nullopt).empty())
        << "nothing selected";
    model.objects[0].editmesh.source_mesh.fdata.islands = {1, 0, 0};
    const auto tile = build_target_pack_requests(model, given, {PackTarget::Kind::Tile, 1012, 0}, std::nullopt);
    ASSERT_EQ(tile.size(), 2u);
    EXPECT_EQ(tile[0].uv_offset, (base::Vec2{1, 1}));
    EXPECT_EQ(modes_of(tile[0])[0], RotationMode::Free);
    const base::Vec2 first = model.objects[0].editmesh.source_mesh.hdata.uvs[0];
    bool moved = false;
    // The vertices are searched because their order need not be that of the half-edges. Exact
    // comparison works as both sides subtract 1 from the same float.
    for (base::Vec2 uv : tile[0].request.islands[0].island.vertex_uvs) {
        moved = moved || (uv.x == first.x - 1 && uv.y == first.y - 1);
    }
    EXPECT_TRUE(moved) << "island UVs are taken relative to the tile";

    struct Refused {
        const char* name;
        PackTarget target;
    };
    for (const Refused& r : {Refused{"island out of range", {PackTarget::Kind::Island, 3, 0}},
                             Refused{"object not given", {PackTarget::Kind::Island, 0, 5}},
                             Refused{"no UDIM number", {PackTarget::Kind::Tile, 1000, 0}}}) {
        EXPECT_TRUE(build_target_pack_requests(model, given, r.target, std::nullopt).empty()) << r.name;
    }
    // The number is 1001 + column + 10 * row: 1010 is 9 past 1001, so column 9 of row 0, and 1023
    // is 22 past it, so column 2 of row 2.
    EXPECT_EQ(udim_tile(1001), (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_EQ(udim_tile(1010), (std::array<std::int32_t, 2>{9, 0}));
    EXPECT_EQ(udim_tile(1023), (std::array<std::int32_t, 2>{2, 2}));
}

// A GPU device factory that fails like a machine without a usable GPU.
GpuDeviceFactory no_gpu(int& calls) {
    // The lambda holds `calls` by reference, so the counter has to outlive the factory.
    return [&calls]() -> std::expected<pack::GpuPackerDevice, pack::GpuPackerInitError> {
        ++calls;
        return std::unexpected(pack::GpuPackerInitError{"could not acquire a high-performance adapter: none", true});
    };
}

TEST(PackRequests, BackendChoiceAndFallback) {
    int calls = 0;
    pack::PackRequest good = pack::test::request(pack::test::random_rects(3, 1));
    auto gpu_missing = create_packer_backend(good, true, no_gpu(calls));
    ASSERT_TRUE(gpu_missing);
    EXPECT_FALSE(gpu_missing->gpu);
    EXPECT_EQ(gpu_missing->fallback_note,
              "could not acquire a high-performance adapter: none; using CPU packer instead");
    EXPECT_EQ(calls, 1);

    auto cpu_preferred = create_packer_backend(good, false, no_gpu(calls));
    ASSERT_TRUE(cpu_preferred);
    EXPECT_FALSE(cpu_preferred->fallback_note);
    EXPECT_EQ(calls, 1) << "the GPU is not asked when the CPU packer starts";

    pack::PackRequest bad_rect = good;
    bad_rect.packing_rect.x = -1;
    auto invalid = create_packer_backend(bad_rect, false, no_gpu(calls));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().text(),
              "CPU packer initialization failed: invalid packer input: InvalidPackingRectangle");
    EXPECT_EQ(calls, 1) << "an invalid request is not retried on the GPU";

    // An empty request is invalid too, but with the GPU preferred its device is asked for first,
    // so the error joins the device failure and the CPU packer's own reason.
    auto both = create_packer_backend(pack::test::request({}), true, no_gpu(calls));
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().text(),
              "GPU and CPU packer initialization failed: GPU packer initialization failed: could not acquire a "
              "high-performance adapter: none; CPU packer initialization failed: invalid packer input: EmptyInput");
}

}  // namespace
}  // namespace tv::uv::pack_tasks
