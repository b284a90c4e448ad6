// Chart rasters: conservative rasterisation, outline margin, dilation and
// quarter turns on 64-bit words.

#include "uv/pack/internal/bitmap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/saturate.h"

namespace tv::uv::pack {
namespace {

// Turns island triangles into one-bit pixel masks and grows, turns, mirrors, measures and crops
// them. Rasterising sets each pixel a triangle is found to touch, and the outline margin then adds
// a ring along cut edges in the same pixel coordinates. Rows are padded to whole 64-bit words with
// the lowest bit leftmost, so dilation and cropping shift words and carry bits between neighbours.
// The padding bits past the width must stay zero, since counting and bounds read whole words;
// operations that shift bits clear them at the end.
constexpr float kEps = 1.1920929e-7f;

float cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

// Each product is negative when the end points of one segment lie on opposite sides of the other's
// line, and zero when one lies on it. Zero counts, so touching is crossing: (0,0)-(2,0) and
// (1,0)-(1,3) give 0 and -9, hence true.
bool segments_cross(Vec2 a, Vec2 b, Vec2 c, Vec2 e) {
    const float o1 = cross(b - a, c - a) * cross(b - a, e - a);
    const float o2 = cross(e - c, a - c) * cross(e - c, b - c);
    return o1 <= 0.0f && o2 <= 0.0f;
}

bool in_square(Vec2 p, float x0, float y0, float x1, float y1) {
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

// Does the segment touch the closed square?
bool segment_touches_square(Vec2 a, Vec2 b, float x0, float y0, float x1, float y1) {
    // Needed for a segment wholly inside the square, which meets none of the sides tested below.
    if (in_square(a, x0, y0, x1, y1) || in_square(b, x0, y0, x1, y1)) return true;
    const Vec2 c[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int k = 0; k < 4; ++k) {
        if (segments_cross(a, b, c[k], c[(k + 1) % 4])) return true;
    }
    return false;
}

void clear_tail(Bitmap& bitmap) {
    // A full last word has no padding, and the mask below would come out as 0 and wipe it. For
    // width 70 the mask keeps bits 0 to 5 of the second word.
    if (bitmap.width % 64 == 0) return;
    const std::uint64_t mask = (std::uint64_t{1} << (bitmap.width % 64)) - 1;
    for (std::uint64_t y = 0; y < bitmap.height; ++y) bitmap.words[y * bitmap.stride + bitmap.stride - 1] &= mask;
}

}  // namespace

std::expected<Bitmap, PackerError> Bitmap::create(std::uint64_t width, std::uint64_t height) {
    // Leaves room for the + 63 of the rounding, which would otherwise wrap to a tiny stride.
    if (width > std::numeric_limits<std::uint64_t>::max() - 64)
        return std::unexpected(PackerError::AllocationSizeOverflow);
    const std::uint64_t stride = (width + 63) / 64;
    // Divides instead of multiplying, so the byte count stride * height * 8 is checked without
    // overflowing. A width of 0 gives stride 0, which must skip the division, and yields a valid
    // empty bitmap.
    if (stride != 0 && height > std::numeric_limits<std::size_t>::max() / 8 / stride) {
        return std::unexpected(PackerError::AllocationSizeOverflow);
    }
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.stride = stride;
    bitmap.words.assign(stride * height, 0);
    return bitmap;
}

std::uint64_t Bitmap::count() const {
    std::uint64_t n = 0;
    // Relies on zero padding bits, as whole words are counted.
    for (std::uint64_t w : words) n += static_cast<std::uint64_t>(std::popcount(w));
    return n;
}

void rasterize_triangle(Bitmap& bitmap, Vec2 a, Vec2 b, Vec2 c) {
    // Forces counter-clockwise order, so that the inside is the positive side of each edge in the
    // tests below, whichever way the triangle came in.
    if (cross(b - a, c - a) < 0.0f) std::swap(b, c);
    const Vec2 v[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        const Vec2 e = v[(k + 1) % 3] - v[k];
        // A vanishing edge has no direction, and its normal would be divided by a length near
        // zero; such a triangle sets nothing.
        if (e.x * e.x + e.y * e.y <= kEps) return;
    }
    if (bitmap.width == 0 || bitmap.height == 0) return;
    const float min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
    const float min_y = std::min({a.y, b.y, c.y}), max_y = std::max({a.y, b.y, c.y});
    // Saturation keeps coordinates far outside the 64-bit range from an undefined conversion; the
    // clamps then cut the box to the bitmap, and one that misses it comes out empty.
    const auto x0 = std::max<std::int64_t>(base::saturating_cast<std::int64_t>(std::floor(min_x)), 0);
    const auto y0 = std::max<std::int64_t>(base::saturating_cast<std::int64_t>(std::floor(min_y)), 0);
    const auto x1 = std::min<std::int64_t>(base::saturating_cast<std::int64_t>(std::ceil(max_x)),
                                           static_cast<std::int64_t>(bitmap.width) - 1);
    const auto y1 = std::min<std::int64_t>(base::saturating_cast<std::int64_t>(std::ceil(max_y)),
                                           static_cast<std::int64_t>(bitmap.height) - 1);
    if (x0 > x1 || y0 > y1) return;
    // Unit inward normals: positive distance inside the counter-clockwise triangle.
    Vec2 n[3];
    float off[3];
    for (int k = 0; k < 3; ++k) {
        const Vec2 e = v[(k + 1) % 3] - v[k];
        const float len = std::sqrt(e.x * e.x + e.y * e.y);
        n[k] = {-e.y / len, e.x / len};
        off[k] = -(n[k].x * v[k].x + n[k].y * v[k].y);
    }
    auto dist = [&](int k, float px, float py) { return n[k].x * px + n[k].y * py + off[k]; };
    auto overlaps = [&](std::int64_t x, std::int64_t y) {
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        const float d0 = dist(0, cx, cy), d1 = dist(1, cx, cy), d2 = dist(2, cx, cy);
        constexpr float kHalfDiag = 0.70710677f;
        // Half a pixel's diagonal bounds how far a corner lies from the centre. At least that far
        // inside all edges means the whole pixel is covered; farther than that outside one edge
        // means no contact. Only pixels near the border reach the exact tests.
        if (d0 >= kHalfDiag && d1 >= kHalfDiag && d2 >= kHalfDiag) return true;
        if (d0 < -kHalfDiag || d1 < -kHalfDiag || d2 < -kHalfDiag) return false;
        const float sx0 = static_cast<float>(x), sy0 = static_cast<float>(y), sx1 = sx0 + 1.0f, sy1 = sy0 + 1.0f;
        // Three tests cover the remaining contacts: a vertex inside the pixel, a pixel corner
        // inside the triangle, and an edge crossing a side. None replaces the others; a tiny
        // triangle within one pixel is found only by the first.
        for (const Vec2& p : v) {
            if (in_square(p, sx0, sy0, sx1, sy1)) return true;
        }
        const Vec2 corners[4] = {{sx0, sy0}, {sx1, sy0}, {sx1, sy1}, {sx0, sy1}};
        for (const Vec2& q : corners) {
            const float e0 = cross(b - a, q - a), e1 = cross(c - b, q - b), e2 = cross(a - c, q - c);
            // The three values add up to twice the triangle's area, so all of them near zero means
            // it has almost none. A corner merely in line with such a sliver then does not count
            // as inside.
            if (e0 >= -kEps && e1 >= -kEps && e2 >= -kEps && !(e0 <= kEps && e1 <= kEps && e2 <= kEps)) return true;
        }
        for (int k = 0; k < 3; ++k) {
            for (int s = 0; s < 4; ++s) {
                if (segments_cross(v[k], v[(k + 1) % 3], corners[s], corners[(s + 1) % 4])) return true;
            }
        }
        return false;
    };
    // Half the diagonal of an 8 x 8 block, 4 * sqrt(2): the pixel test's reasoning applied to 64
    // pixels at once. Blocks far outside an edge are skipped, and blocks well inside are filled
    // without a test per pixel.
    constexpr float kHalfBlock = 5.656854f;
    for (std::int64_t by = y0; by <= y1; by += 8) {
        for (std::int64_t bx = x0; bx <= x1; bx += 8) {
            const float cx = static_cast<float>(bx) + 4.0f, cy = static_cast<float>(by) + 4.0f;
            const float d0 = dist(0, cx, cy), d1 = dist(1, cx, cy), d2 = dist(2, cx, cy);
            if (d0 <= -kHalfBlock || d1 <= -kHalfBlock || d2 <= -kHalfBlock) continue;
            const bool full = d0 >= kHalfBlock && d1 >= kHalfBlock && d2 >= kHalfBlock;
            // Blocks start at x0 and y0, so the last ones may reach past the box and are cut at x1
            // and y1, which also keeps the writes inside the bitmap.
            for (std::int64_t y = by; y <= std::min(by + 7, y1); ++y) {
                for (std::int64_t x = bx; x <= std::min(bx + 7, x1); ++x) {
                    const auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
                    // A pixel a neighbouring triangle has set needs no test:
                    // the shared edges of a mesh are border to both.
                    if (full || (!bitmap.get(ux, uy) && overlaps(x, y))) bitmap.set(ux, uy);
                }
            }
        }
    }
}

// Expects the bitmap to hold the island's triangles under this same transform, since a pixel is
// added only if it both borders a set one and lies close to a cut edge.
void add_outline_margin(Bitmap& bitmap, const TriangulatedIsland& island, const Transform& transform) {
    std::vector<std::pair<Vec2, Vec2>> segments;
    const PackIsland& is = island.island;
    std::size_t corner = 0;
    for (std::uint16_t size : is.face_sizes) {
        for (std::size_t k = 0; k < size; ++k) {
            // The flag at a corner describes the edge arriving from the corner before it, wrapping
            // within the face: corner 0 of a quad takes its edge from corner 3.
            const std::size_t to = corner + k, from = corner + (k + size - 1) % size;
            if (is.corner_edge_cut[to] & 1u) {
                segments.emplace_back(transform.apply(is.vertex_uvs[is.corner_uv_vertices[from]]),
                                      transform.apply(is.vertex_uvs[is.corner_uv_vertices[to]]));
            }
        }
        corner += size;
    }
    if (segments.empty()) return;
    // Neighbours are looked up in the state before the margin. Reading the bitmap being written
    // would let new pixels attract further ones, and the ring would grow along the scan direction.
    const Bitmap copy = bitmap;
    const auto w = static_cast<std::int64_t>(bitmap.width), h = static_cast<std::int64_t>(bitmap.height);
    auto next_to_set_pixel = [&](std::int64_t x, std::int64_t y) {
        for (std::int64_t ny = std::max<std::int64_t>(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
            for (std::int64_t nx = std::max<std::int64_t>(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                if (copy.get(static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny))) return true;
            }
        }
        return false;
    };
    // Only pixels whose enlarged square [x - 0.5, x + 1.5] can reach a
    // segment are looked at: those of the segment's box grown by that much.
    auto first = [](float v, std::int64_t size) {
        // For v = 10 the range runs from 8 to 11. A segment beyond the right edge clamps to size
        // here, and one beyond the left clamps to -1 below, so either way the loop does not run.
        return std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(std::floor(v - 1.5f)), 0, size);
    };
    auto last = [](float v, std::int64_t size) {
        return std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(std::ceil(v + 0.5f)), -1, size - 1);
    };
    for (const auto& [a, b] : segments) {
        for (std::int64_t y = first(std::min(a.y, b.y), h); y <= last(std::max(a.y, b.y), h); ++y) {
            for (std::int64_t x = first(std::min(a.x, b.x), w); x <= last(std::max(a.x, b.x), w); ++x) {
                const auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
                // The cheap lookups come first; the geometric test is left for unset pixels beside
                // the original shape.
                if (copy.get(ux, uy) || bitmap.get(ux, uy) || !next_to_set_pixel(x, y)) continue;
                const float sx = static_cast<float>(x), sy = static_cast<float>(y);
                if (segment_touches_square(a, b, sx - 0.5f, sy - 0.5f, sx + 1.5f, sy + 1.5f)) bitmap.set(ux, uy);
            }
        }
    }
}

// Each round sets the eight neighbours of each set pixel, so n rounds turn a single pixel into a
// square of side 2n + 1, cut at the bitmap's borders.
void dilate(Bitmap& bitmap, std::uint32_t n) {
    const std::uint64_t stride = bitmap.stride;
    std::vector<std::uint64_t> spread(stride);
    for (std::uint32_t round = 0; round < n; ++round) {
        // Rows are read from this copy because the rows above and below write into one another; in
        // place, a pixel would travel on within the same round.
        const std::vector<std::uint64_t> source = bitmap.words;
        std::fill(bitmap.words.begin(), bitmap.words.end(), 0);
        for (std::uint64_t y = 0; y < bitmap.height; ++y) {
            const std::uint64_t* row = &source[y * stride];
            for (std::uint64_t w = 0; w < stride; ++w) {
                // Bit 63 of a word and bit 0 of the next are neighbouring pixels, so each shift
                // needs the bit that crosses over. The row's outer words take zero there.
                const std::uint64_t left_carry = w + 1 < stride ? row[w + 1] << 63 : 0;
                const std::uint64_t right_carry = w > 0 ? row[w - 1] >> 63 : 0;
                spread[w] = row[w] | (row[w] << 1) | right_carry | (row[w] >> 1) | left_carry;
            }
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto ty = static_cast<std::int64_t>(y) + dy;
                if (ty < 0 || ty >= static_cast<std::int64_t>(bitmap.height)) continue;
                std::uint64_t* out = &bitmap.words[static_cast<std::uint64_t>(ty) * stride];
                for (std::uint64_t w = 0; w < stride; ++w) out[w] |= spread[w];
            }
        }
        // The left shift may have pushed pixels past the width.
        clear_tail(bitmap);
    }
}

