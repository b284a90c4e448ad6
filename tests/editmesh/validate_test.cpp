#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "editmesh/internal/validation.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

std::string first_error(const Topology& t) {
    const auto result = t.validate();
    return result ? std::string() : result.error();
}

TEST(Validate, EmptyTopologyAndBuiltMeshesAreValid) {
    EXPECT_EQ(first_error(Topology{}), "");
    EXPECT_EQ(first_error(test_support::cube().topology), "");
    EXPECT_EQ(first_error(test_support::grid(3, 2).topology), "");
    EXPECT_EQ(first_error(test_support::two_triangles_sharing_vertex().topology), "");
}

// A 2 x 1 grid of quads: vertices 0..5, faces 0 and 1, 7 edges.
struct Fault {
    const char* name;
    std::function<void(Topology&)> damage;
    std::string expected;
};

TEST(Validate, ReportsEachFaultWithItsMessage) {
    const Fault faults[] = {
        {"odd half-edge count", [](Topology& t) { t.hcon.pop_back(); }, "Mesh has odd number of halfedges: 13"},
        {"vertex handle", [](Topology& t) { t.vcon[4] = 14; }, "Vertex 4 points to invalid halfedge 14"},
        {"half-edge face", [](Topology& t) { t.hcon[5].face = 2; }, "Halfedge 5 points to invalid face 2"},
        {"half-edge vertex", [](Topology& t) { t.hcon[6].vertex = 6; }, "Halfedge 6 points to invalid vertex 6"},
        {"half-edge prev", [](Topology& t) { t.hcon[7].prev = 14; }, "Halfedge 7 has invalid prev 14"},
        {"half-edge next", [](Topology& t) { t.hcon[8].next = kNone; }, "Halfedge 8 has invalid next 4294967295"},
        {"face handle", [](Topology& t) { t.fcon[1] = 20; }, "Face 1 points to invalid halfedge 20"},
        {"face loop into a boundary half-edge",
         [](Topology& t) {
             // Face 0's loop: shortcut one of its half-edges into its twin.
             const HalfEdgeId h = t.fcon[0];
             t.hcon[h].next = twin(h);
         },
         ""},
        {"face loop into another face",
         [](Topology& t) {
             const HalfEdgeId h = t.fcon[0];
             t.hcon[h].next = t.fcon[1];
         },
         ""},
        {"face loop that cycles without its start",
         [](Topology& t) {
             const HalfEdgeId h = t.fcon[0];
             const HalfEdgeId n = t.hcon[h].next;
             t.hcon[n].next = n;
         },
         "Face 0 has non-closed loop (possible cycle)"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Mesh mesh = test_support::grid(2, 1);
        Topology& t = mesh.topology;
        std::string expected = fault.expected;
        if (expected.empty()) {
            // The text names ids that depend on the build; derive them.
            const HalfEdgeId h = t.fcon[0];
            fault.damage(t);
            const HalfEdgeId next = t.hcon[h].next;
            const FaceId owner = t.hcon[next].face;
            expected = owner == kNone
                           ? "Face 0 contains halfedge " + std::to_string(next) + " which belongs to face None"
                           : "Face 0 contains halfedge " + std::to_string(next) + " which belongs to face Some(" +
                                 std::to_string(owner) + ")";
        } else {
            fault.damage(t);
        }
        EXPECT_EQ(first_error(t), expected);
    }
}

// Only face loops are checked: boundary half-edges whose links disagree
// (a boundary loop cut short, a boundary half-edge its own successor) leave
// a mesh valid.
TEST(Validate, BoundaryLinksAreNotChecked) {
    const std::function<void(Topology&, HalfEdgeId)> damages[] = {
        [](Topology& t, HalfEdgeId b) { t.hcon[b].next = b; },
        [](Topology& t, HalfEdgeId b) { t.hcon[t.hcon[b].next].prev = t.hcon[b].next; },
        [](Topology& t, HalfEdgeId b) { t.hcon[b].next = t.hcon[t.hcon[b].next].next; },
    };
    for (const auto& damage : damages) {
        Mesh mesh = test_support::grid(2, 1);
        Topology& t = mesh.topology;
        HalfEdgeId boundary = 0;
        while (t.hcon[boundary].face != kNone) ++boundary;
        damage(t, boundary);
        for (const base::Execution execution : {base::Execution::Serial, base::Execution::Parallel}) {
            const auto result = internal::validate(t, execution);
            EXPECT_EQ(result ? std::string() : result.error(), "");
        }
    }
}

TEST(Validate, DuplicateEdgesNameTheLowestPair) {
    // Edges e join e and e + 10, except edges 4 and 9, which both join 2 and 7.
    Topology t;
    t.vcon.assign(20, kNone);
    for (EdgeId e = 0; e < 10; ++e) {
        const HalfEdgeId h = 2 * e;
        t.hcon.push_back({kNone, e + 10, h, h});
        t.hcon.push_back({kNone, e, h + 1, h + 1});
    }
    t.hcon[8].vertex = 2;
    t.hcon[9].vertex = 7;
    t.hcon[18].vertex = 7;
    t.hcon[19].vertex = 2;
    EXPECT_EQ(first_error(t), "Edges 4 and 9 have duplicate endpoints 7 and 2");
}

// Edges listed by their endpoints (first half-edge's vertex, then the
// second's), each a lone pair of half-edges. With several repeated endpoint
// pairs the smallest pair (lower vertex, then higher) is named, between its
// two lowest edges, whatever the edge ids of the others and however many
// edges meet at a vertex.
TEST(Validate, DuplicateEdgesNameTheSmallestEndpointPair) {
    struct Case {
        const char* name;
        std::vector<std::pair<VertexId, VertexId>> edges;
        std::string expected;
    };
    std::vector<std::pair<VertexId, VertexId>> star;
    for (VertexId v = 1; v <= 30; ++v) star.push_back({0, v});
    star.push_back({29, 0});  // edge 30 repeats edge 28
    star.push_back({17, 0});  // edge 31 repeats edge 16
    const Case cases[] = {
        {"two repeated pairs",
         {{5, 9}, {1, 2}, {9, 5}, {2, 1}, {3, 4}},
         "Edges 1 and 3 have duplicate endpoints 2 and 1"},
        {"three times the same pair",
         {{4, 6}, {7, 8}, {6, 4}, {4, 6}},
         "Edges 0 and 2 have duplicate endpoints 6 and 4"},
        {"thirty edges at one vertex", star, "Edges 16 and 31 have duplicate endpoints 17 and 0"},
        {"the sixth edge at a vertex repeats the second",
         {{0, 1}, {0, 2}, {3, 0}, {0, 4}, {5, 0}, {2, 0}},
         "Edges 1 and 5 have duplicate endpoints 2 and 0"},
        // Repeats among a vertex's first four edges, against each of them.
        {"the second edge at a vertex repeats the first", {{3, 8}, {0, 1}, {8, 3}}, "Edges 0 and 2 have duplicate endpoints 8 and 3"},
        {"the fourth edge at a vertex repeats the first",
         {{0, 5}, {0, 6}, {7, 0}, {5, 0}},
         "Edges 0 and 3 have duplicate endpoints 5 and 0"},
        {"the fourth edge at a vertex repeats the third",
         {{0, 5}, {0, 6}, {7, 0}, {0, 7}},
         "Edges 2 and 3 have duplicate endpoints 0 and 7"},
        {"four distinct edges at a vertex, then a repeat elsewhere",
         {{0, 5}, {0, 6}, {7, 0}, {0, 8}, {9, 1}, {1, 9}},
         "Edges 4 and 5 have duplicate endpoints 1 and 9"},
        {"four distinct edges at each of two vertices", {{0, 5}, {0, 6}, {7, 0}, {0, 8}, {1, 5}, {6, 1}, {1, 7}, {8, 1}}, ""},
        {"no repeats", {{0, 1}, {1, 2}, {2, 0}, {0, 3}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Topology t;
        t.vcon.assign(40, kNone);
        for (const auto& [a, b] : c.edges) {
            const auto h = static_cast<HalfEdgeId>(t.hcon.size());
            t.hcon.push_back({kNone, a, h, h});
            t.hcon.push_back({kNone, b, h + 1, h + 1});
        }
        for (const base::Execution execution : {base::Execution::Serial, base::Execution::Parallel}) {
            const auto result = internal::validate(t, execution);
            EXPECT_EQ(result ? std::string() : result.error(), c.expected);
        }
    }
}

TEST(Validate, FaceWithTwoHalfedges) {
    // Face 0 uses both halves of one edge: a loop of two.
    Topology t;
    t.vcon = {0, 1};
    t.fcon = {0};
    t.hcon = {{0, 1, 1, 1}, {0, 0, 0, 0}};
    EXPECT_EQ(first_error(t), "Face 0 has fewer than 3 halfedges (2)");
}

TEST(ValidateFace, ReportsOutOfRangeFacesAndHalfedges) {
    Mesh mesh = test_support::grid(1, 1);
    Topology& t = mesh.topology;
    EXPECT_EQ(t.validate_face(1).error(), "Face 1 has invalid halfedge reference");
    t.fcon[0] = 9;
    EXPECT_EQ(t.validate_face(0).error(), "Face 0 points to invalid halfedge 9");
    t.fcon[0] = 0;
    t.hcon[t.hcon[0].next].next = 12;
    EXPECT_EQ(t.validate_face(0).error(), "Failed to get face for halfedge 12 in face 0");
}

TEST(ValidateHalfedge, ChecksTheRecordItIsGiven) {
    const Topology t = test_support::grid(1, 1).topology;
    EXPECT_TRUE(t.validate_halfedge(0, t.hcon[0]).has_value());
    EXPECT_EQ(t.validate_halfedge(3, HalfEdge{kNone, 4, 0, 0}).error(), "Halfedge 3 points to invalid vertex 4");
    EXPECT_TRUE(t.validate_halfedge(3, HalfEdge{kNone, 3, 7, 0}).has_value());
}

// The first fault, found the plain way: every check in its order, one
// element at a time, duplicates by a map from endpoint pair to edges.
std::string reference_first_error(const Topology& t) {
    const std::uint32_t halfedges = t.halfedge_count();
    if (halfedges % 2 != 0) return fmt::format("Mesh has odd number of halfedges: {}", halfedges);
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        if (t.vcon[v] != kNone && t.vcon[v] >= halfedges)
            return fmt::format("Vertex {} points to invalid halfedge {}", v, t.vcon[v]);
    }
    for (HalfEdgeId h = 0; h < halfedges; ++h) {
        if (auto ok = t.validate_halfedge(h, t.hcon[h]); !ok) return ok.error();
    }
    for (FaceId f = 0; f < t.face_count(); ++f) {
        if (t.fcon[f] >= halfedges) return fmt::format("Face {} points to invalid halfedge {}", f, t.fcon[f]);
    }
    std::map<std::pair<VertexId, VertexId>, std::vector<EdgeId>> edges;
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        const VertexId a = t.hcon[2 * e].vertex;
        const VertexId b = t.hcon[2 * e + 1].vertex;
        edges[{std::min(a, b), std::max(a, b)}].push_back(e);
    }
    for (const auto& [ends, ids] : edges) {
        if (ids.size() < 2) continue;
        const EdgeId j = ids[1];
        return fmt::format("Edges {} and {} have duplicate endpoints {} and {}", ids[0], j, t.hcon[2 * j].vertex,
                           t.hcon[2 * j + 1].vertex);
    }
    for (FaceId f = 0; f < t.face_count(); ++f) {
        if (auto ok = t.validate_face(f); !ok) return ok.error();
    }
    return {};
}

// A few random writes into the records: ids near the counts (in range or
// just past them) or none, so that every kind of fault turns up, often
// several at once.
void damage(Topology& t, std::mt19937& random, int writes) {
    const auto pick = [&](std::uint32_t count) {
        const std::uint32_t value = std::uniform_int_distribution<std::uint32_t>(0, count + 2)(random);
        return value == count + 2 ? kNone : value;
    };
    for (int i = 0; i < writes; ++i) {
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
            case 0: t.vcon[pick(t.vertex_count() - 1) % t.vertex_count()] = pick(t.halfedge_count()); break;
            case 1: t.fcon[pick(t.face_count() - 1) % t.face_count()] = pick(t.halfedge_count()); break;
            case 2: t.hcon[pick(t.halfedge_count() - 1) % t.halfedge_count()].face = pick(t.face_count()); break;
            case 3: t.hcon[pick(t.halfedge_count() - 1) % t.halfedge_count()].vertex = pick(t.vertex_count()); break;
            case 4: t.hcon[pick(t.halfedge_count() - 1) % t.halfedge_count()].prev = pick(t.halfedge_count()); break;
            case 5:
            case 6: {
                // A link inside the array: the loops go wrong, not the ranges.
                const HalfEdgeId h = pick(t.halfedge_count() - 1) % t.halfedge_count();
                t.hcon[h].next = pick(t.halfedge_count() - 1) % t.halfedge_count();
                break;
            }
            case 7: {
                // An edge moved onto another edge's endpoints.
                const EdgeId a = pick(t.edge_count() - 1) % t.edge_count();
                const EdgeId b = pick(t.edge_count() - 1) % t.edge_count();
                t.hcon[2 * a].vertex = t.hcon[2 * b + 1].vertex;
                t.hcon[2 * a + 1].vertex = t.hcon[2 * b].vertex;
                break;
            }
            case 8: {
                // A face's handle moved onto another face's half-edge.
                const FaceId f = pick(t.face_count() - 1) % t.face_count();
                t.fcon[f] = t.fcon[pick(t.face_count() - 1) % t.face_count()];
                break;
            }
            default: t.hcon[pick(t.halfedge_count() - 1) % t.halfedge_count()].next = pick(t.halfedge_count()); break;
        }
    }
}

