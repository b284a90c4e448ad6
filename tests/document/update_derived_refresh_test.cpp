// Statistics and corner normals redone around moved vertices only, and
// triangle copies refit: after any sequence of moves, drags with deferred
// derived data and topology edits they must equal what a fresh object
// computes from the same edit mesh, bit for bit (the copies' hierarchies:
// the same hits and nearest points).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>

#include "document/model.h"
#include "document/update/derived_refresh.h"
#include "document/update/object_edits.h"
#include "document/update/update_pass.h"
#include "document/update_test_support.h"
#include "editmesh/mesh.h"
#include "editmesh/mesh_stats.h"
#include "support/mesh_builders.h"
#include "support/triangle_copies.h"

namespace tv::document {
namespace update_derived_refresh_test {

using editmesh::Mesh;
using editmesh::VertexId;

constexpr std::uint32_t kSide = 70;  // (kSide + 1)² vertices, above the whole-pass threshold

// A bumpy grid from the plane x = 0 on, with some sharp edges, mirrored and
// subdivided once.
Object bumpy_object() {
    Mesh mesh = tv::test_support::grid(kSide, kSide);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.3f * std::sin(p.x * 0.4f) * std::cos(p.y * 0.3f);
    for (std::size_t e = 0; e < mesh.edata.flags.size(); e += 11)
        mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | editmesh::kEdgeSharp);
    Object o = test_support::object_with(std::move(mesh));
    o.editmesh.symmetry.axis_enabled = {true, false, false};
    o.editmesh.symmetry.snap_threshold = 0.01f;
    o.editmesh.settings.rt_subdiv_enabled = true;
    o.editmesh.settings.rt_subdiv_count = 1u;
    return o;
}

// The bumpy object in `model`, with everything derived built once.
Object& built_bumpy_object(Model& model) {
    model.objects.push_back(bumpy_object());
    model.update_object_meshes(false);
    return model.objects[0];
}

bool same_normals(const Mesh& a, const Mesh& b) {
    return a.hdata.normal.size() == b.hdata.normal.size() &&
           std::memcmp(a.hdata.normal.data(), b.hdata.normal.data(), a.hdata.normal.size() * sizeof(Vec2)) == 0;
}

// `fresh` built from the mesh of `vertex_count` vertices that `kept` was
// brought up to date with.
void expect_same_triangles(const editmesh::TriangulatedMesh& kept, const editmesh::TriangulatedMesh& fresh,
                           std::uint32_t vertex_count) {
    ASSERT_TRUE(kept.positions && fresh.positions && kept.bvh && fresh.bvh);
    EXPECT_EQ(tv::test_support::copy_difference(kept, fresh, vertex_count), "");
    const std::optional<editmesh::BvhNode> kept_root = kept.bvh->bounds();
    const std::span<const editmesh::BvhNode> fresh_root = fresh.bvh->nodes().first(1);
    ASSERT_TRUE(kept_root);
    EXPECT_EQ(kept_root->bounds_min, fresh_root[0].bounds_min);
    EXPECT_EQ(kept_root->bounds_max, fresh_root[0].bounds_max);
    // Rays straight down onto the bumps: the same first hits.
    for (float x = 0.25f; x < float(kSide); x += 3.1f) {
        for (float y = 0.25f; y < float(kSide); y += 2.9f) {
            const auto a = editmesh::MeshBvh::raycast(kept, {x, y, 5.0f}, {0.0f, 0.0f, -1.0f});
            const auto b = editmesh::MeshBvh::raycast(fresh, {x, y, 5.0f}, {0.0f, 0.0f, -1.0f});
            ASSERT_EQ(a.has_value(), b.has_value());
            if (a) {
                EXPECT_EQ(a->distance, b->distance);
            }
        }
    }
}

// What a fresh object computes from the same edit mesh and settings.
void expect_equal_to_fresh(const Object& o, int step) {
    Model fresh;
    Object copy = bumpy_object();
    copy.editmesh.source_mesh = o.editmesh.source_mesh.clone();
    copy.editmesh.source_mesh.note_change();
    fresh.objects.push_back(std::move(copy));
    fresh.update_object_meshes(false);
    const Object& f = fresh.objects[0];
    // The edited preview keeps the block layout its updates left, the
    // fresh one is laid out in base order: they compare in the plain order,
    // and what follows the layout compares with a whole pass over it.
    const Mesh plain = plain_preview_mesh(o);
    const Mesh fresh_plain = plain_preview_mesh(f);
    ASSERT_EQ(plain.vdata.positions, fresh_plain.vdata.positions) << "step " << step;
    EXPECT_TRUE(same_normals(o.editmesh.source_mesh, f.editmesh.source_mesh)) << "edit normals, step " << step;
    EXPECT_TRUE(same_normals(plain, fresh_plain)) << "preview normals, step " << step;
    EXPECT_EQ(o.stats, f.stats) << "live elements only, step " << step;
    EXPECT_EQ(editmesh::compute_mesh_stats(o.editmesh.source_mesh, plain), f.stats) << "step " << step;
    SCOPED_TRACE(step);
    ASSERT_TRUE(o.edit_triangles && f.edit_triangles);
    expect_same_triangles(*o.edit_triangles, *f.edit_triangles, o.editmesh.source_mesh.vertex_count());
    expect_same_triangles(o.preview_triangles, editmesh::TriangulatedMesh::build(o.preview_mesh),
                          o.preview_mesh.vertex_count());
}

void move_vertex(Object& o, std::mt19937& random) {
    const Mesh& mesh = o.editmesh.source_mesh;
    std::uniform_int_distribution<VertexId> vertex(0, mesh.vertex_count() - 1);
    std::uniform_real_distribution<float> offset(-0.3f, 0.3f);
    const VertexId v = vertex(random);
    const Vec3 p = mesh.vdata.positions[v];
    set_element_position(o, {ElementKind::Vertex, v}, p + Vec3{offset(random), offset(random), offset(random)});
}

// A triangle under a random bottom edge of the grid: a topology edit.
void add_triangle(Object& o, std::mt19937& random) {
    Mesh& mesh = o.editmesh.source_mesh;
    std::uniform_int_distribution<VertexId> column(0, kSide - 1);
    const VertexId i = column(random);
    if (!mesh.topology.is_halfedge(mesh.topology.vcon[i])) return;
    const VertexId extra = mesh.add_vertex({float(i) + 0.5f, -1.0f, 0.0f});
    if (mesh.add_face({i + 1, i, extra})) o.changes.topology_changed = true;
}

TEST(UpdateDerivedRefresh, RandomEditsMatchAFreshObject) {
    Model model;
    model.objects.push_back(bumpy_object());
    model.update_object_meshes(false);
    Object& o = model.objects[0];
    ASSERT_GE(o.editmesh.source_mesh.vertex_count(), kIncrementalDerivedVertices);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> action(0, 9);
    for (int step = 0; step < 40; ++step) {
        const int kind = action(random);
        if (kind == 0) {
            add_triangle(o, random);
        } else if (kind <= 3) {
            // A drag: several moves with derived data deferred, then the
            // pass that catches up.
            for (int k = 0; k < 4; ++k) {
                move_vertex(o, random);
                model.update_object_meshes(true);
            }
        } else {
            for (int k = kind % 3; k >= 0; --k) move_vertex(o, random);
        }
        model.update_object_meshes(false);
        expect_equal_to_fresh(o, step);
        if (::testing::Test::HasFailure()) return;
    }
}

// The preview's normals and triangle copy compare only the vertices the
// cache says it wrote: short drags keep a list, and a long drag over much
// of the cage gives the list up on the way; the caught-up state is a fresh
// object's either way, and so is the next short drag's.
TEST(UpdateDerivedRefresh, LongAndShortDeferredDragsMatchAFreshObject) {
    Model model;
    Object& o = built_bumpy_object(model);
    std::mt19937 random(23);
    // The first move builds the preview's cache, the second writes the
    // preview whole from it.
    for (int k = 0; k < 2; ++k) {
        move_vertex(o, random);
        model.update_object_meshes(false);
    }
    for (const int moves : {1, 3, 400, 2, 1500, 1}) {
        SCOPED_TRACE(moves);
        for (int k = 0; k < moves; ++k) {
            move_vertex(o, random);
            model.update_object_meshes(true);
        }
        const bool listed = o.derived_basis.preview_normals_moves.listed;
        EXPECT_EQ(listed, o.derived_basis.preview_triangle_moves.listed);
        if (moves <= 3) {
            EXPECT_TRUE(listed) << "a short drag is listed";
        }
        if (moves >= 1500) {
            EXPECT_FALSE(listed) << "a drag over much of the cage is not";
        }
        model.update_object_meshes(false);
        EXPECT_TRUE(o.derived_basis.preview_normals_moves.listed);
        EXPECT_TRUE(o.derived_basis.preview_normals_moves.vertices.empty());
        expect_equal_to_fresh(o, moves);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(UpdateDerivedRefresh, OnlyTheCornersAroundAMoveAreWritten) {
    Model model;
    model.objects.push_back(bumpy_object());
    model.update_object_meshes(false);
    Object& o = model.objects[0];
    Mesh& edit = o.editmesh.source_mesh;
    // Corner normals far from the move hold a mark that a whole pass would
    // overwrite.
    const Vec2 mark{9.0f, 9.0f};
    const editmesh::HalfEdgeId far_corner = tv::test_support::halfedge(edit, 1, 0);
    edit.hdata.normal[far_corner] = mark;
    const VertexId moved = 40 * (kSide + 1) + 40;
    set_element_position(o, {ElementKind::Vertex, moved}, edit.vdata.positions[moved] + Vec3{0.0f, 0.0f, 1.0f});
    model.update_object_meshes(false);
    EXPECT_EQ(edit.hdata.normal[far_corner], mark);
    // Around the move the normals are those of a fresh object.
    Object fresh = bumpy_object();
    fresh.editmesh.source_mesh = edit.clone();
    fresh.editmesh.source_mesh.compute_corner_normals();
    const editmesh::HalfEdgeId near_corner = tv::test_support::halfedge(edit, moved + 1, moved);
    EXPECT_EQ(edit.hdata.normal[near_corner], fresh.editmesh.source_mesh.hdata.normal[near_corner]);
}

TEST(UpdateDerivedRefresh, CopiesAreRefitAfterMovesTheCageCopyBuiltAfterTopologyEdits) {
    Model model;
    Object& o = built_bumpy_object(model);
    std::mt19937 random(8);
    const auto kept = [&] {
        return std::pair{o.edit_triangles.get(), o.preview_triangles.bvh->nodes().data()};
    };
    // The first move builds the preview's cache, and so a new preview.
    move_vertex(o, random);
    model.update_object_meshes(false);
    const auto before = kept();
    for (int k = 0; k < 3; ++k) {
        move_vertex(o, random);
        model.update_object_meshes(false);
    }
    EXPECT_EQ(kept(), before) << "moves refit the copies in place";
    add_triangle(o, random);
    ASSERT_TRUE(o.changes.topology_changed);
    const auto held = o.edit_triangles;  // another holder: the copy is replaced, never written
    model.update_object_meshes(false);
    EXPECT_NE(o.edit_triangles, held);
    // The preview's hierarchy takes the edit in place (MeshBvh::update).
    EXPECT_EQ(o.preview_triangles.bvh->nodes().data(), before.second);
    expect_equal_to_fresh(o, 0);
}

// The cage's own copy after local topology edits, one after another on a
// cage above the size the copy is laid out by face slot for: splits and
// added quads are taken in place (the copy is the one the pass kept),
// deletes and their undo are built again or taken in place; after each the
// copy is the one a build makes of the cage and rays hit the same faces.
TEST(UpdateDerivedRefresh, TheCageCopyFollowsLocalTopologyEditsInPlace) {
    Mesh mesh = tv::test_support::grid(130, 130);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.3f * std::sin(p.x * 0.4f) * std::cos(p.y * 0.3f);
    Model model;
    model.objects.push_back(test_support::object_with(std::move(mesh)));
    model.update_object_meshes(false);
    Object& o = model.objects[0];
    ASSERT_TRUE(o.edit_triangles && o.edit_triangles->by_face_slot);
    std::mt19937 random(5);
    Mesh undone;
    int in_place = 0;
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE(step);
        const editmesh::TriangulatedMesh* before = o.edit_triangles.get();
        const editmesh::BvhNode* preview_tree = o.preview_triangles.bvh->nodes().data();
        bool changes_count = false;
        switch (step % 6) {
            case 0:
            case 4:
                for (int k = 0; k < 3; ++k) ASSERT_TRUE(test_support::split_random_quad(o, random));
                move_vertex(o, random);
                break;
            case 1:
                test_support::add_border_quad(o, random);
                break;
            case 2:
            case 5:
                undone = o.editmesh.source_mesh.clone();
                ASSERT_TRUE(test_support::delete_random_face(o, random));
                changes_count = true;
                break;
            case 3:
                o.editmesh.source_mesh = undone.clone();
                o.changes.topology_changed = true;
                break;
        }
        model.update_object_meshes(false);
        if (!changes_count) {
            EXPECT_EQ(o.edit_triangles.get(), before) << "taken in place";
            in_place += o.edit_triangles.get() == before;
            EXPECT_EQ(o.preview_triangles.bvh->nodes().data(), preview_tree) << "the preview's tree kept";
        }
        const Mesh& cage = o.editmesh.source_mesh;
        const editmesh::TriangulatedMesh fresh = editmesh::TriangulatedMesh::build(cage);
        EXPECT_EQ(tv::test_support::copy_difference(*o.edit_triangles, fresh, cage.vertex_count()), "");
        // Without subdivision the preview is the cage, and its copy follows
        // the same way.
        EXPECT_EQ(tv::test_support::copy_difference(o.preview_triangles, fresh, cage.vertex_count()), "");
        for (float x = 0.3f; x < 130.0f; x += 1.7f) {
            const Vec3 origin{x, 0.61f * x + 0.2f, 5.0f}, direction{0.05f, 0.11f, -1.0f};
            const auto a = editmesh::MeshBvh::raycast(*o.edit_triangles, origin, direction);
            const auto b = editmesh::MeshBvh::raycast(fresh, origin, direction);
            ASSERT_EQ(a.has_value(), b.has_value()) << x;
            if (!a) continue;
            EXPECT_EQ(a->face, b->face) << x;
            EXPECT_EQ(a->halfedges, b->halfedges) << x;
            EXPECT_EQ(a->distance, b->distance) << x;
        }
    }
    EXPECT_GT(in_place, 0);
}

}  // namespace update_derived_refresh_test
}  // namespace tv::document
