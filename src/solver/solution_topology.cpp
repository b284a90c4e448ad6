/*
 * Turns the filled slots of a layout into one indexed polygon mesh. Assembly walks the slots in
 * order and gives each distinct non-fresh vertex source one build-mesh vertex through a shared key
 * map, so neighbouring patches join along their common border. relax then moves interior fresh
 * vertices, mirror_snap works on the relaxed positions, and build_solution_topology flattens the
 * mesh into arrays. A slot's index also serves as its map face index and patch number, so the
 * three must stay aligned.
 */
#include "solver/solution_topology.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "base/assert.h"
#include "base/small_vector.h"
#include "solver/internal/mirror_snap.h"
#include "solver/internal/sharded_cache.h"
#include "solver/topology.h"

namespace tv::solver {

using base::Vec2;
using base::Vec3;

namespace {

// Identity of a vertex shared between patches. Corner 7 with b 0 and corner 7 with b 3 are the
// same vertex, while path 7 at points 0 and 3 gives two.
struct VertexKey {
    SourceKind kind;
    std::uint32_t a;
    std::uint32_t b;  // PathPoint only
    friend bool operator==(const VertexKey& x, const VertexKey& y) {
        return x.kind == y.kind && x.a == y.a && (x.kind != SourceKind::PathPoint || x.b == y.b);
    }
};

struct VertexKeyHash {
    std::size_t operator()(const VertexKey& k) const {
        // Has to ignore b in the same cases as operator==; equal keys with different hashes would
        // be missed by the map and the vertex duplicated.
        std::uint64_t b = k.kind == SourceKind::PathPoint ? k.b : 0;
        return mix_hash((std::uint64_t{static_cast<std::uint32_t>(k.kind)} << 40) ^ (std::uint64_t{k.a} << 8) ^
                        mix_hash(b));
    }
};

using KeyMap = std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash>;

// The edit-mesh boundary half-edge on the border of region i, if any.
std::optional<std::uint32_t> border_halfedge(const RegionMap& map, std::size_t i) {
    if (i >= map.faces.size() || map.faces[i].loops.empty()) return std::nullopt;
    const std::uint32_t h0 = map.faces[i].loops[0];
    if (h0 >= map.halfedges.size() || map.halfedges[h0].face == kNone) return std::nullopt;
    const std::uint32_t face = map.halfedges[h0].face;
    std::size_t n = 0;
    std::uint32_t h = h0;
    // Checks the whole loop before any edge is read: each step needs a next in range, a matching
    // prev and the same face, and the count stops a loop that never returns to h0. The second walk
    // can then follow next unchecked for n steps.
    do {
        std::uint32_t next = map.halfedges[h].next;
        if (next >= map.halfedges.size() || map.halfedges[next].prev != h || map.halfedges[next].face != face) {
            return std::nullopt;
        }
        h = next;
        if (++n > map.halfedges.size()) return std::nullopt;
    } while (h != h0);
    h = h0;
    for (std::size_t k = 0; k < n; ++k, h = map.halfedges[h].next) {
        // Half-edges are numbered in pairs, so 6 and 7 both belong to edge 3. The first boundary
        // edge in loop order wins.
        std::uint32_t e = h / 2;
        if (e >= map.edge_count() || e >= map.boundary.size()) continue;
        if (map.boundary[e].on_boundary) return map.boundary[e].mesh_halfedge;
    }
    return std::nullopt;
}

// Build state carried across regions. The layout is held by reference and must outlive it. Every
// key must name a vertex present in mesh, so a rollback has to undo both together.
struct Assembly {
    const PatchLayout& layout;
    BuildMesh mesh;
    KeyMap keys;
    std::vector<FillFaceOutcome> outcomes;

    void set_existing(std::uint32_t v, std::uint32_t id) {
        const auto& pos = layout.input.mesh_positions;
        // An id outside the input gets the origin as its position, but the id is still recorded,
        // and the id is what the result carries.
        mesh.positions[v] = id < pos.size() ? pos[id] : Vec3{};
        mesh.existing_vertices[v] = id;
        mesh.origins[v] = VertexOrigin::Existing;
    }