// Serial, parallel and the plain reference agree on damaged meshes: every
// fault kind alone and several at once, so the order of the checks and the
// lowest id within each are pinned.
TEST(Validate, RandomDamageReportsTheSameFirstFaultAsTheReference) {
    Mesh mesh = test_support::grid(7, 5);
    const VertexId extra = mesh.add_vertex({8.0f, 0.5f, 0.0f});
    test_support::must_add(mesh, {7, extra, 15});
    ASSERT_EQ(reference_first_error(mesh.topology), "");
    std::map<std::string, int> kinds;
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        Topology t = mesh.topology;
        damage(t, random, 1 + round % 4);
        const std::string expected = reference_first_error(t);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + expected);
        ASSERT_EQ(first_error(t), expected);
        const auto parallel = internal::validate(t, base::Execution::Parallel);
        ASSERT_EQ(parallel ? std::string() : parallel.error(), expected);
        ++kinds[expected.substr(0, expected.find_first_of("0123456789"))];
    }
    // Every kind of message came up, so each check was reached.
    for (const char* kind : {"Vertex ", "Halfedge ", "Face ", "Edges ", ""}) EXPECT_GT(kinds[kind], 0) << kind;
    EXPECT_GT(kinds.size(), 3u);
}

// Serial and parallel validation must name the same first fault, whatever
// the scheduling: a grid far above the parallel thresholds, with faults
// planted near the ends of the id ranges.
class ValidateLargeMesh : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mesh_ = new Mesh(test_support::grid(300, 300)); }
    static void TearDownTestSuite() {
        delete mesh_;
        mesh_ = nullptr;
    }

    static void expect_agreement(const Topology& t, const std::string& expected) {
        using base::Execution;
        const auto serial = internal::validate(t, Execution::Serial);
        ASSERT_FALSE(serial.has_value());
        EXPECT_EQ(serial.error(), expected);
        for (int run = 0; run < 20; ++run) {
            const auto parallel = internal::validate(t, Execution::Parallel);
            ASSERT_FALSE(parallel.has_value());
            ASSERT_EQ(parallel.error(), expected) << "run " << run;
        }
        EXPECT_EQ(t.validate().error(), expected);
    }

    static Mesh* mesh_;
};