namespace {

// `row` ORed with itself shifted by 1 .. `reach` pixels either way, the
// reach doubling per round.
void spread_row(std::span<const std::uint64_t> row, std::uint64_t reach, std::span<std::uint64_t> out) {
    const std::size_t n = row.size();
    std::copy(row.begin(), row.end(), out.begin());
    std::vector<std::uint64_t> before(n);
    for (std::uint64_t done = 0; done < reach;) {
        // The row already covers offsets up to done, so a shift by done + 1 joins on without a
        // hole, and the second limit lands exactly on reach. A reach of 5 takes steps 1, 2 and 2.
        const std::uint64_t step = std::min(done + 1, reach - done);
        std::copy(out.begin(), out.end(), before.begin());
        const std::uint64_t words = step / 64, bits = step % 64;
        for (std::size_t w = 0; w < n; ++w) {
            // Towards higher pixels: word w takes from w - words (and the one below).
            std::uint64_t up = 0, down = 0;
            if (w >= words) {
                up = before[w - words] << bits;
                // With bits at 0 the shift would be by 64, which is undefined, and no bits cross
                // words then anyway.
                if (bits != 0 && w >= words + 1) up |= before[w - words - 1] >> (64 - bits);
            }
            if (w + words < n) {
                down = before[w + words] >> bits;
                if (bits != 0 && w + words + 1 < n) down |= before[w + words + 1] << (64 - bits);
            }
            out[w] |= up | down;
        }
        done += step;
    }
}

}  // namespace

