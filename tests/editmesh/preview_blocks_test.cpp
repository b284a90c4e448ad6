// The block preview must equal a whole subdivision after any edit: slot for
// slot against the whole subdivision laid out by the same block table, and
// face for face (by geometry) against the plain preview. Random edits of
// every kind run on open, closed and mirrored cages at levels 1 to 3.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/removal_set.h"
#include "editmesh/subdivision.h"
#include "editmesh/symmetry.h"
#include "support/cage_edits.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::base_of;
using test_support::closed_cage;
using test_support::mirror;
using test_support::open_cage;
using test_support::random_edit;


// --- Geometry of a mesh, independent of its numbering ------------------------

using Bits2 = std::array<std::uint32_t, 2>;
using Bits3 = std::array<std::uint32_t, 3>;
using CornerKey = std::tuple<Bits3, Bits2, Bits2, std::uint8_t>;  // position, uv, normal, flags
using FaceKey = std::tuple<std::vector<CornerKey>, std::uint16_t, std::uint16_t, std::uint8_t>;
using EdgeKey = std::tuple<Bits3, Bits3, std::uint8_t>;
using VertexKey = std::tuple<Bits3, std::uint32_t, std::uint8_t>;

struct Geometry {
    std::vector<FaceKey> faces;
    std::vector<EdgeKey> edges;
    std::vector<VertexKey> vertices;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

// The live elements of `mesh` (dead slots skipped), each kind sorted. A
// face's corners start at its smallest one, so the keys are those of the
// same faces whatever their handles.
Geometry geometry_of(const Mesh& mesh) {
    const Topology& t = mesh.topology;
    Geometry g;
    for (FaceId f = 0; f < t.face_count(); ++f) {
        if (t.fcon[f] == kNone) continue;
        std::vector<CornerKey> corners;
        for (const HalfEdgeId h : t.face_halfedges(t.fcon[f])) {
            corners.emplace_back(std::bit_cast<Bits3>(mesh.vdata.positions[t.hcon[h].vertex]),
                                 std::bit_cast<Bits2>(mesh.hdata.uvs[h]), std::bit_cast<Bits2>(mesh.hdata.normal[h]),
                                 mesh.hdata.flags[h]);
        }
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
        g.faces.emplace_back(std::move(corners), mesh.fdata.loop_tags[f], mesh.fdata.uv_islands[f],
                             mesh.fdata.flags[f]);
    }
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        if (t.hcon[2 * e].vertex == kNone) continue;
        Bits3 a = std::bit_cast<Bits3>(mesh.vdata.positions[t.hcon[2 * e].vertex]);
        Bits3 b = std::bit_cast<Bits3>(mesh.vdata.positions[t.hcon[2 * e + 1].vertex]);
        if (b < a) std::swap(a, b);
        g.edges.emplace_back(a, b, mesh.edata.flags[e]);
    }
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        if (t.vcon[v] == kNone) continue;
        g.vertices.emplace_back(std::bit_cast<Bits3>(mesh.vdata.positions[v]),
                                std::bit_cast<std::uint32_t>(mesh.vdata.cage_offsets[v]), mesh.vdata.flags[v]);
    }
    std::sort(g.faces.begin(), g.faces.end());
    std::sort(g.edges.begin(), g.edges.end());
    std::sort(g.vertices.begin(), g.vertices.end());
    return g;
}