Mesh* ValidateLargeMesh::mesh_ = nullptr;

TEST_F(ValidateLargeMesh, IsAboveTheThresholdsAndValid) {
    ASSERT_GE(mesh_->halfedge_count(), 16384u * 10);
    ASSERT_GE(mesh_->face_count(), 4096u * 10);
    EXPECT_TRUE(internal::validate(mesh_->topology, base::Execution::Serial).has_value());
    EXPECT_TRUE(internal::validate(mesh_->topology, base::Execution::Parallel).has_value());
}

TEST_F(ValidateLargeMesh, OnePlantedHalfedgeFault) {
    Topology t = mesh_->topology;
    const HalfEdgeId h = t.halfedge_count() - 1000;
    t.hcon[h].vertex = t.vertex_count() + 5;
    expect_agreement(t, "Halfedge " + std::to_string(h) + " points to invalid vertex " +
                            std::to_string(t.vertex_count() + 5));
}

TEST_F(ValidateLargeMesh, SeveralHalfedgeFaultsReportTheLowest) {
    Topology t = mesh_->topology;
    const std::uint32_t n = t.halfedge_count();
    t.hcon[n - 3].next = n;
    t.hcon[n / 2 + 7].prev = n + 1;
    t.hcon[n / 3].next = n + 2;
    expect_agreement(t, "Halfedge " + std::to_string(n / 3) + " has invalid next " + std::to_string(n + 2));
}

