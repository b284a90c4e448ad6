/*
 * The compiled-in model files are checked against their manifest: the hash with known digests, the
 * table entry by entry against MANIFEST.json, and the embedded bytes against the size and digest
 * of their entry. Damaged copies and an unknown name show which error kind each fault yields.
 */
#include "models/model_files.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tv::models {
namespace {

TEST(ModelFilesTest, Sha256OfKnownTexts) {
    const std::string abc = "abc";
    EXPECT_EQ(hex(sha256(std::as_bytes(std::span(abc)))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ModelFilesTest, ManifestListsTheTemplateStreamWithTheSizesTheLoaderChecks) {
    const ManifestEntry* entry = find_manifest_entry("templates.deflate");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->size, 13154u);
    EXPECT_EQ(entry->inflated_size, 35423u);
    EXPECT_EQ(find_manifest_entry("missing.safetensors"), nullptr);
    EXPECT_FALSE(model_manifest().empty());
}

TEST(ModelFilesTest, EveryEntryCarriesTheKindItsManifestGives) {
    std::ifstream file(std::string(TV_SOURCE_DIR) + "/assets/models/MANIFEST.json");
    const nlohmann::json manifest = nlohmann::json::parse(file);
    // Equal counts together with a lookup that finds each listed name show that neither side has
    // entries the other lacks, as long as the names are distinct.
    ASSERT_EQ(manifest["files"].size(), model_manifest().size());
    for (const nlohmann::json& listed : manifest["files"]) {
        const ManifestEntry* entry = find_manifest_entry(listed["name"].get<std::string>());
        ASSERT_NE(entry, nullptr) << listed["name"];
        EXPECT_EQ(entry->kind, listed["kind"].get<std::string>()) << listed["name"];
        EXPECT_EQ(is_trained(*entry), listed["kind"] == "trained") << listed["name"];
    }
}

TEST(ModelFilesTest, EmbeddedFilesMatchTheirManifestAndDamagedCopiesAreRefused) {
    for (const ManifestEntry& entry : model_manifest()) {
        SCOPED_TRACE(std::string(entry.name));
        auto bytes = embedded_model(entry.name);
        ASSERT_TRUE(bytes) << bytes.error().message;
        EXPECT_EQ(sha256(*bytes), entry.digest);

        std::vector<std::byte> copy(bytes->begin(), bytes->end());
        // One flipped bit keeps the size right, so the check gets as far as the digest.
        copy[copy.size() / 2] ^= std::byte{0x10};
        auto flipped = verify_model_bytes(copy, entry);
        ASSERT_FALSE(flipped);
        EXPECT_EQ(flipped.error().kind, ModelErrorKind::DigestMismatch);
        EXPECT_NE(flipped.error().message.find(hex(entry.digest)), std::string::npos);

        // The copy still holds the flipped bit, so both size and digest are now wrong. Expecting
        // SizeMismatch fixes the order: size is judged before the digest.
        copy.pop_back();
        auto shorter = verify_model_bytes(copy, entry);
        ASSERT_FALSE(shorter);
        EXPECT_EQ(shorter.error().kind, ModelErrorKind::SizeMismatch);
    }
    // Only this one call is captured, and the log is compared whole, so a second line or other
    // wording would fail the test.
    testing::internal::CaptureStderr();
    auto missing = embedded_model("missing.safetensors");
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ModelErrorKind::NotEmbedded);
    EXPECT_EQ(logged, "[models] missing.safetensors: not compiled into the program\n");
}

}  // namespace
}  // namespace tv::models
