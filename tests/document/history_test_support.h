#pragma once

// Shared helpers of the history tests: a scratch folder per test, a store
// inside it, and file-system inspection.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "document/history/snapshot_store.h"

namespace tv::document::testing {

// A scratch folder removed after the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tv-hist-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::shared_ptr<SnapshotStore> make_store(const ScratchDir& dir) {
    auto store = SnapshotStore::create(dir.path());
    EXPECT_TRUE(store.has_value());
    return store ? *store : nullptr;
}

// Entry folders under the store's private folder (the shared-data folder
// excluded).
inline std::vector<std::string> entry_folders(const SnapshotStore& store) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(store.root(), ec)) {
        if (e.is_directory() && !e.is_symlink() && e.path().filename() != "shared") {
            out.push_back(e.path().filename().string());
        }
    }
    return out;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tv::document::testing
