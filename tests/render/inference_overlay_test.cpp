// Inference overlay arrays: waves, fill triangles, wire classification,
// guides and predicted seams.

#include "render/inference_overlay.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/mesh_builders.h"

namespace tv::render {
namespace {

using base::Vec3;

// A strip of quads along x: vertices 2i (bottom) and 2i + 1 (top).
struct Strip {
    std::vector<Vec3> positions;
    // One entry per vertex; the tests use 0 for a seed and 1 for the rest.
    std::vector<std::uint32_t> kinds;
    std::vector<FillFace> faces;
    // Vertex indices of all faces end to end, each face taking as many as its corner count.
    std::vector<std::uint32_t> corners;

    // `patches` needs at least one entry per quad. No vertex starts as a seed, so tests that want
    // waves set some kinds to 0.
    Strip(std::uint32_t quads, std::vector<std::uint16_t> patches) {
        for (std::uint32_t i = 0; i <= quads; ++i) {
            positions.push_back({float(i), 0.0f, 0.0f});
            positions.push_back({float(i), 1.0f, 0.0f});
        }
        kinds.assign(positions.size(), 1);
        for (std::uint32_t q = 0; q < quads; ++q) {
            faces.push_back({patches[q], 4, {3, 4}});
            // Counterclockwise from the bottom left: quad 1 gets 2, 4, 5, 3.
            corners.insert(corners.end(), {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1});
        }
    }
    FillPreviewInput input() const { return {positions, kinds, faces, corners}; }
};

TEST(InferenceOverlay, OneSeededQuad) {
    Strip strip(1, {7});
    strip.kinds.assign(4, 0);
    const FillPreviewInput input = strip.input();
    const InferenceOverlayArrays a = build_inference_overlay(&input, {});
    EXPECT_EQ(a.max_wave, 0u);
    // A quad is filled with two triangles of three vertices each. The patch id sits in the upper
    // 16 bits, and the lower half stays zero here, where every vertex is a seed.
    ASSERT_EQ(a.fill_vertices.size(), 6u);
    EXPECT_EQ(a.fill_vertices[0].wave_patch, 7u << 16);
    EXPECT_EQ(a.fill_vertices[0].loop_tags, 3u | (4u << 16));
    // Two indices per wire, so four edges make eight.
    EXPECT_EQ(a.boundary_wires.size(), 8u);
    EXPECT_TRUE(a.internal_wires.empty());
}

TEST(InferenceOverlay, WavesSpreadFromSeedsAndUnreachedVerticesGetZero) {
    Strip strip(4, {0, 0, 0, 0});
    // Vertex 0, the bottom left corner, is the only seed.
    strip.kinds[0] = 0;
    // A separate triangle without a seed.
    strip.positions.insert(strip.positions.end(), {{9, 0, 0}, {10, 0, 0}, {9, 1, 0}});
    strip.kinds.insert(strip.kinds.end(), {1, 1, 1});
    strip.faces.push_back({0, 3, {0, 0}});
    // The strip's five columns use vertices 0 to 9, so the triangle starts at 10 and shares no
    // edge with it.
    strip.corners.insert(strip.corners.end(), {10, 11, 12});
    const std::vector<std::uint16_t> waves = fill_waves(strip.input());
    EXPECT_EQ(waves[6], 3u) << "bottom vertex of column 3: three edges from the seed";
    // The top of column 3 is one edge further than its bottom. Waves follow face edges only:
    // stepping across the quad's diagonal from 0 to 3 would reach vertex 7 in three.
    EXPECT_EQ(waves[7], 4u);
    // Zero is also a seed's value, so the result alone does not tell the two apart.
    EXPECT_EQ(waves[11], 0u);
}

TEST(InferenceOverlay, PatchBordersAreBoundaryWiresWithTheirOwnVertices) {
    Strip strip(2, {5, 2});
    const FillPreviewInput input = strip.input();
    const InferenceOverlayArrays a = build_inference_overlay(&input, {});
    EXPECT_EQ(a.boundary_wires.size(), 14u) << "six outer edges and the shared one";
    EXPECT_TRUE(a.internal_wires.empty());
    int border_ends = 0, outer_ends_at_shared_vertices = 0;
    for (std::size_t i = 0; i < a.boundary_wires.size(); ++i) {
        const InferenceWireVertex& v = a.wire_vertices[a.boundary_wires[i]];
        // Only the column shared by the two quads matters; its x is exactly 1, so comparing floats
        // for equality works.
        if (v.position.x != 1.0f) continue;
        // The ids are in ascending order although the first quad has patch 5.
        if (v.patch_ids == std::array<std::uint32_t, 2>{2, 5}) ++border_ends;
        if (v.patch_ids[0] == v.patch_ids[1]) ++outer_ends_at_shared_vertices;
    }
    EXPECT_EQ(border_ends, 2);
    // The bottom and top edges of both quads each end once in this column, carrying their own
    // patch id twice.
    EXPECT_EQ(outer_ends_at_shared_vertices, 4);
    // A face whose corners leave the vertex list is cut at the first bad one.
    strip.corners[5] = 999;
    const FillPreviewInput cut = strip.input();
    EXPECT_EQ(build_inference_overlay(&cut, {}).fill_vertices.size(), 6u);
}

TEST(InferenceOverlay, GuidesSkipRepeatedPoints) {
    const std::vector<Vec3> points = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    const std::vector<GuidePolyline> guides = {points};
    const InferenceOverlayArrays a = build_inference_overlay(nullptr, guides);
    ASSERT_EQ(a.guide_vertices.size(), 3u);
    // All three points stay as vertices, but the zero-length segment from 0 to 1 gets no indices.
    EXPECT_EQ(a.guide_indices, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(a.guide_vertices[0].flags, 2u);
    EXPECT_EQ(a.guide_vertices[1].flags, 2u);
    EXPECT_EQ(a.guide_vertices[2].flags, 1u);
    EXPECT_EQ(a.guide_vertices[2].prev_position, (Vec3{0, 0, 0}));
    EXPECT_EQ(a.guide_vertices[0].prev_position, (Vec3{0, 0, 0}));
    // The neighbour is the next different point, so vertex 0 looks past its duplicate at index 1.
    // With no earlier point, its previous position is its own.
    EXPECT_EQ(a.guide_vertices[0].next_position, (Vec3{1, 0, 0}));
}

TEST(InferenceOverlay, SeamPredictionsSkipSeamsHiddenEdgesAndStrangers) {
    editmesh::Mesh quad = test_support::grid(1, 1);
    std::vector<SeamPrediction> prediction(quad.edge_count() + 3, SeamPrediction{1, 9});
    EXPECT_EQ(build_seam_vertices(quad, prediction).size(), 8u) << "four edges, entries past the edges ignored";
    quad.edata.flags[0] |= editmesh::kEdgeSeam;
    // Each remaining edge gives two vertices, so marking one of the four as a seam leaves 3 × 2.
    EXPECT_EQ(build_seam_vertices(quad, prediction).size(), 6u);
    // The grid has a single face, so hiding it leaves no edge with a visible face.
    quad.fdata.flags[0] |= editmesh::kFaceHidden;
    EXPECT_TRUE(build_seam_vertices(quad, prediction).empty());
}

}  // namespace
}  // namespace tv::render
