// The tutorial's asset scheme, navigation policy and window slot, with a
// stand-in for the web engine. The real engine is tested in
// tutorial_web_view_test.cpp.

#include "shell/internal/tutorial_view.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "base/assets.h"
#include "shell/fake_web_view.h"

namespace tv::shell {
namespace tutorial_view_test {

namespace webview = platform::webview;

using test_fakes::FakeEngine;

std::optional<std::string_view> assets_with_empty_and_odd_files(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> files = {{"site/empty.html", ""},
                                                                          {"site/data.xyz", "x"},
                                                                          {"site/LICENSE", "y"},
                                                                          {"site/page.HTM", "<p>"}};
    if (auto found = files.find(name); found != files.end()) return std::string_view(found->second);
    return base::asset(name);
}

TEST(TutorialAssetSchemeTest, ServesEmbeddedAssetsWithTheirTypes) {
    struct Case {
        std::string_view url;
        std::string_view asset;
        std::string_view type;
    };
    const Case cases[] = {
        {"obx-asset://assets/tutorial/inference/index%2Ehtml", "tutorial/inference/index.html", "text/html"},
        {"obx-asset://assets//tutorial/inference/tutorial.css", "tutorial/inference/tutorial.css", "text/css"},
        {"obx-asset://assets/tutorial/inference/tutorial.js?v=2#top", "tutorial/inference/tutorial.js",
         "text/javascript"},
        {"obx-asset://elsewhere/tutorial%2Finference%2Fja%2Findex.html", "tutorial/inference/ja/index.html",
         "text/html"},
        {"obx-asset://assets/site/page.HTM", "site/page.HTM", "text/html"},
        {"obx-asset://assets/site/data.xyz", "site/data.xyz", "application/octet-stream"},
        {"obx-asset://assets/site/LICENSE", "site/LICENSE", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const webview::SchemeResponse answer = serve_site_asset(c.url, assets_with_empty_and_odd_files);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.content_type, c.type);
        ASSERT_TRUE(assets_with_empty_and_odd_files(c.asset));
        EXPECT_EQ(answer.body, *assets_with_empty_and_odd_files(c.asset));
    }
}

TEST(TutorialAssetSchemeTest, RefusesNamesThatLeaveTheAssetsAndAnswersMissingOnes) {
    struct Case {
        std::string_view url;
        int status;
    };
    const Case cases[] = {
        {"obx-asset://assets/", 400},
        {"obx-asset://assets", 400},
        {"obx-asset://assets/a/%2E%2E/b", 400},
        {"obx-asset://assets/tutorial/../translations/en.json", 400},
        {"obx-asset://assets/tutorial/inference/%2E%2E%2F%2E%2E%2Fnotice.txt", 400},
        {"obx-asset://assets/%2Fetc%2Fpasswd", 400},
        {"obx-asset://assets/%2e%2e/%2e%2e/etc/passwd", 400},
        {"obx-asset://assets/./notice.txt", 400},
        {"obx-asset://assets/tutorial//inference/index.html", 400},
        {"obx-asset://assets/tutorial/.hidden", 400},
        {"obx-asset://assets/tutorial%5C..%5Cnotice.txt", 400},
        {"obx-asset://assets/notice.txt%00.html", 400},
        {"obx-asset://assets/tutorial/inference/missing.html", 404},
        {"obx-asset://assets/site/empty.html", 404},
        {"obx-asset://assets/tutorial/inference", 404},  // a folder is no asset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const webview::SchemeResponse answer = serve_site_asset(c.url, assets_with_empty_and_odd_files);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.content_type, "text/plain");
        EXPECT_EQ(answer.body, c.status == 400 ? "invalid asset path" : "asset not found");
    }
}

TEST(TutorialAssetSchemeTest, AssetUrlsEncodeEveryByteButLettersAndDigits) {
    EXPECT_EQ(asset_url("tutorial/inference/index.html"), "obx-asset://assets/tutorial/inference/index%2Ehtml");
    EXPECT_EQ(asset_url("a-b_c~d e"), "obx-asset://assets/a%2Db%5Fc%7Ed%20e");
    EXPECT_EQ(asset_url("\xC3\xA9t\xC3\xA9"), "obx-asset://assets/%C3%A9t%C3%A9");
    // What is encoded comes back whole.
    const std::string name = "tutorial/inference/zh/index.html";
    EXPECT_EQ(serve_site_asset(asset_url(name), base::asset).body, *base::asset(name));
}

// `link` relative to `folder` ("a/b/" and "../c" give "a/c").
std::string resolve_link(std::string_view folder, std::string_view link) {
    std::vector<std::string> parts;
    const auto add = [&parts](std::string_view path) {
        for (std::size_t start = 0; start < path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string_view part = path.substr(start, end - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty()) {
                parts.emplace_back(part);
            }
            start = end + 1;
        }
    };
    add(folder);
    add(link);
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

// Every page of each language, and every file a page names, is served: a
// broken link in the tutorial fails here.
TEST(TutorialAssetSchemeTest, EveryPageAndEveryFileThePagesNameIsServed) {
    const std::regex reference(R"re((?:href|src)="([^"#:]+)")re");
    std::set<std::string> pages;
    for (std::string_view locale : {"en", "ja", "zh"}) pages.insert(tutorial_start_page(locale));
    EXPECT_EQ(pages.size(), 3u);
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const webview::SchemeResponse answer = serve_site_asset(asset_url(page), base::asset);
        ASSERT_EQ(answer.status, 200);
        const std::string html(answer.body);
        const std::string folder = page.substr(0, page.rfind('/'));
        int references = 0;
        for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
            const std::string target = resolve_link(folder, (*it)[1].str());
            SCOPED_TRACE(target);
            EXPECT_EQ(serve_site_asset(asset_url(target), base::asset).status, 200);
            ++references;
        }
        EXPECT_GE(references, 4);  // style, script, two other languages
    }
}

TEST(TutorialNavigationTest, OnlyTheAssetSchemeOpensInsideWebLinksGoToTheBrowser) {
    struct Case {
        std::string_view url;
        webview::NavigationDecision decision;
        bool to_browser;
    };
    using enum webview::NavigationDecision;
    const Case cases[] = {
        {"obx-asset://assets/tutorial/inference/ja/index%2Ehtml", Allow, false},
        {"OBX-ASSET://assets/x", Allow, false},
        {"https://example.org/manual", Refuse, true},
        {"http://example.org/", Refuse, true},
        {"mailto:support@example.org", Refuse, false},
        {"file:///etc/passwd", Refuse, false},
        {"javascript:alert(1)", Refuse, false},
        {"obx-asset-evil://x", Refuse, false},
        {"about:blank", Refuse, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<std::string> opened;
        EXPECT_EQ(tutorial_navigation_policy(c.url, [&](std::string_view url) { opened.emplace_back(url); }),
                  c.decision);
        EXPECT_EQ(opened, c.to_browser ? std::vector<std::string>{std::string(c.url)} : std::vector<std::string>{});
    }
}

class TutorialViewerTest : public ::testing::Test {
protected:
    TutorialViewerTest() : viewer(engine.opener()) {}

    std::expected<void, TutorialError> open(std::string_view locale = "en") {
        return viewer.open(locale, [this] { ++closed; });
    }

    FakeEngine engine;
    TutorialViewer viewer;
    int closed = 0;
};

TEST_F(TutorialViewerTest, OpensOnceWithTheStartPageOfTheLanguage) {
    ASSERT_TRUE(open("ja-JP"));
    ASSERT_TRUE(open("en"));  // already open: nothing happens
    EXPECT_EQ(engine.opened, 1);
    EXPECT_EQ(engine.last.start_url, "obx-asset://assets/tutorial/inference/ja/index%2Ehtml");
    EXPECT_EQ(engine.last.scheme, "obx-asset");
    EXPECT_EQ(engine.last.title, "Tutorial");
    EXPECT_EQ(engine.last.width, 1000);
    EXPECT_EQ(engine.last.height, 600);
    EXPECT_EQ(engine.last.serve(engine.last.start_url).status, 200);
    EXPECT_TRUE(viewer.is_open());
    EXPECT_EQ(tutorial_start_page("zh-Hans"), "tutorial/inference/zh/index.html");
    EXPECT_EQ(tutorial_start_page("de"), "tutorial/inference/index.html");
}

// The page, the window's close button and the quit all close it, at the
// next upkeep, and each counts as seen (the callback runs once).
TEST_F(TutorialViewerTest, EveryWayOfClosingClosesAtTheNextUpkeepAndRunsTheCallbackOnce) {
    const std::vector<std::pair<std::string, std::function<void()>>> closers = {
        {"page", [this] { engine.last.on_message(kWebViewCloseMessage); }},
        {"close button", [this] { engine.last.on_close_request(); }},
        {"quit", [this] { viewer.request_close(); }},
    };
    for (const auto& [name, close] : closers) {
        SCOPED_TRACE(name);
        closed = 0;
        ASSERT_TRUE(open());
        viewer.upkeep();
        EXPECT_TRUE(viewer.is_open());
        close();
        EXPECT_TRUE(viewer.is_open());  // only the upkeep closes
        viewer.upkeep();
        EXPECT_FALSE(viewer.is_open());
        EXPECT_EQ(engine.alive, 0);
        EXPECT_EQ(closed, 1);
        viewer.upkeep();
        EXPECT_EQ(closed, 1);
    }
}

TEST_F(TutorialViewerTest, OtherPageMessagesAndLateClosesOfAnEarlierWindowChangeNothing) {
    ASSERT_TRUE(open());
    const webview::WebViewOptions first = engine.last;
    for (std::string_view text : {"__obx_webview_close__ ", "__OBX_WEBVIEW_CLOSE__", "", "close"}) {
        first.on_message(text);
    }
    viewer.upkeep();
    EXPECT_TRUE(viewer.is_open());

    first.on_message(kWebViewCloseMessage);
    viewer.upkeep();
    ASSERT_TRUE(open());
    first.on_close_request();  // the first window's handlers outlive it
    viewer.upkeep();
    EXPECT_TRUE(viewer.is_open());
    EXPECT_EQ(closed, 1);
}

TEST_F(TutorialViewerTest, FailuresLeaveTheSlotEmptyAndSayWhy) {
    viewer.set_assets([](std::string_view) { return std::optional<std::string_view>(); });
    auto missing = open();
    ASSERT_FALSE(missing);
    EXPECT_EQ(error_text(missing.error()), "bundled web site was not found: tutorial/inference/");
    EXPECT_EQ(tutorial_failure_notice(missing.error()),
              "The tutorial cannot be shown: its pages are missing from this build.");

    viewer.set_assets(base::asset);
    engine.refuse = webview::WebViewError{.kind = webview::WebViewErrorKind::NoDisplay};
    auto no_display = open();
    ASSERT_FALSE(no_display);
    EXPECT_EQ(error_text(no_display.error()), "there is no display to open the web view on");
    EXPECT_EQ(tutorial_failure_notice(no_display.error()),
              "The tutorial cannot be shown: there is no display to open its window on.");
    engine.refuse = webview::WebViewError{.kind = webview::WebViewErrorKind::NotInstalled,
                                          .detail = "libwebkit2gtk-4.1.so.0: cannot open shared object file"};
    auto not_installed = open();
    ASSERT_FALSE(not_installed);
    EXPECT_EQ(error_text(not_installed.error()),
              "the web engine (WebKitGTK 4.1) could not be loaded: libwebkit2gtk-4.1.so.0: cannot open shared object "
              "file");
    EXPECT_EQ(tutorial_failure_notice(not_installed.error()),
              "The tutorial cannot be shown: its web engine (WebKitGTK 4.1) could not be loaded.");
    EXPECT_FALSE(viewer.is_open());
    viewer.upkeep();
    EXPECT_EQ(closed, 0);
}

}  // namespace tutorial_view_test
}  // namespace tv::shell
