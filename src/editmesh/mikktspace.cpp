// The MikkTSpace tangent algorithm (Morten S. Mikkelsen, "Simulation of
// Wrinkled Surfaces Revisited", 2008), for triangle soups, following the
// published reference step by step so that the frames agree with every
// engine that uses it:
//   1. weld corners whose position, normal and UV are all equal;
//   2. set triangles with two equal corner positions apart (degenerate);
//   3. per triangle, the UV-gradient directions and magnitudes, and whether
//      its UV mapping keeps orientation;
//   4. neighbours across shared welded edges;
//   5. per welded vertex, groups of triangles joined across edges around it
//      with the same orientation;
//   6. per group and triangle, the subgroup of triangles whose projected
//      gradients agree, averaged with corner-angle weights;
//   7. degenerate triangles copy the frame of a good triangle sharing the
//      welded vertex.
// Only triangles are handled (the callers triangulate first), and the
// angular threshold is the reference's default of 180 degrees.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/normalize.h"
#include "base/vec_length.h"
#include "editmesh/octahedral.h"
#include "editmesh/tangents.h"

namespace tv::editmesh {

namespace {

// Computes a tangent direction and a handedness sign for each corner of a triangle soup, and packs
// them into edit mesh records. mikktspace_tangents hands its input to a Mikk, whose run() calls
// the stages in a fixed order, because each reads what earlier ones left in tri_, info_, groups_
// and good_. Triangles are renumbered early on so that the good ones come first; TriInfo::original
// leads back to the caller's numbering when results are stored. generate_tangents wraps this for
// indexed triangles: it expands them to a soup, then scatters the frames back over the records.
constexpr std::uint32_t kDegenerate = 1;
// Marks a good triangle without a usable UV gradient. It starts no group, takes the orientation of
// the first group that reaches it, fits into every subgroup of its group and adds nothing to the
// average in eval.
constexpr std::uint32_t kGroupWithAny = 4;
constexpr std::uint32_t kOrientPreserving = 8;
constexpr std::int32_t kNoGroup = -1;

// FLT_MIN is the smallest normal float, so denormals count as zero here, as does NaN, whose
// comparison is false.
bool not_zero(float x) { return std::fabs(x) > FLT_MIN; }
bool vnot_zero(Vec3 v) { return not_zero(v.x) || not_zero(v.y) || not_zero(v.z); }
Vec3 scale(float s, Vec3 v) { return {s * v.x, s * v.y, s * v.z}; }
// Drops the part of v along the unit normal n and normalizes the rest: n = (0,0,1) and v = (3,0,4)
// leave (3,0,0), so (1,0,0). A v parallel to n comes back as the near-zero remainder, since
// normalizing it would divide by about zero.
Vec3 project(Vec3 n, Vec3 v) {
    const Vec3 p = v - scale(base::dot(n, v), n);
    return vnot_zero(p) ? base::normalize_unguarded(p) : p;
}

struct TriInfo {
    // neighbours[i] is the triangle across the edge from corner i to the next corner, in reordered
    // numbering, or -1 for none. The two edges that meet at corner i are therefore i and i - 1,
    // with 2 standing before 0.
    std::int32_t neighbours[3] = {-1, -1, -1};
    // One entry per corner, an index into groups_: a triangle can belong to three groups, one
    // around each of its vertices.
    std::int32_t group[3] = {kNoGroup, kNoGroup, kNoGroup};
    Vec3 os, ot;
    float mag_s = 0.0f, mag_t = 0.0f;
    std::uint32_t original = 0;  // face number before reordering
    std::uint32_t flags = 0;
};

// The triangles around one welded vertex that share an orientation and are reachable from each
// other across edges. A triangle appears at most once, because its group entry is set whenever it
// is added.
struct Group {
    std::vector<std::uint32_t> faces;
    std::uint32_t vertex = 0;  // welded corner id
    bool orient_preserving = false;
};

struct TSpace {
    Vec3 os{1.0f, 0.0f, 0.0f};
    float mag_s = 1.0f;
    Vec3 ot{0.0f, 1.0f, 0.0f};
    float mag_t = 1.0f;
    int counter = 0;
    bool orient = false;
};

class Mikk {
public:
    explicit Mikk(const MikkInput& in) : in_(in) {}