TEST_F(ValidateLargeMesh, OnePlantedFaceFault) {
    Topology t = mesh_->topology;
    const FaceId f = t.face_count() - 17;
    const HalfEdgeId h = t.fcon[f];
    const FaceId other = t.face_count() - 1;
    t.hcon[t.hcon[h].next].face = other;
    expect_agreement(t, "Face " + std::to_string(f) + " contains halfedge " + std::to_string(t.hcon[h].next) +
                            " which belongs to face Some(" + std::to_string(other) + ")");
}

TEST_F(ValidateLargeMesh, RandomDamageAgreesWithTheReference) {
    std::mt19937 random(99);
    for (int round = 0; round < 12; ++round) {
        Topology t = mesh_->topology;
        damage(t, random, 1 + round % 3);
        const std::string expected = reference_first_error(t);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + expected);
        for (const base::Execution execution : {base::Execution::Serial, base::Execution::Parallel}) {
            const auto result = internal::validate(t, execution);
            EXPECT_EQ(result ? std::string() : result.error(), expected);
        }
    }
}

TEST_F(ValidateLargeMesh, PlantedDuplicateEdge) {
    Topology t = mesh_->topology;
    // Make the last edge join the same two vertices as edge 10.
    const EdgeId last = t.edge_count() - 1;
    t.hcon[2 * last].vertex = t.hcon[20].vertex;
    t.hcon[2 * last + 1].vertex = t.hcon[21].vertex;
    expect_agreement(t, "Edges 10 and " + std::to_string(last) + " have duplicate endpoints " +
                            std::to_string(t.hcon[20].vertex) + " and " + std::to_string(t.hcon[21].vertex));
}

}  // namespace
}  // namespace tv::editmesh
