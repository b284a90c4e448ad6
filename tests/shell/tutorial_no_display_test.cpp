// Where the web engine finds no display, opening the tutorial says why and
// leaves nothing behind. A program of its own: the toolkit looks for its
// display once per process.

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/internal/tutorial_view.h"

namespace tv::shell {
namespace tutorial_no_display_test {

TEST(TutorialWithoutADisplayTest, OpeningSaysThatThereIsNoDisplay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    TutorialViewer viewer;
    int closed = 0;
    auto opened = viewer.open("en", [&closed] { ++closed; });
    ASSERT_FALSE(opened);
    if (opened.error().web_view.kind == platform::webview::WebViewErrorKind::NotInstalled) {
        GTEST_SKIP() << error_text(opened.error());
    }
    EXPECT_EQ(error_text(opened.error()), "there is no display to open the web view on");
    EXPECT_EQ(tutorial_failure_notice(opened.error()),
              "The tutorial cannot be shown: there is no display to open its window on.");
    EXPECT_FALSE(viewer.is_open());
    viewer.request_close();
    viewer.upkeep();
    EXPECT_EQ(closed, 0);
    // A second try says the same, without starting anything.
    EXPECT_EQ(error_text(viewer.open("en", {}).error()), "there is no display to open the web view on");
}

}  // namespace tutorial_no_display_test
}  // namespace tv::shell
