/*
 * Turns a compact byte notation into vectors, prints decoded records as nested one-line text, and
 * supplies compressed, trickled and on-disk inputs. The render overloads call one another field by
 * field down to the scalar ones, with the header's templates covering integers, vectors, arrays
 * and optionals, so expected texts depend on their exact punctuation. render_error gives the text
 * for the failure side of the same comparison. TrickleSource carries state between calls: a flag
 * flipped on each call decides whether it reports an error or hands out data.
 */
#include "test_support.h"

#include <zstd.h>

namespace tv::codec::test_support {

std::vector<std::uint8_t> bytes_of(std::string_view hex) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < hex.size()) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        if (hex[i] == '\'') {
            std::size_t close = hex.find('\'', i + 1);
            for (char c : hex.substr(i + 1, close - i - 1)) {
                out.push_back(static_cast<std::uint8_t>(c));
            }
            i = close + 1;
            continue;
        }
        auto byte = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16));
        i += 2;
        std::size_t repeat = 1;
        // The byte is base 16 but the count is base 10: "00*10" gives ten zero bytes. The count
        // runs to the next blank or the end of the input, so a blank must separate a repeat from
        // the next item.
        if (i < hex.size() && hex[i] == '*') {
            std::size_t end = hex.find(' ', i);
            if (end == std::string_view::npos) {
                end = hex.size();
            }
            repeat = std::stoul(std::string(hex.substr(i + 1, end - i - 1)));
            i = end;
        }
        out.insert(out.end(), repeat, byte);
    }
    return out;
}

std::string render_error(const DecodeError& error) {
    // Indexed by the numeric value of the kind, so the names must stay in the order in which
    // ErrorKind declares its values.
    static constexpr const char* kKinds[] = {"MarkerReadFailed", "DataReadFailed", "UnexpectedMarker", "LengthMismatch",
                                             "Message",          "InvalidUtf8",    "DepthLimit"};
    if (error.kind == ErrorKind::Message) {
        return message(error);
    }
    return fmt::format("[{}] {}", kKinds[static_cast<int>(error.kind)], message(error));
}

std::string render(float v) { return float_text(static_cast<double>(v)); }
std::string render(bool v) { return v ? "true" : "false"; }
std::string render(const std::string& v) { return "\"" + v + "\""; }
std::string render(Effort v) { return std::string(EnumTraits<Effort>::kNames[static_cast<int>(v)]); }
std::string render(Pixel v) { return std::string(EnumTraits<Pixel>::kNames[static_cast<int>(v)]); }
std::string render(const Point& v) { return fmt::format("Point({},{})", render(v.x), render(v.y)); }
std::string render(const Region& v) { return fmt::format("Region({})", v.id); }
std::string render(const Projection& v) {
    return fmt::format("{}({})", v.kind == 0 ? "Perspective" : "Orthographic", render(v.value));
}
std::string render(const Target& v) { return v.is_mesh ? "Mesh" + render(v.regions) : "Splat"; }
// The ids of a Knobs are left out: decoding draws them from a running counter, so a text holding
// them would change with whatever was decoded before.
std::string render(const Knobs& v) {
    return fmt::format("Knobs({},{},{},{})", render(v.effort), render(v.threshold), v.count, render(v.enabled));
}
std::string render(const Packing& v) {
    return fmt::format("Packing({},{},{})", render(v.keep_scale), render(v.effort), render(v.use_symmetry));
}
std::string render(const Sheet& v) {
    return fmt::format("Sheet({},{},{},{})", render(v.name), render(v.origin), v.padding, render(v.packing));
}
std::string render(const Gap& v) { return fmt::format("Gap({},{},{})", render(v.name), v.middle, v.last); }
std::string render(const Item& v) {
    return fmt::format("Item({},{},{},{},{})", render(v.name), render(v.hidden), render(v.index), render(v.target),
                       render(v.uvs));
}
std::string render(const Geometry& v) {
    return fmt::format("Geometry({},{},{},{},{},{})", render(v.positions), render(v.flags), render(v.hidden),
                       render(v.regions), render(v.divisions), render(v.axes));
}
std::string render(const Texel& v) { return fmt::format("Texel({},{},{})", v.width, v.height, render(v.data)); }
std::string render(const Doc& v) {
    return fmt::format("Doc({},{},{})", render(v.items), render(v.knobs), render(v.sheet));
}

std::expected<std::span<const std::uint8_t>, IoError> TrickleSource::next_chunk() {
    // The flag starts true and is flipped first, so the first call fails with EINTR. A one-byte
    // input gives EINTR, the byte, EINTR, then the empty chunk that marks the end.
    interrupt_ = !interrupt_;
    if (!interrupt_) {
        return std::unexpected(IoError::from_errno(EINTR));
    }
    if (bytes_.empty()) {
        return bytes_;
    }
    auto one = bytes_.first(1);
    bytes_ = bytes_.subspan(1);
    return one;
}

std::vector<std::uint8_t> zstd_compress(std::span<const std::uint8_t> bytes, int level) {
    // ZSTD_compressBound is the worst case for this input size, so one call has room enough; the
    // resize then drops the unused tail.
    std::vector<std::uint8_t> out(ZSTD_compressBound(bytes.size()));
    std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
    out.resize(n);
    return out;
}

// path_ is built from folder_, which works because folder_ is declared first in the class and so
// is constructed first.
TempFile::TempFile(std::span<const std::uint8_t> bytes) : path_(folder_ / "bytes.bin") {
    tv::test_support::write_file(path_, {bytes.begin(), bytes.end()});
}

}  // namespace tv::codec::test_support
