// The evaluated mesh's corner slots: a bijection from half-edges into
// slots for any mesh; under a one-level preview the arrays drawn through
// them are the half-edge-ordered ones rearranged, an edit of a few cage
// faces moves few records, and the refresh after moves writes the slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "editmesh/subdivision.h"
#include "render/corner_slots.h"
#include "render/editmesh_arrays.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace corner_slots_test {

using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;

Mesh one_level(const Mesh& cage) {
    Mesh preview = cage.clone();
    EXPECT_TRUE(preview.subdivide(editmesh::RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    preview.compute_corner_normals();
    return preview;
}

// A grid with two triangles (a quad cut) and a hexagon (two quads joined).
Mesh mixed_grid() {
    Mesh mesh = test_support::grid(6, 5);
    EXPECT_TRUE(mesh.split_face(3, 3, 11).has_value());
    editmesh::RemovalSet set = test_support::set_for(mesh);
    EXPECT_TRUE(mesh.dissolve_edge(set, test_support::edge(mesh, 15, 22), false).has_value());
    EXPECT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    mesh.compute_corner_normals();
    return mesh;
}

Mesh octagon() {
    std::vector<editmesh::Vec3> points;
    for (int i = 0; i < 8; ++i) points.push_back({std::cos(0.785f * i), std::sin(0.785f * i), 0.0f});
    return test_support::polygon(points);
}

struct Shape {
    std::string name;
    Mesh mesh;
    bool reads_as_one_level;
};

std::vector<Shape> shapes() {
    std::vector<Shape> rows;
    rows.push_back({"grid, one level", one_level(test_support::grid(6, 5)), true});
    rows.push_back({"triangles and a hexagon, one level", one_level(mixed_grid()), true});
    rows.push_back({"torus, one level", one_level(test_support::torus(8, 6)), true});
    rows.push_back({"octagon, one level", one_level(octagon()), true});
    rows.push_back({"grid, two levels", one_level(one_level(test_support::grid(3, 2))), true});
    Mesh cut = test_support::grid(6, 5);
    EXPECT_TRUE(cut.split_face(3, 3, 11).has_value());
    Mesh hidden = one_level(cut);
    hidden.fdata.flags[9] |= editmesh::kFaceHidden;
    rows.push_back({"two triangles among quads, one level, a face hidden", std::move(hidden), true});
    Mesh all_hidden = one_level(test_support::grid(3, 2));
    for (std::uint8_t& flags : all_hidden.fdata.flags) flags |= editmesh::kFaceHidden;
    rows.push_back({"grid, one level, every face hidden", std::move(all_hidden), true});
    rows.push_back({"grid copy", test_support::grid(6, 5), false});
    rows.push_back({"mixed copy", mixed_grid(), false});
    Mesh broken = one_level(test_support::grid(4, 3));
    broken.topology.fcon[7] = broken.halfedge_count() + 5;
    rows.push_back({"one level, a face handle out of range (the slots read no handle)", std::move(broken), true});
    Mesh renumbered = one_level(test_support::grid(4, 3));
    editmesh::Topology& t = renumbered.topology;
    t.hcon[t.hcon[t.fcon[5]].next].vertex = renumbered.vertex_count() - 1;
    rows.push_back({"one level, a sub-face with the last face point", std::move(renumbered), false});
    return rows;
}

TEST(CornerSlots, EveryHalfEdgeHasItsOwnSlot) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        CornerSlots slots;
        slots.choose(shape.mesh);
        EXPECT_EQ(!slots.is_identity(), shape.reads_as_one_level);
        ASSERT_EQ(slots.halfedge_count(), shape.mesh.halfedge_count());
        std::vector<int> hits(slots.slot_count(), 0);
        for (HalfEdgeId h = 0; h < shape.mesh.halfedge_count(); ++h) {
            const std::uint32_t s = slots.slot(h);
            ASSERT_LT(s, slots.slot_count()) << "half-edge " << h;
            ++hits[s];
            EXPECT_EQ(slots.halfedge(s), h) << "slot " << s;
        }
        for (std::uint32_t s = 0; s < slots.slot_count(); ++s) {
            EXPECT_LE(hits[s], 1) << "slot " << s;
            if (hits[s] == 0) {
                EXPECT_EQ(slots.halfedge(s), kNone) << "slot " << s;
            }
        }
    }
}

