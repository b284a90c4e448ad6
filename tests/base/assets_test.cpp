#include "base/assets.h"

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(Assets, EmbeddedFilesAreFoundByPath) {
    const auto notice = asset("notice.txt");
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->starts_with("Notice on reverse engineering"));
    EXPECT_TRUE(asset("translations/en.json").has_value());
}

TEST(Assets, UnknownNamesAreAbsent) {
    EXPECT_FALSE(asset("").has_value());
    EXPECT_FALSE(asset("notice").has_value());
    EXPECT_FALSE(asset("../assets/notice.txt").has_value());
}

}  // namespace
}  // namespace tv::base
