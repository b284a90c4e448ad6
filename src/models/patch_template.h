#pragma once

// The patch template library: small flat example patches (quads, in the
// plane y = 0) that the patch solver places on a region's boundary loop,
// looked up by the number of corners of their boundary.
//
// The library ships as one raw deflate stream compiled into the program
// (assets/models/templates.deflate, made by tools/ml/templates/gen.py). Its
// inflated bytes are a record count and back-to-back records; each record is
// turned into a canonical PatchTemplate: boundary loop first (from the
// boundary vertex with the smallest x + z), then the interior, with every
// loop vertex classed as a corner or a side vertex and the tables the solver
// reads precomputed.
//
// Glossary
//   loop position  the index of a vertex in the boundary loop; equal to its
//                  vertex id after canonical numbering.
//   corner         a loop vertex whose two boundary edges bend by more than
//                  about 31.8 degrees; `theta` is the signed angle from the
//                  next loop edge to the previous one (pi/2 at a square
//                  corner, negative at a reflex one).
//   turning        pi minus the interior angle; summed over the side
//                  vertices between two corners.
//   edge ring      the edges crossed by walking through quads from one
//                  boundary edge to the opposite side.
//
// The patch solver knows some fields by other names:
//   min_boundary_points                 boundary_length
//   outline                             boundary_polygon
//   topology (its patch graph)          mesh
//   side_groups, edge chains            edge_rings
//   corner angle, side_turn,            TemplateCorner theta, turning,
//   min_interior_points                 between
//   restricted                          triangle_count != 0
//
// Templates are immutable once built and the library is shared read-only;
// reading it from several threads is safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/small_vector.h"
#include "base/vec.h"
#include "editmesh/topology.h"
#include "models/model_error.h"

namespace tv::models {

// One record of the inflated stream, as read: the input of the builder.
struct TemplateRecord {
    std::string id;                             // 32 lowercase hex digits
    std::vector<base::Vec3> positions;          // N points
    std::vector<std::uint8_t> face_sizes;       // M values, 3 or 4
    std::vector<std::uint32_t> corner_indices;  // sum of face_sizes entries
};

enum class VertexKind : std::uint32_t { Interior = 0, Side = 1, Corner = 2 };

struct VertexClass {
    VertexKind kind = VertexKind::Interior;
    float value = 0.0f;  // side: arc-length parameter in [0, 1]; corner: theta
};

// The side that starts at one corner: the corner's loop position and the
// loop positions of the side vertices up to the next corner.
struct TemplateSide {
    std::uint64_t corner = 0;
    base::SmallVector<std::uint32_t, 3> side_vertices;
};

struct TemplateCorner {
    float theta = 0.0f;        // radians, signed (see the glossary)
    float turning = 0.0f;      // sum over the side vertices that follow; -0 for none
    std::uint8_t between = 0;  // loop vertices strictly between this corner and the next
};

struct PatchTemplate {
    std::string id;                                               // 32 lowercase hex digits
    std::vector<TemplateSide> sides;                              // one per corner, in corner order
    std::vector<base::SmallVector<std::uint32_t, 4>> face_edges;  // per face, from its first half-edge
    std::vector<VertexClass> vertex_classes;                      // per vertex
    std::vector<base::Vec2> boundary_polygon;                     // (x, z) of the loop vertices, loop order
    std::vector<TemplateCorner> corners;                          // in corner order (ascending loop position)
    // The template as a half-edge mesh in canonical numbering. Each face
    // around vertex 0 has its first half-edge leaving vertex 0.
    std::shared_ptr<const editmesh::Topology> mesh;
    std::vector<base::Vec3> positions;                                   // per vertex, canonical numbering
    std::vector<base::SmallVector<std::uint16_t, 6>> vertex_neighbours;  // rotation order
    // Per face: the targets of its half-edges from the first half-edge along
    // next links (so a face anchored at vertex 0 lists 0 last).
    std::vector<base::SmallVector<std::uint16_t, 4>> face_vertices;
    std::vector<base::SmallVector<std::uint16_t, 4>> edge_rings;  // edge ids
    std::uint64_t serial = 0;                                     // build order, from 1, process-wide
    std::uint64_t corner_total = 0;                               // sum of face vertex counts
    // The counts keep the low 8 bits of the true count (templates are small).
    std::uint8_t corner_count = 0;
    std::uint8_t interior_edge_count = 0;
    std::uint8_t boundary_length = 0;
    std::uint8_t triangle_count = 0;
};

// Half-open range of library indices.
struct TemplateRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Shared read-only; a placement that must keep one template alive holds an
// aliasing pointer into the library (std::shared_ptr<const PatchTemplate>
// (library, &library->templates[i])).
struct PatchTemplateLibrary {
    std::vector<PatchTemplate> templates;  // sorted stably by corner_count
    std::vector<TemplateRange> ranges;     // entry k: the templates with k corners

