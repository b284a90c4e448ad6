// CPU side of the viewport GPU data: edit-mesh corner records and index
// lists, the UDIM map, texture-set checks, frame data and colours.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "editmesh/octahedral.h"
#include "render/editmesh_arrays.h"
#include "render/scene_sync.h"
#include "render/texture_set_gpu.h"
#include "render/viewport_frame.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace {

using editmesh::Mesh;
using test_support::edge;
using test_support::grid;
using test_support::halfedge;

// Wire lists hold two corner indices per segment, so the quad's four edges give 8 indices and 4
// segments. An odd index left at the end would be dropped by the division.
std::size_t segments(const std::vector<std::uint32_t>& list) { return list.size() / 2; }

// The triangles of a list that draw something: a face slot's spare ones
// name one corner three times.
std::size_t drawn_triangles(const std::vector<std::uint32_t>& list) {
    // Counts triangles whose three indices are not all equal. The size of the list alone would
    // also count the spare ones, which cover no pixels.
    std::size_t drawn = 0;
    // Comparing i + 3 with the size, rather than i with the size less 3, keeps the unsigned
    // arithmetic from wrapping on an empty list.
    for (std::size_t i = 0; i + 3 <= list.size(); i += 3)
        drawn += list[i] != list[i + 1] || list[i] != list[i + 2] ? 1 : 0;
    return drawn;
}

// Builds with no preview mesh and with tangent frames off, so the tests read the source lists
// alone. The result is a snapshot: a test that changes the mesh has to call this again.
EditMeshRenderArrays arrays_of(const Mesh& mesh) {
    EditMeshRenderArrays arrays;
    const Mesh empty;
    build_render_arrays(mesh, empty, false, arrays);
    return arrays;
}

TEST(EditMeshArrays, SingleQuad) {
    const Mesh quad = grid(1, 1);
    const EditMeshRenderArrays a = arrays_of(quad);
    // There is one record per half-edge, boundary ones included, so a half-edge id is also the
    // index of its record. One quad has 4 edges and so 8 half-edges.
    ASSERT_EQ(a.source_vertices.size(), 8u);
    int filled = 0;
    for (std::uint32_t h = 0; h < 8; ++h) {
        const bool has_face = quad.topology.hcon[h].face != editmesh::kNone;
        filled += has_face;
        if (!has_face) {
            EXPECT_EQ(a.source_vertices[h].position, (base::Vec3{})) << "boundary half-edges give zero records";
        } else {
            EXPECT_EQ(a.source_vertices[h].position, quad.vdata.positions[quad.topology.hcon[h].vertex]);
        }
    }
    EXPECT_EQ(filled, 4);
    // A quad is drawn as two triangles of three indices each, hence 6.
    EXPECT_EQ(a.source_triangles.size(), 6u);
    EXPECT_EQ(segments(a.source_wires), 4u);
    EXPECT_TRUE(a.seam_wires.empty());
    EXPECT_EQ(segments(a.uv_boundary), 4u);
    // Every index names a corner that has a face.
    for (const std::uint32_t h : a.source_wires) EXPECT_NE(quad.topology.hcon[h].face, editmesh::kNone);
}

