// The edit mesh's derived data after edits, redone around what the edits
// wrote (the object's record of cage edits): after every kind of edit, at
// the mirror plane and at the border, repeated, undone and after direct
// writes, the cage's corner normals, triangle copy and statistics equal
// what a whole pass over the same mesh gives, bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "document/model.h"
#include "document/update/object_edits.h"
#include "document/update/update_pass.h"
#include "document/update_test_support.h"
#include "editmesh/mesh.h"
#include "editmesh/mesh_stats.h"
#include "support/triangle_copies.h"

namespace tv::document {
namespace update_cage_local_test {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::VertexId;

// A bumpy grid from the plane x = 0 on, large enough for the local passes
// (and for a triangle copy laid out by face slot), with sharp edges and
// hidden faces.
Mesh cage() {
    Mesh mesh = tv::test_support::grid(130, 128);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.3f * std::sin(p.x * 0.5f) * std::cos(p.y * 0.4f);
    for (std::size_t e = 0; e < mesh.edata.flags.size(); e += 13)
        mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | editmesh::kEdgeSharp);
    // Hidden faces, so that the counts of visible elements hang on them.
    for (std::size_t f = 3; f < mesh.fdata.flags.size(); f += 7)
        mesh.fdata.flags[f] = static_cast<std::uint8_t>(mesh.fdata.flags[f] | editmesh::kFaceHidden);
    return mesh;
}

// A face with `corners` corners, some of its corners near the plane x = 0
// when `at_plane`.
FaceId pick_face(const Mesh& mesh, std::mt19937& random, std::size_t corners, bool at_plane) {
    const editmesh::Topology& t = mesh.topology;
    std::uniform_int_distribution<FaceId> pick(0, t.face_count() - 1);
    for (int tries = 0; tries < 2000; ++tries) {
        const FaceId f = pick(random);
        const auto loop = t.face_halfedges(t.fcon[f]);
        if (loop.size() != corners) continue;
        if (at_plane && mesh.vdata.positions[t.hcon[loop[0]].vertex].x > 1.5f) continue;
        return f;
    }
    return kNone;
}

bool split_quad(Object& o, std::mt19937& random, bool at_plane) {
    Mesh& mesh = o.editmesh.source_mesh;
    const FaceId f = pick_face(mesh, random, 4, at_plane);
    if (f == kNone) return false;
    const auto loop = mesh.topology.face_halfedges(mesh.topology.fcon[f]);
    if (!mesh.split_face(f, mesh.topology.hcon[loop[0]].vertex, mesh.topology.hcon[loop[2]].vertex)) return false;
    o.changes.topology_changed = true;
    return true;
}

bool split_edge_of_quad(Object& o, std::mt19937& random, bool at_plane) {
    Mesh& mesh = o.editmesh.source_mesh;
    const FaceId f = pick_face(mesh, random, 4, at_plane);
    if (f == kNone) return false;
    if (!mesh.split_edge(mesh.topology.fcon[f], mesh.append_vertex(), 0.3f)) return false;
    o.changes.topology_changed = true;
    return true;
}

bool loop_through_quad(Object& o, std::mt19937& random) {
    Mesh& mesh = o.editmesh.source_mesh;
    const FaceId f = pick_face(mesh, random, 4, false);
    if (f == kNone || !mesh.insert_edge_loop(mesh.topology.fcon[f], 0.4f)) return false;
    o.changes.topology_changed = true;
    return true;
}

// Turns the latest diagonal that earlier edits left between two triangles.
bool rotate_diagonal(Object& o, std::mt19937&) {
    Mesh& mesh = o.editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    const auto is_triangle = [&](FaceId f) { return f != kNone && t.face_halfedges(t.fcon[f]).size() == 3; };
    for (EdgeId e = mesh.edge_count(); e-- > 0;) {
        if (!is_triangle(t.hcon[2 * e].face) || !is_triangle(t.hcon[2 * e + 1].face)) continue;
        if (!mesh.rotate_edge(e)) continue;
        o.changes.topology_changed = true;
        return true;
    }
    return false;
}

bool triangulate_some(Object& o, std::mt19937& random) {
    Mesh& mesh = o.editmesh.source_mesh;
    const FaceId a = pick_face(mesh, random, 4, true), b = pick_face(mesh, random, 4, false);
    if (a == kNone || b == kNone) return false;
    if (!mesh.triangulate_faces([&](FaceId f) { return f == a || f == b; })) return false;
    o.changes.topology_changed = true;
    return true;
}

// A sharp edge turned on by a direct write, noted as the contract asks.
bool sharpen_directly(Object& o, std::mt19937& random) {
    Mesh& mesh = o.editmesh.source_mesh;
    std::uniform_int_distribution<EdgeId> pick(0, mesh.edge_count() - 1);
    mesh.edata.flags[pick(random)] |= editmesh::kEdgeSharp;
    mesh.note_change();
    o.changes.topology_changed = true;
    return true;
}

bool move_a_vertex(Object& o, std::mt19937& random) {
    Mesh& mesh = o.editmesh.source_mesh;
    std::uniform_int_distribution<VertexId> pick(0, mesh.vertex_count() - 1);
    const VertexId v = pick(random);
    set_element_position(o, {ElementKind::Vertex, v}, mesh.vdata.positions[v] + Vec3{0.0f, 0.0f, 0.2f});
    return true;
}

void expect_cage_data_whole(const Object& o) {
    const Mesh& mesh = o.editmesh.source_mesh;
    Mesh whole = mesh.clone();
    whole.compute_corner_normals();
    ASSERT_EQ(mesh.hdata.normal.size(), whole.hdata.normal.size());
    EXPECT_EQ(std::memcmp(mesh.hdata.normal.data(), whole.hdata.normal.data(),
                          whole.hdata.normal.size() * sizeof(Vec2)),
              0)
        << "cage corner normals";
    ASSERT_TRUE(o.edit_triangles);
    const editmesh::TriangulatedMesh fresh = editmesh::TriangulatedMesh::build(mesh);
    EXPECT_EQ(tv::test_support::copy_difference(*o.edit_triangles, fresh, mesh.vertex_count()), "");
    const Mesh plain = plain_preview_mesh(o);
    EXPECT_EQ(o.stats, editmesh::compute_mesh_stats(mesh, plain));
}

struct Setting {
    const char* name;
    std::uint32_t levels;  // 0: the mirrored cage
};

class CageLocalPasses : public ::testing::TestWithParam<Setting> {};

TEST_P(CageLocalPasses, EveryEditKindMatchesTheWholePass) {
    Model model;
    Object object = test_support::object_with(cage());
    object.editmesh.symmetry.axis_enabled = {true, false, false};
    object.editmesh.symmetry.snap_threshold = 0.01f;
    object.editmesh.settings.rt_subdiv_enabled = GetParam().levels > 0;
    object.editmesh.settings.rt_subdiv_count = std::max(GetParam().levels, 1u);
    model.objects.push_back(std::move(object));
    model.update_object_meshes(false);
    Object& o = model.objects[0];

    struct Step {
        const char* name;
        bool (*edit)(Object&, std::mt19937&);
    };
    const Step steps[] = {
        {"quad split at the plane", [](Object& x, std::mt19937& r) { return split_quad(x, r, true); }},
        {"quad split", [](Object& x, std::mt19937& r) { return split_quad(x, r, false); }},
        {"border quad", test_support::add_border_quad},
        {"edge loop", loop_through_quad},
        {"diagonal turned", rotate_diagonal},
        {"two faces triangulated", triangulate_some},
        {"sharp edge written directly", sharpen_directly},
        {"face deleted", test_support::delete_random_face},
        {"vertex moved", move_a_vertex},
        // Last: the pentagons it leaves end the triangle copy's layout by
        // face slot.
        {"edge split at the plane", [](Object& x, std::mt19937& r) { return split_edge_of_quad(x, r, true); }},
    };
    std::mt19937 random(17);
    for (int round = 0; round < 2; ++round) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + ", round " + std::to_string(round));
            const Mesh before = o.editmesh.source_mesh.clone();
            ASSERT_TRUE(step.edit(o, random));
            model.update_object_meshes(false);
            expect_cage_data_whole(o);
            if (step.edit == loop_through_quad) {
                // Undone as the history does: the mesh replaced, every mark raised.
                o.editmesh.source_mesh = before.clone();
                o.changes.topology_changed = o.changes.attributes_changed = o.changes.positions_changed = true;
                model.update_object_meshes(false);
                expect_cage_data_whole(o);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, CageLocalPasses,
                         ::testing::Values(Setting{"mirrored_cage", 0}, Setting{"mirrored_level1", 1}),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace update_cage_local_test
}  // namespace tv::document
