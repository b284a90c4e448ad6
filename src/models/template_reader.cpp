// TemplateReader: the records of the inflated template stream. All integers
// little-endian; a record is a 16-byte identifier, N, M, Q (u32 each), N
// positions (3 f32 each), M face sizes (u8) and Q corner indices (u32).
// Every length is checked against the bytes left before it is read.

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "models/patch_template.h"

namespace tv::models {

namespace {

// The 16 identifier bytes and the three u32 counts: 16 + 3 * 4.
constexpr std::size_t kRecordHeader = 28;

std::uint32_t read_u32(std::span<const std::byte> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
    return value;
}

std::unexpected<ModelError> broken(std::size_t at, std::string what) {
    return std::unexpected(
        ModelError{ModelErrorKind::TemplateStream, fmt::format("Ecaae1779: template record at byte {}: {}", at, what)});
}

// Two lowercase hex digits per byte, with leading zeros, so 16 bytes give 32 characters.
std::string id_text(std::span<const std::byte> id) {
    std::string text;
    for (std::byte b : id) text += fmt::format("{:02x}", std::to_integer<unsigned>(b));
    return text;
}

}  // namespace

TemplateReader::TemplateReader(std::span<const std::byte> bytes, std::uint32_t count)
    : bytes_(bytes), remaining_(count) {}

// Checks and copies one record, then hands it to build_patch_template. A record that is well
// formed but does not build is skipped and the loop goes on; a broken one ends the call with an
// error. An empty optional means that no records remain.
std::expected<std::optional<PatchTemplate>, ModelError> TemplateReader::next() {
    while (remaining_ > 0) {
        const std::size_t at = position_;
        const std::size_t left = at <= bytes_.size() ? bytes_.size() - at : 0;
        if (left < kRecordHeader) return broken(at, fmt::format("{} bytes left for a 28-byte header", left));
        // Widened to 64 bits so that 12 * n, 3 * m and 4 * q cannot wrap for any u32.
        const std::uint64_t n = read_u32(bytes_, at + 16);
        const std::uint64_t m = read_u32(bytes_, at + 20);
        const std::uint64_t q = read_u32(bytes_, at + 24);
        if (n < 3) return broken(at, fmt::format("vertex count {}", n));
        if (m < 1) return broken(at, "no faces");
        // With 3 or 4 corners per face, 2 faces need 6 to 8 corners. This is a first bound; the
        // exact sum is compared once the sizes are read.
        if (q < 3 * m || q > 4 * m) return broken(at, fmt::format("corner count {} for {} faces", q, m));
        // Each part is checked against what is left before the next is
        // sized, so no sum below can overflow.
        std::size_t rest = left - kRecordHeader;
        if (12 * n > rest) return broken(at, fmt::format("{} positions cut short", n));
        rest -= 12 * n;
        if (m > rest) return broken(at, fmt::format("{} face sizes cut short", m));
        rest -= m;
        if (4 * q > rest) return broken(at, fmt::format("{} corner indices cut short", q));

        TemplateRecord record;
        // For n = 4, m = 2, q = 6 the parts start 28, 76 and 78 bytes after `at`, and the record
        // ends at 102.
        const std::size_t positions_at = at + kRecordHeader;
        const std::size_t sizes_at = positions_at + 12 * n;
        const std::size_t corners_at = sizes_at + m;
        std::uint64_t size_sum = 0;
        record.face_sizes.resize(m);
        for (std::size_t f = 0; f < m; ++f) {
            const auto size = std::to_integer<std::uint8_t>(bytes_[sizes_at + f]);
            if (size != 3 && size != 4) return broken(at, fmt::format("face {} has {} corners", f, size));
            record.face_sizes[f] = size;
            size_sum += size;
        }
        // The equality also keeps the walk over the corners below within face_sizes, since `face`
        // advances by these sizes.
        if (size_sum != q) return broken(at, fmt::format("face sizes sum to {}, not {}", size_sum, q));
        record.positions.resize(n);
        for (std::size_t v = 0; v < n; ++v) {
            float xyz[3];
            for (int c = 0; c < 3; ++c) {
                xyz[c] = std::bit_cast<float>(read_u32(bytes_, positions_at + 12 * v + 4 * c));
                if (!std::isfinite(xyz[c])) return broken(at, fmt::format("vertex {} is not finite", v));
            }
            record.positions[v] = {xyz[0], xyz[1], xyz[2]};
        }
        record.corner_indices.resize(q);
        std::size_t face_start = 0;
        std::size_t face = 0;
        for (std::size_t c = 0; c < q; ++c) {
            const std::uint32_t index = read_u32(bytes_, corners_at + 4 * c);
            if (index >= n) return broken(at, fmt::format("corner index {} of {} vertices", index, n));
            // With face sizes 3 and 4, c = 3 opens face 1 with face_start 3, and c = 6 is its last
            // corner.
            if (c == face_start + record.face_sizes[face]) {
                face_start = c;
                ++face;
            }
            // Only corners of the same face are compared; different faces may share a vertex.
            for (std::size_t before = face_start; before < c; ++before) {
                if (record.corner_indices[before] == index) {
                    return broken(at, fmt::format("face {} lists vertex {} twice", face, index));
                }
            }
            record.corner_indices[c] = index;
        }
        record.id = id_text(bytes_.subspan(at, 16));

        // Moved on before the build, so that a skipped record is not read again and the check for
        // trailing bytes also covers a last record that does not build.
        position_ = corners_at + 4 * q;
        --remaining_;
        if (remaining_ == 0 && position_ != bytes_.size()) {
            return broken(position_, fmt::format("{} bytes after the last record", bytes_.size() - position_));
        }
        auto built = build_patch_template(record);
        if (built) return std::optional<PatchTemplate>(std::move(*built));
    }
    return std::optional<PatchTemplate>();
}

}  // namespace tv::models