// Drawn through the slots, a preview shows what the half-edge order shows:
// the same records (tangents aside) and the same corners in every list, in
// the same order. A bake view keeps the half-edge order for its tangents.
TEST(CornerSlots, ArraysAreTheHalfEdgeOrderedOnesRearranged) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        const Mesh cage = test_support::grid(2, 2);
        EditMeshRenderArrays slotted, ordered;
        build_render_arrays(cage, shape.mesh, false, slotted);
        build_render_arrays(cage, shape.mesh, true, ordered);
        ASSERT_TRUE(ordered.eval_slots.is_identity());
        const CornerSlots& slots = slotted.eval_slots;
        ASSERT_EQ(slotted.eval_vertices.size(), slots.slot_count());
        for (std::uint32_t s = 0; s < slots.slot_count(); ++s) {
            const HalfEdgeId h = slots.halfedge(s);
            StorageVertex expected = h == kNone ? StorageVertex{} : ordered.eval_vertices[h];
            expected.tangent = {};
            expected.data2 &= ~editmesh::kTangentSignNegative;
            EXPECT_EQ(std::memcmp(&slotted.eval_vertices[s], &expected, sizeof(StorageVertex)), 0) << "slot " << s;
        }
        // The wires follow the slots: the same (prev, corner) lines in
        // another order.
        const auto lines = [](const std::vector<std::uint32_t>& list, const CornerSlots* through) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
            const auto corner = [&](std::uint32_t c) { return through ? through->halfedge(c) : c; };
            for (std::size_t i = 0; i + 1 < list.size(); i += 2) out.emplace_back(corner(list[i]), corner(list[i + 1]));
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(slotted.eval_wires.size(), ordered.eval_wires.size());
        EXPECT_EQ(lines(slotted.eval_wires, &slots), lines(ordered.eval_wires, nullptr));
        // Face slots add degenerate triangles, which draw nothing.
        std::vector<std::uint32_t> triangles;
        const std::vector<std::uint32_t>& list = slotted.eval_triangles;
        for (std::size_t i = 0; i + 2 < list.size(); i += 3) {
            if (list[i] == list[i + 1] && list[i] == list[i + 2]) continue;
            for (std::size_t j = i; j < i + 3; ++j) triangles.push_back(slots.halfedge(list[j]));
        }
        EXPECT_EQ(triangles, ordered.eval_triangles);
        EXPECT_EQ(slotted.eval_built_from.face_slots, slots.has_face_slots() && !ordered.eval_triangles.empty())
            << "every face fits its slot; nothing drawn is an empty list";
    }
}

// One edit of the cage, the preview built again: the share of the
// preview's records that the update rewrites.
double rewritten_record_share(Mesh cage, bool (*edit)(Mesh&)) {
    cage.compute_corner_normals();
    EditMeshRenderArrays arrays;
    RenderArrayWork work;
    RenderArrayRewrites rewrites;
    update_render_arrays(cage, one_level(cage), false, arrays, work, rewrites);
    EXPECT_TRUE(edit(cage));
    cage.compute_corner_normals();
    update_render_arrays(cage, one_level(cage), false, arrays, work, rewrites);
    EXPECT_FALSE(arrays.eval_slots.is_identity());
    std::uint64_t rewritten = 0;
    for (const ElementRun& run : rewrites.runs[1]) rewritten += run.count;
    return static_cast<double>(rewritten) / static_cast<double>(arrays.eval_vertices.size());
}

// A vertex in the middle of a 24 × 20 grid, where an edit would shift most
// of a half-edge ordered preview.
constexpr editmesh::VertexId kMiddle = 10 * 25 + 12;

TEST(CornerSlots, AnEditOfAFewCageFacesRewritesFewPreviewRecords) {
    struct Row {
        const char* name;
        bool (*edit)(Mesh&);
    };
    const Row rows[] = {
        {"a quad cut along its diagonal",
         [](Mesh& m) { return m.split_face(10 * 24 + 12, kMiddle, kMiddle + 26).has_value(); }},
        {"an edge collapsed",
         [](Mesh& m) {
             const editmesh::VertexPair pair{kMiddle + 1, kMiddle};
             return m.merge_vertex_pairs(std::span(&pair, 1), true).has_value();
         }},
        {"a seam marked",
         [](Mesh& m) {
             m.edata.flags[test_support::edge(m, kMiddle, kMiddle + 1)] |= editmesh::kEdgeSeam;
             m.note_change();
             return true;
         }},
    };
    for (const Row& row : rows) {
        const double share = rewritten_record_share(test_support::grid(24, 20), row.edit);
        EXPECT_LT(share, 0.05) << row.name;
    }
}

// Moves and normal passes on a one-level preview: the refresh writes the
// slots, and comes out as a whole build would.
TEST(CornerSlots, RefreshAfterMovesWritesTheSlots) {
    Mesh cage = test_support::grid(12, 10);
    cage.compute_corner_normals();
    Mesh preview = one_level(cage);
    EditMeshRenderArrays arrays;
    build_render_arrays(cage, preview, false, arrays);
    ASSERT_FALSE(arrays.eval_slots.is_identity());
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        preview.vdata.positions[(step * 97) % preview.vertex_count()].z += 0.3f;
        if (step % 2 == 1) preview.compute_corner_normals();
        const EditMeshRenderArrays before = arrays;
        RenderArrayChanges changes;
        ASSERT_TRUE(refresh_moved_positions(cage, preview, false, arrays, changes));
        EditMeshRenderArrays whole;
        build_render_arrays(cage, preview, false, whole);
        ASSERT_EQ(arrays.eval_vertices.size(), whole.eval_vertices.size());
        EXPECT_EQ(std::memcmp(arrays.eval_vertices.data(), whole.eval_vertices.data(),
                              whole.eval_vertices.size() * sizeof(StorageVertex)),
                  0);
        EXPECT_EQ(arrays.eval_triangles, whole.eval_triangles);
        std::vector<std::uint32_t> differing;
        for (std::uint32_t s = 0; s < arrays.eval_vertices.size(); ++s)
            if (std::memcmp(&arrays.eval_vertices[s], &before.eval_vertices[s], sizeof(StorageVertex)) != 0)
                differing.push_back(s);
        EXPECT_FALSE(differing.empty());
        EXPECT_EQ(changes.eval_vertices, differing);
    }
}

}  // namespace corner_slots_test
}  // namespace tv::render
