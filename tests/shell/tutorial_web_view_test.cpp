// The tutorial in the real web engine, on the test's display: its own
// Close button closes it, links leave for the browser, and nothing is
// loaded from the network.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/assets.h"
#include "shell/internal/tutorial_view.h"
#include "shell/local_http_server.h"

namespace tv::shell {
namespace tutorial_web_view_test {

using namespace std::chrono_literals;
namespace webview = platform::webview;

// The real engine, with one more script at the start of every page.
WebViewOpener engine_with_script(std::string script) {
    return [script = std::move(script)](webview::WebViewOptions options) {
        options.document_start_scripts.push_back(script);
        return webview::open_web_view(std::move(options));
    };
}

class TutorialWebViewTest : public ::testing::Test {
protected:
    // Opens the tutorial and runs the frame loop's upkeep until it closes
    // (or a generous bound passes).
    void open_and_wait_for_close(TutorialViewer& viewer) {
        auto opened = viewer.open("en", [this] { ++closed; });
        if (!opened && opened.error().web_view.kind == webview::WebViewErrorKind::NotInstalled) {
            GTEST_SKIP() << error_text(opened.error());
        }
        ASSERT_TRUE(opened) << error_text(opened.error());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (viewer.is_open() && std::chrono::steady_clock::now() < deadline) {
            viewer.upkeep();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(viewer.is_open()) << "the tutorial did not close within a minute";
        viewer.request_close();  // whatever happened, leave no window behind
        viewer.upkeep();
    }

    int closed = 0;
};

// The real pages: their Close button reaches obxWebView.close through the
// injected scripts and the script-message channel.
TEST_F(TutorialWebViewTest, TheCloseButtonOfTheTutorialPageClosesTheWindow) {
    TutorialViewer viewer(engine_with_script(R"js(
        document.addEventListener("DOMContentLoaded", function () {
          setTimeout(function () { document.querySelector("button.close").click(); }, 200);
        });)js"));
    open_and_wait_for_close(viewer);
    EXPECT_EQ(closed, 1);
}

TEST_F(TutorialWebViewTest, LinksLeaveForTheBrowserAndNothingComesFromTheNetwork) {
    test_fakes::LocalHttpServer server(200, "network");
    static std::map<std::string, std::string, std::less<>> pages;
    pages = {
        {"tutorial/inference/index.html",
         "<!DOCTYPE html><html><head><script src=\"page.js\"></script></head><body>"
         "<img src=\"" +
             server.url() +
             "/image.png\"><a id=\"web\" href=\"https://example.invalid/manual\">m</a>"
             "<a id=\"mail\" href=\"mailto:someone@example.invalid\">mail</a></body></html>"},
        {"tutorial/inference/page.js",
         "document.addEventListener('DOMContentLoaded', function () {\n"
         "  fetch('" +
             server.url() +
             "/fetch').catch(function () {});\n"
             "  document.getElementById('web').click();\n"
             "  document.getElementById('mail').click();\n"
             "  setTimeout(function () { window.obxWebView.close(); }, 1500);\n"
             "});\n"},
    };
    TutorialViewer viewer;
    viewer.set_assets([](std::string_view name) -> std::optional<std::string_view> {
        if (auto page = pages.find(name); page != pages.end()) return std::string_view(page->second);
        return std::nullopt;
    });
    std::vector<std::string> browser;
    viewer.set_browser([&browser](std::string_view url) { browser.emplace_back(url); });
    open_and_wait_for_close(viewer);
    EXPECT_EQ(closed, 1) << "the page's script did not run to its end";
    EXPECT_EQ(browser, std::vector<std::string>{"https://example.invalid/manual"});
    EXPECT_TRUE(server.request_lines().empty()) << server.request_lines().front();
}

}  // namespace tutorial_web_view_test
}  // namespace tv::shell
