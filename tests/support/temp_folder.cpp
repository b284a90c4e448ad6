/*
 * Gives a test its own folder on disk and cleans it up through destructors, with helpers that move
 * whole files to and from memory. The TMPDIR override owns such a folder and points the
 * environment at it for its lifetime. The environment belongs to the whole process, so overrides
 * must be nested, the last one made being destroyed first.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include <gtest/gtest.h>

#include "base/private_folder.h"

namespace tv::test_support {

TemporaryFolderOverride::TemporaryFolderOverride() {
    // The folder member is already built here, so it was made before TMPDIR changes. An empty
    // optional records that the variable was unset, which differs from set but empty.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder_.path().c_str(), 1);
}

TemporaryFolderOverride::~TemporaryFolderOverride() {
    if (old_) {
        ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

TempFolder::TempFolder() {
    auto made = base::make_private_folder(base::temporary_folder(), "tv-test");
    if (!made) {
        ADD_FAILURE() << "cannot make a private folder in " << base::temporary_folder() << ": errno " << made.error();
        // Leaves path_ empty, which tells the destructor that there is nothing to remove.
        return;
    }
    path_ = std::move(*made);
}

TempFolder::~TempFolder() {
    if (!path_.empty()) base::remove_private_folder(path_);
}

std::vector<std::string> TempFolder::entries() const {
    std::vector<std::string> out;
    // Directory iteration has no specified order, so sort the names before comparing them with a
    // list.
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    return out;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take every byte, whitespace included; a file that did not open
    // yields none.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tv::test_support