    // The templates with `corner_count` corners; empty beyond the ranges.
    std::span<const PatchTemplate> with_corners(std::size_t corner_count) const;
};

// Why the builder turned a well-formed record down. The reader skips such
// records.
enum class TemplateRejection : std::uint8_t {
    TooLarge,            // vertex or edge ids would not fit the 16-bit tables
    NoBoundary,          // a closed surface
    StartNotOnBoundary,  // the start vertex has no boundary half-edge
    NotOneLoop,          // several boundary loops, unused or repeated vertices
    LoopVertexWithoutHalfedge,
    BuildMeshRefused,  // re-adding a face to the build mesh failed
    BrokenTopology,    // a face loop, rotation or ring that does not close
};

// Turns one record into a template (a few microseconds; allocates its
// tables). Faces that the half-edge rules refuse are left out.
std::expected<PatchTemplate, TemplateRejection> build_patch_template(const TemplateRecord& record);

// Reads the records of an inflated stream one at a time. The bytes must
// outlive the reader.
class TemplateReader {
public:
    // Over `bytes` (the whole inflated stream) with `count` declared records,
    // reading from byte 4.
    TemplateReader(std::span<const std::byte> bytes, std::uint32_t count);

    // The next template; nothing when the declared records are exhausted;
    // a TemplateStream error on any break of the layout (the reader then
    // stays at the broken record). Records the builder rejects are skipped.
    std::expected<std::optional<PatchTemplate>, ModelError> next();

private:
    std::span<const std::byte> bytes_;
    std::size_t position_ = 4;
    std::uint32_t remaining_ = 0;
};

// The byte size of the embedded stream and of its inflated form.
inline constexpr std::size_t kTemplateStreamBytes = 13154;
inline constexpr std::size_t kTemplateInflatedBytes = 35423;
inline constexpr std::uint32_t kMaxTemplateRecords = 459;

// Inflates a raw deflate stream that must be exactly `compressed_size` bytes
// and inflate to exactly `inflated_size` bytes whose SHA-256 digest is
// `digest`.
std::expected<std::vector<std::byte>, ModelError> inflate_template_stream(std::span<const std::byte> compressed,
                                                                          std::size_t compressed_size,
                                                                          std::size_t inflated_size,
                                                                          const std::array<std::uint8_t, 32>& digest);

// Reads the whole library from inflated bytes: the record count (1 to 459),
// every record, then the stable sort by corner count and the ranges.
std::expected<PatchTemplateLibrary, ModelError> read_template_library(std::span<const std::byte> inflated);

// The library from a raw deflate stream of kTemplateStreamBytes bytes that
// inflates to kTemplateInflatedBytes bytes with SHA-256 `digest`. Each call
// does the whole work; the caller keeps the result. A failure is logged in
// one line and returned.
std::expected<std::shared_ptr<const PatchTemplateLibrary>, ModelError> load_template_library(
    std::span<const std::byte> stream, const std::array<std::uint8_t, 32>& digest);

// The embedded library, verified against the manifest (as above).
std::expected<std::shared_ptr<const PatchTemplateLibrary>, ModelError> load_template_library();

}  // namespace tv::models
