#pragma once

// A window that shows local web pages: the pages come from one custom URL
// scheme that the caller serves, every navigation is put to the caller, and
// pages talk back through `window.ipc.postMessage(text)`. Behind it sits
// WebKitGTK, loaded when the first web view opens; a system without it, or
// a run without a display, gets an error that says why instead of a window.
// Main thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::platform::webview {

// One answer of the custom scheme. `body` must stay valid for the whole
// process (embedded assets, literals): the engine may read it after the
// handler has returned.
struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string_view body;
};

enum class NavigationDecision : std::uint8_t { Allow, Refuse };

struct WebViewOptions {
    std::string title;
    int width = 0;
    int height = 0;
    // The X11 window the web view belongs to (it stays above it); 0: none.
    std::uint64_t parent_x11_window = 0;
    // The first page; its scheme is usually `scheme`.
    std::string start_url;
    // The custom scheme whose requests `serve` answers ("obx-asset"). Pages
    // may load nothing from any other scheme.
    std::string scheme;
    std::function<SchemeResponse(std::string_view url)> serve;
    // Asked about every navigation, the first page's included.
    std::function<NavigationDecision(std::string_view url)> navigate;
    // Each text a page posts with window.ipc.postMessage.
    std::function<void(std::string_view text)> on_message;
    // The user asks to close the window (its close button). The window
    // stays until the WebView is destroyed.
    std::function<void()> on_close_request;
    // Scripts run at the start of every document of the main frame, in
    // order, after the one that defines window.ipc.
    std::vector<std::string> document_start_scripts;
};

enum class WebViewErrorKind : std::uint8_t {
    NotInstalled,  // the web engine could not be loaded (missing, or too old); `detail` says why
    NoDisplay,     // the toolkit found no display to open a window on
    Failed,        // the engine refused; `detail` says why
};

struct WebViewError {
    WebViewErrorKind kind = WebViewErrorKind::Failed;
    std::string detail;
};

// The open window; destroying it closes the window and releases the engine.
class WebView {
public:
    virtual ~WebView() = default;
    // The address of the page shown now (empty before the first load).
    virtual std::string current_url() const = 0;
};

std::expected<std::unique_ptr<WebView>, WebViewError> open_web_view(WebViewOptions options);

// Runs the toolkit's pending events without waiting, at most `limit` of
// them, so that the frame loop can keep the web view alive without
// blocking a frame. Does nothing when no web view was ever opened.
void pump_web_view_events(int limit = 64);

// "no display to open the window on" and the like, in English for logs.
std::string error_text(const WebViewError& error);

}  // namespace tv::platform::webview