    // Finds the point by matching the edge's chosen interior count and variant among its stored
    // subdivisions. Status 0, no match, or j past the end all give the origin.
    Vec3 path_point(std::uint32_t path, std::uint32_t j) const {
        const FillState& s = layout.state;
        if (path >= s.edge_states.size() || !s.subdivisions || path >= s.subdivisions->size()) return {};
        const EdgeState& es = s.edge_states[path];
        if (es.status == 0) return {};
        for (const EdgeSubdivision& sub : (*s.subdivisions)[path].subdivisions) {
            if (sub.interior_points == es.interior_points && sub.variant == es.variant) {
                return j < sub.points.size() ? sub.points[j] : Vec3{};
            }
        }
        return {};
    }

    void set_data(std::uint32_t v, const VertexSource& source, Vec3 centroid) {
        const LayoutInput& in = layout.input;
        switch (source.kind) {
            // All fresh vertices of a region start at the same point; it is relax that spreads the
            // interior ones out.
            case SourceKind::Fresh: mesh.positions[v] = centroid; break;
            case SourceKind::MeshVertex: set_existing(v, source.a); break;
            case SourceKind::Corner: {
                if (source.a < in.map.vertices.size() && in.map.vertices[source.a].anchored) {
                    set_existing(v, in.map.vertices[source.a].mesh_vertex);
                    break;
                }
                Vec2 p = source.a < in.map.vertices.size() ? in.map.vertices[source.a].position : Vec2{};
                // Corner positions are fractions of the view: 0.5 in a view 800 wide becomes pixel
                // 400, which is then looked up on the surface.
                mesh.positions[v] =
                    surface_point_at_pixel(in, p.x * static_cast<float>(in.width), p.y * static_cast<float>(in.height));
                mesh.origins[v] = VertexOrigin::NewCorner;
                break;
            }
            case SourceKind::PathPoint:
                mesh.positions[v] = path_point(source.a, source.b);
                mesh.origins[v] = VertexOrigin::PathPoint;
                break;
        }
    }

