#pragma once

// Shared helpers of the history tests: a store inside a scratch folder per
// test, and file-system inspection.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/history/snapshot_store.h"
#include "support/temp_folder.h"

namespace tv::document::test_support {

using namespace tv::test_support;

inline std::shared_ptr<SnapshotStore> make_store(const TempFolder& dir) {
    auto store = SnapshotStore::create(dir.path());
    EXPECT_TRUE(store.has_value());
    return store ? *store : nullptr;
}

// The set-up most history tests share: a scratch folder and a store in it.
class StoreTest : public ::testing::Test {
protected:
    TempFolder dir;
    std::shared_ptr<SnapshotStore> store = make_store(dir);
};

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

}  // namespace tv::document::test_support
