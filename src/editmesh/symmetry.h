#pragma once

// Symmetry: the user models one half and the whole is built by mirroring.
//
// Mesh::apply_symmetry (declared in mesh.h) takes the mesh into the symmetry
// frame, and for each enabled axis x, y, z in turn appends a mirrored copy of
// everything so far (so three axes give eight copies), applies the axis's UV
// policy to the copy and, when asked, welds the copy to the modelled half
// along the plane and marks the edges on the plane as seams. A weld that the
// vertex merge refuses leaves that axis unwelded and writes
// "Symmetrical boundary merge failed" to standard error.
//
// Mesh::mirror reflects in place and reverses every face loop and every
// boundary loop next to a face, so faces keep facing outward and ids do not
// change. Mesh::append puts another mesh's elements after the mesh's own:
// vertex v of the other mesh becomes V0 + v, and so on per kind.
//
// Runs on the calling thread.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/mat4.h"
#include "base/vec.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {

// Document enumeration; the values are the stored indices.
enum class SymmetryUVPolicy : std::uint8_t {
    Overlap = 0,     // the copy's UVs stay where they are
    SymmetryX = 1,   // u becomes 1 - u
    SymmetryY = 2,   // v becomes 1 - v
    ShiftSpace = 3,  // u moves by one UDIM tile per shifting axis so far (1, 2, 3)
};

// A 4×4 matrix as four columns of four floats; column 3 is the translation.
// Points map as c0·x + c1·y + c2·z + c3; the fourth row is ignored.
using Mat4Columns = base::Mat4;

inline constexpr Mat4Columns kIdentityColumns = base::kIdentity4;

// The symmetry of one edit mesh, as the document stores it.
struct Symmetry {
    Mat4Columns local_space = kIdentityColumns;      // symmetry frame to mesh space
    Mat4Columns local_space_inv = kIdentityColumns;  // mesh space to symmetry frame
    std::array<bool, 3> axis_enabled{};              // x, y, z of the frame
    std::array<SymmetryUVPolicy, 3> uv_policy{};     // per axis, for that axis's copy
    float snap_threshold = 0.0f;                     // weld distance is twice this, per plane coordinate

    friend bool operator==(const Symmetry&, const Symmetry&) = default;
};

// `matrix` applied to the point p (w = 1).
using base::transform_point;

// The two decisions the weld takes from positions, shared with the replay
// of a cached preview build so that both always decide alike. A border edge
// is a weld candidate when its ends differ and both lie within `distance`
// (2 · snap_threshold) of the plane where coordinate `axis` is 0; an edge
// lies on the plane when both ends are within 1e-4 of it.
bool is_weld_candidate(Vec3 a, Vec3 b, std::uint32_t axis, float distance);
bool lies_on_plane(Vec3 a, Vec3 b, std::uint32_t axis);

// Welds the copy (vertices n and up, the copy of v being v + n) to the
// modelled half (vertices below n) along the plane where coordinate `axis`
// is 0: every boundary edge of the modelled half of non-zero length whose
// ends both lie within 2 · snap_threshold of the plane gives its ends, each
// retired into its copy, which moves to the midpoint and so onto the plane.
// When the vertex merge refuses that as unsupported topology, a second try
// takes the shortest such edges first and only edges that share no end
// with one already taken. On success the edges lying on the plane (both
// ends within 1e-4) are marked as seams and true is returned (also when
// there was nothing to weld). On failure the mesh is unchanged, no seam is
// marked and false is returned.
bool weld_symmetry_plane(Mesh& mesh, std::uint32_t axis, VertexId n, float snap_threshold);

