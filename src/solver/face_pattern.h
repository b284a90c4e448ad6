#pragma once

// Small quad-dominant layouts for one face of a patch, built for a given
// number of boundary points and cached process-wide by (pattern, count).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "solver/topology.h"

namespace tv::solver {

// kind (byte 0) and up to five parameters; which ones a kind reads:
// 2 grid (p1 loops across side 1-2, p2 across side 0-1); 3 and 4 three- and
// four-quad layouts (p1 start, p2..p4 loops); 0, 1, 5 five-quad layout
// (p1 start, p2..p5 loops); 6 and above a triangle fan merged into quads
// (p1 start, p2 and p3 side points).
struct FacePattern {
    std::array<std::uint8_t, 6> bytes{};

    std::uint8_t kind() const { return bytes[0]; }
    std::size_t used_parameters() const;
    friend bool operator==(const FacePattern& a, const FacePattern& b);
};

std::uint64_t hash_value(const FacePattern& pattern);

struct PatternFill {
    struct Vertex {
        std::uint32_t tag = 0;    // 0 boundary, 1 interior
        std::uint32_t value = 0;  // boundary point index for tag 0
    };
    std::vector<Vertex> vertices;  // boundary first, in boundary order
    std::vector<std::uint8_t> corners;
    std::vector<std::uint8_t> sizes;
};

using SharedPatternFill = std::shared_ptr<const PatternFill>;

// The fill of `pattern` for `boundary_points` points; none when the pattern
// cannot be built for that count. Thread-safe; failures are cached too.
SharedPatternFill build_face_pattern_fill(const FacePattern& pattern, std::uint64_t boundary_points);

struct PatternCacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
};
PatternCacheStats face_pattern_cache_stats();

// Inserts `count` edge loops across the ring of quads through the edge a-b.
bool insert_edge_loops(Topology& topology, std::uint32_t a, std::uint32_t b, std::uint8_t count);

// Numbers the boundary from `start` along previous links, then the interior
// vertices, and lists the faces; none when the boundary has more vertices
// than `values` or a vertex index reaches 256.
std::optional<PatternFill> extract_pattern_fill(const Topology& topology, std::uint8_t start,
                                                std::span<const std::uint32_t> values);

}  // namespace tv::solver
