// Placement test with symmetry copies, on 64-bit words.

#include "uv/pack/internal/placement.h"

#include <algorithm>
#include <bit>

#include "base/small_vector.h"

namespace tv::uv::pack {
namespace {

std::uint64_t low_mask(std::uint32_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

std::uint64_t reverse_bits(std::uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return std::byteswap(v);
}

// n bits of row y from column x of a plain bitmap.
std::uint64_t read_bits(const Bitmap& b, std::uint64_t y, std::uint64_t x, std::uint32_t n) {
    const std::uint64_t* row = &b.words[y * b.stride];
    const std::uint64_t w = x / 64, s = x % 64;
    std::uint64_t v = row[w] >> s;
    if (s != 0 && w + 1 < b.stride) v |= row[w + 1] << (64 - s);
    return v & low_mask(n);
}

void or_bits(Bitmap& b, std::uint64_t y, std::uint64_t x, std::uint32_t n, std::uint64_t bits) {
    std::uint64_t* row = &b.words[y * b.stride];
    const std::uint64_t w = x / 64, s = x % 64;
    bits &= low_mask(n);
    row[w] |= bits << s;
    if (s != 0 && w + 1 < b.stride) row[w + 1] |= bits >> (64 - s);
}

template <class Visit>
bool for_each_chunk(std::uint64_t width, Visit visit) {
    for (std::uint64_t c = 0; c < width; c += 64) {
        if (!visit(c, static_cast<std::uint32_t>(std::min<std::uint64_t>(64, width - c)))) return false;
    }
    return true;
}

bool overlaps_other(const PlacedVariant& a, const PlacedVariant& b) {
    const std::int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const std::int64_t x1 =
        std::min(a.x + static_cast<std::int64_t>(a.bitmap->width), b.x + static_cast<std::int64_t>(b.bitmap->width));
    const std::int64_t y1 =
        std::min(a.y + static_cast<std::int64_t>(a.bitmap->height), b.y + static_cast<std::int64_t>(b.bitmap->height));
    for (std::int64_t y = y0; y < y1; ++y) {
        for (std::int64_t x = x0; x < x1; x += 64) {
            const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(64, x1 - x));
            const std::uint64_t ba =
                read_placed_bits(a, static_cast<std::uint64_t>(y - a.y), static_cast<std::uint64_t>(x - a.x), n);
            const std::uint64_t bb =
                read_placed_bits(b, static_cast<std::uint64_t>(y - b.y), static_cast<std::uint64_t>(x - b.x), n);
            if (ba & bb) return true;
        }
    }
    return false;
}

}  // namespace

const Bitmap& ChartRaster::written(bool turned_variant) const {
    const Bitmap& own = turned_variant ? core_turned : core;
    return own.width == 0 ? tested(turned_variant) : own;
}

std::uint64_t read_placed_bits(const PlacedVariant& v, std::uint64_t row, std::uint64_t column, std::uint32_t n) {
    const Bitmap& b = *v.bitmap;
    const std::uint64_t y = v.mirror_y ? b.height - 1 - row : row;
    if (!v.mirror_x) return read_bits(b, y, column, n);
    const std::uint64_t start = b.width - column - n;
    return reverse_bits(read_bits(b, y, start, n)) >> (64 - n);
}

namespace {

// `accepted` receives each copy's written pixels.
bool accept_copies(const RasterFrame& frame, const ChartRaster& chart, std::int64_t x, std::int64_t y, bool turned,
                   bool flipped, bool half_turned, const Bitmap& occupancy,
                   base::SmallVector<PlacedVariant, 8>& accepted) {
    const Bitmap& bitmap = chart.tested(turned);
    const Bitmap& written = chart.written(turned);
    const bool own_mirror_x = (flipped && !turned) != half_turned, own_mirror_y = (flipped && turned) != half_turned;
    const auto bw = static_cast<std::int64_t>(bitmap.width), bh = static_cast<std::int64_t>(bitmap.height);
    for (std::uint32_t code = 0; code < 8; ++code) {
        if ((code & chart.symmetry & kSymmetryCopyBits) != code) continue;
        PlacedVariant v{.bitmap = &bitmap, .mirror_x = own_mirror_x, .mirror_y = own_mirror_y, .x = x, .y = y};
        if (code & kSymmetryMirrorX) {
            v.x = (static_cast<std::int64_t>(frame.texture_size[0]) - 2 * static_cast<std::int64_t>(frame.rect.x)) -
                  v.x - bw;
            v.mirror_x = !v.mirror_x;
        }
        if (code & kSymmetryMirrorY) {
            v.y = (static_cast<std::int64_t>(frame.texture_size[1]) - 2 * static_cast<std::int64_t>(frame.rect.y)) -
                  v.y - bh;
            v.mirror_y = !v.mirror_y;
        }
        if (code & kSymmetryShift) v.x += frame.texture_size[0];
        if (v.x < 0 || v.y < 0 || v.x + bw > static_cast<std::int64_t>(occupancy.width) ||
            v.y + bh > static_cast<std::int64_t>(occupancy.height)) {
            return false;
        }
        for (std::int64_t r = 0; r < bh; ++r) {
            const auto row = static_cast<std::uint64_t>(r);
            const bool clear = for_each_chunk(bitmap.width, [&](std::uint64_t c, std::uint32_t n) {
                return (read_placed_bits(v, row, c, n) & read_bits(occupancy, static_cast<std::uint64_t>(v.y) + row,
                                                                   static_cast<std::uint64_t>(v.x) + c, n)) == 0;
            });
            if (!clear) return false;
        }
        for (const PlacedVariant& other : accepted) {
            if (overlaps_other(v, other)) return false;
        }
        v.bitmap = &written;
        accepted.push_back(v);
    }
    return true;
}

}  // namespace

bool fits(const RasterFrame& frame, const ChartRaster& chart, std::int64_t x, std::int64_t y, bool turned, bool flipped,
          const Bitmap& occupancy, bool half_turned) {
    base::SmallVector<PlacedVariant, 8> accepted;
    return accept_copies(frame, chart, x, y, turned, flipped, half_turned, occupancy, accepted);
}

bool try_place(const RasterFrame& frame, const ChartRaster& chart, std::int64_t x, std::int64_t y, bool turned,
               bool flipped, Bitmap& occupancy, bool commit, bool half_turned) {
    base::SmallVector<PlacedVariant, 8> accepted;
    if (!accept_copies(frame, chart, x, y, turned, flipped, half_turned, occupancy, accepted)) return false;
    if (!commit) return true;
    const Bitmap& bitmap = chart.written(turned);
    for (const PlacedVariant& v : accepted) {
        for (std::uint64_t r = 0; r < bitmap.height; ++r) {
            for_each_chunk(bitmap.width, [&](std::uint64_t c, std::uint32_t n) {
                or_bits(occupancy, static_cast<std::uint64_t>(v.y) + r, static_cast<std::uint64_t>(v.x) + c, n,
                        read_placed_bits(v, r, c, n));
                return true;
            });
        }
    }
    return true;
}

}  // namespace tv::uv::pack