    std::vector<std::array<float, 4>> run() {
        const auto faces = static_cast<std::uint32_t>(in_.positions.size() / 3);
        weld(faces);
        order_and_mark_degenerate(faces);
        init_tri_info();
        build_neighbours();
        build_groups();
        // Indexed by the caller's corner order, not the reordered one. A corner that no later
        // stage writes keeps the TSpace defaults, that is tangent (1,0,0) with sign -1.
        std::vector<TSpace> spaces(3 * std::size_t{faces});
        generate_spaces(spaces);
        degenerate_epilogue(spaces);
        std::vector<std::array<float, 4>> out(spaces.size());
        for (std::size_t c = 0; c < spaces.size(); ++c) {
            out[c] = {spaces[c].os.x, spaces[c].os.y, spaces[c].os.z, spaces[c].orient ? 1.0f : -1.0f};
        }
        return out;
    }

private:
    Vec3 position(std::uint32_t c) const { return in_.positions[c]; }
    Vec3 normal(std::uint32_t c) const { return in_.normals[c]; }
    Vec2 uv(std::uint32_t c) const { return in_.uvs[c]; }

    // tri_[3t + i]: the welded corner id of corner i of (reordered)
    // triangle t; the first corner with the same position, normal and UV.
    void weld(std::uint32_t faces) {
        struct Key {
            float v[8];
            bool operator==(const Key& o) const {
                for (int i = 0; i < 8; ++i) {
                    // A NaN equals nothing, itself included, so a corner that holds one is never
                    // welded to another.
                    if (!(v[i] == o.v[i])) return false;
                }
                return true;
            }
        };
        struct Hash {
            std::size_t operator()(const Key& k) const {
                std::size_t h = 1469598103934665603ull;
                for (float f : k.v) {
                    std::uint32_t bits = 0;
                    const float g = f == 0.0f ? 0.0f : f;  // -0 and +0 compare equal
                    std::memcpy(&bits, &g, 4);
                    h = (h ^ bits) * 1099511628211ull;
                }
                return h;
            }
        };
        std::unordered_map<Key, std::uint32_t, Hash> first;
        first.reserve(3 * std::size_t{faces});
        tri_.resize(3 * std::size_t{faces});
        for (std::uint32_t c = 0; c < 3 * faces; ++c) {
            const Vec3 p = position(c), n = normal(c);
            const Vec2 t = uv(c);
            const Key key{{p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y}};
            // try_emplace keeps the entry already there, so the id is the lowest matching corner:
            // if corner 4 repeats corner 1, tri_[4] is 1. Ids stay caller corner numbers even
            // after the triangles are reordered, which is why position(), normal() and uv() accept
            // them directly.
            tri_[c] = first.try_emplace(key, c).first->second;
        }
    }

    // Good triangles first in their order, then the degenerate ones.
    void order_and_mark_degenerate(std::uint32_t faces) {
        std::vector<std::uint32_t> good, bad;
        for (std::uint32_t f = 0; f < faces; ++f) {
            // The test looks at positions alone, so two corners at one point but with different
            // UVs still make a triangle degenerate. A good triangle thus has three different
            // welded ids, and corner_of relies on that to find a single match.
            const Vec3 p0 = position(tri_[3 * f]), p1 = position(tri_[3 * f + 1]), p2 = position(tri_[3 * f + 2]);
            (p0 == p1 || p0 == p2 || p1 == p2 ? bad : good).push_back(f);
        }
        good_ = static_cast<std::uint32_t>(good.size());
        std::vector<std::uint32_t> reordered(tri_.size());
        info_.assign(faces, TriInfo{});
        std::uint32_t t = 0;
        // With triangle 1 of 0, 1, 2 degenerate, the new order is 0, 2, 1: good_ is 2 and
        // info_[1].original is 2.
        for (const auto* list : {&good, &bad}) {
            for (const std::uint32_t f : *list) {
                for (int i = 0; i < 3; ++i) reordered[3 * t + i] = tri_[3 * f + i];
                info_[t].original = f;
                info_[t].flags = t >= good_ ? kDegenerate : 0;
                ++t;
            }
        }
        tri_ = std::move(reordered);
    }

