// The edit-mesh arrays of a preview laid out in blocks (editmesh/
// preview_blocks.h): built whole they draw what the plain preview draws,
// dead slots drawing nothing; brought up to date from the update passes'
// log they equal a whole build laid out the same way, byte for byte, after
// random edits (mirrored or not, levels 1 to 3, with drags between), and
// a log that lost passes or rebuilt the preview takes the whole path.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "document/object.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/removal_set.h"
#include "editmesh/subdivision.h"
#include "editmesh/symmetry.h"
#include "render/corner_slots.h"
#include "render/editmesh_arrays.h"
#include "render/render_array_bytes.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace render_array_blocks_test {

using editmesh::BlockPreview;
using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::VertexId;
using test::array_bytes;
using test::bytes;
using test::element_size;
using test::expected_runs;

constexpr auto kScheme = editmesh::RtEditmeshSubdivScheme::CatmullClark;

// A grid standing on the plane x = 0 (its left border welds to its mirror
// image), curved, with seams, sharp edges, UVs, selections and a hidden
// face.
Mesh cage_grid(std::uint32_t nx, std::uint32_t ny) {
    Mesh mesh = test_support::grid(nx, ny);
    for (editmesh::Vec3& p : mesh.vdata.positions) p = {p.x, p.y, 0.1f * p.x * p.y - 0.05f * p.y * p.y + 0.01f * p.x};
    for (EdgeId e = 0; e < mesh.edge_count(); e += 7) mesh.edata.flags[e] |= editmesh::kEdgeSharp;
    for (EdgeId e = 3; e < mesh.edge_count(); e += 11) mesh.edata.flags[e] |= editmesh::kEdgeSeam;
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const editmesh::Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {0.1f * p.x + 0.01f * static_cast<float>(h % 3), 0.1f * p.y};
    }
    mesh.fdata.flags[5] |= editmesh::kFaceHidden;
    mesh.fdata.flags[9] |= editmesh::kFaceSelected;
    mesh.vdata.flags[12] |= editmesh::kVertexSelected;
    mesh.note_change();
    return mesh;
}

Mesh base_of(const Mesh& cage, bool mirrored) {
    Mesh base = cage.clone();
    if (mirrored) {
        editmesh::Symmetry symmetry;
        symmetry.axis_enabled = {true, false, false};
        symmetry.snap_threshold = 0.01f;
        EXPECT_TRUE(base.apply_symmetry(symmetry, true));
    }
    return base;
}

// A random topology or data edit of the cage; false when refused.
bool random_edit(Mesh& m, std::mt19937& random) {
    const auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
    const editmesh::Topology& t = m.topology;
    switch (pick(8)) {
        case 0:
        case 1: {  // a quad added on the boundary
            std::vector<HalfEdgeId> boundary;
            for (HalfEdgeId h = 0; h < m.halfedge_count(); ++h)
                if (t.hcon[h].face == kNone) boundary.push_back(h);
            if (boundary.empty()) return false;
            const HalfEdgeId h = boundary[pick(static_cast<std::uint32_t>(boundary.size()))];
            const VertexId w = t.hcon[h].vertex, u = t.hcon[h ^ 1u].vertex;
            const editmesh::Vec3 out{0.3f, 0.0f, 0.5f};
            const VertexId p = m.add_vertex(m.vdata.positions[w] + out);
            const VertexId q = m.add_vertex(m.vdata.positions[u] + out);
            return m.add_face({u, w, p, q}).has_value();
        }
        case 2: {  // a face split between two of its corners
            const FaceId f = pick(m.face_count());
            const auto loop = t.face_halfedges(t.fcon[f]);
            if (loop.size() < 4) return false;
            return m.split_face(f, t.hcon[loop[0]].vertex, t.hcon[loop[2]].vertex).has_value();
        }
        case 3: {  // a face removed
            editmesh::RemovalSet set = test_support::set_for(m);
            if (!m.topology.remove_face(pick(m.face_count()), set)) return false;
            return m.apply_removals(std::move(set)).has_value();
        }
        case 4: {  // an edge collapsed
            const EdgeId e = pick(m.edge_count());
            editmesh::RemovalSet set = test_support::set_for(m);
            if (!m.merge_vertices(t.hcon[2 * e].vertex, t.hcon[2 * e + 1].vertex, true, set)) return false;
            return m.apply_removals(std::move(set)).has_value();
        }
        case 5:  // a seam, a sharp edge or a selected face
            if (pick(2) == 0) {
                m.edata.flags[pick(m.edge_count())] ^= pick(2) == 0 ? editmesh::kEdgeSeam : editmesh::kEdgeSharp;
            } else {
                m.fdata.flags[pick(m.face_count())] ^= editmesh::kFaceSelected;
            }
            return true;
        case 6:  // a move far enough to turn diagonals
            m.vdata.positions[pick(m.vertex_count())].z += 0.4f;
            return true;
        default:  // a UV
            m.hdata.uvs[pick(m.halfedge_count())].x += 0.125f;
            return true;
    }
}

