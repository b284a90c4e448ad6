#pragma once

// The inference tutorial: a small web site compiled into the program
// (assets/tutorial/inference/), shown in a web view window of its own. Its
// pages load through the "obx-asset" scheme, which serves embedded assets
// only; every other navigation is refused (web links go to the desktop's
// browser). A page closes the window with `obxWebView.close()`. Main thread
// only.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/web_view.h"

namespace tv::shell {

inline constexpr std::string_view kAssetScheme = "obx-asset";
// The text a page posts to close the window.
inline constexpr std::string_view kWebViewCloseMessage = "__obx_webview_close__";
inline constexpr std::string_view kTutorialSite = "tutorial/inference/";

// "obx-asset://assets/" and `site_path` with each "/"-separated component
// percent-encoded (every byte but ASCII letters and digits).
std::string asset_url(std::string_view site_path);

// The embedded asset of a name, or nothing (base::asset unless a test
// gives another).
using AssetLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// The answer to one request of the asset scheme: 200 with the asset and
// its type; 400 "invalid asset path" for a name that is empty, absolute or
// has an empty, "." or ".." component (or any that begins with "."); 404
// "asset not found" for a missing or empty asset.
platform::webview::SchemeResponse serve_site_asset(std::string_view url, const AssetLookup& lookup);

// The MIME type for a file name by its extension, without regard to case;
// "application/octet-stream" for none or an unknown one.
std::string_view mime_type_for(std::string_view file_name);

// Only the asset scheme's pages open inside the view. An http or https
// link is handed to `open_in_browser` and refused; anything else (mailto:,
// file:, javascript:) is refused.
platform::webview::NavigationDecision tutorial_navigation_policy(
    std::string_view url, const std::function<void(std::string_view)>& open_in_browser);

// The start page for a UI locale: the Japanese or Chinese page for "ja..."
// or "zh...", else the English one.
std::string tutorial_start_page(std::string_view locale);

struct TutorialError {
    enum class Kind : std::uint8_t { PagesMissing, WebView } kind = Kind::PagesMissing;
    platform::webview::WebViewError web_view;
};

// The English text for the log ("bundled web site was not found: ...").
std::string error_text(const TutorialError& error);

// What the user is told: "The tutorial cannot be shown: " and the reason,
// in the UI language.
std::string tutorial_failure_notice(const TutorialError& error);

using WebViewOpener =
    std::function<std::expected<std::unique_ptr<platform::webview::WebView>, platform::webview::WebViewError>(
        platform::webview::WebViewOptions)>;

// The slot of the one tutorial window: opening, the close flag that the
// page, the window's close button and the quit set, and the per-frame
// upkeep that closes the window once the flag is up.
class TutorialViewer {
public:
    explicit TutorialViewer(WebViewOpener opener = platform::webview::open_web_view);

    // Shows the tutorial in `locale`, above the X11 window `parent` (0:
    // none). Already open: nothing happens. On success `on_close` runs once,
    // after the window has gone, however it was closed.
    std::expected<void, TutorialError> open(std::string_view locale, std::function<void()> on_close,
                                            std::uint64_t parent = 0);

    bool is_open() const { return view_ != nullptr; }
    // Asks the open window to close at the next upkeep.
    void request_close();
    // Runs the web view's pending events, then closes the window when its
    // close flag is up and runs the on-close callback.
    void upkeep();

    // What the tests and the program use in place of the web engine.
    void set_opener(WebViewOpener opener) { opener_ = std::move(opener); }
    // Serves the asset scheme from these assets (tests); base::asset else.
    void set_assets(AssetLookup lookup) { assets_ = std::move(lookup); }
    // Hands web links to the desktop (tests record them).
    void set_browser(std::function<void(std::string_view)> open_in_browser) { browser_ = std::move(open_in_browser); }
    // The open window, for tests that look at it.
    platform::webview::WebView* view() { return view_.get(); }

private:
    WebViewOpener opener_;
    AssetLookup assets_;
    std::function<void(std::string_view)> browser_;
    std::unique_ptr<platform::webview::WebView> view_;
    std::shared_ptr<std::atomic<bool>> close_flag_;
    std::function<void()> on_close_;
};

// The X11 window of the program's window with the keyboard focus, else of
// its first window; 0 when there is none (or the desktop is not X11).
std::uint64_t tutorial_host_x11_window();

// The main thread's tutorial viewer (one per thread; the program uses the
// main thread's).
TutorialViewer& tutorial_viewer();

// The two scripts every tutorial page gets at its start: the frozen
// `obxWebView` object with `close`, and the listeners that keep the page at
// its own zoom (Ctrl or Command with the wheel, "+", "-", "=", "0", pinch).
const std::vector<std::string>& tutorial_page_scripts();

}  // namespace tv::shell