    void init_tri_info() {
        // Every good triangle starts as lacking a gradient; the flag is cleared below only once
        // both magnitudes prove usable, so the early continue for a zero UV area leaves it set.
        for (std::uint32_t f = 0; f < good_; ++f) info_[f].flags |= kGroupWithAny;
        for (std::uint32_t f = 0; f < good_; ++f) {
            TriInfo& ti = info_[f];
            const Vec3 v1 = position(tri_[3 * f]), v2 = position(tri_[3 * f + 1]), v3 = position(tri_[3 * f + 2]);
            const Vec2 t1 = uv(tri_[3 * f]), t2 = uv(tri_[3 * f + 1]), t3 = uv(tri_[3 * f + 2]);
            const float t21x = t2.x - t1.x, t21y = t2.y - t1.y, t31x = t3.x - t1.x, t31y = t3.y - t1.y;
            const Vec3 d1 = v2 - v1, d2 = v3 - v1;
            // Twice the signed area of the triangle in UV space; it is negative where the mapping
            // is mirrored.
            const float area = t21x * t31y - t21y * t31x;
            const Vec3 os = scale(t31y, d1) - scale(t21y, d2);
            const Vec3 ot = scale(-t31x, d1) + scale(t21x, d2);
            ti.flags |= area > 0.0f ? kOrientPreserving : 0;
            if (!not_zero(area)) continue;
            const float abs_area = std::fabs(area);
            const float len_os = base::vector_length(os), len_ot = base::vector_length(ot);
            // Undoes the sign that a negative area brings into os and ot. For UVs (0,0), (1,0),
            // (0,-1) the area is -1 and os comes out as -d1; the factor -1 turns it back to d1,
            // the direction in which U grows.
            const float s = (ti.flags & kOrientPreserving) == 0 ? -1.0f : 1.0f;
            if (not_zero(len_os)) ti.os = scale(s / len_os, os);
            if (not_zero(len_ot)) ti.ot = scale(s / len_ot, ot);
            ti.mag_s = len_os / abs_area;
            ti.mag_t = len_ot / abs_area;
            if (not_zero(ti.mag_s) && not_zero(ti.mag_t)) ti.flags &= ~kGroupWithAny;
        }
    }

    // Which edge of triangle `idx` joins a and b, in the triangle's order.
    static void get_edge(std::uint32_t& i0, std::uint32_t& i1, int& edge, const std::uint32_t* idx, std::uint32_t a,
                         std::uint32_t b) {
        if (idx[0] == a || idx[0] == b) {
            if (idx[1] == a || idx[1] == b) {
                edge = 0;
                i0 = idx[0];
                i1 = idx[1];
            } else {
                // Edge 2 runs from corner 2 back to corner 0, so the ends are given in that order.
                // build_neighbours compares directions and needs the winding kept.
                edge = 2;
                i0 = idx[2];
                i1 = idx[0];
            }
        } else {
            edge = 1;
            i0 = idx[1];
            i1 = idx[2];
        }
    }