void dilate_round(Bitmap& bitmap, float reach) {
    // Written as a negation so that a NaN reach is turned away as well.
    if (!(reach > 0.0f) || bitmap.height == 0 || bitmap.stride == 0) return;
    const double r2 = static_cast<double>(reach) * reach;
    // Rows dy away take pixels up to `span[dy]` away along the row.
    const auto rows = static_cast<std::int64_t>(std::ceil(reach));
    std::vector<std::uint64_t> span(static_cast<std::size_t>(rows) + 1);
    for (std::int64_t dy = 0; dy <= rows; ++dy) {
        // Pixels dy rows apart have a gap of dy - 1 between their squares, and d columns likewise.
        // span[dy] is the largest d whose gap, measured diagonally, is still below reach: a reach
        // of 2.5 gives 3, 3, 3 and 2 for dy 0 to 3.
        const double e = static_cast<double>(std::max<std::int64_t>(dy - 1, 0));
        std::uint64_t d = 1;
        while (true) {
            const double f = static_cast<double>(d);  // (d + 1) - 1
            if (!(f * f + e * e < r2)) break;
            ++d;
        }
        span[static_cast<std::size_t>(dy)] = d;
    }
    const std::uint64_t stride = bitmap.stride;
    // The loop ORs into rows it has yet to visit, so it reads from an unchanged copy; otherwise
    // the growth would feed on itself.
    const std::vector<std::uint64_t> source = bitmap.words;
    std::vector<std::uint64_t> spread(stride);
    const auto height = static_cast<std::int64_t>(bitmap.height);
    for (std::int64_t y = 0; y < height; ++y) {
        const std::span<const std::uint64_t> row(&source[static_cast<std::uint64_t>(y) * stride], stride);
        if (std::all_of(row.begin(), row.end(), [](std::uint64_t w) { return w == 0; })) continue;
        // The spans shrink as |dy| grows: one spread per distinct span.
        std::uint64_t spread_of = UINT64_MAX;
        for (std::int64_t dy = 0; dy <= rows; ++dy) {
            const std::uint64_t s = span[static_cast<std::size_t>(dy)];
            // Reaches 3, 3, 3 and 2 need two spreads here instead of four.
            if (s != spread_of) {
                spread_row(row, s, spread);
                spread_of = s;
            }
            for (const std::int64_t ty : {y - dy, y + dy}) {
                if (ty < 0 || ty >= height || (dy == 0 && ty != y)) continue;
                std::uint64_t* out = &bitmap.words[static_cast<std::uint64_t>(ty) * stride];
                for (std::uint64_t w = 0; w < stride; ++w) out[w] |= spread[w];
            }
        }
    }
    clear_tail(bitmap);
}

