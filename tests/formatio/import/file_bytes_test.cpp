#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "formatio/import/internal/source.h"
#include "support/temp_folder.h"

namespace tv::formatio::internal {
namespace {

using test_support::TempFolder;

// Bytes that differ from their neighbours, so that a piece read to the
// wrong place or twice shows.
std::vector<std::uint8_t> numbered_bytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(FileBytes, PiecesReadSideBySideGiveTheWholeFile) {
    constexpr std::size_t kPiece = 16;
    // Below two pieces (read whole), exactly whole pieces, and a short last
    // piece.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 2 * kPiece - 1, 2 * kPiece, 2 * kPiece + 1,
                                   7 * kPiece - 3, 64 * kPiece + 5}) {
        SCOPED_TRACE(size);
        TempFolder folder;
        const std::vector<std::uint8_t> expected = numbered_bytes(size);
        test_support::write_file(folder / "f.stl", expected);
        const auto read = read_file_bytes(folder / "f.stl", kPiece);
        ASSERT_TRUE(read.has_value());
        const std::span<const std::uint8_t> bytes = read->span();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
    }
}

TEST(FileBytes, FailuresAreThoseOfTheWholeFileRead) {
    TempFolder folder;
    for (const auto& path : {folder / "missing.stl", folder.path()}) {
        SCOPED_TRACE(path.string());
        const auto read = read_file_bytes(path, 16);
        const auto whole = read_whole_file(path);
        ASSERT_FALSE(read.has_value());
        ASSERT_FALSE(whole.has_value());
        EXPECT_EQ(read.error().kind, whole.error().kind);
        EXPECT_EQ(read.error().detail, whole.error().detail);
    }
}

}  // namespace
}  // namespace tv::formatio::internal
