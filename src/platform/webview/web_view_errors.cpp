#include "platform/webview/web_view.h"

namespace tv::platform::webview {

std::string error_text(const WebViewError& error) {
    switch (error.kind) {
        case WebViewErrorKind::NotInstalled: return "the web engine (WebKitGTK 4.1) could not be loaded: " + error.detail;
        case WebViewErrorKind::NoDisplay: return "there is no display to open the web view on";
        case WebViewErrorKind::Failed: return error.detail;
    }
    return error.detail;
}

}  // namespace tv::platform::webview