// An object as the update pass leaves it: the cage, its preview in blocks
// (with corner normals, as the pass makes them) and the log of the slots
// each pass rewrote.
struct BlocksObject {
    Mesh cage;
    bool mirrored = false;
    std::optional<BlockPreview> preview;
    Mesh evaluated;
    document::PreviewRewriteLog log;

    BlocksObject(Mesh from, bool mirror, std::uint32_t levels) : cage(std::move(from)), mirrored(mirror) {
        auto built = BlockPreview::build(base_of(cage, mirrored), cage.face_count(), kScheme, levels);
        EXPECT_TRUE(built.has_value());
        preview = std::move(*built);
        log.in_blocks = true;
        log.append(preview->rewritten());
        take_preview();
    }

    // One random edit and its update pass; false when it was refused.
    bool edit(std::mt19937& random) {
        Mesh edited = cage.clone();
        if (!random_edit(edited, random) || !edited.check_subdividable()) return false;
        Mesh base = base_of(edited, mirrored);
        if (!base.check_subdividable()) return false;
        edited.note_change();
        cage = std::move(edited);
        EXPECT_TRUE(preview->update(std::move(base), cage.face_count()).has_value());
        log.append(preview->rewritten());
        take_preview();
        return true;
    }

    // A positions-only pass: a few preview vertices move, the log stays.
    void drag(std::mt19937& random) {
        for (int i = 0; i < 3; ++i) {
            const auto v = std::uniform_int_distribution<VertexId>(0, evaluated.vertex_count() - 1)(random);
            evaluated.vdata.positions[v].z += 0.3f;
        }
        evaluated.compute_corner_normals();
    }

    void take_preview() {
        evaluated = preview->mesh().clone();
        evaluated.compute_corner_normals();
        evaluated.note_change();
    }
};

// What the viewport sync does: a refresh after moves alone, else an update.
void sync(const BlocksObject& object, EditMeshRenderArrays& arrays, RenderArrayWork& work,
          RenderArrayRewrites& rewrites) {
    RenderArrayChanges changes;
    rewrites.preview_made_whole = false;
    if (refresh_moved_positions(object.cage, object.evaluated, false, arrays, changes)) return;
    update_render_arrays(object.cage, object.evaluated, false, arrays, work, rewrites, &object.log);
}

void expect_equal_to_whole(const BlocksObject& object, const EditMeshRenderArrays& before,
                           const EditMeshRenderArrays& arrays, const RenderArrayRewrites& rewrites) {
    EditMeshRenderArrays whole;
    build_render_arrays(object.cage, object.evaluated, false, whole, &object.log);
    const auto now = array_bytes(arrays), expected = array_bytes(whole), old = array_bytes(before);
    for (std::size_t i = 0; i < kRenderArrayCount; ++i) {
        ASSERT_EQ(now[i].size(), expected[i].size()) << "array " << i;
        EXPECT_TRUE(std::ranges::equal(now[i], expected[i])) << "array " << i;
        EXPECT_EQ(rewrites.runs[i], expected_runs(old[i], now[i], element_size(i))) << "array " << i;
    }
    EXPECT_EQ(arrays.eval_built_from.face_triangle_starts, whole.eval_built_from.face_triangle_starts);
    EXPECT_EQ(arrays.eval_built_from.face_quad_handles, whole.eval_built_from.face_quad_handles);
    EXPECT_EQ(arrays.eval_built_from.revision, whole.eval_built_from.revision);
    EXPECT_EQ(arrays.eval_built_from.normals_revision, whole.eval_built_from.normals_revision);
    EXPECT_TRUE(std::ranges::equal(bytes(arrays.eval_built_from.positions), bytes(whole.eval_built_from.positions)));
}

struct Case {
    const char* name;
    std::uint32_t levels;
    bool mirrored;
};

