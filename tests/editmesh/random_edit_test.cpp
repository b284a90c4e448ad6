// Long random sequences of face additions, face and vertex removals, and
// compactions, checked against a plain model after every step.
//
// Vertices are told apart by their x coordinate (a unique serial number), so
// the model survives renumbering: it holds every face as its corner serials,
// rotated to start at the smallest, and the serials of vertices that were
// added but never used by a face.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using Serial = std::uint32_t;
using FaceKey = std::vector<Serial>;

FaceKey canonical(std::vector<Serial> corners) {
    std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
    return corners;
}

Serial serial_of(const Mesh& mesh, VertexId v) { return static_cast<Serial>(mesh.vdata.positions[v].x); }

FaceKey face_key(const Mesh& mesh, FaceId f) {
    std::vector<Serial> corners;
    const Topology& t = mesh.topology;
    // Corners in loop order, starting at the origin of the handle.
    for (const HalfEdgeId h : t.face_halfedges_vec(t.fcon[f]))
        corners.push_back(serial_of(mesh, t.hcon[twin(h)].vertex));
    return canonical(corners);
}

// Whether adding `ids` must move a fan out of the way at some corner: both
// sides at the corner exist as boundary half-edges but do not follow each
// other.
bool needs_relinking(const Mesh& mesh, const std::vector<VertexId>& ids) {
    const Topology& t = mesh.topology;
    const auto side = [&](VertexId a, VertexId b) -> HalfEdgeId {
        for (HalfEdgeId h = 0; h < t.halfedge_count(); ++h) {
            if (t.hcon[h].vertex == b && t.hcon[twin(h)].vertex == a) return h;
        }
        return kNone;
    };
    const std::size_t n = ids.size();
    for (std::size_t i = 0; i < n; ++i) {
        const HalfEdgeId in = side(ids[i], ids[(i + 1) % n]);
        const HalfEdgeId out = side(ids[(i + 1) % n], ids[(i + 2) % n]);
        if (in != kNone && out != kNone && t.hcon[in].next != out) return true;
    }
    return false;
}

struct Model {
    std::multiset<FaceKey> faces;
    std::set<Serial> unused;  // added, never on a face

    std::set<Serial> vertices() const {
        std::set<Serial> out = unused;
        for (const FaceKey& f : faces) out.insert(f.begin(), f.end());
        return out;
    }
};

void expect_matches(const Mesh& mesh, const Model& model) {
    std::multiset<FaceKey> faces;
    for (FaceId f = 0; f < mesh.face_count(); ++f) faces.insert(face_key(mesh, f));
    ASSERT_EQ(faces, model.faces);
    std::set<Serial> vertices;
    for (VertexId v = 0; v < mesh.vertex_count(); ++v) vertices.insert(serial_of(mesh, v));
    ASSERT_EQ(vertices.size(), mesh.vertex_count()) << "a serial appears twice";
    ASSERT_EQ(vertices, model.vertices());
}

// Compaction reports the isolated vertices it keeps on standard output;
// this test makes plenty of them, so the reports are swallowed.
bool compact(Mesh& mesh, RemovalSet set) {
    ::testing::internal::CaptureStdout();
    const bool done = mesh.apply_removals(std::move(set)).has_value();
    ::testing::internal::GetCapturedStdout();
    return done;
}

struct Mix {
    std::uint32_t seed;
    std::uint32_t add_vertex;  // percent of steps, then cumulative thresholds
    std::uint32_t add_face;
    std::uint32_t remove_faces;
    std::uint32_t remove_vertex;
    std::uint32_t window;  // vertices a face picks its corners from
};

class RandomEdits : public ::testing::TestWithParam<Mix> {};