    void build_neighbours() {
        struct Edge {
            std::uint32_t i0, i1, f;
        };
        std::vector<Edge> edges;
        edges.reserve(3 * std::size_t{good_});
        for (std::uint32_t f = 0; f < good_; ++f) {
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t a = tri_[3 * f + i], b = tri_[3 * f + (i < 2 ? i + 1 : 0)];
                // Ordering the ends gives both triangles at an edge the same key whichever way
                // they run along it; get_edge recovers the direction later.
                edges.push_back({std::min(a, b), std::max(a, b), f});
            }
        }
        // Brings equal edges next to each other for the scan below. The triangle number as last
        // key makes the pairing deterministic when more than two triangles share an edge.
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
            if (a.i0 != b.i0) return a.i0 < b.i0;
            if (a.i1 != b.i1) return a.i1 < b.i1;
            return a.f < b.f;
        });
        for (std::size_t i = 0; i < edges.size(); ++i) {
            const Edge e = edges[i];
            std::uint32_t a0 = 0, a1 = 0;
            int edge_a = 0, edge_b = 0;
            get_edge(a0, a1, edge_a, &tri_[3 * e.f], e.i0, e.i1);
            if (info_[e.f].neighbours[edge_a] != -1) continue;
            std::size_t j = i + 1;
            bool found = false;
            while (j < edges.size() && edges[j].i0 == e.i0 && edges[j].i1 == e.i1 && !found) {
                std::uint32_t b0 = 0, b1 = 0;
                // The outputs are swapped on purpose: triangles with matching winding run along a
                // shared edge in opposite directions. If one goes 5 to 9 and the other 9 to 5,
                // then a0 = b0 = 5 and a1 = b1 = 9. Two triangles that run the same way do not
                // become neighbours.
                get_edge(b1, b0, edge_b, &tri_[3 * edges[j].f], edges[j].i0, edges[j].i1);
                if (a0 == b0 && a1 == b1 && info_[edges[j].f].neighbours[edge_b] == -1) {
                    found = true;
                } else {
                    ++j;
                }
            }
            if (found) {
                // Both sides are linked at once, so the relation is symmetric and an edge has at
                // most one partner. j and edge_b still describe the match, because the loop does
                // not advance after finding it.
                info_[e.f].neighbours[edge_a] = static_cast<std::int32_t>(edges[j].f);
                info_[edges[j].f].neighbours[edge_b] = static_cast<std::int32_t>(e.f);
            }
        }
    }

    int corner_of(std::uint32_t f, std::uint32_t vertex) const {
        for (int i = 0; i < 3; ++i) {
            if (tri_[3 * f + i] == vertex) return i;
        }
        return -1;
    }

    // Flood fill around the group's vertex: adds triangle f to group g, then tries its neighbours
    // across the two edges at that vertex. The fill ends at a missing neighbour, a corner already
    // grouped or an opposite orientation. The reference to the group stays valid through the
    // recursion because groups_ does not grow here.
    bool assign(std::uint32_t f, std::int32_t g) {
        TriInfo& ti = info_[f];
        Group& group = groups_[g];
        const int i = corner_of(f, group.vertex);
        if (i < 0) return false;
        // Ends the walk when it comes back round a closed fan to a triangle already taken.
        if (ti.group[i] == g) return true;
        if (ti.group[i] != kNoGroup) return false;
        if ((ti.flags & kGroupWithAny) != 0 && ti.group[0] == kNoGroup && ti.group[1] == kNoGroup &&
            ti.group[2] == kNoGroup) {
            // The first group to take a triangle without a usable UV
            // gradient decides its orientation (the reference's one order
            // dependency).
            ti.flags &= ~kOrientPreserving;
            ti.flags |= group.orient_preserving ? kOrientPreserving : 0;
        }
        if (((ti.flags & kOrientPreserving) != 0) != group.orient_preserving) return false;
        group.faces.push_back(f);
        ti.group[i] = g;
        const std::int32_t left = ti.neighbours[i], right = ti.neighbours[i > 0 ? i - 1 : 2];
        if (left >= 0) assign(static_cast<std::uint32_t>(left), g);
        if (right >= 0) assign(static_cast<std::uint32_t>(right), g);
        return true;
    }

    void build_groups() {
        for (std::uint32_t f = 0; f < good_; ++f) {
            for (int i = 0; i < 3; ++i) {
                // A triangle without a gradient has no orientation of its own to give a group, so
                // it can only be drawn in by a neighbour. If none reaches it, its corners stay
                // ungrouped.
                if ((info_[f].flags & kGroupWithAny) != 0 || info_[f].group[i] != kNoGroup) continue;
                const auto g = static_cast<std::int32_t>(groups_.size());
                groups_.push_back({{}, tri_[3 * f + i], (info_[f].flags & kOrientPreserving) != 0});
                // The seed must be recorded before the neighbours are visited, or a closed fan
                // would add it a second time.
                info_[f].group[i] = g;
                groups_[g].faces.push_back(f);
                const std::int32_t left = info_[f].neighbours[i], right = info_[f].neighbours[i > 0 ? i - 1 : 2];
                if (left >= 0) assign(static_cast<std::uint32_t>(left), g);
                if (right >= 0) assign(static_cast<std::uint32_t>(right), g);
            }
        }
    }

    // Averages the members' gradients at one vertex, each weighted by the angle of its corner
    // there: a 90 degree corner counts twice as much as a 45 degree one. All members share the
    // welded vertex and so its normal, which puts every projection in the same tangent plane.
    TSpace eval(const std::vector<std::uint32_t>& faces, std::uint32_t vertex) const {
        TSpace res;
        res.os = {};
        res.ot = {};
        res.mag_s = 0.0f;
        res.mag_t = 0.0f;
        float angle_sum = 0.0f;
        for (const std::uint32_t f : faces) {
            if ((info_[f].flags & kGroupWithAny) != 0) continue;
            const int i = corner_of(f, vertex);
            const Vec3 n = normal(tri_[3 * f + i]);
            const Vec3 os = project(n, info_[f].os), ot = project(n, info_[f].ot);
            const std::uint32_t i2 = tri_[3 * f + (i < 2 ? i + 1 : 0)];
            const std::uint32_t i1 = tri_[3 * f + i];
            const std::uint32_t i0 = tri_[3 * f + (i > 0 ? i - 1 : 2)];
            const Vec3 v1 = project(n, position(i0) - position(i1));
            const Vec3 v2 = project(n, position(i2) - position(i1));
            // Rounding can push the dot product of two unit vectors just past 1, where acos would
            // return NaN.
            const float c = std::clamp(base::dot(v1, v2), -1.0f, 1.0f);
            const float angle = static_cast<float>(std::acos(c));
            res.os = res.os + scale(angle, os);
            res.ot = res.ot + scale(angle, ot);
            res.mag_s += angle * info_[f].mag_s;
            res.mag_t += angle * info_[f].mag_t;
            angle_sum += angle;
        }
        // Opposed directions can cancel out; the sum then stays near zero instead of being
        // normalized.
        if (vnot_zero(res.os)) res.os = base::normalize_unguarded(res.os);
        if (vnot_zero(res.ot)) res.ot = base::normalize_unguarded(res.ot);
        if (angle_sum > 0.0f) {
            res.mag_s /= angle_sum;
            res.mag_t /= angle_sum;
        }
        return res;
    }

    void generate_spaces(std::vector<TSpace>& spaces) const {
        // This comes to -1, so the strict comparisons below part two triangles only when their
        // projected directions are exactly opposite.
        const float threshold = static_cast<float>(std::cos(180.0f * static_cast<float>(M_PI) / 180.0f));
        std::vector<std::uint32_t> members;
        std::vector<std::vector<std::uint32_t>> subgroups;
        std::vector<TSpace> subgroup_spaces;
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            const Group& group = groups_[g];
            subgroups.clear();
            subgroup_spaces.clear();
            for (const std::uint32_t f : group.faces) {
                int index = -1;
                // Finds the corner by which f joined this group. It exists for every listed face,
                // since group[i] is set together with the entry in faces.
                for (int i = 0; i < 3 && index < 0; ++i) {
                    if (info_[f].group[i] == static_cast<std::int32_t>(g)) index = i;
                }
                const Vec3 n = normal(tri_[3 * f + index]);
                const Vec3 os = project(n, info_[f].os), ot = project(n, info_[f].ot);
                members.clear();
                for (const std::uint32_t t : group.faces) {
                    const Vec3 os2 = project(n, info_[t].os), ot2 = project(n, info_[t].ot);
                    const bool any = ((info_[f].flags | info_[t].flags) & kGroupWithAny) != 0;
                    const bool same_face = info_[f].original == info_[t].original;
                    if (any || same_face || (base::dot(os, os2) > threshold && base::dot(ot, ot2) > threshold)) {
                        members.push_back(t);
                    }
                }
                // Sorted so that equal sets compare equal as vectors. Faces with the same subgroup
                // then reuse one evaluated space instead of averaging again.
                std::sort(members.begin(), members.end());
                std::size_t l = 0;
                while (l < subgroups.size() && subgroups[l] != members) ++l;
                if (l == subgroups.size()) {
                    subgroups.push_back(members);
                    subgroup_spaces.push_back(eval(members, group.vertex));
                }
                TSpace& out = spaces[3 * std::size_t{info_[f].original} + static_cast<std::size_t>(index)];
                out = subgroup_spaces[l];
                out.counter = 1;
                // eval leaves orient at its default, so the sign has to come from the group.
                out.orient = group.orient_preserving;
            }
        }
    }

    // Must follow generate_spaces, whose results it copies. Each corner of a degenerate triangle
    // takes the space of the first good corner with the same welded id; without such a corner it
    // keeps its default.
    void degenerate_epilogue(std::vector<TSpace>& spaces) const {
        for (std::uint32_t t = good_; t < info_.size(); ++t) {
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t vertex = tri_[3 * t + i];
                const auto end = tri_.begin() + 3 * std::size_t{good_};
                const auto it = std::find(tri_.begin(), end, vertex);
                if (it == end) continue;
                // Position in tri_ split into triangle and corner: j = 7 is corner 1 of triangle
                // 2.
                const auto j = static_cast<std::size_t>(it - tri_.begin());
                spaces[3 * std::size_t{info_[t].original} + i] = spaces[3 * std::size_t{info_[j / 3].original} + j % 3];
            }
        }
    }

    // Held by reference, so the input has to outlive this object.
    const MikkInput& in_;
    std::vector<std::uint32_t> tri_;
    std::vector<TriInfo> info_;
    std::vector<Group> groups_;
    std::uint32_t good_ = 0;
};

}  // namespace