TEST(RenderArrayBlocks, UpdatesFromTheLogEqualAWholeBuildAfterRandomEdits) {
    const Case cases[] = {{"level 1", 1, false},
                          {"mirrored, level 1", 1, true},
                          {"level 2", 2, false},
                          {"mirrored, level 2", 2, true},
                          {"mirrored, level 3", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlocksObject object(cage_grid(c.levels == 3 ? 6 : 9, c.levels == 3 ? 5 : 7), c.mirrored, c.levels);
        std::mt19937 random(77 + c.levels * 2 + c.mirrored);
        EditMeshRenderArrays arrays;
        RenderArrayWork work;
        RenderArrayRewrites rewrites;
        sync(object, arrays, work, rewrites);
        int local = 0, edits = 0, grew = 0;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Drags between the edits: synced before the next edit, or not
            // (the sync must find them beside the edit's slots).
            if (step % 4 == 1) {
                object.drag(random);
                if (step % 8 == 1) sync(object, arrays, work, rewrites);
            }
            if (!object.edit(random)) continue;
            ++edits;
            const EditMeshRenderArrays before = arrays;
            sync(object, arrays, work, rewrites);
            expect_equal_to_whole(object, before, arrays, rewrites);
            local += rewrites.preview_made_whole ? 0 : 1;
            grew += arrays.eval_vertices.size() > before.eval_vertices.size() ? 1 : 0;
        }
        EXPECT_GE(edits, 20);
        EXPECT_GE(local * 5, edits * 4) << "most edits are synced from the log";
        if (c.levels == 3) {
            EXPECT_GT(grew, 0) << "the records outgrew their rounded count";
        }
    }
}