TEST_P(RandomEdits, LongSequencesKeepTheMeshValid) {
    const Mix mix = GetParam();
    std::mt19937 rng(mix.seed);
    const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };

    Mesh mesh;
    Model model;
    Serial next_serial = 0;
    std::uint32_t added = 0;
    std::uint32_t refused = 0;
    std::uint32_t relinked = 0;
    std::uint32_t largest = 0;
    std::map<TopologyError, std::uint32_t> refusals;

    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        const std::uint32_t op = below(100);
        if (mesh.vertex_count() < 12 || op < mix.add_vertex) {
            const Serial s = next_serial++;
            mesh.add_vertex({static_cast<float>(s), static_cast<float>(below(7)), 0});
            model.unused.insert(s);
        } else if (op < mix.add_face) {
            // A face over 3 to 5 distinct vertices, mostly from a small
            // neighbourhood so that faces meet and fans close.
            const std::uint32_t n = 3 + below(3);
            const std::uint32_t window = std::min<std::uint32_t>(mesh.vertex_count(), mix.window);
            const std::uint32_t base = below(mesh.vertex_count() - window + 1);
            std::vector<VertexId> ids;
            while (ids.size() < n) {
                const VertexId v = base + below(window);
                if (std::find(ids.begin(), ids.end(), v) == ids.end() || below(20) == 0) ids.push_back(v);
            }
            const Mesh before = mesh.clone();
            const bool relinks = needs_relinking(mesh, ids);
            const auto f = mesh.add_face(ids);
            if (f) {
                ++added;
                relinked += relinks;
                std::vector<Serial> corners;
                for (const VertexId v : ids) {
                    corners.push_back(serial_of(mesh, v));
                    model.unused.erase(serial_of(mesh, v));
                }
                model.faces.insert(canonical(corners));
                ASSERT_EQ(*f, mesh.face_count() - 1);
            } else {
                ++refused;
                ++refusals[f.error()];
                ASSERT_TRUE(mesh == before) << "refusal changed the mesh: " << message(f.error());
            }
        } else if (op < mix.remove_faces && mesh.face_count() > 0) {
            // Remove a few faces with one set.
            RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
            const std::uint32_t count = 1 + below(3);
            for (std::uint32_t k = 0; k < count; ++k) {
                const FaceId f = below(mesh.face_count());
                if (!set.is_face_marked(f)) model.faces.erase(model.faces.find(face_key(mesh, f)));
                ASSERT_TRUE(mesh.topology.remove_face(f, set).has_value());
            }
            ASSERT_TRUE(compact(mesh, std::move(set)));
        } else if (op < mix.remove_vertex) {
            // Remove a vertex and every face around it.
            const VertexId v = below(mesh.vertex_count());
            const Serial s = serial_of(mesh, v);
            for (auto it = model.faces.begin(); it != model.faces.end();) {
                it = std::find(it->begin(), it->end(), s) != it->end() ? model.faces.erase(it) : std::next(it);
            }
            model.unused.erase(s);
            RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
            ASSERT_TRUE(mesh.topology.remove_vertex(v, set).has_value());
            ASSERT_TRUE(compact(mesh, std::move(set)));
        } else {
            ::testing::internal::CaptureStdout();
            const bool removed = mesh.remove_isolated_vertices().has_value();
            ::testing::internal::GetCapturedStdout();
            ASSERT_TRUE(removed);
            model.unused.clear();
        }
        ASSERT_EQ(test_support::check_invariants(mesh), "");
        expect_matches(mesh, model);
        largest = std::max(largest, mesh.face_count());
    }
    // The sequence exercised both outcomes of add_face, fans moved out of the
    // way, and the usual refusals.
    EXPECT_GT(added, 500u);
    EXPECT_GT(refused, 100u);
    EXPECT_GT(relinked, 0u);
    EXPECT_GT(refusals[TopologyError::ComplexEdge], 0u);
    EXPECT_GT(refusals[TopologyError::FaceNonUniqueVertices], 0u);
}

INSTANTIATE_TEST_SUITE_P(Mixes, RandomEdits,
                         ::testing::Values(Mix{20240611, 8, 70, 88, 96, 10}, Mix{7, 6, 80, 90, 97, 14},
                                           Mix{99, 10, 75, 85, 95, 8}, Mix{12345, 5, 85, 93, 98, 20},
                                           Mix{31337, 4, 93, 97, 99, 24}),
                         [](const ::testing::TestParamInfo<Mix>& info) {
                             return "seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace tv::editmesh