TEST(EditMeshArrays, SeamsHiddenFacesAndSelections) {
    // Two quads 0-1-4-3 and 1-2-5-4 sharing edge 1-4.
    Mesh strip = grid(2, 1);
    // Edges and half-edges are looked up by their end vertices, so the test does not depend on the
    // order in which the grid numbers them.
    const editmesh::EdgeId inner = edge(strip, 1, 4);
    strip.edata.flags[inner] |= editmesh::kEdgeSeam;
    EditMeshRenderArrays a = arrays_of(strip);
    EXPECT_EQ(segments(a.source_wires), 8u) << "7 edges, the seam twice";
    // Each side of the seam is a segment of its own, because its two faces have separate corners
    // there: one edge gives 2.
    EXPECT_EQ(segments(a.seam_wires), 2u);
    EXPECT_EQ(segments(a.uv_boundary), 8u) << "6 boundary edges once, the seam twice";

    // Hide the second quad: its triangles go, and the edges only it touches
    // leave the wire lists but stay in the UV boundary.
    const editmesh::FaceId second = strip.topology.hcon[halfedge(strip, 2, 5)].face;
    // The direction 2 to 5 above matters: that half-edge lies in the second quad, while its twin
    // is on the boundary and has no face to hide.
    strip.fdata.flags[second] |= editmesh::kFaceHidden;
    const editmesh::EdgeId outer = edge(strip, 2, 5);
    // This edge touches the hidden quad and no other, so finding it in the selection list below
    // shows that hiding does not filter that list.
    strip.edata.flags[outer] |= editmesh::kEdgeSelected;
    a = arrays_of(strip);
    EXPECT_EQ(drawn_triangles(a.source_triangles), 2u);
    // Looks at the spare triangles' indices too, so not even a triangle that draws nothing may
    // name a corner of the hidden face.
    for (const std::uint32_t h : a.source_triangles) EXPECT_NE(strip.topology.hcon[h].face, second) << h;
    // Of the 8 segments before, the three edges that belong to the second quad alone are gone. The
    // seam keeps both of its segments, as one of its faces still shows.
    EXPECT_EQ(segments(a.source_wires), 5u) << "the first quad's 4 edges, the seam twice";
    EXPECT_EQ(segments(a.uv_boundary), 8u);
    EXPECT_EQ(segments(a.edge_selection), 1u) << "selection lists ignore hiding";

    // A selected vertex whose table half-edge is a boundary one is shown by
    // its twin's corner.
    Mesh quad = grid(1, 1);
    // Which vertices have a boundary half-edge in the table depends on how the grid was built, so
    // the loop takes the first one it meets.
    for (editmesh::VertexId v = 0; v < 4; ++v) {
        const editmesh::HalfEdgeId h = quad.topology.vcon[v];
        if (quad.topology.hcon[h].face == editmesh::kNone) {
            quad.vdata.flags[v] |= editmesh::kVertexSelected;
            a = arrays_of(quad);
            ASSERT_EQ(a.vertex_selection.size(), 1u);
            EXPECT_EQ(a.vertex_selection[0], editmesh::twin(h));
            // No other vertex is flagged, so the bit on this record ties the chosen corner to v
            // rather than to the other end of the edge.
            EXPECT_EQ(a.source_vertices[a.vertex_selection[0]].data2 & kCornerVertexSelected, kCornerVertexSelected);
            break;
        }
    }
}

TEST(EditMeshArrays, DamagedMeshesStayInRange) {
    Mesh quad = grid(1, 1);
    quad.vdata.positions.resize(2);  // vertices 2 and 3 lost their positions
    // With no flags at all, reading the flags of face 0 by its id would already be out of range.
    quad.fdata.flags.clear();
    // The quad has 8 half-edges, so following this link unchecked would leave the table.
    quad.topology.hcon[0].prev = 999;  // a broken link
    const EditMeshRenderArrays a = arrays_of(quad);
    for (const auto* list : {&a.source_wires, &a.cage_wires, &a.uv_boundary, &a.source_triangles}) {
        // The records are indexed by half-edge id, so for this quad 7 is the last index a draw may
        // use.
        for (const std::uint32_t h : *list) EXPECT_LT(h, quad.topology.halfedge_count());
    }
}

// While a bake view shows, every corner of both meshes gets the MikkTSpace
// frame of its UV layout: a flat sheet mapped u = ±x has tangent ±x, with
// the sign flag set where the mapping is mirrored; otherwise tangents stay
// zero.
TEST(EditMeshArrays, BakeViewsGiveBothMeshesTangentFrames) {
    struct Row {
        float u_scale;
        float tangent_x;
        bool negative;
    };
    for (const Row& row : {Row{1.0f, 1.0f, false}, Row{-1.0f, -1.0f, true}}) {
        SCOPED_TRACE(row.u_scale);
        Mesh sheet = grid(2, 2);
        // MikkTSpace builds its frames around the corner normals, so these have to exist before
        // the arrays are built.
        sheet.compute_corner_normals();
        for (editmesh::HalfEdgeId h = 0; h < sheet.halfedge_count(); ++h) {
            const base::Vec3 p = sheet.vdata.positions[sheet.topology.hcon[h].vertex];
            // UVs belong to corners, not vertices. In the mirrored row a corner at x = 1 gets u =
            // -1, so u grows towards -x and the tangent turns with it.
            sheet.hdata.uvs[h] = {row.u_scale * p.x, p.y};
        }
        // Cloned after the normals and UVs are set, so both meshes carry the same layout and the
        // same half-edge ids, and one loop can check both record lists.
        const Mesh evaluated = sheet.clone();
        EditMeshRenderArrays with, without;
        build_render_arrays(sheet, evaluated, true, with);
        build_render_arrays(sheet, evaluated, false, without);
        for (const auto* records : {&with.source_vertices, &with.eval_vertices}) {
            for (editmesh::HalfEdgeId h = 0; h < sheet.halfedge_count(); ++h) {
                // A boundary half-edge is no face's corner, so it has no tangent frame to compare.
                if (sheet.topology.hcon[h].face == editmesh::kNone) continue;
                const base::Vec3 t = editmesh::decode_octahedral_normal((*records)[h].tangent);
                EXPECT_NEAR(t.x, row.tangent_x, 1e-4f) << "corner " << h;
                EXPECT_NEAR(t.z, 0.0f, 1e-4f) << "corner " << h;
                // The tangent is stored as two octahedral numbers with no room for a sign, so the
                // handedness travels as a bit of data2.
                EXPECT_EQ(((*records)[h].data2 & editmesh::kTangentSignNegative) != 0, row.negative) << "corner " << h;
            }
        }
        for (const StorageVertex& record : without.source_vertices) EXPECT_EQ(record.tangent, base::Vec2{});
    }
}

