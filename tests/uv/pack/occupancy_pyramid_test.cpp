#include "uv/pack/internal/occupancy_pyramid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "platform/gpu/gpu_test_support.h"
#include "uv/pack/pack_test_support.h"

namespace tv::uv::pack::internal {
namespace {

std::uint32_t level_size(std::uint32_t size, std::uint32_t level) { return std::max(size >> level, 1u); }

std::vector<std::uint32_t> read_level(const gpu::Device& device, const OccupancyPyramid& pyramid, std::uint32_t level) {
    const std::uint32_t w = level_size(pyramid.texture().width(), level),
                        h = level_size(pyramid.texture().height(), level);
    const std::uint32_t bytes_per_row = (w * 4 + 255) / 256 * 256;
    gpu::Buffer buffer = device.create_buffer({.label = "level",
                                               .size = std::uint64_t{bytes_per_row} * h,
                                               .usage = gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
    gpu::CommandEncoder encoder = device.create_command_encoder("read level");
    encoder.copy_texture_to_buffer({.texture = pyramid.texture(), .mip_level = level},
                                   {.buffer = buffer, .layout = {.bytes_per_row = bytes_per_row}}, {w, h, 1});
    device.queue().submit(encoder.finish());
    const auto bytes = gpu::test_support::read_buffer(device, buffer, std::uint64_t{bytes_per_row} * h);
    std::vector<std::uint32_t> out(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(&out[std::size_t{y} * w], bytes.data() + y * bytes_per_row, w * 4);
    return out;
}

// The cell over level-0 pixels [x0, x1) x [y0, y1): the odd tail of the
// source goes to the last cell, level by level.
std::vector<std::uint32_t> reference_level(const std::vector<std::uint32_t>& source, std::uint32_t sw, std::uint32_t sh,
                                           std::uint32_t dw, std::uint32_t dh) {
    auto range = [](std::uint32_t c, std::uint32_t s, std::uint32_t d) {
        if (s == 1) return std::pair<std::uint32_t, std::uint32_t>{0, 1};
        return std::pair<std::uint32_t, std::uint32_t>{2 * c, c + 1 == d ? s : std::min(2 * c + 2, s)};
    };
    std::vector<std::uint32_t> out(std::size_t{dw} * dh);
    for (std::uint32_t y = 0; y < dh; ++y) {
        for (std::uint32_t x = 0; x < dw; ++x) {
            const auto [x0, x1] = range(x, sw, dw);
            const auto [y0, y1] = range(y, sh, dh);
            std::uint32_t v = source[std::size_t{y0} * sw + x0];
            for (std::uint32_t j = y0; j < y1; ++j)
                for (std::uint32_t i = x0; i < x1; ++i)
                    if (source[std::size_t{j} * sw + i] != v) v = kMipMixed;
            out[std::size_t{y} * dw + x] = v;
        }
    }
    return out;
}

TEST(OccupancyPyramid, LevelsMatchABruteForceReduction) {
    gpu::Device device = gpu::test_support::headless_device();
    ASSERT_TRUE(device);
    struct Row {
        std::uint32_t width, height;
        double fill;  // share of occupied pixels; 1 = all
    };
    const Row rows[] = {{5, 3, 0.5}, {1, 7, 0.5}, {8, 8, 1.0}, {8, 8, 0.0}, {37, 20, 0.3}, {64, 3, 0.9}, {1, 1, 1.0}};
    std::mt19937 rng(7);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " fill " << row.fill);
        auto pyramid = OccupancyPyramid::create(device, row.width, row.height);
        ASSERT_TRUE(pyramid) << pyramid.error();
        EXPECT_EQ(pyramid->level_count(), occupancy_level_count(row.width, row.height));
        auto bits = Bitmap::create(row.width, row.height);
        ASSERT_TRUE(bits);
        std::bernoulli_distribution occupied(row.fill);
        std::vector<std::uint32_t> expected(std::size_t{row.width} * row.height, kMipEmpty);
        for (std::uint32_t y = 0; y < row.height; ++y) {
            for (std::uint32_t x = 0; x < row.width; ++x) {
                if (!occupied(rng)) continue;
                bits->set(x, y);
                expected[std::size_t{y} * row.width + x] = kMipFull;
            }
        }
        pyramid->upload(*bits);
        std::uint32_t w = row.width, h = row.height;
        for (std::uint32_t level = 0; level < pyramid->level_count(); ++level) {
            SCOPED_TRACE(level);
            if (level > 0) {
                const std::uint32_t dw = level_size(row.width, level), dh = level_size(row.height, level);
                expected = reference_level(expected, w, h, dw, dh);
                w = dw;
                h = dh;
            }
            ASSERT_EQ(read_level(device, *pyramid, level), expected);
        }
    }
}

TEST(OccupancyPyramid, OddTailsJoinTheLastCell) {
    gpu::Device device = gpu::test_support::headless_device();
    ASSERT_TRUE(device);
    EXPECT_EQ(occupancy_level_count(1, 1), 1u);
    EXPECT_EQ(occupancy_level_count(5, 3), 3u);
    EXPECT_EQ(occupancy_level_count(4096, 1), 13u);
    // 5 x 3: columns 2..4 and all three rows meet in the right cell of 2 x 1.
    auto pyramid = OccupancyPyramid::create(device, 5, 3);
    ASSERT_TRUE(pyramid) << pyramid.error();
    auto bits = Bitmap::create(5, 3);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 2; x < 5; ++x) bits->set(x, y);
    pyramid->upload(*bits);
    EXPECT_EQ(read_level(device, *pyramid, 1), (std::vector<std::uint32_t>{kMipEmpty, kMipFull}));
    bits->words[0] = 0;  // row 0 empty; rows 1 and 2 stay full on the right
    bits->set(4, 2);
    pyramid->upload(*bits);
    EXPECT_EQ(read_level(device, *pyramid, 1), (std::vector<std::uint32_t>{kMipEmpty, kMipMixed}));
    EXPECT_EQ(read_level(device, *pyramid, 2), (std::vector<std::uint32_t>{kMipMixed}));
}

// Level 0 with the squares [first, last] x [first, last] FULL.
std::vector<std::uint32_t> expected_squares(std::uint32_t size,
                                            const std::vector<std::array<std::uint32_t, 2>>& spans) {
    std::vector<std::uint32_t> out(std::size_t{size} * size, kMipEmpty);
    for (const auto& [first, last] : spans) {
        for (std::uint32_t y = first; y <= last; ++y)
            for (std::uint32_t x = first; x <= last; ++x) out[std::size_t{y} * size + x] = kMipFull;
    }
    return out;
}

// A placed chart is drawn with its cover band only, and the GPU sets the
// pixels whose centres it covers: those must include every pixel whose
// square the chart touches (the CPU's conservative raster), or a new
// chart's padding could reach into an unset pixel the chart lies in.
// Small islands turned by random angles and placed at random fractions of
// a pixel, some scaled down: the band keeps its width in pixels.
TEST(OccupancyPyramid, ACoverBandSetsEveryPixelTheChartTouches) {
    gpu::Device device = gpu::test_support::headless_device();
    ASSERT_TRUE(device);
    constexpr std::uint32_t kSize = 96;
    auto pyramid = OccupancyPyramid::create(device, kSize, kSize);
    ASSERT_TRUE(pyramid) << pyramid.error();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> where(12.0, 84.0), turn(0.0, 6.2831853);
    std::uint64_t touched = 0;
    for (const PackInputIsland& input : test::small_turned_islands(60, 9, 0.5f, 9.0f, 1)) {
        auto tri = triangulate_island(input.island);
        ASSERT_TRUE(tri);
        const OutlineBand cover = build_outline_band(tri->island, false, cover_band_width(), 1.0f);
        RasterGeometry geometry;
        geometry.append(tri->island.vertex_uvs, tri->triangles, cover, 0);
        pyramid->set_geometry(geometry);
        const double angle = turn(rng), scale = touched % 3 == 0 ? 0.5 : 1.0;
        const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
        const Transform placed = Transform::affine(c, s, -s, c, where(rng), where(rng));
        pyramid->draw(std::vector<Transform>{placed}, false);
        const std::vector<std::uint32_t> drawn = read_level(device, *pyramid, 0);
        Bitmap expected = *Bitmap::create(kSize, kSize);
        const std::vector<Vec2>& p = tri->island.vertex_uvs;
        for (const Triangle& t : tri->triangles)
            rasterize_triangle(expected, placed.apply(p[t[0]]), placed.apply(p[t[1]]), placed.apply(p[t[2]]));
        for (std::uint32_t y = 0; y < kSize; ++y) {
            for (std::uint32_t x = 0; x < kSize; ++x) {
                if (!expected.get(x, y)) continue;
                ++touched;
                ASSERT_NE(drawn[std::size_t{y} * kSize + x], kMipEmpty) << "pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(touched, 1000u);
}

TEST(OccupancyPyramid, DrawsChartsWithBandsOfConstantWidthAndSkipsUnplacedSlots) {
    gpu::Device device = gpu::test_support::headless_device();
    ASSERT_TRUE(device);
    auto pyramid = OccupancyPyramid::create(device, 64, 64);
    ASSERT_TRUE(pyramid) << pyramid.error();
    // A 10 px square centred on the origin with a 2.5 px band, in three slots.
    auto square = triangulate_island(test::rect_island(-5.0f, -5.0f, 10.0f, 10.0f));
    ASSERT_TRUE(square);
    const OutlineBand band = build_outline_band(square->island, false, 2.5f, 100.0f);
    RasterGeometry geometry;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (std::uint32_t slot = 0; slot < 3; ++slot)
        ranges.push_back(geometry.append(square->island.vertex_uvs, square->triangles, band, slot));
    pyramid->set_geometry(geometry);

    // Slot 0 at scale 1: [12.8, 27.8] covers the centres of pixels 13..27.
    // Slot 1 at scale 0.25 keeps its 2.5 px band: [36.55, 44.05], pixels
    // 37..43. Slot 2 is all zero and draws nothing.
    const std::vector<Transform> first = {Transform::affine(1, 0, 0, 1, 20.3, 20.3),
                                          Transform::affine(0.25, 0, 0, 0.25, 40.3, 40.3), Transform{}};
    pyramid->draw(first, false);
    EXPECT_EQ(read_level(device, *pyramid, 0), expected_squares(64, {{13, 27}, {37, 43}}));

    // Keeping level 0 adds a chart to what is there; clearing starts over.
    const std::vector<Transform> added = {Transform{}, Transform{}, Transform::affine(0, 1, -1, 0, 55.3, 55.3)};
    pyramid->draw(added, true);
    EXPECT_EQ(read_level(device, *pyramid, 0), expected_squares(64, {{13, 27}, {37, 43}, {48, 62}}));
    EXPECT_EQ(read_level(device, *pyramid, pyramid->level_count() - 1), (std::vector<std::uint32_t>{kMipMixed}));
    pyramid->draw(added, false);
    EXPECT_EQ(read_level(device, *pyramid, 0), expected_squares(64, {{48, 62}}));

    // Drawing only slot 0's indices adds slot 0 alone, whatever the other transforms say.
    const std::vector<Transform> all = {first[0], first[1], added[2]};
    pyramid->draw(all, true, std::span(ranges).first(1));
    EXPECT_EQ(read_level(device, *pyramid, 0), expected_squares(64, {{13, 27}, {48, 62}}));
}

// Adding a chart reduces only the cells above the pixels it changed; every
// level still equals the reduction of the whole of level 0, odd tails and
// a box at the texture's edge included.
TEST(OccupancyPyramid, ReducingTheChangedBoxMatchesAFullReduction) {
    gpu::Device device = gpu::test_support::headless_device();
    ASSERT_TRUE(device);
    auto square = triangulate_island(test::rect_island(-4.0f, -4.0f, 8.0f, 8.0f));
    ASSERT_TRUE(square);
    const OutlineBand band = build_outline_band(square->island, false, 1.5f, 64.0f);
    struct Row {
        std::uint32_t width, height;
        float x, y;  // where the added square goes
    };
    const Row rows[] = {{37, 21, 30.3f, 15.6f}, {64, 64, 5.2f, 58.9f}, {45, 33, 40.0f, 28.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        auto pyramid = OccupancyPyramid::create(device, row.width, row.height);
        ASSERT_TRUE(pyramid);
        RasterGeometry geometry;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        for (std::uint32_t slot = 0; slot < 2; ++slot)
            ranges.push_back(geometry.append(square->island.vertex_uvs, square->triangles, band, slot));
        pyramid->set_geometry(geometry);
        std::vector<Transform> transforms = {Transform::affine(1, 0, 0, 1, 9.5, 9.5), Transform{}};
        pyramid->draw(transforms, false);
        transforms[1] = Transform::affine(0.8, 0.6, -0.6, 0.8, row.x, row.y);
        const auto clamp = [](float v, std::uint32_t size) {
            return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(size)));
        };
        const PixelBox changed{clamp(row.x - 9, row.width), clamp(row.y - 9, row.height), clamp(row.x + 9, row.width),
                               clamp(row.y + 9, row.height)};
        pyramid->draw(transforms, true, std::span(ranges).subspan(1), changed);
        std::vector<std::uint32_t> expected = read_level(device, *pyramid, 0);
        std::uint32_t w = row.width, h = row.height;
        for (std::uint32_t level = 1; level < pyramid->level_count(); ++level) {
            SCOPED_TRACE(level);
            const std::uint32_t dw = level_size(row.width, level), dh = level_size(row.height, level);
            expected = reference_level(expected, w, h, dw, dh);
            w = dw;
            h = dh;
            ASSERT_EQ(read_level(device, *pyramid, level), expected);
        }
    }
}

}  // namespace
}  // namespace tv::uv::pack::internal