// The live slots of a block preview renumbered densely in slot order: a
// plain mesh that must validate.
Mesh compacted(const Mesh& blocks) {
    const Topology& t = blocks.topology;
    std::vector<std::uint32_t> vmap(t.vertex_count(), kNone), emap(t.edge_count(), kNone), fmap(t.face_count(), kNone);
    Mesh out;
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        if (t.vcon[v] != kNone) vmap[v] = out.add_vertex({});
    }
    std::uint32_t edges = 0;
    std::uint32_t faces = 0;
    for (EdgeId e = 0; e < t.edge_count(); ++e) emap[e] = t.hcon[2 * e].vertex != kNone ? edges++ : kNone;
    for (FaceId f = 0; f < t.face_count(); ++f) fmap[f] = t.fcon[f] != kNone ? faces++ : kNone;
    const auto h_of = [&](HalfEdgeId h) { return h == kNone ? kNone : 2 * emap[h >> 1] + (h & 1u); };
    out.topology.hcon.resize(2 * std::size_t{edges});
    out.topology.fcon.resize(faces);
    out.edata.flags.resize(edges);
    out.hdata.resize(2 * std::size_t{edges});
    out.fdata.resize(faces);
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        if (vmap[v] == kNone) continue;
        out.topology.vcon[vmap[v]] = h_of(t.vcon[v]);
        out.vdata.positions[vmap[v]] = blocks.vdata.positions[v];
        out.vdata.cage_offsets[vmap[v]] = blocks.vdata.cage_offsets[v];
        out.vdata.flags[vmap[v]] = blocks.vdata.flags[v];
    }
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        if (emap[e] == kNone) continue;
        out.edata.flags[emap[e]] = blocks.edata.flags[e];
        for (std::uint32_t b = 0; b < 2; ++b) {
            const HalfEdge& r = t.hcon[2 * e + b];
            const std::uint32_t h = 2 * emap[e] + b;
            out.topology.hcon[h] = {r.face == kNone ? kNone : fmap[r.face], vmap[r.vertex], h_of(r.prev), h_of(r.next)};
            out.hdata.uvs[h] = blocks.hdata.uvs[2 * e + b];
            out.hdata.normal[h] = blocks.hdata.normal[2 * e + b];
            out.hdata.flags[h] = blocks.hdata.flags[2 * e + b];
        }
    }
    for (FaceId f = 0; f < t.face_count(); ++f) {
        if (fmap[f] == kNone) continue;
        out.topology.fcon[fmap[f]] = h_of(t.fcon[f]);
        out.fdata.loop_tags[fmap[f]] = blocks.fdata.loop_tags[f];
        out.fdata.uv_islands[fmap[f]] = blocks.fdata.uv_islands[f];
        out.fdata.flags[fmap[f]] = blocks.fdata.flags[f];
    }
    return out;
}


// The first slot where two meshes of the same layout differ, for the
// failure message.
std::string first_difference(const Mesh& a, const Mesh& b) {
    const Topology& s = a.topology;
    const Topology& t = b.topology;
    if (s.vertex_count() != t.vertex_count() || s.edge_count() != t.edge_count() || s.face_count() != t.face_count()) {
        return "counts differ";
    }
    for (VertexId v = 0; v < s.vertex_count(); ++v) {
        if (s.vcon[v] != t.vcon[v] || !(a.vdata.positions[v] == b.vdata.positions[v]) ||
            a.vdata.flags[v] != b.vdata.flags[v]) {
            return "vertex " + std::to_string(v) + " vcon " + std::to_string(s.vcon[v]) + " / " +
                   std::to_string(t.vcon[v]);
        }
    }
    for (HalfEdgeId h = 0; h < s.halfedge_count(); ++h) {
        if (!(s.hcon[h] == t.hcon[h]) || !(a.hdata.uvs[h] == b.hdata.uvs[h]) || a.hdata.flags[h] != b.hdata.flags[h]) {
            const auto text = [](const HalfEdge& r) {
                return std::to_string(r.face) + "," + std::to_string(r.vertex) + "," + std::to_string(r.prev) + "," +
                       std::to_string(r.next);
            };
            return "half-edge " + std::to_string(h) + " " + text(s.hcon[h]) + " / " + text(t.hcon[h]);
        }
    }
    for (EdgeId e = 0; e < s.edge_count(); ++e) {
        if (a.edata.flags[e] != b.edata.flags[e]) return "edge flags " + std::to_string(e);
    }
    for (FaceId f = 0; f < s.face_count(); ++f) {
        if (s.fcon[f] != t.fcon[f] || a.fdata.flags[f] != b.fdata.flags[f] ||
            a.fdata.uv_islands[f] != b.fdata.uv_islands[f] || a.fdata.loop_tags[f] != b.fdata.loop_tags[f]) {
            return "face " + std::to_string(f);
        }
    }
    return "data";
}


bool covered(const std::vector<SlotRun>& runs, std::uint32_t slot) {
    auto it =
        std::upper_bound(runs.begin(), runs.end(), slot, [](std::uint32_t s, const SlotRun& r) { return s < r.first; });
    return it != runs.begin() && slot < std::prev(it)->first + std::prev(it)->count;
}

