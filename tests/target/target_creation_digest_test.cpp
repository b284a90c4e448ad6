// Whole-target digests of creations large enough to take every path the
// creation splits over the TBB pool: a vertex soup that welds (with -0.0
// beside 0.0 and vertex colours), a quad field with a texture seam, and a
// mesh cut into several pieces. The digests cover every array of every
// piece, its clusters and its ray hierarchy (nodes, order, corner copy), so
// any change of a single bit in any of them shows; they were taken from the
// creation before it ran on the pool, and must not change with the number
// of threads. Re-pinned when the ray hierarchy's build took the sum of a
// triangle's box corners as its centroid: its trees, and so the digests,
// changed. Re-pinned again when its small ranges came to sweep fewer bins
// (8 under 128 triangles, 4 under 16): the trees changed once more.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "target/target_bvh.h"
#include "target/target_creation.h"

namespace tv::target {
namespace {

using base::Vec2;
using base::Vec3;

struct Digest {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* data, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    }
    // The values and their count.
    template <class T>
    void add(std::span<const T> values) {
        bytes(values.data(), values.size_bytes());
        add_value(std::uint64_t{values.size()});
    }
    template <class T>
    void add_value(const T& value) {
        bytes(&value, sizeof value);
    }
};

// Field by field, so that no padding byte enters the digest.
std::uint64_t digest(const Target& target) {
    Digest d;
    for (const TargetGeometry& g : *target.pieces()) {
        d.add(g.positions.span());
        d.add(g.indices.span());
        if (g.uvs) d.add(g.uvs->span());
        if (g.colors) d.add(g.colors->span());
        for (const TargetCluster& c : g.clusters) {
            d.add_value(c.triangle_count);
            d.add_value(c.visible_count);
            d.add_value(c.first_triangle);
            d.add_value(c.bounds_min);
            d.add_value(c.bounds_max);
        }
        d.add(g.triangle_component.span());
        d.add(std::span<const std::uint32_t>(g.triangle_hidden.bits));
        const editmesh::MeshBvh& bvh = g.bvh->bvh;
        for (const editmesh::BvhNode& n : bvh.nodes()) {
            d.add_value(n.bounds_min);
            d.add_value(n.bounds_max);
            d.add_value(n.first);
            d.add_value(n.count);
        }
        d.add(bvh.triangle_order());
        d.add(std::span<const std::uint32_t>(g.bvh->triangles));
    }
    return d.h;
}

// A bumpy field of side x side quads, one UV per corner with a seam down
// the middle, as an importer hands it over.
MeshArrays quad_field(std::uint32_t side) {
    MeshArrays m;
    m.name = "field";
    for (std::uint32_t y = 0; y <= side; ++y)
        for (std::uint32_t x = 0; x <= side; ++x) {
            const float u = float(x) / float(side), v = float(y) / float(side);
            m.positions.push_back({u, v, 0.05f * std::sin(23.0f * u) * std::cos(17.0f * v)});
        }
    m.uvs.emplace();
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 2, d = a + side + 1;
            m.indices.insert(m.indices.end(), {a, b, c, d});
            m.face_sizes.push_back(4);
            for (const std::uint32_t i : {a, b, c, d})
                m.uvs->push_back({m.positions[i].x + (x < side / 2 ? 0.0f : 0.5f), m.positions[i].y});
        }
    return m;
}

// The field as an STL file gives it, every corner its own vertex, with
// colours; z is -0.0 on every tenth vertex so that the weld meets both zeros.
MeshArrays soup(std::uint32_t side) {
    const MeshArrays field = quad_field(side);
    MeshArrays m;
    m.name = "soup";
    m.vertices_unshared = true;
    m.colors.emplace();
    for (std::size_t f = 0; f < field.face_sizes.size(); ++f) {
        const std::uint32_t* quad = &field.indices[4 * f];
        for (const std::uint32_t corner : {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]}) {
            Vec3 p = field.positions[corner];
            if (m.positions.size() % 10 == 3 && p.z == 0.0f) p.z = -0.0f;
            if (corner % 7 == 0) p.z = 0.0f;
            m.indices.push_back(std::uint32_t(m.positions.size()));
            m.positions.push_back(p);
            m.colors->push_back({p.x, p.y, corner % 5 == 0 ? 0.5f : 0.25f, 1.0f});
        }
        m.face_sizes.insert(m.face_sizes.end(), {3, 3});
    }
    return m;
}

struct DigestCase {
    const char* name;
    MeshArrays (*mesh)();
    std::uint64_t max_piece_triangles;
    std::uint64_t expected;
};

const DigestCase kCases[] = {
    {"welded soup", [] { return soup(200); }, kMaxPieceTriangles, 12089402319285244750ull},
    {"quad field with a seam", [] { return quad_field(300); }, kMaxPieceTriangles, 13523033228453569143ull},
    {"three pieces", [] { return quad_field(200); }, 30'000, 1172878646794051434ull},
};

TEST(TargetCreationDigest, EveryArrayOnAnyNumberOfThreads) {
    for (const DigestCase& c : kCases) {
        for (const int threads : {1, 8}) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
            auto target = create_target(c.mesh(), {.max_piece_triangles = c.max_piece_triangles});
            ASSERT_TRUE(target.has_value()) << c.name;
            EXPECT_EQ(digest(*target), c.expected) << c.name << " on " << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace tv::target
