// The CPU check of a GPU packer layout. The GPU tests place charts with
// their padding against an occupancy image; this independent check, cheap
// beside the search, keeps a fault there from ever reaching the user's UVs:
// two slots that share a pixel centre overlap, whatever the shaders said.

#include <algorithm>
#include <cmath>

#include "uv/pack/internal/bitmap.h"
#include "uv/pack/internal/gpu_attempt.h"

namespace tv::uv::pack::internal {
namespace {

// A row span [x0, x1] of pixels whose centres the triangle covers.
struct Span {
    // Both ends are inclusive, and triangle_spans clips every span to the grid before storing it,
    // so the unsigned casts at the bitmap calls never see a negative number.
    std::int64_t y, x0, x1;
};

// Cuts the triangle with the horizontal line through each row's pixel centres and keeps the
// stretch between the outermost edge crossings, so either winding works. With lo = 1.2 and hi =
// 3.6, rows 1 to 3 qualify, their centres being 1.5, 2.5 and 3.5.
void triangle_spans(Vec2 a, Vec2 b, Vec2 c, std::int64_t width, std::int64_t height, std::vector<Span>& out) {
    const double lo = std::min({a.y, b.y, c.y}), hi = std::max({a.y, b.y, c.y});
    const auto first = static_cast<std::int64_t>(std::max(std::ceil(lo - 0.5), 0.0));
    const auto last = static_cast<std::int64_t>(std::min(std::floor(hi - 0.5), static_cast<double>(height - 1)));
    const Vec2 v[3] = {a, b, c};
    for (std::int64_t y = first; y <= last; ++y) {
        const double yc = static_cast<double>(y) + 0.5;
        double xl = INFINITY, xr = -INFINITY;
        for (int e = 0; e < 3; ++e) {
            const Vec2 p = v[e], q = v[(e + 1) % 3];
            if ((yc < p.y && yc < q.y) || (yc > p.y && yc > q.y)) continue;
            // An edge that gets here with equal ends lies exactly on the centre line: both its
            // ends count, and the division below would be by zero.
            if (p.y == q.y) {
                xl = std::min({xl, static_cast<double>(p.x), static_cast<double>(q.x)});
                xr = std::max({xr, static_cast<double>(p.x), static_cast<double>(q.x)});
                continue;
            }
            const double x = p.x + (yc - p.y) / (static_cast<double>(q.y) - p.y) * (q.x - p.x);
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
        // A centre exactly on an edge counts as covered: xl = 2.5 and xr = 5.4 give pixels 2 to 4.
        // A sliver that passes between two centres gives x0 > x1 and adds nothing.
        const auto x0 = static_cast<std::int64_t>(std::max(std::ceil(xl - 0.5), 0.0));
        const auto x1 = static_cast<std::int64_t>(std::min(std::floor(xr - 0.5), static_cast<double>(width - 1)));
        if (x0 <= x1) out.push_back({y, x0, x1});
    }
}

bool inside(const GpuChart& g, const Transform& m, float width, float height) {
    constexpr float kSlack = 1e-3f;
    for (const Vec2 p : g.chart.shape.island.vertex_uvs) {
        const Vec2 q = m.apply(p);
        // Written as a negated conjunction so that a NaN coordinate fails too.
        if (!(q.x >= -kSlack && q.y >= -kSlack && q.x <= width + kSlack && q.y <= height + kSlack)) return false;
    }
    return true;
}

}  // namespace

// Slots with a status other than kSlotPlaced are ignored, so a partial layout can pass. Mismatched
// sizes or a failed bitmap count as invalid.
bool layout_is_valid(const GpuLayout& layout, std::span<const Transform> transforms,
                     std::span<const std::uint8_t> status) {
    if (transforms.size() != layout.slots.size() || status.size() != layout.slots.size()) return false;
    auto covered = Bitmap::create(layout.texture_width, layout.texture_height);
    if (!covered) return false;
    const auto w = static_cast<std::int64_t>(layout.texture_width),
               h = static_cast<std::int64_t>(layout.texture_height);
    std::vector<Span> spans;
    // Obstacles first; they may overlap each other, as they did before packing.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t slot = 0; slot < layout.slots.size(); ++slot) {
            const GpuChart& g = layout.charts[layout.slots.chart_of[slot]];
            if (status[slot] != kSlotPlaced || g.fixed() != (pass == 0)) continue;
            const Transform& m = transforms[slot];
            const bool copy = layout.slots.copy_bits[slot] != 0;
            // Slots with copy bits may use the whole texture, others only the packing rectangle.
            // Obstacles are exempt, and their spans are merely clipped to the texture.
            if (!g.fixed() && !inside(g, m, copy ? static_cast<float>(w) : static_cast<float>(layout.rect.width),
                                      copy ? static_cast<float>(h) : static_cast<float>(layout.rect.height))) {
                return false;
            }
            spans.clear();
            const std::vector<Vec2>& p = g.chart.shape.island.vertex_uvs;
            for (const Triangle& t : g.chart.shape.triangles)
                triangle_spans(m.apply(p[t[0]]), m.apply(p[t[1]]), m.apply(p[t[2]]), w, h, spans);
            // Test the whole chart before marking any of it. Neighbouring triangles both cover a
            // centre on their common edge, so marking as we go would make a chart collide with
            // itself.
            for (const Span& s : spans) {
                for (std::int64_t x = s.x0; pass == 1 && x <= s.x1; ++x) {
                    if (covered->get(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(s.y))) return false;
                }
            }
            for (const Span& s : spans) {
                for (std::int64_t x = s.x0; x <= s.x1; ++x)
                    covered->set(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(s.y));
            }
        }
    }
    return true;
}

}  // namespace tv::uv::pack::internal
