#include "base/assert.h"

#include <csignal>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

// The whole of standard error, as an anchored POSIX regex that matches
// `text` literally.
std::string exactly(std::string_view text) {
    std::string pattern = "^";
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

std::string at_line(int line) { return "  at " + std::string(__FILE__) + ":" + std::to_string(line) + "\n"; }

bool is_positive(int value) { return value > 0; }

TEST(AssertDeathTest, AssertPrintsTheConditionFirstThenWhere) {
    const int value = -1;
    // The report names the line where the checking statement starts.
    const int line = __LINE__ + 1;
    EXPECT_EXIT(TV_ASSERT(is_positive(value)), testing::KilledBySignal(SIGABRT),
                exactly("assertion failed: is_positive(value)\n" + at_line(line)));
}

TEST(AssertDeathTest, AssertMsgAddsTheHintAfterWhere) {
    const int value = -1;
    const int line = __LINE__ + 1;
    EXPECT_EXIT(TV_ASSERT_MSG(is_positive(value), "pass a positive count"), testing::KilledBySignal(SIGABRT),
                exactly("assertion failed: is_positive(value)\n" + at_line(line) + "  hint: pass a positive count\n"));
}

// A check that holds evaluates its condition once and never builds the hint,
// so hints may be costly to make.
TEST(Assert, PassingChecksEvaluateTheConditionOnceAndNoHint) {
    int evaluated = 0;
    bool hint_built = false;
    TV_ASSERT(++evaluated == 1);
    TV_ASSERT_MSG(++evaluated == 2, (hint_built = true, "never shown"));
    EXPECT_EQ(evaluated, 2);
    EXPECT_FALSE(hint_built);
}

}  // namespace
}  // namespace tv::base
