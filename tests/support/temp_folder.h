#pragma once

// A private temporary folder per test, and whole-file reads and writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::test_support {

// A fresh folder of the owner's alone (base::make_private_folder) in the
// temporary folder, removed with everything in it on destruction. Fails the current
// test when it cannot be made.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Names of the entries in the folder.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

// TMPDIR pointed at a fresh TempFolder while it lives, and set back after:
// what the code under test leaves in the temporary folder can be seen, and
// what other processes left there is not met.
class TemporaryFolderOverride {
public:
    TemporaryFolderOverride();
    ~TemporaryFolderOverride();
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

    std::vector<std::string> entries() const { return folder_.entries(); }

private:
    TempFolder folder_;
    std::optional<std::string> old_;
};

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
// The whole file as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Replaces the file's contents with `bytes`.
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tv::test_support