TEST(UdimMap, LayoutLookupsAndRefusals) {
    const std::vector<std::array<std::int32_t, 2>> tiles = {{0, 0}, {1, 0}, {0, 2}};
    const auto map = UdimMap::from_coords(tiles);
    ASSERT_TRUE(map.has_value());
    // The third and fourth values are the 2 x 3 extent, and one layer per tile follows with x
    // running fastest. Tile (0, 2) is at 4 + 2 * 2 + 0 = 8, which holds layer 2; tiles without a
    // record hold -1.
    EXPECT_EQ(map->entries, (std::vector<std::int32_t>{0, 0, 2, 3, 0, 1, -1, -1, 2, -1}));
    struct Row {
        base::Vec2 uv;
        std::int32_t layer;
    };
    // The -1 rows cover a gap inside the extent, (1.5, 1.5), and points outside it. -0.1 has to be
    // floored to tile -1, since truncation would give tile 0, and NaN has to be caught before it
    // is converted to an integer.
    for (const Row row : {Row{{0.5f, 0.5f}, 0}, Row{{1.99f, 0.0f}, 1}, Row{{0.2f, 2.7f}, 2}, Row{{1.5f, 1.5f}, -1},
                          Row{{-0.1f, 0.5f}, -1}, Row{{2.5f, 0.5f}, -1}, Row{{NAN, 0.5f}, -1}}) {
        EXPECT_EQ(map->lookup(row.uv), row.layer) << row.uv.x << ", " << row.uv.y;
    }
    // No tiles is a valid table, not an error: the four leading values are zero and no layers
    // follow.
    EXPECT_EQ(UdimMap::from_coords({})->entries, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(UdimMap{}.lookup({0.5f, 0.5f}), -1);
    const std::vector<std::array<std::int32_t, 2>> twice = {{3, 3}, {3, 3}};
    EXPECT_EQ(UdimMap::from_coords(twice)->entries.back(), 1) << "the later record wins";

    // Far-apart tiles would need 10^10 entries (or overflow i32).
    const std::vector<std::array<std::int32_t, 2>> far = {{0, 0}, {99999, 99999}};
    const auto refused = UdimMap::from_coords(far);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("100000 x 100000"), std::string::npos) << refused.error();
    // This extent is 2^32 tiles, which does not fit in 32 bits, so a size computed in that width
    // would wrap and could look small.
    const std::vector<std::array<std::int32_t, 2>> extremes = {{INT32_MIN, 0}, {INT32_MAX, 0}};
    EXPECT_FALSE(UdimMap::from_coords(extremes).has_value());
    // used_udim_table has no error to return: tiles spread too far apart give the same four zeros
    // as an empty table.
    const std::vector<editmesh::UdimTile> used = {{0, 0}, {99999, 0}};
    EXPECT_EQ(used_udim_table(used).entries, (std::vector<std::int32_t>{0, 0, 0, 0}));
}

// Makes tightly packed texels: 4 x 4 of 4 bytes is 64 bytes. The width is widened first so that
// the product is not computed in 32 bits.
document::Texture texture(std::uint32_t w, std::uint32_t h, std::uint32_t texel_bytes, std::uint8_t fill = 0) {
    return {w, h, std::vector<std::uint8_t>(std::size_t{w} * h * texel_bytes, fill)};
}

