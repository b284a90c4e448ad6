// Triangulation of one 3D polygon.
//
// The polygon is projected onto the coordinate plane that drops the largest
// component of its Newell normal (ties drop x before y before z), so the
// projection keeps the polygon as open as possible. Convex polygons become a
// fan; others are ear-clipped (Meisters, "Polygons have ears", 1975): an ear
// is a convex corner whose triangle holds no other remaining corner strictly
// inside, and no reflex corner on its boundary. The second rule matters for
// the axis-aligned n-gons retopology produces: in an L the notch corner lies
// exactly on the diagonal of the first candidate ear, and clipping that ear
// folds the rest of the polygon over the notch. If no ear is found
// (self-intersecting or badly degenerate input) the rest becomes a fan, so
// the result always has n - 2 triangles.
//
// The projected geometry is computed in double precision from the f32
// positions; the thresholds below are absolute and chosen for that.

#include "editmesh/polygon_triangulation.h"

#include <algorithm>
#include <cmath>

namespace tv::editmesh {
namespace {

constexpr double kDegenerateArea = 1e-12;
constexpr double kConvexity = 1e-9;
constexpr double kInside = 1e-7;

struct Point {
    double x;
    double y;
};

double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

class Polygon2d {
public:
    Polygon2d(std::span<const Vec3> positions) {
        double nx = 0.0;
        double ny = 0.0;
        double nz = 0.0;
        const std::size_t n = positions.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 a = positions[i];
            const Vec3 b = positions[(i + 1) % n];
            nx += (double{a.y} - b.y) * (double{a.z} + b.z);
            ny += (double{a.z} - b.z) * (double{a.x} + b.x);
            nz += (double{a.x} - b.x) * (double{a.y} + b.y);
        }
        const double ax = std::fabs(nx);
        const double ay = std::fabs(ny);
        const double az = std::fabs(nz);
        for (const Vec3 p : positions) {
            if (ax >= ay && ax >= az) {
                points_.push_back({p.y, p.z});
            } else if (ay >= ax && ay >= az) {
                points_.push_back({p.x, p.z});
            } else {
                points_.push_back({p.x, p.y});
            }
        }
        for (std::size_t i = 0; i < n; ++i) twice_area_ += cross(points_[i], points_[(i + 1) % n]);
    }

    bool is_degenerate() const { return std::fabs(twice_area_) < kDegenerateArea; }

    // Whether corner `cur` turns the way the whole polygon turns.
    bool is_convex(std::uint32_t prev, std::uint32_t cur, std::uint32_t next) const {
        const double k = cross(points_[cur] - points_[prev], points_[next] - points_[cur]);
        return twice_area_ > 0.0 ? k > kConvexity : k < -kConvexity;
    }

    // Whether every corner turns the way the whole polygon turns.
    bool is_all_convex() const {
        const std::size_t n = points_.size();
        const auto corner = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
        for (std::size_t i = 0; i < n; ++i) {
            if (!is_convex(corner((i + n - 1) % n), corner(i), corner((i + 1) % n))) return false;
        }
        return true;
    }

    enum class Containment { Outside, OnBoundary, Inside };

    // Where q lies with respect to triangle (a, b, c), within kInside.
    Containment locate(std::uint32_t q, std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
        const Point p = points_[q];
        const Point pa = points_[a];
        const Point pb = points_[b];
        const Point pc = points_[c];
        if (p.x < std::min({pa.x, pb.x, pc.x}) || p.x > std::max({pa.x, pb.x, pc.x}) ||
            p.y < std::min({pa.y, pb.y, pc.y}) || p.y > std::max({pa.y, pb.y, pc.y})) {
            return Containment::Outside;
        }
        const double d1 = cross(pb - pa, p - pa);
        const double d2 = cross(pc - pb, p - pb);
        const double d0 = cross(pa - pc, p - pc);
        if ((d1 > kInside && d2 > kInside && d0 > kInside) || (d1 < -kInside && d2 < -kInside && d0 < -kInside)) {
            return Containment::Inside;
        }
        const bool all_non_negative = d1 >= -kInside && d2 >= -kInside && d0 >= -kInside;
        const bool all_non_positive = d1 <= kInside && d2 <= kInside && d0 <= kInside;
        return all_non_negative || all_non_positive ? Containment::OnBoundary : Containment::Outside;
    }