std::vector<std::array<float, 4>> mikktspace_tangents(const MikkInput& input) {
    // Too few corners for a triangle: each gets a zero tangent with sign +1, so the result still
    // has one entry per position.
    if (input.positions.size() < 3) return std::vector<std::array<float, 4>>(input.positions.size(), {0, 0, 0, 1});
    return Mikk(input).run();
}

// Fills the tangent of every record from the triangles, whose entries are indices into records. A
// record count other than half_edge_count leaves everything untouched.
void generate_tangents(std::uint32_t half_edge_count, std::span<EditMeshVertex> records,
                       std::span<const std::uint32_t> triangles) {
    if (records.size() != half_edge_count) return;
    // Records that no triangle names keep this zero tangent, which ends up as Vec2{} below.
    std::vector<std::array<float, 4>> buffer(records.size(), {0.0f, 0.0f, 0.0f, 1.0f});
    if (triangles.size() >= 3) {
        // Rounds down to whole triangles: 8 indices use the first 6.
        const std::size_t corners = triangles.size() / 3 * 3;
        std::vector<Vec3> positions(corners), normals(corners);
        std::vector<Vec2> uvs(corners);
        for (std::size_t c = 0; c < corners; ++c) {
            const EditMeshVertex& r = records[triangles[c]];
            positions[c] = r.position;
            normals[c] = editmesh::decode_octahedral_normal(r.normal);
            uvs[c] = r.uv;
        }
        const auto frames = mikktspace_tangents({positions, normals, uvs});
        // When several triangles name the same record, the last one written decides its frame.
        for (std::size_t c = 0; c < corners; ++c) buffer[triangles[c]] = frames[c];
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Vec3 t{buffer[i][0], buffer[i][1], buffer[i][2]};
        const float len = std::sqrt(base::dot(t, t));
        // The encoder is given a unit vector; the length test keeps a zero tangent from being
        // divided by zero.
        records[i].tangent = len > 0.0f ? editmesh::encode_octahedral_normal(t * (1.0f / len)) : Vec2{};
        // The encoded tangent holds only a direction, so the handedness is kept as a bit in data2.
        if (buffer[i][3] < 0.0f) records[i].data2 |= kTangentSignNegative;
    }
}

}  // namespace tv::editmesh
