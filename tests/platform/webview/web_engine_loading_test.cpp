// The web engine is loaded when a web view first opens: a missing engine
// or one without a function the view calls makes the open fail with a
// reason and start nothing, and the next open tries again.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/webview/internal/webkit_api.h"
#include "platform/webview/web_view.h"

namespace tv::platform::webview {
namespace web_engine_loading_test {

constexpr const char* kMissingLibrary = "libtv-no-such-web-engine.so.0";

bool engine_installed() {
    void* library = dlopen(webkit::kWebKitLibrary, RTLD_LAZY | RTLD_LOCAL);
    return library != nullptr;
}

WebViewOptions page_options() {
    WebViewOptions options;
    options.title = "page";
    options.width = 200;
    options.height = 100;
    options.scheme = "tv-test";
    options.start_url = "tv-test:/index.html";
    options.serve = [](std::string_view) { return SchemeResponse{.content_type = "text/html", .body = "<p>page"}; };
    options.navigate = [](std::string_view) { return NavigationDecision::Allow; };
    options.on_message = [](std::string_view) {};
    return options;
}

class WebEngineLoadingTest : public ::testing::Test {
protected:
    WebEngineLoadingTest() {
        // Nothing past the engine may open a window on the tester's desktop.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~WebEngineLoadingTest() override { webkit::set_webkit_library_for_testing(webkit::kWebKitLibrary); }
};

TEST_F(WebEngineLoadingTest, AMissingEngineFailsTheOpenWithTheLoadersReasonAndIsTriedAgain) {
    webkit::set_webkit_library_for_testing(kMissingLibrary);
    auto opened = open_web_view(page_options());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, WebViewErrorKind::NotInstalled);
    EXPECT_EQ(error_text(opened.error()),
              "the web engine (WebKitGTK 4.1) could not be loaded: libtv-no-such-web-engine.so.0: cannot open shared "
              "object file: No such file or directory");
    // Nothing was started that the frame loop would have to run.
    pump_web_view_events();

    if (!engine_installed()) GTEST_SKIP() << "WebKitGTK 4.1 is not installed";
    webkit::set_webkit_library_for_testing(webkit::kWebKitLibrary);
    auto again = open_web_view(page_options());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, WebViewErrorKind::NoDisplay) << error_text(again.error());
}

TEST_F(WebEngineLoadingTest, ALibraryWithoutTheEnginesFunctionsIsRefusedByTheFirstOneMissing) {
    // The C library is loaded in every process and has none of them.
    auto loaded = webkit::load_webkit_api("libc.so.6");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "libc.so.6 has no webkit_uri_scheme_request_get_uri");
}

// Every name of the table is one the installed engine exports.
TEST_F(WebEngineLoadingTest, TheInstalledEngineHasEveryFunctionTheWebViewCalls) {
    if (!engine_installed()) GTEST_SKIP() << "WebKitGTK 4.1 is not installed";
    auto loaded = webkit::load_webkit_api(webkit::kWebKitLibrary);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_NE(loaded->webkit_web_view_get_type(), GType{0});
}

}  // namespace web_engine_loading_test
}  // namespace tv::platform::webview
