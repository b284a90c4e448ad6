/*
 * Checks how a display name becomes a slug, and two process-wide records, the product and the main
 * GPU features, that can't be set again once fixed. Because those records last as long as the
 * process, the tests that touch them do so in death-test child processes, leaving the parent's
 * records unset. The last test checks the choice of device features from what an adapter offers.
 */
#include "base/product.h"
#include "base/gpu_features.h"

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(ProductSlug, Rules) {
    struct Row {
        const char* display_name;
        const char* slug;
    };
    // Runs of other characters become one hyphen, and none is left at either end: "  A--B  " gives
    // "a-b". A name without letters or digits falls back to "app". Literals such as "\xc2\xaa" "b"
    // are split because a hex escape takes every hex digit that follows, and b is one.
    const Row rows[] = {
        {"Tavrilo Pro", "tavrilo-pro"},
        {"!!!", "app"},
        {"", "app"},
        {"  A--B  ", "a-b"},
        {"Name...", "name"},
        {"--Lead", "lead"},
        {"Mesh 2", "mesh-2"},
        {"Ünïcode Straße", "ünïcode-straße"},
        {"İstanbul", "i\xcc\x87stanbul"},  // full lower-case mapping: two characters
        {"日本語 ツール", "日本語-ツール"},
        {"\xc2\xaa"
         "b",
         "\xc2\xaa"
         "b"},  // U+00AA is alphabetic (first code point counted)
        {"a\xc2\xa9"
         "b",
         "a-b"},                             // U+00A9 is neither letter nor digit
        {"x\xe2\x85\xa0", "x\xe2\x85\xb0"},  // U+2160 (letter number) lowers to U+2170
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.display_name);
        EXPECT_EQ(make_slug(row.display_name), row.slug);
    }
}

TEST(ProductDeathTest, RecordIsSetOnce) {
    // Needs the record to be unset in this process, so no test may call set_product outside a
    // child.
    EXPECT_DEATH(product(), "Product not initialized");
    EXPECT_DEATH(
        {
            set_product(tavrilo_product());
            set_product(tavrilo_product());
        },
        "Product already initialized");
}

TEST(ProductDeathTest, SlugOfTheProgram) {
    EXPECT_EXIT(
        {
            set_product(tavrilo_product());
            std::exit(product_slug() == "tavrilo-pro" && product().document_extension == "tv3" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Reading the features fixes the defaults, so the later set must abort. A wrong default exits with
// 1 instead, which fails the expected SIGABRT.
TEST(GpuFeaturesDeathTest, ReadingFirstSetsDefaultsThenRefusesSet) {
    EXPECT_EXIT(
        {
            const MainGpuFeatures& features = main_gpu_features();
            if (!features.required_features.is_empty() || !features.requested_features.is_empty()) std::exit(1);
            if (features.requested_limits.max_buffer_size != 268435456ULL) std::exit(1);
            set_main_gpu_features(tavrilo_gpu_features());
            std::exit(0);
        },
        testing::KilledBySignal(SIGABRT), "GPU Features already initialized");
}

TEST(GpuFeatures, DeviceFeatureChoice) {
    const MainGpuFeatures features = tavrilo_gpu_features();
    const GpuFeatureSet everything{kNativeFeaturePolygonModeLine,
                                   kWebGpuFeatureIndirectFirstInstance | kWebGpuFeaturePrimitiveIndex};
    struct Row {
        const char* name;
        GpuFeatureSet adapter;
        bool is_supported;
        GpuFeatureSet chosen;
    };
    // Line mode and indirect first instance are required: without either, the adapter is
    // unsupported. Primitive index is optional and is just left out of the choice.
    const Row rows[] = {
        {"all", everything, true, everything},
        {"no primitive index",
         {kNativeFeaturePolygonModeLine, kWebGpuFeatureIndirectFirstInstance},
         true,
         {kNativeFeaturePolygonModeLine, kWebGpuFeatureIndirectFirstInstance}},
        {"no line mode", {0, kWebGpuFeatureIndirectFirstInstance | kWebGpuFeaturePrimitiveIndex}, false, {}},
        {"no indirect first instance", {kNativeFeaturePolygonModeLine, kWebGpuFeaturePrimitiveIndex}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceFeatureChoice choice = choose_device_features(features, row.adapter);
        EXPECT_EQ(choice.is_supported, row.is_supported);
        // For an unsupported adapter the features are left unchecked.
        if (row.is_supported) {
            EXPECT_EQ(choice.features, row.chosen);
        }
    }
}

}  // namespace
}  // namespace tv::base
