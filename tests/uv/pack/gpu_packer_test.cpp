#include <gtest/gtest.h>

#include "uv/pack/pack_test_support.h"
#include "uv/pack/packer.h"

namespace tv::uv::pack {
namespace {

std::vector<std::vector<test::PixelTriangle>> layout_of(const PackResult& result, const PackRequest& r) {
    std::vector<std::vector<test::PixelTriangle>> out;
    for (std::size_t k = 0; k < result.islands.size(); ++k) {
        out.push_back(test::pixel_triangles(result.islands[k], r.texture_size));
        if (r.islands[result.input_indices[k]].symmetry & kSymmetryMirrorX) {
            PackIsland mirrored = result.islands[k];
            for (Vec2& uv : mirrored.vertex_uvs) uv.x = 1.0f - uv.x;
            out.push_back(test::pixel_triangles(mirrored, r.texture_size));
        }
    }
    return out;
}

TEST(GpuPacker, AgreesWithTheCpuPackerOnValidity) {
    PackRequest r = test::request(test::random_rects(12, 4), 128, 2.0f);
    r.islands.push_back(test::movable(test::l_island(0.1f, 0.1f, 0.3f, 0.3f, 0.08f)));
    r.islands[0].symmetry = kSymmetryMirrorX;
    r.islands[1].flips_forbidden = false;
    auto device = create_gpu_packer_device();
    ASSERT_TRUE(device) << device.error().message;
    auto gpu = GpuPacker::create(r, std::move(*device));
    ASSERT_TRUE(gpu) << gpu.error().message;
    auto cpu = CpuPacker::create(r);
    ASSERT_TRUE(cpu);
    for (Packer* packer : {static_cast<Packer*>(&*gpu), static_cast<Packer*>(&*cpu)}) {
        test::run(*packer);
        ASSERT_FALSE(packer->failure());
        const auto result = packer->result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->failed, 0u);
        EXPECT_EQ(result->islands.size(), r.islands.size());
        EXPECT_TRUE(test::inside_rect(*result, r));
        EXPECT_GE(test::min_island_distance(layout_of(*result, r)), r.pixel_padding - 1e-3);
    }
}

TEST(GpuPacker, ThePreviewEndsWithTheResultAndKeepsObstaclesInPlace) {
    PackRequest r = test::request(test::random_rects(6, 9), 128, 2.0f);
    r.islands.push_back(test::movable(test::rect_island(0.0f, 0.0f, 0.2f, 0.2f), RotationMode::Fixed));
    auto device = create_gpu_packer_device();
    ASSERT_TRUE(device) << device.error().message;
    auto preview = std::make_shared<PackPreview>();
    auto gpu = GpuPacker::create(r, std::move(*device), preview);
    ASSERT_TRUE(gpu) << gpu.error().message;
    {
        std::lock_guard lock(preview->lock);
        ASSERT_EQ(preview->transforms.size(), r.islands.size());
        for (const Transform& t : preview->transforms) EXPECT_FALSE(t.placed()) << "nothing placed yet";
    }
    test::run(*gpu);
    const auto result = gpu->result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->failed, 0u);
    std::lock_guard lock(preview->lock);
    for (std::size_t k = 0; k < result->islands.size(); ++k) {
        const std::size_t i = result->input_indices[k];
        const Transform& t = preview->transforms[i];
        ASSERT_TRUE(t.placed()) << "island " << i;
        const std::vector<Vec2>& from = r.islands[i].island.vertex_uvs;
        const std::vector<Vec2>& to = result->islands[k].vertex_uvs;
        for (std::size_t v = 0; v < from.size(); ++v) {
            EXPECT_NEAR(t.apply(from[v]).x, to[v].x, 1e-4) << "island " << i << " vertex " << v;
            EXPECT_NEAR(t.apply(from[v]).y, to[v].y, 1e-4) << "island " << i << " vertex " << v;
        }
    }
    EXPECT_EQ(preview->transforms.back(), Transform::affine(1, 0, 0, 1, 0, 0)) << "the fixed island";
}

TEST(GpuPacker, InvalidRequestsAreNotRetriedOnTheCpu) {
    auto device = create_gpu_packer_device();
    ASSERT_TRUE(device) << device.error().message;
    auto empty = GpuPacker::create(test::request({}), *device);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "invalid packer input: EmptyInput");
    EXPECT_FALSE(empty.error().fallback_allowed);
    PackRequest broken = test::request(test::random_rects(3, 1));
    broken.islands[2].island.corner_uv_vertices[0] = 99;
    auto malformed = GpuPacker::create(broken, *device);
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().message, "island 2 has invalid packer input: MalformedTopology");
    EXPECT_FALSE(malformed.error().fallback_allowed);
}

}  // namespace
}  // namespace tv::uv::pack