// Pixel (x, y) moves to (y, width - 1 - x), so (0, 1) of a 4 x 3 bitmap lands at (1, 3) of a 3 x 4
// one. The swapped sides pad to a different stride, so the size is checked anew and an error is
// passed on.
std::expected<Bitmap, PackerError> quarter_turn(const Bitmap& bitmap) {
    auto turned = Bitmap::create(bitmap.height, bitmap.width);
    if (!turned) return turned;
    for (std::uint64_t y = 0; y < bitmap.height; ++y) {
        for (std::uint64_t x = 0; x < bitmap.width; ++x) {
            if (bitmap.get(x, y)) turned->set(y, bitmap.width - 1 - x);
        }
    }
    return turned;
}

Bitmap mirror_x(const Bitmap& bitmap) {
    // Dereferenced without a test because the size is the argument's own, which passed the same
    // checks if the argument came from create.
    Bitmap out = *Bitmap::create(bitmap.width, bitmap.height);
    for (std::uint64_t y = 0; y < bitmap.height; ++y) {
        for (std::uint64_t x = 0; x < bitmap.width; ++x) {
            if (bitmap.get(x, y)) out.set(bitmap.width - 1 - x, y);
        }
    }
    return out;
}

std::optional<PixelBox> set_bounds(const Bitmap& bitmap) {
    // Starts with an inverted box, which the minima and maxima repair at the first set pixel; if
    // none is set it stays inverted and the result is nullopt.
    std::uint64_t x0 = bitmap.width, x1 = 0, y0 = bitmap.height, y1 = 0;
    for (std::uint64_t y = 0; y < bitmap.height; ++y) {
        const std::uint64_t* row = &bitmap.words[y * bitmap.stride];
        for (std::uint64_t w = 0; w < bitmap.stride; ++w) {
            if (row[w] == 0) continue;
            x0 = std::min<std::uint64_t>(x0, w * 64 + static_cast<std::uint64_t>(std::countr_zero(row[w])));
            // bit_width is one past the highest set bit, so x1 is exclusive. A lone word 1 holding
            // bits 2 and 3 gives x0 = 66, x1 = 68 and a width of 2.
            x1 = std::max<std::uint64_t>(x1, w * 64 + static_cast<std::uint64_t>(std::bit_width(row[w])));
            y0 = std::min(y0, y);
            y1 = y + 1;
        }
    }
    if (x0 >= x1) return std::nullopt;
    return PixelBox{.x = x0, .y = y0, .width = x1 - x0, .height = y1 - y0};
}

// The box's rows must lie within the bitmap, as they are indexed without a check; words beyond the
// row's end read as zero.
Bitmap cropped(const Bitmap& bitmap, const PixelBox& box) {
    Bitmap out = *Bitmap::create(box.width, box.height);
    const std::uint64_t shift = box.x % 64, first = box.x / 64;
    for (std::uint64_t y = 0; y < box.height; ++y) {
        const std::uint64_t* row = &bitmap.words[(box.y + y) * bitmap.stride];
        std::uint64_t* to = &out.words[y * out.stride];
        for (std::uint64_t w = 0; w < out.stride; ++w) {
            const std::uint64_t from = first + w;
            std::uint64_t v = from < bitmap.stride ? row[from] >> shift : 0;
            // An output word usually straddles two source words: for box.x = 70 the first takes
            // word 1 shifted down by 6 and the low 6 bits of word 2 on top. A shift of 0 must skip
            // this, since shifting by 64 is undefined.
            if (shift != 0 && from + 1 < bitmap.stride) v |= row[from + 1] << (64 - shift);
            to[w] = v;
        }
    }
    // The last word may have picked up pixels to the right of the box.
    clear_tail(out);
    return out;
}

}  // namespace tv::uv::pack
