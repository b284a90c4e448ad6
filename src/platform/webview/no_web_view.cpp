// The web view of a build without WebKitGTK: every open says so.

#include "platform/webview/web_view.h"

namespace tv::platform::webview {

std::expected<std::unique_ptr<WebView>, WebViewError> open_web_view(WebViewOptions) {
    return std::unexpected(WebViewError{.kind = WebViewErrorKind::NotBuilt});
}

void pump_web_view_events(int) {}

}  // namespace tv::platform::webview