// What one axis of Mesh::apply_symmetry decided from positions, recorded so
// that a later call with the same topology and moved vertices can tell
// whether it would decide the same. Vertex ids are those of the mesh after
// the copy was appended (the modelled half below n).
struct SymmetryAxisTrace {
    std::uint32_t axis = 0;
    VertexId n = 0;
    bool welding = false;  // a weld was asked for
    // Border edges of the modelled half, as (target of 2e, target of 2e + 1),
    // and per edge whether it was a weld candidate.
    std::vector<std::pair<VertexId, VertexId>> border_edges;
    std::vector<std::uint8_t> candidate;
    bool retried = false;           // the shortest-first second try ran: pairing hangs on lengths
    bool welded = false;            // the weld succeeded (also when nothing was to weld)
    std::vector<VertexPair> pairs;  // merged (retired, kept) pairs, in merge order
    // Every edge of the welded mesh, and whether it lay on the plane.
    std::vector<std::pair<VertexId, VertexId>> edges;
    std::vector<std::uint8_t> on_plane;
};

struct SymmetryTrace {
    std::vector<SymmetryAxisTrace> axes;  // enabled axes in order
};

// Mesh::apply_symmetry, also filling `trace` when it is not null.
TopologyStatus apply_symmetry_traced(Mesh& mesh, const Symmetry& symmetry, bool weld, SymmetryTrace* trace);

// Mesh::apply_symmetry of a copy of a cage, written into a mesh whose
// storage is kept from call to call. A topology edit of a large cage makes
// the whole base mesh again, and the plain path spends most of its time
// faulting in fresh pages (a clone for the mirror, the append's growth, the
// weld's all-or-nothing clone) and in serial passes. Here the first axis
// reads the cage once and writes both halves, the copy gathered reflected
// on the pool; the weld merges in place, its compaction renumbers only the
// records that name a moved element (a few hundred, where the plain one
// rewrites every half-edge), and the plane seams are marked on the pool.
//
// The result equals (operator==) what cage.clone() followed by
// apply_symmetry(symmetry, weld) gives, element for element, because every
// step is the plain one's with the same operations in the same order. When
// the writer cannot vouch for that (loops that are not whole, arrays whose
// lengths differ from the counts) it runs the plain path on a clone, which
// also gives the plain path's errors. A weld that the vertex merge refuses
// is tried again as weld_plane does (shortest first), or left out with its
// log line, on the mesh written again from the cage. The
// revision and the normals revision of `out` are fresh.
class SymmetryWriter {
public:
    TopologyStatus write(const Mesh& cage, const Symmetry& symmetry, bool weld, Mesh& out);

    // Whether the last write had to take the plain path.
    bool fell_back() const { return fell_back_; }

private:
    // Writes `in` and its mirror image into `mesh` (which may be `in`),
    // the positions of `in` taken through `frame` first when it is given.
    bool mirror_append(const Mesh& in, Mesh& mesh, std::uint32_t axis, SymmetryUVPolicy policy, float shift,
                       const Mat4Columns* frame);
    // How one axis welds: weld_plane's first try, its second (shortest
    // border edges first, no shared ends) or, both refused, not at all.
    enum class WeldTry : std::uint8_t { First, ShortestFirst, Unwelded };

    // One pass over the axes: 3 when done, the axis whose weld the vertex
    // merge refused (the error in last_refusal_), or nothing when the plain
    // path must answer.
    std::optional<std::uint32_t> write_once(const Mesh& cage, const Symmetry& symmetry, bool weld,
                                            const std::array<WeldTry, 3>& tries, Mesh& out);
    TopologyStatus weld_in_place(Mesh& mesh, std::uint32_t axis, VertexId n, float snap_threshold, bool shortest_first);
    void compact(Mesh& mesh, const RemovalSet& removals);

    std::vector<std::uint64_t> last_corner_;  // per input vertex, the last face corner that reaches it
    std::vector<std::uint32_t> vertex_map_, edge_map_, face_map_;  // the compaction's renumbering
    TopologyError last_refusal_ = TopologyError::MergeUnsupported;
    bool fell_back_ = false;
};

}  // namespace tv::editmesh