    // Adds region i's patch; false when vertex ids ran out.
    bool add_region(std::size_t i, const PatchSolution& solution, const PatchProblem& problem) {
        // Copied before the first vertex is added, because a face can fail when vertices and
        // earlier faces of this region are already in.
        BuildMesh before = mesh;
        std::vector<VertexKey> inserted;
        std::vector<std::uint32_t> map;
        for (const VertexSource& source : solution.vertices) {
            VertexKey key{source.kind, source.a, source.b};
            if (source.kind != SourceKind::Fresh) {
                if (auto it = keys.find(key); it != keys.end()) {
                    map.push_back(it->second);
                    continue;
                }
            }
            if (mesh.vertex_count() >= 0xFFFFFFFFull) {
                outcomes.push_back({0, 0});
                return false;
            }
            std::uint32_t v = mesh.add_vertex();
            set_data(v, source, problem.centroid);
            if (source.kind != SourceKind::Fresh) {
                keys.emplace(key, v);
                inserted.push_back(key);
            }
            map.push_back(v);
        }
        TV_ASSERT_MSG(i <= 0xFFFF, "fill face indices must fit in SolutionFace::patch");
        std::size_t at = 0;
        // The corner list is flat and cut up by sizes: sizes 4 and 3 take entries 0 to 3, then 4
        // to 6. Each entry indexes solution.vertices, and map turns it into a build-mesh id.
        for (std::uint8_t size : solution.sizes) {
            base::SmallVector<std::uint32_t, 4> corners;
            TV_ASSERT(at + size <= solution.corners.size());
            for (std::size_t k = 0; k < size; ++k) {
                TV_ASSERT(solution.corners[at + k] < map.size());
                corners.push_back(map[solution.corners[at + k]]);
            }
            at += size;
            auto face = mesh.add_face(std::span<const std::uint32_t>(corners.begin(), corners.size()));
            if (!face) {
                std::fputs(fmt::format("warning: skipping fill face {} because it could not be added to the build "
                                       "mesh: {}\n",
                                       i, name(face.error()))
                               .c_str(),
                           stderr);
                mesh = std::move(before);
                // Without this, later regions would find ids of vertices the restored mesh no
                // longer has. Keys reused from earlier regions are not in inserted and stay.
                // Returning true lets the caller go on with the next region.
                for (const VertexKey& k : inserted) keys.erase(k);
                return true;
            }
            mesh.patches.back() = static_cast<std::uint16_t>(i);
        }
        return true;
    }
};

// Smooths the fresh interior vertices and snaps them onto the target.
void relax(BuildMesh& mesh, const LayoutInput& in, const PatchInferenceParams& params) {
    const Topology& t = mesh.topology;
    const std::size_t n = mesh.vertex_count();
    std::vector<bool> free(n, false);
    std::vector<std::uint32_t> start(n + 1, 0), neighbours;
    for (std::size_t v = 0; v < n; ++v) {
        std::uint32_t h = t.vertex_halfedges[v];
        // Existing, corner and path vertices stay pinned, as do fresh ones on the boundary, so
        // smoothing cannot pull a patch off its border.
        free[v] =
            !mesh.existing_vertices[v] && mesh.origins[v] == VertexOrigin::Fresh && h != kNone && !t.is_boundary(h);
        std::size_t first = neighbours.size();
        if (h != kNone) {
            std::uint32_t x = h;
            // Circles around v: the twin x ^ 1 points back at v, and its next leaves v again. The
            // step cap ends a circle that never gets back to h.
            for (std::size_t steps = 0; steps < std::max<std::size_t>(t.halfedges.size(), 1); ++steps) {
                neighbours.push_back(t.halfedges[x].head);
                x = t.halfedges[x ^ 1u].next;
                if (x == h) break;
            }
        }
        // Sorting makes the float sum below add in vertex-id order, whichever half-edge the circle
        // began at. The neighbours of v occupy start[v] up to, but not including, start[v + 1].
        std::sort(neighbours.begin() + static_cast<std::ptrdiff_t>(first), neighbours.end());
        start[v + 1] = static_cast<std::uint32_t>(neighbours.size());
    }
    const Mat4 vp = multiply(projection_matrix(in.camera, in.width, in.height), view_matrix(in.camera));
    const float w = params.relax_weight;
    const std::int64_t radius = std::min<std::int64_t>(params.snap_radius, 0x7FFFFFFF);
    for (std::uint64_t it = 0; it < params.relax_iterations; ++it) {
        for (std::size_t v = 0; v < n; ++v) {
            if (!free[v] || start[v] == start[v + 1]) continue;
            Vec3 sum;
            for (std::uint32_t k = start[v]; k < start[v + 1]; ++k) sum = sum + mesh.positions[neighbours[k]];
            Vec3 avg = sum * (1.0f / static_cast<float>(start[v + 1] - start[v]));
            // Written in place, so later vertices of the same pass average neighbours that have
            // already moved, and the vertex order affects the result. With w 0.25, a coordinate at
            // 0 whose neighbours average 4 moves to 1.
            mesh.positions[v] = mesh.positions[v] * (1.0f - w) + avg * w;
        }
        if (in.width < 1 || in.height < 1) continue;
        for (std::size_t v = 0; v < n; ++v) {
            if (!free[v]) continue;
            Vec2 px = project_to_pixel(mesh.positions[v], vp, in.width, in.height);
            if (!std::isfinite(px.x) || !std::isfinite(px.y)) continue;
            // Clamped first because casting a float beyond the integer's range is undefined; the
            // bound also keeps ix + radius far from overflow.
            auto ix = static_cast<std::int64_t>(std::clamp(std::round(px.x), -1e9f, 1e9f));
            auto iy = static_cast<std::int64_t>(std::clamp(std::round(px.y), -1e9f, 1e9f));
            float best = std::numeric_limits<float>::infinity();
            std::optional<Vec3> snapped;
            // The window is clipped to the image: ix 3 with radius 2 in a view 5 wide scans
            // columns 1 to 4.
            for (std::int64_t y = std::max<std::int64_t>(iy - radius, 0);
                 y <= std::min<std::int64_t>(iy + radius, in.height - 1); ++y) {
                for (std::int64_t x = std::max<std::int64_t>(ix - radius, 0);
                     x <= std::min<std::int64_t>(ix + radius, in.width - 1); ++x) {
                    const PixelSample& s = in.pixels[static_cast<std::size_t>(y * in.width + x)];
                    if (s.valid != 1 || (s.main & 1u) == 0) continue;
                    Vec3 d = s.world - mesh.positions[v];
                    float d2 = base::dot(d, d);
                    // Nearness is measured in world space, not in pixels, and a tie keeps the
                    // first sample in row order. If no sample qualifies, the vertex keeps its
                    // smoothed position.
                    if (d2 < best) best = d2, snapped = s.world;
                }
            }
            if (snapped) mesh.positions[v] = *snapped;
        }
    }
}

}  // namespace

std::expected<SolutionTopology, PatchSolverError> build_solution_topology(const PatchLayout& layout,
                                                                          const PatchInferenceParams& params,
                                                                          std::shared_ptr<const CancelFlag> cancel) {
    std::fputs("Building solution topology... \n", stdout);
    // A null flag means the build cannot be cancelled. The flag is polled only between stages, so
    // a running relax finishes before a cancel takes effect.
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    Assembly assembly{layout, {}, {}, {}};
    const auto& slots = layout.state.slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const RegionSlot& slot = slots[i];
        if (slot.kind != SlotKind::Filled) {
            auto h = border_halfedge(layout.input.map, i);
            if (h) assembly.outcomes.push_back({slot.kind == SlotKind::NotFilled ? 1u : 2u, *h});
            continue;
        }
        if (!slot.solution || !slot.problem) continue;
        if (!assembly.add_region(i, *slot.solution, *slot.problem)) break;
    }
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    BuildMesh& mesh = assembly.mesh;
    if (mesh.vertex_count() > 0 && params.relax_iterations > 0) relax(mesh, layout.input, params);
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    const auto& axes = layout.input.mirror_axes;
    if (mesh.vertex_count() > 0 && (axes[0] || axes[1] || axes[2])) internal::mirror_snap(mesh, layout.input, params);

