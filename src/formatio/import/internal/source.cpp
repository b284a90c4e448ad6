#include "formatio/import/internal/source.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_for.h>

#include "base/regular_file.h"
#include "base/system_error.h"
#include "codec/texts.h"
#include "formatio/import/internal/short_number.h"

namespace tv::formatio::internal {
namespace {

using Kind = SceneIoError::Kind;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads [offset, offset + size) of `fd` into `out`; returns the bytes read
// (fewer at the end of the file) or -1 with errno set.
std::ptrdiff_t read_at(int fd, std::uint8_t* out, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_inside(const std::filesystem::path& folder, const std::filesystem::path& candidate) {
    auto f = folder.begin();
    auto c = candidate.begin();
    for (; f != folder.end(); ++f, ++c) {
        if (f->empty()) continue;
        if (c == candidate.end() || *f != *c) return false;
    }
    return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && text.size() - i >= 3 && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, SceneIoError> read_whole_file(const std::filesystem::path& path,
                                                                       std::uint64_t max_bytes) {
    auto file = base::open_regular_file(path);
    if (!file) return std::unexpected(scene_error(Kind::IoError, base::open_failure_text(path, file.error())));
    // The size on disk bounds the read: a file that grows while it is read
    // gives what it held when it was opened.
    const std::uint64_t bound = std::min(file->size(), max_bytes);
    if (bound > std::uint64_t{PTRDIFF_MAX})
        return std::unexpected(scene_error(Kind::IoError, base::system_error_text("read", path.string(), ENOMEM)));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bound));
    const std::int64_t got = base::read_prefix(*file, bytes.data(), bound);
    if (got < 0)
        return std::unexpected(scene_error(Kind::IoError, base::system_error_text("read", path.string(), errno)));
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

SceneIoError cancelled_error() { return scene_error(Kind::IoError, "the read was cancelled"); }

std::expected<FileBytes, SceneIoError> read_file_bytes(const std::filesystem::path& path, std::size_t piece_bytes,
                                                       const base::WorkProgress& progress) {
    const auto whole = [&]() -> std::expected<FileBytes, SceneIoError> {
        auto bytes = read_whole_file(path);
        if (!bytes) return std::unexpected(bytes.error());
        return FileBytes(std::move(*bytes));
    };
    piece_bytes = std::max<std::size_t>(piece_bytes, 1);
    auto file = base::open_regular_file(path);
    // The plain read fails again and names the reason.
    if (!file || file->size() < 2 * std::uint64_t{piece_bytes}) return whole();
    const Descriptor fd(file->release());
    const auto size = static_cast<std::size_t>(file->size());
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const std::size_t pieces = (size + piece_bytes - 1) / piece_bytes;
    std::atomic<bool> changed{false};
    std::atomic<int> error{0};
    const auto read_piece = [&](std::size_t p) {
        const std::size_t begin = p * piece_bytes;
        const std::size_t want = std::min(piece_bytes, size - begin);
        const std::ptrdiff_t got = read_at(fd.get(), bytes.get() + begin, want, static_cast<off_t>(begin));
        if (got < 0) {
            int none = 0;
            error.compare_exchange_strong(none, errno);
        } else if (static_cast<std::size_t>(got) != want) {
            changed.store(true);
        }
    };
    // Batches keep the pool busy while the calling thread reports between
    // them and stops at a cancel.
    progress.report(0.0f);
    for (std::size_t first = 0; first < pieces; first += kPiecesPerReport) {
        if (progress.cancelled()) return std::unexpected(cancelled_error());
        const std::size_t last = std::min(pieces, first + kPiecesPerReport);
        tbb::parallel_for(first, last, read_piece);
        if (error.load() != 0) break;
        progress.report(static_cast<float>(last) / static_cast<float>(pieces));
    }
    if (const int e = error.load(); e != 0)
        return std::unexpected(scene_error(Kind::IoError, base::system_error_text("read", path.string(), e)));
    // A file that shrank or grew meanwhile is read again the plain way, so
    // that what is read is whatever the file holds up to its end.
    std::uint8_t past_end = 0;
    if (changed.load() || read_at(fd.get(), &past_end, 1, static_cast<off_t>(size)) != 0) return whole();
    return FileBytes(std::move(bytes), size);
}

std::string file_stem(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    if (name.empty() || name == "..") return {};
    return name.stem().string();
}

namespace {

// Whether `folder / relative` (no ".." in it) names, part by part, only
// entries that are not symbolic links, up to the end or to the first part
// that does not exist: then it lies inside the folder as written, and its
// real path need not be found (which reads every link of the folder's own
// path, twice). Anything else, a link or a part that cannot be looked at,
// is left to the comparison of real paths.
bool no_link_on_the_way(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    std::filesystem::path prefix = folder;
    for (const auto& part : relative) {
        prefix /= part;
        struct stat entry {};
        if (lstat(prefix.c_str(), &entry) != 0) return errno == ENOENT;
        if (S_ISLNK(entry.st_mode)) return false;
    }
    return true;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_inside_folder(const std::filesystem::path& source,
                                                                        std::string_view name) {
    std::string decoded = percent_decode(name);
    for (char& c : decoded)
        if (c == '\\') c = '/';
    if (decoded.find('\0') != std::string::npos) return std::unexpected("it holds a NUL byte");
    if (!is_valid_utf8({reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size()}))
        return std::unexpected("it is not UTF-8 text");
    std::filesystem::path relative(decoded);
    if (decoded.empty()) return std::unexpected("it is empty");
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return std::unexpected("it is an absolute path");
    for (const auto& part : relative)
        if (part == "..") return std::unexpected("it leads out of the file's folder");
    if (source.empty()) return std::unexpected("the file has no folder");
    std::filesystem::path folder = source.parent_path();
    if (folder.empty()) folder = ".";
    std::filesystem::path joined = folder / relative;
    if (no_link_on_the_way(folder, relative)) return joined;
    // Links inside the folder may point anywhere: compare the real paths.
    std::error_code error;
    std::filesystem::path real_folder = std::filesystem::weakly_canonical(folder, error);
    if (error) return std::unexpected("the file's folder cannot be resolved");
    std::filesystem::path real_file = std::filesystem::weakly_canonical(joined, error);
    if (error) return std::unexpected("it cannot be resolved");
    if (!is_inside(real_folder, real_file)) return std::unexpected("it links out of the file's folder");
    return joined;
}

namespace {

// Decimals of up to 15 or so digits, as exports write them, without the
// general parser. A significand below 2^53 and a power of ten of at most
// 22 are exact doubles, so one multiplication or division rounds the value
// once, to the nearest double. That double rounds to the nearest float too
// unless it lies exactly halfway between two floats (the double rounding
// may have moved it there): those, and every other form, are left to
// from_chars. Reads from `at` (a digit, or it fails) up to the first
// character that is not part of the form, where it leaves `at`; false
// leaves `at` as it was.
bool parse_short_decimal(const char*& at, const char* const end, float& out) {
    auto is_digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const char* p = at;  // a local, which stays in a register
    if (p == end || !is_digit(*p)) return false;
    std::uint64_t significand = 0;
    const char* const first = p;
    for (; p != end && is_digit(*p); ++p) significand = significand * 10 + static_cast<unsigned>(*p - '0');
    std::ptrdiff_t digits = p - first;
    int power = 0;
    if (p != end && *p == '.') {
        const char* const point = ++p;
        for (; p != end && is_digit(*p); ++p) significand = significand * 10 + static_cast<unsigned>(*p - '0');
        if (p == point) return false;
        digits += p - point;
        power = -static_cast<int>(p - point);
    }
    if (digits > kMaxShortDigits) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        const char* const exponent_start = p;
        int exponent = 0;
        for (; p != end && is_digit(*p); ++p) {
            exponent = exponent * 10 + (*p - '0');
            if (exponent > 2 * kMaxShortPower) return false;
        }
        if (p == exponent_start) return false;
        power += negative ? -exponent : exponent;
    }
    if (!scaled_decimal(significand, power, out)) return false;
    at = p;
    return true;
}

// The short form of a token with its sign, when the token is one: then
// `p` is left at the token's end.
bool parse_short_token(const char*& p, const char* const end, float& out) {
    const bool negative = *p == '-';
    const char* q = p + (negative || *p == '+' ? 1 : 0);
    float value;
    if (!parse_short_decimal(q, end, value) || (q != end && !is_space(*q))) return false;
    out = negative ? -value : value;
    p = q;
    return true;
}

}  // namespace

std::optional<float> parse_float(std::string_view token) {
    if (token.empty()) return std::nullopt;
    std::string_view body = token;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
        // from_chars takes no sign of its own after ours.
        if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    }
    // from_chars accepts "nan(...)" too; plain words only.
    if (!body.empty() && (body.front() == 'n' || body.front() == 'N') && body.size() != 3) return std::nullopt;
    float value = 0.0f;
    if (const char* p = body.data();
        parse_short_decimal(p, body.data() + body.size(), value) && p == body.data() + body.size())
        return negative ? -value : value;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Overflow goes to infinity and underflow to zero, as strtof does.
        double wide = 0.0;
        std::from_chars(body.data(), body.data() + body.size(), wide);
        value = static_cast<float>(wide);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::size_t parse_float_tokens(std::string_view text, std::span<float> values, std::string_view& bad) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (std::size_t count = 0; count < values.size(); ++count) {
        while (p != end && is_space(*p)) ++p;
        if (p == end) return count;
        if (parse_short_token(p, end, values[count])) continue;
        const char* const start = p;
        while (p != end && !is_space(*p)) ++p;
        const std::string_view token(start, static_cast<std::size_t>(p - start));
        const std::optional<float> value = parse_float(token);
        if (!value) {
            bad = token;
            return count;
        }
        values[count] = *value;
    }
    return values.size();
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::size_t split_tokens(std::string_view line, std::span<std::string_view> tokens) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        if (i == line.size()) break;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (count < tokens.size()) tokens[count] = line.substr(start, i - start);
        ++count;
    }
    return count;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) { return !codec::check_utf8(bytes); }

}  // namespace tv::formatio::internal