// A record far from an edit, spoiled before the sync: the local path leaves
// it as it is, the whole path makes it again.
TEST(RenderArrayBlocks, ALogThatLostPassesOrRebuiltThePreviewTakesTheWholePath) {
    enum class Log { Kept, Dropped, Whole, NotInBlocks };
    const struct {
        const char* name;
        Log log;
        bool local;
    } cases[] = {
        {"every pass kept", Log::Kept, true},
        {"a pass dropped", Log::Dropped, false},
        {"a whole pass", Log::Whole, false},
        {"no longer in blocks", Log::NotInBlocks, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlocksObject object(cage_grid(10, 8), true, 2);
        EditMeshRenderArrays arrays;
        RenderArrayWork work;
        RenderArrayRewrites rewrites;
        sync(object, arrays, work, rewrites);
        // The split of the first face, near the mirror plane's bottom end;
        // the spoiled record is the corner furthest from it.
        const auto loop = object.cage.topology.face_halfedges(object.cage.topology.fcon[0]);
        ASSERT_TRUE(object.cage.split_face(0, object.cage.topology.hcon[loop[0]].vertex,
                                           object.cage.topology.hcon[loop[2]].vertex));
        object.cage.note_change();
        ASSERT_TRUE(object.preview->update(base_of(object.cage, true), object.cage.face_count()));
        editmesh::RewrittenSlots pass = object.preview->rewritten();
        if (c.log == Log::Whole) pass.whole = true;
        object.log.append(std::move(pass));
        if (c.log == Log::Dropped)
            for (std::size_t i = 0; i < document::PreviewRewriteLog::kKeptPasses; ++i) object.log.append({});
        if (c.log == Log::NotInBlocks) object.log.in_blocks = false;
        object.take_preview();
        HalfEdgeId far = 0;
        for (HalfEdgeId h = 0; h < object.evaluated.halfedge_count(); ++h) {
            const editmesh::HalfEdge& r = object.evaluated.topology.hcon[h];
            if (r.face != kNone && object.evaluated.vdata.positions[r.vertex].y >
                                       object.evaluated.vdata.positions[object.evaluated.topology.hcon[far].vertex].y)
                far = h;
        }
        ASSERT_LT(far, arrays.eval_vertices.size());
        arrays.eval_vertices[far].data2 ^= 1u << 7;
        const StorageVertex spoiled = arrays.eval_vertices[far];
        sync(object, arrays, work, rewrites);
        EXPECT_EQ(!rewrites.preview_made_whole, c.local);
        if (c.log == Log::NotInBlocks) continue;  // laid out otherwise from here on
        EXPECT_EQ(std::memcmp(&arrays.eval_vertices[far], &spoiled, sizeof spoiled) == 0, c.local);
    }
}

// --- The arrays in blocks against the plain preview's, as geometry ---------

using Record = std::array<std::byte, sizeof(StorageVertex)>;

Record record_at(const EditMeshRenderArrays& arrays, std::uint32_t i) {
    Record r;
    std::memcpy(r.data(), &arrays.eval_vertices.at(i), sizeof r);
    return r;
}

// The triangles and wires that draw something, as the records they join
// (a triangle from its smallest record on, keeping its turn), sorted; an
// entry of one of them must name a corner of a live face.
struct Drawn {
    std::vector<std::array<Record, 3>> triangles;
    std::vector<std::array<Record, 2>> wires;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

Drawn drawn_by(const EditMeshRenderArrays& arrays, const Mesh& evaluated) {
    Drawn d;
    const auto corner_of_face = [&](std::uint32_t slot) {
        const HalfEdgeId h = arrays.eval_slots.halfedge(slot);
        return h != kNone && evaluated.topology.hcon[h].face != kNone;
    };
    const std::vector<std::uint32_t>& t = arrays.eval_triangles;
    for (std::size_t i = 0; i + 3 <= t.size(); i += 3) {
        if (t[i] == t[i + 1] || t[i + 1] == t[i + 2] || t[i] == t[i + 2]) continue;
        std::array<Record, 3> triangle{record_at(arrays, t[i]), record_at(arrays, t[i + 1]),
                                       record_at(arrays, t[i + 2])};
        for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(corner_of_face(t[i + k])) << "triangle entry " << i + k;
        std::rotate(triangle.begin(), std::min_element(triangle.begin(), triangle.end()), triangle.end());
        d.triangles.push_back(triangle);
    }
    const std::vector<std::uint32_t>& w = arrays.eval_wires;
    for (std::size_t i = 0; i + 2 <= w.size(); i += 2) {
        if (w[i] == w[i + 1]) continue;
        EXPECT_TRUE(corner_of_face(w[i]) && corner_of_face(w[i + 1])) << "wire entry " << i;
        d.wires.push_back({record_at(arrays, w[i]), record_at(arrays, w[i + 1])});
    }
    std::sort(d.triangles.begin(), d.triangles.end());
    std::sort(d.wires.begin(), d.wires.end());
    return d;
}

TEST(RenderArrayBlocks, ArraysInBlocksDrawWhatThePlainPreviewDraws) {
    for (const Case& c : {Case{"level 1", 1, false}, Case{"mirrored, level 2", 2, true}}) {
        SCOPED_TRACE(c.name);
        BlocksObject object(cage_grid(8, 6), c.mirrored, c.levels);
        std::mt19937 random(5);
        int edits = 0;
        while (edits < 12) edits += object.edit(random) ? 1 : 0;
        // Normals as the subdivision gives them, which the plain preview
        // shares bit for bit.
        const Mesh& blocks = object.preview->mesh();
        Mesh plain = base_of(object.cage, c.mirrored);
        ASSERT_TRUE(plain.subdivide(kScheme, c.levels));
        bool dead = false;
        for (FaceId f = 0; f < blocks.face_count(); ++f) dead = dead || !object.preview->is_live_face(f);
        EXPECT_TRUE(dead) << "the edits left dead slots";
        EditMeshRenderArrays in_blocks, plain_arrays;
        build_render_arrays(object.cage, blocks, false, in_blocks, &object.log);
        build_render_arrays(object.cage, plain, false, plain_arrays);
        EXPECT_TRUE(in_blocks.eval_slots.is_in_blocks());
        EXPECT_TRUE(in_blocks.eval_built_from.face_slots);
        const CornerSlots& slots = in_blocks.eval_slots;
        EXPECT_GE(slots.slot_count(), blocks.halfedge_count());
        EXPECT_GE(slots.face_slot_count(), blocks.face_count());
        EXPECT_EQ(in_blocks.eval_vertices.size(), slots.slot_count());
        EXPECT_EQ(in_blocks.eval_triangles.size(), std::size_t{6} * slots.face_slot_count());
        EXPECT_EQ(in_blocks.eval_wires.size(), std::size_t{2} * slots.slot_count());
        EXPECT_TRUE(drawn_by(in_blocks, blocks) == drawn_by(plain_arrays, plain));
    }
}

// A block preview of one level reads like a one-level preview by its
// counts and inner edges, but keeps an edge's halves side by side: taken
// for one, a cage edit would remake the slots of other edges.
TEST(RenderArrayBlocks, AOneLevelBlockPreviewIsNotReadAsThePlainOne) {
    const Mesh cage = cage_grid(6, 5);
    auto blocks = BlockPreview::build(cage.clone(), cage.face_count(), kScheme, 1);
    ASSERT_TRUE(blocks.has_value());
    Mesh plain = cage.clone();
    ASSERT_TRUE(plain.subdivide(kScheme, 1));
    CornerSlots slots;
    slots.choose(plain);
    EXPECT_FALSE(slots.is_identity());
    slots.choose(blocks->mesh());
    EXPECT_TRUE(slots.is_identity());
    EXPECT_FALSE(slots.is_in_blocks());
}

}  // namespace render_array_blocks_test
}  // namespace tv::render