    auto vertices = std::make_shared<std::vector<SolutionVertex>>();
    // Every build-mesh vertex gets one entry, in the same order, so the corner ids written below
    // index this array directly.
    for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
        if (mesh.existing_vertices[v]) {
            vertices->push_back({SolutionVertex::Kind::Existing, *mesh.existing_vertices[v], {}});
        } else {
            vertices->push_back({SolutionVertex::Kind::New, 0, mesh.positions[v]});
        }
    }
    auto faces = std::make_shared<std::vector<SolutionFace>>();
    auto corners = std::make_shared<std::vector<std::uint32_t>>();
    const Topology& t = mesh.topology;
    for (std::size_t f = 0; f < mesh.face_count(); ++f) {
        std::uint32_t h0 = t.face_halfedges[f];
        auto size = t.loop_size(h0);
        TV_ASSERT_MSG(size.has_value(), "build mesh must contain valid faces");
        TV_ASSERT_MSG(*size <= 255, "build mesh faces must fit in SolutionFace::vertex_count");
        std::uint32_t h = h0;
        // Corners are stored back to back with no offsets, so a reader sums the vertex counts:
        // faces of 4, 3 and 4 corners start at 0, 4 and 7.
        for (std::size_t k = 0; k < *size; ++k, h = t.halfedges[h].next) corners->push_back(t.halfedges[h].head);
        faces->push_back({mesh.patches[f], static_cast<std::uint8_t>(*size)});
    }
    return SolutionTopology{std::move(vertices), std::move(faces), std::move(corners), std::move(assembly.outcomes)};
}

}  // namespace tv::solver