// The first slot whose contents changed from `before` to `after` outside
// the runs the update reported, or "" when there is none.
std::string unreported_change(const Mesh& before, const Mesh& after, const RewrittenSlots& runs) {
    const Topology& s = before.topology;
    const Topology& t = after.topology;
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        const bool same =
            v < s.vertex_count() && s.vcon[v] == t.vcon[v] &&
            std::bit_cast<Bits3>(before.vdata.positions[v]) == std::bit_cast<Bits3>(after.vdata.positions[v]) &&
            before.vdata.flags[v] == after.vdata.flags[v];
        if (!same && !covered(runs.vertices, v)) return "vertex " + std::to_string(v);
    }
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        bool same = e < s.edge_count() && before.edata.flags[e] == after.edata.flags[e];
        for (HalfEdgeId h = 2 * e; same && h < 2 * e + 2; ++h) {
            same = s.hcon[h] == t.hcon[h] &&
                   std::bit_cast<Bits2>(before.hdata.uvs[h]) == std::bit_cast<Bits2>(after.hdata.uvs[h]) &&
                   before.hdata.flags[h] == after.hdata.flags[h];
        }
        if (!same && !covered(runs.edges, e)) return "edge " + std::to_string(e);
    }
    for (FaceId f = 0; f < t.face_count(); ++f) {
        const bool same = f < s.face_count() && s.fcon[f] == t.fcon[f] &&
                          before.fdata.flags[f] == after.fdata.flags[f] &&
                          before.fdata.uv_islands[f] == after.fdata.uv_islands[f];
        if (!same && !covered(runs.faces, f)) return "face " + std::to_string(f);
    }
    return "";
}


