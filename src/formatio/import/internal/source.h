#pragma once

// Reading the chosen file and the side files it names (glTF buffers), and
// the number parser of the text readers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/work_progress.h"
#include "formatio/import/scene.h"

namespace tv::formatio::internal {

// The whole file, at most `max_bytes` of it, or IoError naming the file and
// the system's reason. Only a regular file is read (a FIFO, a device or a
// folder is refused at once, see base/regular_file.h), and no further than
// its size on disk when it was opened.
std::expected<std::vector<std::uint8_t>, SceneIoError> read_whole_file(const std::filesystem::path& path,
                                                                       std::uint64_t max_bytes = UINT64_MAX);

// A whole file's bytes, in storage of either kind read_file_bytes uses.
class FileBytes {
public:
    explicit FileBytes(std::vector<std::uint8_t> bytes) : small_(std::move(bytes)) {}
    FileBytes(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size) : large_(std::move(bytes)), size_(size) {}

    std::span<const std::uint8_t> span() const {
        return large_ ? std::span<const std::uint8_t>(large_.get(), size_) : std::span<const std::uint8_t>(small_);
    }

private:
    std::vector<std::uint8_t> small_;
    std::unique_ptr<std::uint8_t[]> large_;
    std::size_t size_ = 0;
};

// Pieces of a large file read side by side.
inline constexpr std::size_t kFilePieceBytes = std::size_t{1} << 22;
// Pieces read between two progress reports and cancel checks.
inline constexpr std::size_t kPiecesPerReport = 8;

// The whole file, as read_whole_file reads it. A regular file of at least
// two pieces is read piece by piece on the pool into storage that is not
// cleared first, so that the copies out of the page cache and the first
// touches of fresh pages spread over the threads; when its size changes
// while it is read, it is read again as read_whole_file does. Such a file
// reports the share of its pieces read and checks `progress` for a cancel
// after each kPiecesPerReport of them; a cancelled read frees what it read
// and fails with cancelled_error().
std::expected<FileBytes, SceneIoError> read_file_bytes(const std::filesystem::path& path,
                                                       std::size_t piece_bytes = kFilePieceBytes,
                                                       const base::WorkProgress& progress = {});

// The failure of a read stopped by its cancel flag. Callers tell it from a
// real I/O failure by the flag (WorkProgress::cancelled), not by its text.
SceneIoError cancelled_error();

// Share of a file read that reading the bytes takes; the reader's parse of
// them takes the rest.
inline constexpr float kBytesShare = 0.6f;

// Reads the whole file at `path` and hands its bytes to `read_bytes(bytes,
// path)`, the in-memory form of a reader. Progress runs to kBytesShare
// while the bytes are read and to 1 once they are parsed; a cancel seen
// before the parse skips it.
template <class ReadBytes>
std::expected<Scene, SceneIoError> read_file_scene(const std::filesystem::path& path, ReadBytes&& read_bytes,
                                                   const base::WorkProgress& progress = {}) {
    auto bytes = read_file_bytes(path, kFilePieceBytes, progress.part(0.0f, kBytesShare));
    if (!bytes) return std::unexpected(bytes.error());
    if (progress.cancelled()) return std::unexpected(cancelled_error());
    auto scene = read_bytes(bytes->span(), path);
    progress.report(1.0f);
    return scene;
}

// The file name without its last extension ("model" for "a/model.obj"),
// empty when the path has no final component.
std::string file_stem(const std::filesystem::path& path);

// A file named from inside the file at `source` (a glTF URI, an MTL name),
// after percent-decoding and with "\" read as "/". It must be a relative
// path that stays inside the source's folder: no absolute path, no ".."
// component, and no symbolic link on the way that leads out of the folder.
// Fails with a reason when it does not; an empty source path has no folder
// and nothing can be resolved.
std::expected<std::filesystem::path, std::string> resolve_inside_folder(const std::filesystem::path& source,
                                                                        std::string_view name);

// A decimal floating-point number that fills the whole token: optional sign,
// digits with an optional fraction, optional exponent, or nan, inf, infinity
// in any letter case.
std::optional<float> parse_float(std::string_view token);

// parse_float of each blank-separated token of `text` into `values`, up to
// their count and no further; gives how many were read, fewer at the end of
// the text or at a token that is not a number, which `bad` then shows.
// Short plain decimals are read in one pass with their tokens.
std::size_t parse_float_tokens(std::string_view text, std::span<float> values, std::string_view& bad);

// Whitespace of the text readers (ASCII blanks).
// Tab, line feed, vertical tab, form feed and carriage return are 9 to 13.
constexpr bool is_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

std::string_view trim(std::string_view text);

// Splits `line` at runs of whitespace into at most `tokens.size()` tokens;
// returns how many there were in total (possibly more than stored).
std::size_t split_tokens(std::string_view line, std::span<std::string_view> tokens);

// "%" and two hexadecimal digits become that byte; any other "%" stays.
std::string percent_decode(std::string_view text);

bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace tv::formatio::internal