TEST(TextureArrayPlan, RefusesWhatCannotBeUploaded) {
    gpu::Limits limits;
    limits.max_texture_dimension_2d = 8192;
    limits.max_texture_array_layers = 256;
    // Kept tiny so that a small texture set can pass the allocation limit without the test
    // allocating much memory.
    limits.max_buffer_size = 4096;
    struct Row {
        std::string name;
        std::vector<document::CpuUdim> udims;
        std::string error_part;  // empty: accepted
    };
    document::CpuUdim a{.tile = {0, 0}, .color = texture(4, 4, 4)};
    document::CpuUdim b{.tile = {1, 0}, .occlusion = texture(8, 4, 1)};
    document::CpuUdim short_map{.tile = {0, 0}, .tangent_normal = texture(4, 4, 4)};
    // 64 bytes are needed for these texels; 10 remain while the stated size stays 4x4.
    short_map.tangent_normal->data.resize(10);
    // 9000 x 1 texels of 4 bytes are the 36000 bytes given, so the length is right and the side of
    // 9000 is over 8192. The data is over 4096 bytes as well, so the expected message also fixes
    // that the side is checked before the allocation.
    document::CpuUdim huge{.tile = {0, 0}, .color = document::Texture{9000, 1, std::vector<std::uint8_t>(36000)}};
    document::CpuUdim far{.tile = {5000, 5000}, .color = texture(4, 4, 4)};
    // In the last row one tile of five has a map, yet all five count towards the size, since every
    // tile takes a layer.
    const std::vector<Row> rows = {
        {"one size", {a, document::CpuUdim{.tile = {1, 0}, .occlusion = texture(4, 4, 1)}}, ""},
        {"different sizes", {a, b}, "found 8x4 vs 4x4"},
        {"short texels", {short_map}, "holds 10 bytes for 4x4 texels"},
        {"beyond the device", {huge}, "texels per side"},
        {"tiles far apart", {a, far}, "5001 x 5001 tiles"},
        // 5 x 16 x 16 texels of 4 bytes: 5120 bytes in one array.
        {"beyond the allocation limit",
         {{.tile = {0, 0}, .color = texture(16, 16, 4)},
          {.tile = {1, 0}},
          {.tile = {2, 0}},
          {.tile = {3, 0}},
          {.tile = {4, 0}}},
         "5 tiles of 16x16 texels need more than the GPU's allocation limit of 4096 bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        document::TextureSet set;
        set.baked_udims = row.udims;
        const auto plan = plan_texture_arrays(set, limits);
        if (row.error_part.empty()) {
            ASSERT_TRUE(plan.has_value()) << plan.error();
            EXPECT_EQ(plan->layers, 2u);
            // A kind is present when at least one tile brings it: the first tile has colour, the
            // second occlusion, and neither has a normal map.
            EXPECT_EQ(plan->has_kind, (std::array<bool, 3>{true, false, true}));
        } else {
            ASSERT_FALSE(plan.has_value());
            EXPECT_NE(plan.error().find(row.error_part), std::string::npos) << plan.error();
            EXPECT_NE(plan.error().find("shown without its baked maps"), std::string::npos);
        }
    }
}

TEST(FrameData, FadeSizesAndOverlayBits) {
    FrameInputs in;
    in.logical_width = 0;
    in.logical_height = 100;
    in.display_scale = 2.0f;
    view::FrameData d = compute_frame_data(in);
    EXPECT_EQ(d.size[1], 200.0f);
    // The inverse of a zero width is left infinite rather than replaced by a finite number.
    EXPECT_TRUE(std::isinf(d.size_inv[0]));
    EXPECT_EQ(d.viewport_global_alpha & 0xFF, 255u) << "no fade";
    EXPECT_EQ((d.viewport_global_alpha >> 8) & 0xFF, 128u);

    view::FrameData snapshot = view::default_frame_data();
    snapshot.viewport_global_alpha = 64;
    in.fade_snapshot = snapshot;
    in.logical_width = 160;
    in.stage = 4;
    in.bake_wireframe_opacity = 1.0f;
    in.overlay_options[7] = in.overlay_options[13] = in.overlay_options[19] = true;
    in.hovered_uv_island = 3;
    d = compute_frame_data(in);
    // The low byte is what the snapshot's alpha leaves of full strength: 255 - 64 = 191. The
    // second byte is packed beside it and is now 255 instead of 128.
    EXPECT_EQ(d.viewport_global_alpha, 191u | (255u << 8));
    // Options 7, 13 and 19 come out as bits 14, 15 and 19, so an option's index is not in general
    // its bit number.
    EXPECT_EQ(d.overlay_flags, (1u << 15) | (1u << 14) | (1u << 19));
    // Two 16-bit values share this word: the island is in the low half, and the high half has all
    // its bits set here.
    EXPECT_EQ(d.hovered_uv_island, 3u | (0xFFFFu << 16));
    // The inverse undoes the view-projection.
    const document::Mat4 product = document::multiply(d.inv_view_proj, d.view_proj);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-4f);
    }
}