struct Case {
    const char* name;
    bool closed;
    std::uint32_t mirrored;  // symmetry axes: 0, 1 (x) or 2 (x and y)
    std::uint32_t levels;
    RtEditmeshSubdivScheme scheme;
    std::uint32_t nx = 16;  // cage size: grid quads, or torus rings
    std::uint32_t ny = 12;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BlockPreviewEdits : public ::testing::TestWithParam<Case> {};

// After each random edit the update equals the whole subdivision laid out
// by its block table, slot for slot, and the plain preview face for face;
// every slot it changed lies in the runs it reports, and most updates
// rewrite a small part of the preview.
TEST_P(BlockPreviewEdits, EqualWholeSubdivisionAfterEveryEdit) {
    const Case& c = GetParam();
    Mesh cage = c.closed ? closed_cage(c.nx, c.ny) : open_cage(c.nx, c.ny);
    auto preview = BlockPreview::build(base_of(cage, c.mirrored), cage.face_count(), c.scheme, c.levels);
    ASSERT_TRUE(preview.has_value());
    std::mt19937 rng(1234 + c.levels);
    std::uint32_t applied = 0;
    std::uint32_t small = 0;
    for (std::uint32_t step = 0; step < 40; ++step) {
        Mesh edited = cage.clone();
        std::string name;
        if (!random_edit(edited, rng, name) || !edited.check_subdividable()) continue;
        Mesh base = base_of(edited, c.mirrored);
        if (!base.check_subdividable()) continue;
        cage = std::move(edited);
        ++applied;
        SCOPED_TRACE("step " + std::to_string(step) + ": " + name);
        const Mesh before = preview->mesh().clone();
        ASSERT_TRUE(preview->update(std::move(base), cage.face_count()).has_value());
        ASSERT_EQ(unreported_change(before, preview->mesh(), preview->rewritten()), "");

        auto whole = preview->rebuild_with_same_layout();
        ASSERT_TRUE(whole.has_value());
        ASSERT_TRUE(preview->mesh() == *whole) << first_difference(preview->mesh(), *whole);

        Mesh plain = base_of(cage, c.mirrored);
        ASSERT_TRUE(plain.subdivide(c.scheme, c.levels).has_value());
        const Mesh dense = compacted(preview->mesh());
        ASSERT_TRUE(dense.topology.validate().has_value());
        ASSERT_EQ(geometry_of(preview->mesh()), geometry_of(plain));

        std::uint64_t written = 0;
        for (const SlotRun& r : preview->rewritten().faces) written += r.count;
        if (!preview->rewritten().whole && 3 * written < preview->mesh().face_count()) ++small;
    }
    EXPECT_GE(applied, 20u);
    EXPECT_GE(small, applied * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cages, BlockPreviewEdits,
    ::testing::Values(Case{"open_level1", false, false, 1, RtEditmeshSubdivScheme::CatmullClark},
                      Case{"open_level2", false, false, 2, RtEditmeshSubdivScheme::CatmullClark},
                      Case{"open_mirrored_level2", false, true, 2, RtEditmeshSubdivScheme::CatmullClark},
                      Case{"open_mirrored_level3", false, true, 3, RtEditmeshSubdivScheme::CatmullClark, 10, 8},
                      Case{"closed_level3", true, false, 3, RtEditmeshSubdivScheme::CatmullClark, 12, 10},
                      Case{"closed_mirrored_level1", true, true, 1, RtEditmeshSubdivScheme::CatmullClark},
                      Case{"open_two_axes_level1", false, 2, 1, RtEditmeshSubdivScheme::CatmullClark},
                      Case{"open_mirrored_linear2", false, true, 2, RtEditmeshSubdivScheme::Linear}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The chain of a topology edit as the editor runs it: the base written by
// SymmetryWriter into the base the preview's last update replaced, then the
// block update. The written base equals the plain symmetry's after every
// random edit (so the preview's checks above hold for it), and the preview
// equals its whole rebuild and the plain preview.
struct ChainCase {
    const char* name;
    bool closed;
    Symmetry symmetry;
    std::uint32_t nx, ny;
    bool preview;  // also run and check the block update
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class SymmetryWriterChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SymmetryWriterChain, WrittenBaseEqualsThePlainOneAfterEveryEdit) {
    const ChainCase& c = GetParam();
    Mesh cage = c.closed ? closed_cage(c.nx, c.ny) : open_cage(c.nx, c.ny);
    const auto plain_base = [&](const Mesh& m) {
        Mesh base = m.clone();
        EXPECT_TRUE(base.apply_symmetry(c.symmetry, true));
        return base;
    };
    auto preview = BlockPreview::build(plain_base(cage), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
    ASSERT_TRUE(preview.has_value());
    SymmetryWriter writer;
    Mesh spare;
    std::mt19937 rng(99);
    std::uint32_t applied = 0, written = 0;
    for (std::uint32_t step = 0; step < 30; ++step) {
        Mesh edited = cage.clone();
        std::string name;
        if (!random_edit(edited, rng, name) || !edited.check_subdividable()) continue;
        const Mesh expected = plain_base(edited);
        if (!expected.check_subdividable()) continue;
        cage = std::move(edited);
        ++applied;
        SCOPED_TRACE("step " + std::to_string(step) + ": " + name);
        Mesh base = c.preview ? preview->take_previous_base() : std::move(spare);
        ASSERT_TRUE(writer.write(cage, c.symmetry, true, base).has_value());
        ASSERT_TRUE(base == expected) << first_difference(base, expected);
        if (!writer.fell_back()) ++written;
        if (!c.preview) {
            spare = std::move(base);
            continue;
        }
        ASSERT_TRUE(preview->update(std::move(base), cage.face_count()).has_value());
        auto whole = preview->rebuild_with_same_layout();
        ASSERT_TRUE(whole.has_value());
        ASSERT_TRUE(preview->mesh() == *whole) << first_difference(preview->mesh(), *whole);
        Mesh plain = expected.clone();
        ASSERT_TRUE(plain.subdivide(RtEditmeshSubdivScheme::CatmullClark, 2).has_value());
        ASSERT_EQ(geometry_of(preview->mesh()), geometry_of(plain));
    }
    EXPECT_GE(applied, 15u);
    EXPECT_EQ(written, applied);  // none of these edits needs the plain path
}

Symmetry framed_mirror() {
    Symmetry s = mirror(false);
    s.uv_policy = {SymmetryUVPolicy::ShiftSpace, SymmetryUVPolicy::Overlap, SymmetryUVPolicy::Overlap};
    s.local_space_inv[3] = {0.5f, 0.0f, 0.0f, 1.0f};
    s.local_space[3] = {-0.5f, 0.0f, 0.0f, 1.0f};
    return s;
}

INSTANTIATE_TEST_SUITE_P(Cages, SymmetryWriterChain,
                         ::testing::Values(ChainCase{"open_x", false, mirror(false), 16, 12, true},
                                           ChainCase{"open_x_and_y", false, mirror(true), 12, 10, true},
                                           ChainCase{"open_framed_shifted_uvs", false, framed_mirror(), 12, 10, true},
                                           ChainCase{"closed_x", true, mirror(false), 12, 10, true},
                                           // From 8192 faces the writer's passes run on the pool.
                                           ChainCase{"large_open_x_and_y", false, mirror(true), 100, 90, false}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A fresh build lays the blocks out in base order: vertex points first, at
// the base vertex's id; every slot is live.
TEST(BlockPreview, FirstBuildIsDenseInBaseOrder) {
    const Mesh cage = open_cage();
    auto preview = BlockPreview::build(cage.clone(), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
    ASSERT_TRUE(preview.has_value());
    Mesh plain = cage.clone();
    ASSERT_TRUE(plain.subdivide(RtEditmeshSubdivScheme::CatmullClark, 2).has_value());
    const Mesh& m = preview->mesh();
    EXPECT_EQ(m.vertex_count(), plain.vertex_count());
    EXPECT_EQ(m.edge_count(), plain.edge_count());
    EXPECT_EQ(m.face_count(), plain.face_count());
    EXPECT_TRUE(m.topology.validate().has_value());
    for (VertexId v = 0; v < cage.vertex_count(); ++v) {
        ASSERT_EQ(preview->vertex_block(v).vertex, v);
        ASSERT_EQ(std::bit_cast<Bits3>(m.vdata.positions[v]), std::bit_cast<Bits3>(plain.vdata.positions[v]));
    }
    EXPECT_EQ(geometry_of(m), geometry_of(plain));
    EXPECT_TRUE(preview->rewritten().whole);
}

// An added quad keeps every other block where it was and writes only the
// blocks around it; removing it frees its blocks, which the next quad of
// that size takes again.
TEST(BlockPreview, AddedFaceWritesItsNeighbourhoodAndReusesFreedBlocks) {
    Mesh cage = open_cage();
    auto preview = BlockPreview::build(cage.clone(), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
    ASSERT_TRUE(preview.has_value());
    const PreviewBlock far_before = preview->face_block(0);
    const std::uint32_t faces_before = preview->mesh().face_count();

    // A quad on the top border, far from face 0.
    const std::uint32_t row = 7;
    const VertexId a = 5 * row + 5;
    const VertexId b = 5 * row + 6;
    const VertexId p = cage.add_vertex({6.0f, 6.0f, 0.0f});
    const VertexId q = cage.add_vertex({5.0f, 6.0f, 0.0f});
    const FaceId added = test_support::must_add(cage, {a, b, p, q});
    ASSERT_TRUE(preview->update(cage.clone(), cage.face_count()).has_value());
    EXPECT_FALSE(preview->rewritten().whole);
    EXPECT_EQ(preview->face_block(0).face, far_before.face);
    std::uint64_t written = 0;
    for (const SlotRun& r : preview->rewritten().faces) written += r.count;
    EXPECT_LE(written, 16u * 12u);  // of 31 faces of 16: the new quad and its neighbourhood
    const PreviewBlock block = preview->face_block(added);
    EXPECT_EQ(block.face, faces_before);  // appended after the old blocks
    auto whole = preview->rebuild_with_same_layout();
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(preview->mesh() == *whole) << first_difference(preview->mesh(), *whole);

    RemovalSet set = test_support::set_for(cage);
    ASSERT_TRUE(cage.topology.remove_face(added, set));
    ASSERT_TRUE(cage.apply_removals(std::move(set)));
    ASSERT_TRUE(preview->update(cage.clone(), cage.face_count()).has_value());
    EXPECT_FALSE(preview->is_live_face(block.face));
    const VertexId r = cage.add_vertex({6.0f, 6.5f, 0.0f});
    const VertexId s = cage.add_vertex({5.0f, 6.5f, 0.0f});
    const FaceId again = test_support::must_add(cage, {a, b, r, s});
    ASSERT_TRUE(preview->update(cage.clone(), cage.face_count()).has_value());
    EXPECT_EQ(preview->face_block(again).face, block.face);
    EXPECT_TRUE(preview->is_live_face(block.face));
    whole = preview->rebuild_with_same_layout();
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(preview->mesh() == *whole) << first_difference(preview->mesh(), *whole);
}

// A layout taken from the preview (for a thread of its own) keeps the slots
// it had through later updates, and the layout serial tells whether any
// block moved: moves alone keep it, an added face changes it.
TEST(BlockPreview, HeldLayoutKeepsItsSlotsThroughUpdates) {
    Mesh cage = open_cage();
    auto preview = BlockPreview::build(cage.clone(), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
    ASSERT_TRUE(preview.has_value());
    const PreviewVertexLayout held = preview->vertex_layout();
    const std::vector<std::uint32_t> slots = preview->plain_vertex_slots();
    const std::uint64_t serial = preview->layout_serial();

    cage.vdata.positions[12].z += 0.5f;
    ASSERT_TRUE(preview->update(cage.clone(), cage.face_count()).has_value());
    EXPECT_EQ(preview->layout_serial(), serial);
    EXPECT_EQ(preview->plain_vertex_slots(), slots);

    // A quad on the top border (see above).
    const VertexId p = cage.add_vertex({6.0f, 6.0f, 0.0f});
    const VertexId q = cage.add_vertex({5.0f, 6.0f, 0.0f});
    test_support::must_add(cage, {5 * 7 + 5, 5 * 7 + 6, p, q});
    ASSERT_TRUE(preview->update(cage.clone(), cage.face_count()).has_value());
    EXPECT_FALSE(preview->rewritten().whole);
    EXPECT_NE(preview->layout_serial(), serial);
    EXPECT_NE(preview->plain_vertex_slots(), slots);
    EXPECT_EQ(held.plain_vertex_slots(), slots) << "an update wrote the table a held layout reads";
    auto whole = preview->rebuild_with_same_layout();
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(preview->mesh() == *whole) << first_difference(preview->mesh(), *whole);
}

// Removals early in the cage, mirrored or not, one at a time or several at
// once, write only the blocks around them.
TEST(BlockPreview, EarlyRemovalsWriteOnlyTheirNeighbourhood) {
    for (const std::uint32_t axes : {0u, 1u}) {
        SCOPED_TRACE(axes == 0 ? "plain" : "mirrored");
        Mesh cage = open_cage(24, 20);
        auto preview = BlockPreview::build(base_of(cage, axes), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
        ASSERT_TRUE(preview.has_value());
        // One face near the start, then three at once far apart, one of
        // them the first face.
        for (const std::vector<FaceId>& removed : {std::vector<FaceId>{30}, std::vector<FaceId>{0, 200, 401}}) {
            RemovalSet set = test_support::set_for(cage);
            for (const FaceId f : removed) ASSERT_TRUE(cage.topology.remove_face(f, set));
            ASSERT_TRUE(cage.apply_removals(std::move(set)));
            ASSERT_TRUE(preview->update(base_of(cage, axes), cage.face_count()).has_value());
            EXPECT_FALSE(preview->rewritten().whole);
            std::uint64_t written = 0;
            for (const SlotRun& r : preview->rewritten().faces) written += r.count;
            // At most four dozen cage faces around each removal, 16 preview
            // faces each at two levels, in every copy.
            const std::uint64_t copies = axes == 0 ? 1 : 2;
            EXPECT_LE(written, removed.size() * 48 * 16 * copies) << "the removed faces' neighbourhoods";
            auto whole = preview->rebuild_with_same_layout();
            ASSERT_TRUE(whole.has_value());
            ASSERT_TRUE(preview->mesh() == *whole) << first_difference(preview->mesh(), *whole);
        }
    }
}

// Splitting quads frees blocks of 16 faces for pairs of 12: once a quarter
// of the slots are dead the preview is built whole again, dense.
TEST(BlockPreview, DeadSlotsStayUnderAQuarter) {
    Mesh cage = open_cage();
    auto preview = BlockPreview::build(cage.clone(), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
    ASSERT_TRUE(preview.has_value());
    bool rebuilt = false;
    for (FaceId f = 0; f < 30; ++f) {
        const auto loop = cage.topology.face_halfedges(cage.topology.fcon[f]);
        ASSERT_TRUE(cage.split_face(f, cage.topology.hcon[loop[0]].vertex, cage.topology.hcon[loop[2]].vertex));
        ASSERT_TRUE(preview->update(cage.clone(), cage.face_count()).has_value());
        rebuilt = rebuilt || preview->rewritten().whole;
        std::uint32_t dead = 0;
        for (FaceId s = 0; s < preview->mesh().face_count(); ++s) dead += preview->is_live_face(s) ? 0 : 1;
        ASSERT_LE(4 * dead, preview->mesh().face_count()) << "after splitting face " << f;
    }
    EXPECT_TRUE(rebuilt);
    Mesh plain = cage.clone();
    ASSERT_TRUE(plain.subdivide(RtEditmeshSubdivScheme::CatmullClark, 2).has_value());
    EXPECT_EQ(geometry_of(preview->mesh()), geometry_of(plain));
}

// Moves after a topology edit (vertices on the mirror plane, on the border
// and inside, a corner normal changed) take the update without pairing: no
// block moves, and the preview is slot for slot what the paired update
// gives and the whole subdivision of the moved base. A move that changes
// the weld changes the topology and is refused.
TEST(BlockPreview, MovesAloneUpdateWithoutPairingAsThePairedUpdateDoes) {
    for (const std::uint32_t axes : {0u, 1u, 2u}) {
        SCOPED_TRACE("symmetry axes " + std::to_string(axes));
        Mesh cage = open_cage(16, 12);
        const auto build = [&] {
            return BlockPreview::build(base_of(cage, axes), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 2);
        };
        auto moved = build();
        auto paired = build();
        ASSERT_TRUE(moved.has_value() && paired.has_value());
        const auto loop = cage.topology.face_halfedges(cage.topology.fcon[9]);
        ASSERT_TRUE(cage.split_face(9, cage.topology.hcon[loop[0]].vertex, cage.topology.hcon[loop[2]].vertex));
        ASSERT_TRUE(moved->update(base_of(cage, axes), cage.face_count()).has_value());
        ASSERT_TRUE(paired->update(base_of(cage, axes), cage.face_count()).has_value());
        const std::uint64_t serial = moved->layout_serial();

        // On the plane x = 0 (moved along it), on the top border, inside,
        // and a corner normal.
        for (const VertexId v : {VertexId{0}, VertexId{17 * 12 + 4}, VertexId{17 * 6 + 8}}) {
            cage.vdata.positions[v].z += 0.4f;
        }
        cage.hdata.normal[cage.topology.fcon[20]] = {0.25f, -0.5f};
        Mesh base = base_of(cage, axes);
        const Mesh before = moved->mesh().clone();
        ASSERT_TRUE(moved->update_moved(base, cage.face_count()));
        ASSERT_TRUE(paired->update(base_of(cage, axes), cage.face_count()).has_value());
        EXPECT_EQ(moved->layout_serial(), serial);
        EXPECT_FALSE(moved->rewritten().whole);
        ASSERT_EQ(unreported_change(before, moved->mesh(), moved->rewritten()), "");
        EXPECT_TRUE(moved->mesh() == paired->mesh()) << first_difference(moved->mesh(), paired->mesh());
        auto whole = moved->rebuild_with_same_layout();
        ASSERT_TRUE(whole.has_value());
        EXPECT_TRUE(moved->mesh() == *whole) << first_difference(moved->mesh(), *whole);
        std::uint64_t written = 0;
        for (const SlotRun& r : moved->rewritten().faces) written += r.count;
        EXPECT_LT(2 * written, moved->mesh().face_count());

        // Off the plane: the mirror no longer welds there.
        cage.vdata.positions[0].x += 1.0f;
        Mesh unwelded = base_of(cage, axes);
        EXPECT_EQ(moved->update_moved(unwelded, cage.face_count()), axes == 0);
    }
}

// A base that is no whole number of cage copies is refused, and an update
// to another copy count rebuilds whole.
TEST(BlockPreview, CopyCountChangeRebuildsWhole) {
    const Mesh cage = open_cage();
    EXPECT_FALSE(BlockPreview::build(cage.clone(), 7, RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    auto preview = BlockPreview::build(cage.clone(), cage.face_count(), RtEditmeshSubdivScheme::CatmullClark, 1);
    ASSERT_TRUE(preview.has_value());
    ASSERT_TRUE(preview->update(base_of(cage, 1), cage.face_count()).has_value());
    EXPECT_TRUE(preview->rewritten().whole);
    Mesh plain = base_of(cage, 1);
    ASSERT_TRUE(plain.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    EXPECT_EQ(geometry_of(preview->mesh()), geometry_of(plain));
}

}  // namespace
}  // namespace tv::editmesh