    bool same_point(std::uint32_t a, std::uint32_t b) const {
        return points_[a].x == points_[b].x && points_[a].y == points_[b].y;
    }

private:
    SmallVector<Point, 12> points_;
    double twice_area_ = 0.0;
};

}  // namespace

TopologyResult<Triangles> triangulate_polygon_core(std::span<const std::uint32_t> ids,
                                                   std::span<const Vec3> positions) {
    if (ids.size() != positions.size()) return std::unexpected(TopologyError::InvalidArguments);
    const std::size_t n = ids.size();
    if (n < 3) return Triangles{};
    if (n == 3) return Triangles(ids);

    Triangles out;
    out.reserve(3 * (n - 2));
    const auto emit = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        out.push_back(ids[a]);
        out.push_back(ids[b]);
        out.push_back(ids[c]);
    };
    const auto corner = [](std::size_t i) { return static_cast<std::uint32_t>(i); };

    const Polygon2d polygon(positions);
    if (polygon.is_degenerate()) {
        for (std::size_t i = 1; i + 1 < n; ++i) emit(0, corner(i), corner(i + 1));
        return out;
    }

    if (polygon.is_all_convex()) {
        for (std::size_t i = 0; i + 4 <= n; ++i) emit(corner(n - 1), corner(i), corner(i + 1));
        emit(corner(n - 3), corner(n - 2), corner(n - 1));
        return out;
    }

    SmallVector<std::uint32_t, 12> remaining;
    for (std::size_t i = 0; i < n; ++i) remaining.push_back(corner(i));
    while (remaining.size() >= 4) {
        const std::size_t count = remaining.size();
        bool clipped = false;
        for (std::size_t l = 0; l < count && !clipped; ++l) {
            const std::uint32_t prev = remaining[(l + count - 1) % count];
            const std::uint32_t cur = remaining[l];
            const std::uint32_t next = remaining[(l + 1) % count];
            if (!polygon.is_convex(prev, cur, next)) continue;
            bool blocked = false;
            for (std::size_t m = 0; m < count && !blocked; ++m) {
                const std::uint32_t q = remaining[m];
                if (q == prev || q == cur || q == next) continue;
                const auto where = polygon.locate(q, prev, cur, next);
                if (where == Polygon2d::Containment::Inside) {
                    blocked = true;
                } else if (where == Polygon2d::Containment::OnBoundary) {
                    // A reflex corner on the new diagonal (an L whose notch
                    // corner lines up with the ear) would leave the rest
                    // folded over itself. Convex corners on an edge and
                    // repeated points do not block.
                    const std::uint32_t q_prev = remaining[(m + count - 1) % count];
                    const std::uint32_t q_next = remaining[(m + 1) % count];
                    blocked = !polygon.is_convex(q_prev, q, q_next) && !polygon.same_point(q, prev) &&
                              !polygon.same_point(q, cur) && !polygon.same_point(q, next);
                }
            }
            if (blocked) continue;
            emit(prev, cur, next);
            remaining.erase_at(l);
            clipped = true;
        }
        if (!clipped) {
            for (std::size_t i = 1; i + 1 < count; ++i) emit(remaining[0], remaining[i], remaining[i + 1]);
            return out;
        }
    }
    emit(remaining[0], remaining[1], remaining[2]);
    return out;
}

bool is_polygon_concave(std::span<const Vec3> positions) {
    const Polygon2d polygon(positions);
    return !polygon.is_degenerate() && !polygon.is_all_convex();
}

}  // namespace tv::editmesh