TEST(FrameData, FramebufferSizesRoundUpAndCap) {
    EXPECT_EQ(framebuffer_pixel_size(100, 50, 1.5f), (FramebufferSize{150, 75}));
    // 101 * 1.25 = 126.25 goes up to 127, so the last partly covered pixel is kept.
    EXPECT_EQ(framebuffer_pixel_size(101, 50, 1.25f).width, 127u);
    // 50000 * 2 = 100000 is cut to 65535, the largest 16-bit value.
    EXPECT_EQ(framebuffer_pixel_size(50000, 10, 2.0f).width, 65535u);
    EXPECT_EQ(framebuffer_pixel_size(-5, 10, 1.0f).width, 0u);
    EXPECT_EQ(framebuffer_pixel_size(10, 10, NAN), (FramebufferSize{0, 0}));
}

TEST(SceneData, GroundQuadPatternsAndHighlights) {
    // The box is centred at x = 1, z = 0.5. The quad reaches 4, the box's x extent, from there on
    // both axes, giving -3 to 5 and -3.5 to 4.5, and it lies at the box's lowest y, 2.
    const auto quad = ground_quad({{-1.0f, 2.0f, 0.0f}, {3.0f, 5.0f, 1.0f}});
    EXPECT_EQ(quad[0].position, (std::array<float, 3>{-3.0f, 2.0f, -3.5f}));
    EXPECT_EQ(quad[1].position, (std::array<float, 3>{5.0f, 2.0f, 4.5f}));
    // The sizes are inverse powers of two: 3 gives 1/8. An exponent of 40 is too large for a
    // 32-bit shift and gives infinity.
    const auto pattern = uv_pattern_size({3, 40});
    EXPECT_EQ(pattern[0], 0.125f);
    EXPECT_TRUE(std::isinf(pattern[1]));
    // Highlight 0.3 of opaque white over opaque blue: half-strength white.
    EXPECT_EQ(modulate_color(0xFFFF0000u, 0xFFFFFFFFu, 0.3f), 0xFFFF8080u);
    // At zero strength the base colour comes back bit for bit, its partial alpha 0x11 included.
    EXPECT_EQ(modulate_color(0x11223344u, 0xFFFFFFFFu, 0.0f), 0x11223344u);
}

}  // namespace
}  // namespace tv::render

namespace tv::render {
namespace {

TEST(WantedInferenceKind, FollowsStageOverridesAndOptions) {
    struct Row {
        std::string name;
        InferenceWish wish;
        // 0 is expected at stage 2 and 1 at stage 0 when nothing stands in the way; 2 is the
        // answer when neither is wanted.
        std::uint8_t expected;
    };
    // Starts from a default wish and applies the change last, so a row states just what sets it
    // apart from the plain case of its stage.
    const auto with = [](std::uint8_t stage, auto change) {
        InferenceWish wish;
        wish.active_stage = stage;
        change(wish);
        return wish;
    };
    const auto same = [](InferenceWish&) {};
    const std::vector<Row> rows = {
        {"retopology", with(2, same), 0},
        {"retopology, globally suppressed", with(2, [](InferenceWish& w) { w.global_suppression = 1; }), 2},
        {"retopology, option off", with(2, [](InferenceWish& w) { w.role_options[0] = 1; }), 2},
        {"retopology, shared option read under the override",
         with(2, [](InferenceWish& w) { w.role_override = 0, w.shared_option = 1; }), 2},
        {"retopology, fill override",
         with(2,
              [](InferenceWish& w) {
                  // The first number is the kind the override asks for, the second whether it is
                  // suppressed. Kind 0 is what stage 2 gives anyway, so the answer stays 0.
                  w.override_record = {{0, 0}};
              }),
         0},
        {"retopology, seam override",
         with(2,
              [](InferenceWish& w) {
                  // Kind 1 does not go with stage 2, and the override does not fall back to the
                  // stage's own kind: the answer is 2, not 0.
                  w.override_record = {{1, 0}};
              }),
         2},
        {"unwrap 3D", with(0, same), 1},
        {"unwrap 3D, option off", with(0, [](InferenceWish& w) { w.role_options[1] = 1; }), 2},
        {"unwrap 3D, suppressed seam override",
         with(0,
              [](InferenceWish& w) {
                  // Kind 1 would suit stage 0, so it is the second number, the suppression, that
                  // turns the answer into 2.
                  w.override_record = {{1, 1}};
              }),
         2},
        {"unwrap UV", with(1, same), 2},
        {"bake", with(4, same), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(wanted_inference_kind(row.wish), row.expected);
    }
}

}  // namespace
}  // namespace tv::render
